// The numeric layer's cost over the libraries beneath it, measured in the same run: Orlane's
// transforms and convolutions beside the same work done by calling FFTW and OpenBLAS directly,
// and a memcpy of the data for scale. Each figure is given as min / median / max of repetitions.
#include "Orlane.h"

#include <benchmark/benchmark.h>
#include <cblas.h>
#include <fftw3.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Uniform values from -1 up to 1. A fixed seed gives the same numbers on each call, which is how
// an Orlane case and its reference work on equal input.
std::vector<double> randomData(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> v(n);
    for (double &x : v) x = dist(gen);
    return v;
}

// The spike filter's layout: transforms of 128 values, 20 channels of 500 snippets.
constexpr int kN = 128, kBins = 65, kTransforms = 20 * 500;

// Times 10,000 real transforms done by one call. Creating the descriptor and the first transform
// stay outside the timed loop.
void BM_OrlaneForwardFFT(benchmark::State &state)
{
    std::vector<double> in = randomData(size_t(kN) * kTransforms, 1);
    // Room for 65 complex bins per transform (128 / 2 + 1) at 16 bytes each, 10,400,000 bytes in
    // all, aligned to 64 bytes.
    auto *out = static_cast<double *>(ORV_mkl_malloc(size_t(kBins) * kTransforms * 16, 64));
    ORV_DFTI_DESCRIPTOR_HANDLE d = nullptr;
    // Offset first, then the step between neighbouring values: each transform is contiguous.
    const long strides[2] = {0, 1};
    ORV_DftiCreateDescriptor(&d, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, kN);
    ORV_DftiSetValueInt(d, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE);
    ORV_DftiSetValueInt(d, ORV_DFTI_CONJUGATE_EVEN_STORAGE, ORV_DFTI_COMPLEX_COMPLEX);
    ORV_DftiSetValueInt(d, ORV_DFTI_NUMBER_OF_TRANSFORMS, kTransforms);
    // Distances count elements of each side's own type: 128 reals from one input to the next, 65
    // complex bins from one output to the next. The backward case swaps them.
    ORV_DftiSetValueInt(d, ORV_DFTI_INPUT_DISTANCE, kN);
    ORV_DftiSetValueInt(d, ORV_DFTI_OUTPUT_DISTANCE, kBins);
    ORV_DftiSetValueLongList(d, ORV_DFTI_INPUT_STRIDES, strides);
    ORV_DftiSetValueLongList(d, ORV_DFTI_OUTPUT_STRIDES, strides);
    // The settings above have to be in place before the commit, and the commit before the first
    // compute call.
    ORV_DftiCommitDescriptor(d);
    ORV_DftiComputeForward(d, in.data(), out);  // the plan is made on first use
    for (auto _ : state) {
        ORV_DftiComputeForward(d, in.data(), out);
        // Makes the compiler treat the results as read, so the stores of an iteration cannot be
        // dropped or moved out of the loop.
        benchmark::ClobberMemory();
    }
    // Counts the real input, 128 x 10,000 x 8 = 10,240,000 bytes per iteration, as the FFTW case
    // does, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * int64_t(in.size() * sizeof(double)));
    ORV_DftiFreeDescriptor(&d);
    ORV_mkl_free(out);
}

void BM_FftwForwardFFT(benchmark::State &state)
{
    std::vector<double> in = randomData(size_t(kN) * kTransforms, 1);
    auto *out = static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * kBins * kTransforms));
    const int n = kN;
    // Same layout as the descriptor above: step 1, 128 reals and 65 bins apart. FFTW_ESTIMATE
    // plans without touching the arrays; a measuring plan would overwrite the input filled just
    // before.
    fftw_plan p = fftw_plan_many_dft_r2c(1, &n, kTransforms, in.data(), nullptr, 1, kN, out, nullptr, 1, kBins,
                                         FFTW_ESTIMATE);
    for (auto _ : state) {
        fftw_execute(p);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(in.size() * sizeof(double)));
    fftw_destroy_plan(p);
    // Memory from fftw_malloc has to go back through fftw_free, not free or delete.
    fftw_free(out);
}

// Backward with the 1/128 scale: Orlane scales inside; FFTW leaves it to the caller.
void BM_OrlaneBackwardFFT(benchmark::State &state)
{
    // The spectrum is held as plain doubles, two per bin: 130 per transform going in, 128 reals
    // coming out.
    std::vector<double> spectrum = randomData(size_t(kBins) * 2 * kTransforms, 2), out(size_t(kN) * kTransforms);
    ORV_DFTI_DESCRIPTOR_HANDLE d = nullptr;
    const long strides[2] = {0, 1};
    ORV_DftiCreateDescriptor(&d, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, kN);
    ORV_DftiSetValueInt(d, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE);
    ORV_DftiSetValueInt(d, ORV_DFTI_NUMBER_OF_TRANSFORMS, kTransforms);
    ORV_DftiSetValueInt(d, ORV_DFTI_INPUT_DISTANCE, kBins);
    ORV_DftiSetValueInt(d, ORV_DFTI_OUTPUT_DISTANCE, kN);
    ORV_DftiSetValueLongList(d, ORV_DFTI_INPUT_STRIDES, strides);
    ORV_DftiSetValueLongList(d, ORV_DFTI_OUTPUT_STRIDES, strides);
    ORV_DftiSetValueDouble(d, ORV_DFTI_BACKWARD_SCALE, 1.0 / kN);
    ORV_DftiCommitDescriptor(d);
    // An untimed first call, as in the forward case, so that making the plan does not count.
    ORV_DftiComputeBackward(d, spectrum.data(), out.data());
    for (auto _ : state) {
        ORV_DftiComputeBackward(d, spectrum.data(), out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(out.size() * sizeof(double)));
    ORV_DftiFreeDescriptor(&d);
}

void BM_FftwBackwardFFT(benchmark::State &state)
{
    std::vector<double> spectrum = randomData(size_t(kBins) * 2 * kTransforms, 2), out(size_t(kN) * kTransforms);
    const int n = kN;
    auto *in = reinterpret_cast<fftw_complex *>(spectrum.data());
    // A complex-to-real transform may overwrite its input. FFTW_PRESERVE_INPUT forbids that, so
    // each iteration transforms the same spectrum.
    fftw_plan p = fftw_plan_many_dft_c2r(1, &n, kTransforms, in, nullptr, 1, kBins, out.data(), nullptr, 1, kN,
                                         FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    for (auto _ : state) {
        fftw_execute(p);
        // Belongs to the timed work: FFTW's forward and backward transforms together multiply the
        // data by 128, and Orlane's call includes the division.
        for (double &v : out) v *= 1.0 / kN;
        benchmark::ClobberMemory();
    }
    // Counts the real side again, here the output, so backward and forward rates have the same
    // base.
    state.SetBytesProcessed(state.iterations() * int64_t(out.size() * sizeof(double)));
    fftw_destroy_plan(p);
}

// A cycle of the aEEG smoother: 64 channels of 128 samples through a 257-tap kernel, each
// channel one full convolution (the direct route).
constexpr int kBlock = 128, kTaps = 257, kChannels = 64;

void BM_OrlaneConvolutionFilterCycle(benchmark::State &state)
{
    const std::vector<double> x = randomData(size_t(kBlock) * kChannels, 3), h = randomData(kTaps, 4);
    std::vector<double> z(size_t(kBlock + kTaps - 1));
    ORV_VSLConvTaskPtr task = nullptr;
    // The full convolution has 128 + 257 - 1 = 384 values. One task serves all channels and
    // iterations, and its creation is not timed.
    ORV_vsldConvNewTask1D(&task, ORV_VSL_CONV_MODE_AUTO, kBlock, kTaps, kBlock + kTaps - 1);
    for (auto _ : state) {
        // Channel c starts at c x 128, the last one at 8,064 of 8,192 values. The channels share
        // z, so each result replaces the one before.
        for (int c = 0; c < kChannels; ++c) ORV_vsldConvExec1D(task, x.data() + c * kBlock, 1, h.data(), 1, z.data(), 1);
        benchmark::ClobberMemory();
    }
    // An item is one multiply-add of the direct sum: 64 x 128 x 257 = 2,105,344 per iteration, the
    // same count as in the BLAS case.
    state.SetItemsProcessed(state.iterations() * int64_t(kChannels) * kBlock * kTaps);
    ORV_vslConvDeleteTask(&task);
}

// The same sums through OpenBLAS: one scaled addition of the kernel per input sample.
void BM_BlasConvolutionFilterCycle(benchmark::State &state)
{
    const std::vector<double> x = randomData(size_t(kBlock) * kChannels, 3), h = randomData(kTaps, 4);
    std::vector<double> z(size_t(kBlock + kTaps - 1));
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            // daxpy adds to what is there, so without the clearing a channel would start from the
            // sums of the previous one.
            std::memset(z.data(), 0, z.size() * sizeof(double));
            // Sample j adds the scaled kernel at z[j] to z[j + 256]; the last, j = 127, ends at
            // z[383], the final element.
            for (int j = 0; j < kBlock; ++j) cblas_daxpy(kTaps, x[size_t(c * kBlock + j)], h.data(), 1, z.data() + j, 1);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kChannels) * kBlock * kTaps);
}

// Long operands take the FFT route; the reference is the same padded FFTW product by hand.
constexpr int kLong = 4096;

void BM_OrlaneConvolutionLong(benchmark::State &state)
{
    const std::vector<double> x = randomData(kLong, 5), y = randomData(kLong, 6);
    std::vector<double> z(size_t(2 * kLong - 1));
    ORV_VSLConvTaskPtr task = nullptr;
    ORV_vsldConvNewTask1D(&task, ORV_VSL_CONV_MODE_AUTO, kLong, kLong, 2 * kLong - 1);
    for (auto _ : state) {
        ORV_vsldConvExec1D(task, x.data(), 1, y.data(), 1, z.data(), 1);
        benchmark::ClobberMemory();
    }
    ORV_vslConvDeleteTask(&task);
}

// Transforms both padded operands, multiplies the spectra and transforms back. Plans and buffers
// are made once, outside the timed loop.
void BM_FftwConvolutionLong(benchmark::State &state)
{
    const std::vector<double> x = randomData(kLong, 5), y = randomData(kLong, 6);
    std::vector<double> z(size_t(2 * kLong - 1));
    // With room for all 8,191 result values, the circular product of the transforms equals the
    // linear convolution: nothing wraps round to the start.
    const int n = 8192, bins = n / 2 + 1;  // the smallest 2-3-5-7 length that holds 2*4096-1
    auto *a = fftw_alloc_real(n);
    auto *b = fftw_alloc_real(n);
    auto *fa = fftw_alloc_complex(size_t(bins));
    auto *fb = fftw_alloc_complex(size_t(bins));
    fftw_plan pa = fftw_plan_dft_r2c_1d(n, a, fa, FFTW_ESTIMATE);
    fftw_plan pb = fftw_plan_dft_r2c_1d(n, b, fb, FFTW_ESTIMATE);
    // Writes the result back into a and may destroy fa, which is why each iteration begins by
    // loading the operands afresh.
    fftw_plan pc = fftw_plan_dft_c2r_1d(n, fa, a, FFTW_ESTIMATE);
    for (auto _ : state) {
        std::memcpy(a, x.data(), kLong * sizeof(double));
        // The upper half of a still holds the previous iteration's result, so the zero padding has
        // to be written each time.
        std::memset(a + kLong, 0, (n - kLong) * sizeof(double));
        std::memcpy(b, y.data(), kLong * sizeof(double));
        std::memset(b + kLong, 0, (n - kLong) * sizeof(double));
        fftw_execute(pa);
        fftw_execute(pb);
        for (int i = 0; i < bins; ++i) {
            // Both parts are computed before either is stored, since im still needs the old real
            // part. For example, (1 + 2i)(3 + 4i) gives re = 3 - 8 = -5 and im = 4 + 6 = 10.
            const double re = fa[i][0] * fb[i][0] - fa[i][1] * fb[i][1];
            const double im = fa[i][0] * fb[i][1] + fa[i][1] * fb[i][0];
            fa[i][0] = re;
            fa[i][1] = im;
        }
        fftw_execute(pc);
        // Dividing by 8192 undoes FFTW's unscaled round trip. The loop stops at 8,191 values; the
        // last one in a is padding.
        for (int k = 0; k < 2 * kLong - 1; ++k) z[size_t(k)] = a[k] / n;
        benchmark::ClobberMemory();
    }
    fftw_destroy_plan(pa);
    fftw_destroy_plan(pb);
    fftw_destroy_plan(pc);
    fftw_free(a);
    fftw_free(b);
    fftw_free(fa);
    fftw_free(fb);
}

// The anchor: copying the spike layout's input once.
void BM_Memcpy(benchmark::State &state)
{
    // 10,240,000 bytes, the amount the transform cases report per iteration, so their rates can be
    // set against a plain copy.
    const size_t bytes = size_t(kN) * kTransforms * sizeof(double);
    std::vector<char> from(bytes, 'x'), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// Called with one value per repetition; the vector must not be empty, because the iterator is
// dereferenced unchecked.
double minOf(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

// Runs a case seven times and reports the aggregates without the single runs. The library supplies
// the median itself; min and max are added here.
#define ORLANE_BENCH(name)                                                                           \
    BENCHMARK(name)->Unit(benchmark::kMicrosecond)->Repetitions(7)->ReportAggregatesOnly(true)     \
        ->ComputeStatistics("min", minOf)->ComputeStatistics("max", maxOf)

// Cases run in the order they are registered, so each Orlane case is followed by its reference.
ORLANE_BENCH(BM_OrlaneForwardFFT);
ORLANE_BENCH(BM_FftwForwardFFT);
ORLANE_BENCH(BM_OrlaneBackwardFFT);
ORLANE_BENCH(BM_FftwBackwardFFT);
ORLANE_BENCH(BM_OrlaneConvolutionFilterCycle);
ORLANE_BENCH(BM_BlasConvolutionFilterCycle);
ORLANE_BENCH(BM_OrlaneConvolutionLong);
ORLANE_BENCH(BM_FftwConvolutionLong);
ORLANE_BENCH(BM_Memcpy);

}  // namespace

// Defines main(), so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
