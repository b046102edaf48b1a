// The numeric layer against numpy and scipy (Debian's python3): convolution, real FFTs, the
// BLAS product and the LAPACK routines on tables of sizes with odd and prime lengths.
#include "Orlane.h"
#include "QuorvexTest.h"

#include <QFile>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

using Vec = std::vector<double>;

// Collects jobs, runs the python reference once over all of them, and hands back the results.
class Reference
{
public:
    // Job numbers start at 0 in each instance, so two References in one test, as in the spike
    // filter test, keep their files apart by directory alone.
    Reference() : dir(QuorvexTest::newScratchDir(QStringLiteral("orlane"))) {}

    // Queues one job and returns the id under which result() later finds its output. The inputs
    // are written at once as raw native doubles, while the job line stays in memory until run(). A
    // first call with "conv", {0, 7} and inputs x and y yields the line "0 conv 0 7" and the files
    // 0.x.bin and 0.y.bin. Jobs added after run() are not in the list the script was given.
    int add(const QString &kind, const std::vector<int> &params, const QMap<QString, Vec> &inputs)
    {
        const int id = count++;
        QString line = QString::number(id) + QLatin1Char(' ') + kind;
        for (int p : params) line += QLatin1Char(' ') + QString::number(p);
        jobs += line + QLatin1Char('\n');
        for (auto it = inputs.begin(); it != inputs.end(); ++it)
            QuorvexTest::writeFile(file(id, it.key()), QByteArray(reinterpret_cast<const char *>(it.value().data()),
                                                                  int(it.value().size() * sizeof(double))));
        return id;
    }

    // Returns nothing because the ASSERT macros of googletest need a void function; the values are
    // fetched one job at a time through result().
    void run()
    {
        ASSERT_TRUE(QuorvexTest::writeFile(dir + QStringLiteral("/jobs.txt"), jobs.toUtf8()));
        QByteArray out, err;
        const int code = QuorvexTest::runProgram(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(QUORVEX_SOURCE_DIR "/tests/Platform/Orlane/orlane_reference.py"), dir}, QByteArray(), &out, &err);
        // The script's error stream goes into the failure message, so a python traceback shows up
        // in the test log.
        ASSERT_EQ(code, 0) << err.constData();
    }

    // Reads back the doubles the script left for one job, so run() has to come first. What they
    // mean depends on the kind: interleaved real and imaginary parts for rfft, or several arrays
    // one after another for lu and eigh.
    Vec result(int id) const
    {
        const QByteArray bytes = QuorvexTest::readFile(file(id, QStringLiteral("out")));
        // Integer division drops an incomplete last value: 20 bytes give 2 doubles.
        Vec v(static_cast<size_t>(bytes.size()) / sizeof(double));
        // Copying byte by byte avoids reading doubles straight out of the byte array, whose
        // alignment need not suit them.
        std::copy(bytes.constData(), bytes.constData() + v.size() * sizeof(double), reinterpret_cast<char *>(v.data()));
        return v;
    }

private:
    // Inputs and results share this naming scheme, so "out" must not be used as an input key: the
    // result of that job would land on the same path.
    QString file(int id, const QString &name) const
    {
        return dir + QLatin1Char('/') + QString::number(id) + QLatin1Char('.') + name + QStringLiteral(".bin");
    }

    QString dir;
    QString jobs;
    // The next id, which is also the zero-based line number of that job in the list.
    int count = 0;
};

// Values lie in [-1, 1), a bound several tolerances below build on. Each call advances the
// caller's generator, so with a fixed seed the data depends on the order of the calls; adding a
// case in the middle of a table changes the values of those after it.
Vec randomVec(std::mt19937 &gen, size_t n)
{
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Vec v(n);
    for (double &x : v) x = dist(gen);
    return v;
}

// An empty vector gives 0.
double maxAbs(const Vec &v)
{
    double m = 0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Together with maxAbs this bounds a convolution: no result can exceed sumAbs(x) * maxAbs(y). For
// x = {1, -2, 3} and a largest |y| of 5 the bound is 6 * 5 = 30.
double sumAbs(const Vec &v)
{
    double s = 0;
    for (double x : v) s += std::fabs(x);
    return s;
}

// Largest absolute difference.
template <typename A, typename B>
double maxDiff(const A &a, const B &b, size_t n)
{
    double m = 0;
    // Converting both sides to double lets a float result be measured against a double reference.
    // There is no bounds check, so a and b must both hold at least n values.
    for (size_t i = 0; i < n; ++i) m = std::max(m, std::fabs(double(a[i]) - double(b[i])));
    return m;
}

struct ConvCase
{
    int xs, ys;
    // Index in the full convolution of the first value returned; it may be negative or lie past
    // the end.
    int start;
    int zs;  // 0: the full length xs + ys - 1
    // Handed to the task unchanged. The tables use 0, 1 and 2; 3 is refused with a mode error in
    // the test of bad arguments.
    int mode;
};

}  // namespace

// Runs in two passes, because the reference handles its jobs in one go: the first draws the inputs
// and queues the jobs, the second convolves the same inputs in double and in single precision and
// compares both with the one double reference.
TEST(OrlaneConvolution, MatchesScipyOnATableOfLengthsModesAndStarts)
{
    // The window covers the indices start to start + zs - 1 of the full result, with zeros outside
    // it. {5, 9, -3, 10} asks for -3 to 6: three zeros, then values 0 to 6. {5, 9, 10, 8} asks for
    // 10 to 17 of 13 values: three values, then five zeros. {97, 211, -7, 320} overhangs on both
    // sides: 7 zeros, 307 values, 6 zeros.
    const ConvCase cases[] = {
        {1, 1, 0, 0, 1}, {1, 7, 0, 0, 1}, {3, 5, 0, 0, 1}, {7, 3, 0, 0, 0},
        {13, 101, 0, 101, 1},    // the first len(y) values, as the smoothers use it
        {128, 257, 0, 0, 0},     // one filter block against a long kernel
        {31, 1009, 0, 1009, 1},  // prime lengths
        {509, 997, 0, 0, 0},     // long enough for the FFT route
        {509, 997, 0, 0, 2},
        {1000, 1000, 0, 1000, 0},
        {5, 9, 4, 6, 1},         // a start inside the result
        {5, 9, -3, 10, 1},       // a start before it: leading zeros
        {5, 9, 10, 8, 2},        // reaching past its end: trailing zeros
        {97, 211, -7, 320, 2},
    };
    std::mt19937 gen(11);
    Reference ref;
    struct Run { ConvCase c; Vec x, y; int id; };
    std::vector<Run> runs;
    for (const ConvCase &c : cases) {
        // Elements of a braced initializer are evaluated left to right, so x is drawn from the
        // generator before y.
        Run r{c, randomVec(gen, size_t(c.xs)), randomVec(gen, size_t(c.ys)), 0};
        const int zs = c.zs ? c.zs : c.xs + c.ys - 1;
        // The parameters are the start and then the resolved length; the script does not see the 0
        // that stands for the full length.
        r.id = ref.add(QStringLiteral("conv"), {c.start, zs}, {{QStringLiteral("x"), r.x}, {QStringLiteral("y"), r.y}});
        runs.push_back(r);
    }
    ref.run();

    for (const Run &r : runs) {
        const ConvCase &c = r.c;
        const int zs = c.zs ? c.zs : c.xs + c.ys - 1;
        const Vec expected = ref.result(r.id);
        // Checked before maxDiff, which would otherwise read past a shorter reference.
        ASSERT_EQ(expected.size(), size_t(zs));
        // The largest magnitude a result can reach, so the tolerances below are relative to the
        // size of the terms and not to single results, which may cancel to nearly zero.
        const double scale = sumAbs(r.x) * maxAbs(r.y);
        const QString label = QStringLiteral("xs %1 ys %2 start %3 zs %4 mode %5").arg(c.xs).arg(c.ys).arg(c.start).arg(zs).arg(c.mode);

        ORV_VSLConvTaskPtr task = nullptr;
        ASSERT_EQ(ORV_vsldConvNewTask1D(&task, c.mode, c.xs, c.ys, zs), 0) << qPrintable(label);
        // With a start of 0 the setter is skipped, so those cases also check that a new task
        // begins at index 0.
        if (c.start != 0) {
            ASSERT_EQ(ORV_vslConvSetStart(task, &c.start), 0);
        }
        Vec z(size_t(zs), std::numeric_limits<double>::quiet_NaN());
        ASSERT_EQ(ORV_vsldConvExec1D(task, r.x.data(), 1, r.y.data(), 1, z.data(), 1), 0);
        EXPECT_LE(maxDiff(z, expected, size_t(zs)), 1e-12 * scale + 1e-300) << qPrintable(label);
        EXPECT_EQ(ORV_vslConvDeleteTask(&task), 0);
        EXPECT_EQ(task, nullptr);

        // Narrowing the inputs already costs about 6e-8 of each value, and the reference was
        // computed from the doubles, hence the much wider tolerance for this half.
        std::vector<float> xf(r.x.begin(), r.x.end()), yf(r.y.begin(), r.y.end()), zf(size_t(zs), NAN);
        ASSERT_EQ(ORV_vslsConvNewTask1D(&task, c.mode, c.xs, c.ys, zs), 0);
        if (c.start != 0) {
            ASSERT_EQ(ORV_vslConvSetStart(task, &c.start), 0);
        }
        ASSERT_EQ(ORV_vslsConvExec1D(task, xf.data(), 1, yf.data(), 1, zf.data(), 1), 0);
        EXPECT_LE(maxDiff(zf, expected, size_t(zs)), 2e-5 * scale) << "single " << qPrintable(label);
        EXPECT_EQ(ORV_vslConvDeleteTask(&task), 0);
    }
}

// A filter run block by block with overlap-add, as the modules do it, gives the causal
// convolution of the whole signal: the task is reused for every block and channel.
TEST(OrlaneConvolution, BlockwiseOverlapAddEqualsTheWholeConvolution)
{
    std::mt19937 gen(5);
    const struct { int block, taps, mode; } cases[] = {{128, 257, 0}, {125, 31, 0}, {64, 1001, 0}, {97, 13, 1}};
    Reference ref;
    std::vector<int> ids;
    std::vector<Vec> inputSignals, kernels;
    const int blocks = 7;
    for (const auto &c : cases) {
        inputSignals.push_back(randomVec(gen, size_t(c.block * blocks)));
        kernels.push_back(randomVec(gen, size_t(c.taps)));
        // The reference is asked for as many values as the signal has. For block 128 that is 7 *
        // 128 = 896, leaving out the last 256 of the 1152 values of the full convolution, which
        // the block loop does not emit either.
        ids.push_back(ref.add(QStringLiteral("conv"), {0, c.block * blocks},
                              {{QStringLiteral("x"), inputSignals.back()}, {QStringLiteral("y"), kernels.back()}}));
    }
    ref.run();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int B = cases[i].block, K = cases[i].taps;
        ORV_VSLConvTaskPtr task = nullptr;
        // The task covers the full B + K - 1 values, since the K - 1 values past the block are the
        // tail that later blocks need.
        ASSERT_EQ(ORV_vsldConvNewTask1D(&task, cases[i].mode, B, K, B + K - 1), 0);
        Vec overlap(size_t(B + K - 1), 0.0), work(size_t(B + K - 1)), out;
        for (int b = 0; b < blocks; ++b) {
            ASSERT_EQ(ORV_vsldConvExec1D(task, inputSignals[i].data() + b * B, 1, kernels[i].data(), 1, work.data(), 1), 0);
            // After this addition the first B values are final, because the next block contributes
            // from index B onwards. With B = 128 and K = 257 the buffer holds 384 values: 128 are
            // emitted and 256 wait for later blocks.
            for (size_t k = 0; k < work.size(); ++k) overlap[k] += work[k];
            out.insert(out.end(), overlap.begin(), overlap.begin() + B);
            // Shifts the tail to the front. The ranges may overlap, which std::copy permits here
            // because the destination begins before the source.
            std::copy(overlap.begin() + B, overlap.end(), overlap.begin());
            // The last B places still hold values from before the shift; left there, they would be
            // added into later blocks a second time.
            std::fill(overlap.end() - B, overlap.end(), 0.0);
        }
        const Vec expected = ref.result(ids[i]);
        // The signal stays within 1 in magnitude, so the sum of the absolute kernel values bounds
        // each output and sets the scale of the error.
        EXPECT_LE(maxDiff(out, expected, expected.size()), 1e-11 * sumAbs(kernels[i])) << B << " " << K;
        ORV_vslConvDeleteTask(&task);
    }
}

// The results are 1*4 = 4, 1*5 + 2*4 = 13, 2*5 + 3*4 = 22 and 3*5 = 15. The -9 entries lie between
// the strided inputs and would change these sums if read; the 7 entries lie between the outputs
// and have to survive.
TEST(OrlaneConvolution, StridesPickEveryNthValueAndLeaveTheGapsAlone)
{
    for (int mode : {1, 2}) {
        const Vec x{1, -9, 2, -9, 3};           // 1 2 3 with stride 2
        const Vec y{4, -9, -9, 5};              // 4 5 with stride 3
        Vec z(8, 7.0);                          // 4 results with stride 2
        ORV_VSLConvTaskPtr task = nullptr;
        ASSERT_EQ(ORV_vsldConvNewTask1D(&task, mode, 3, 2, 4), 0);
        ASSERT_EQ(ORV_vsldConvExec1D(task, x.data(), 2, y.data(), 3, z.data(), 2), 0);
        const Vec expected{4, 7, 13, 7, 22, 7, 15, 7};
        for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], expected[i], 1e-12) << mode << " " << i;
        ORV_vslConvDeleteTask(&task);
    }
}

TEST(OrlaneConvolution, RefusesBadArgumentsAndMixedPrecision)
{
    // A non-null marker, so that the null check after the failed creation proves that the call
    // itself cleared the handle.
    ORV_VSLConvTaskPtr task = reinterpret_cast<ORV_VSLConvTaskPtr>(0x1);
    EXPECT_EQ(ORV_vsldConvNewTask1D(&task, 3, 4, 4, 7), ORV_VSL_CC_ERROR_MODE);
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(ORV_vsldConvNewTask1D(&task, 1, 0, 4, 7), ORV_VSL_CC_ERROR_XSHAPE);
    EXPECT_EQ(ORV_vsldConvNewTask1D(&task, 1, 4, -1, 7), ORV_VSL_CC_ERROR_YSHAPE);
    EXPECT_EQ(ORV_vsldConvNewTask1D(&task, 1, 4, 4, 0), ORV_VSL_CC_ERROR_ZSHAPE);
    // One above the limit, which is the smallest length that has to be refused for its size.
    EXPECT_EQ(ORV_vsldConvNewTask1D(&task, 0, ORV_VSL_CONV_MAX_SHAPE + 1, 4, 7), ORV_VSL_CC_ERROR_XSHAPE);
    EXPECT_EQ(ORV_vsldConvNewTask1D(nullptr, 1, 4, 4, 7), ORV_VSL_CC_ERROR_NULL_PTR);

    // A double precision task of shape 2, 2, 3, for which the arrays of four are large enough, so
    // each refusal below comes from the one argument that is wrong.
    ASSERT_EQ(ORV_vsldConvNewTask1D(&task, 1, 2, 2, 3), 0);
    float f[4] = {};
    double d[4] = {};
    EXPECT_EQ(ORV_vslsConvExec1D(task, f, 1, f, 1, f, 1), ORV_VSL_CC_ERROR_PRECISION);
    EXPECT_EQ(ORV_vsldConvExec1D(task, d, 0, d, 1, d, 1), ORV_VSL_CC_ERROR_XSTRIDE);
    EXPECT_EQ(ORV_vsldConvExec1D(task, d, 1, d, -1, d, 1), ORV_VSL_CC_ERROR_YSTRIDE);
    EXPECT_EQ(ORV_vsldConvExec1D(task, d, 1, d, 1, d, 0), ORV_VSL_CC_ERROR_ZSTRIDE);
    EXPECT_EQ(ORV_vsldConvExec1D(task, nullptr, 1, d, 1, d, 1), ORV_VSL_CC_ERROR_NULL_PTR);
    EXPECT_EQ(ORV_vslConvSetStart(task, nullptr), ORV_VSL_CC_ERROR_NULL_PTR);
    EXPECT_EQ(ORV_vslConvDeleteTask(&task), 0);
    EXPECT_EQ(task, nullptr);
    // The handle is null by now, and deleting a null handle counts as success.
    EXPECT_EQ(ORV_vslConvDeleteTask(&task), 0);
    EXPECT_EQ(ORV_vslConvSetStart(nullptr, nullptr), ORV_VSL_CC_ERROR_NULL_PTR);
}

namespace {

// Builds a descriptor for count real transforms of length n and leaves it uncommitted, so that the
// caller can still set a scale; the caller commits and frees it. Value k of transform t sits at
// strides[0] + t * distance + k * strides[1], counted in doubles on the real side and in complex
// pairs on the spectrum side. The checks are EXPECT because ASSERT cannot be used in a function
// that returns a value.
ORV_DFTI_DESCRIPTOR_HANDLE realDescriptor(long n, long count, long inDist, long outDist, long placement,
                                          const long inStrides[2], const long outStrides[2])
{
    ORV_DFTI_DESCRIPTOR_HANDLE d = nullptr;
    EXPECT_EQ(ORV_DftiCreateDescriptor(&d, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, n), 0);
    EXPECT_EQ(ORV_DftiSetValueInt(d, ORV_DFTI_PLACEMENT, placement), 0);
    // The spectrum is stored as n / 2 + 1 pairs of real and imaginary part: 5 pairs, or 10
    // doubles, for n = 8.
    EXPECT_EQ(ORV_DftiSetValueInt(d, ORV_DFTI_CONJUGATE_EVEN_STORAGE, ORV_DFTI_COMPLEX_COMPLEX), 0);
    EXPECT_EQ(ORV_DftiSetValueInt(d, ORV_DFTI_NUMBER_OF_TRANSFORMS, count), 0);
    EXPECT_EQ(ORV_DftiSetValueInt(d, ORV_DFTI_INPUT_DISTANCE, inDist), 0);
    EXPECT_EQ(ORV_DftiSetValueInt(d, ORV_DFTI_OUTPUT_DISTANCE, outDist), 0);
    EXPECT_EQ(ORV_DftiSetValueLongList(d, ORV_DFTI_INPUT_STRIDES, inStrides), 0);
    EXPECT_EQ(ORV_DftiSetValueLongList(d, ORV_DFTI_OUTPUT_STRIDES, outStrides), 0);
    return d;
}

}  // namespace

// Forward transforms against numpy's rfft and scaled backward transforms against irfft, with
// packed layouts, an offset that leaves the arrays unaligned for SIMD, and strided layouts.
TEST(OrlaneDfti, ForwardAndBackwardMatchNumpyOnATableOfLengths)
{
    // Even lengths have a bin at half the sampling rate and odd ones do not: 8 gives 5 bins, 7
    // gives 4. Length 1 is the smallest case, with a single bin.
    const long lengths[] = {1, 2, 3, 5, 7, 8, 17, 64, 97, 127, 128, 243, 1000, 1021};
    const struct { long count, offset, stride; } layouts[] = {{1, 0, 1}, {3, 0, 1}, {2, 1, 1}, {2, 0, 2}};
    std::mt19937 gen(3);
    Reference ref;
    struct Run { long n, count, offset, stride; Vec x, spectrum; int fwd, bwd; };
    std::vector<Run> runs;
    for (long n : lengths)
        for (const auto &l : layouts) {
            // The random spectrum is not that of a real signal: bin 0, and for even n the last
            // bin, get imaginary parts a real signal cannot produce. The backward transform has to
            // treat them as numpy's irfft does.
            Run r{n, l.count, l.offset, l.stride, randomVec(gen, size_t(n * l.count)),
                  randomVec(gen, size_t((n / 2 + 1) * 2 * l.count)), 0, 0};
            r.fwd = ref.add(QStringLiteral("rfft"), {int(n), int(l.count)}, {{QStringLiteral("x"), r.x}});
            r.bwd = ref.add(QStringLiteral("irfft"), {int(n), int(l.count)}, {{QStringLiteral("x"), r.spectrum}});
            runs.push_back(r);
        }
    ref.run();

    for (const Run &r : runs) {
        const long bins = r.n / 2 + 1;
        // The distances include the stride: n = 8 with stride 2 puts 16 doubles between real rows
        // and 5 * 2 = 10 complex values between spectra.
        const long realDist = r.n * r.stride, cplxDist = bins * r.stride;
        const long realStrides[2] = {r.offset, r.stride}, cplxStrides[2] = {r.offset, r.stride};
        const QString label = QStringLiteral("n %1 count %2 offset %3 stride %4").arg(r.n).arg(r.count).arg(r.offset).arg(r.stride);

        // Arrays laid out as the descriptor says; the gaps must stay untouched.
        const double gap = 12345.0;
        // The spectrum array is counted in doubles, hence the factor 2 around offset and distance
        // alike.
        Vec in(size_t(r.offset + realDist * r.count), gap), out(size_t(2 * (r.offset + cplxDist * r.count)), gap);
        for (long t = 0; t < r.count; ++t)
            for (long k = 0; k < r.n; ++k) in[size_t(r.offset + t * realDist + k * r.stride)] = r.x[size_t(t * r.n + k)];
        const Vec inBefore = in;

        ORV_DFTI_DESCRIPTOR_HANDLE fwd = realDescriptor(r.n, r.count, realDist, cplxDist, ORV_DFTI_NOT_INPLACE, realStrides, cplxStrides);
        ASSERT_EQ(ORV_DftiCommitDescriptor(fwd), 0) << qPrintable(label);
        ASSERT_EQ(ORV_DftiComputeForward(fwd, in.data(), out.data()), 0) << qPrintable(label);
        EXPECT_EQ(in, inBefore) << "input changed, " << qPrintable(label);
        const Vec expected = ref.result(r.fwd);
        double worst = 0;
        size_t untouched = 0;
        // The reference is packed without gaps, so bin k of transform t is at 2 * (t * bins + k)
        // there, while the output is indexed with offset, distance and stride.
        for (long t = 0; t < r.count; ++t)
            for (long k = 0; k < bins; ++k)
                for (int c = 0; c < 2; ++c)
                    worst = std::max(worst, std::fabs(out[size_t(2 * (r.offset + t * cplxDist + k * r.stride) + c)] -
                                                      expected[size_t(2 * (t * bins + k) + c)]));
        // Exact comparison works because the marker was stored, not computed, and no bin can equal
        // it: inputs within 1 and at most 1021 of them keep each bin below 12345.
        for (double v : out) untouched += v == gap;
        EXPECT_LE(worst, 1e-12 * r.n) << qPrintable(label);
        // Equality checks both directions: a lower count means a gap was overwritten, a higher one
        // that a result was not written. For n = 5, count 2, stride 2 there are 24 doubles, 12 of
        // them results and 12 gaps.
        EXPECT_EQ(untouched, out.size() - size_t(2 * bins * r.count)) << qPrintable(label);
        ORV_DftiFreeDescriptor(&fwd);

        // Backward: spectrum in, N real values out, scaled by 1/N.
        Vec spectrum(size_t(2 * (r.offset + cplxDist * r.count)), gap), back(size_t(r.offset + realDist * r.count), gap);
        for (long t = 0; t < r.count; ++t)
            for (long k = 0; k < bins; ++k)
                for (int c = 0; c < 2; ++c)
                    spectrum[size_t(2 * (r.offset + t * cplxDist + k * r.stride) + c)] = r.spectrum[size_t(2 * (t * bins + k) + c)];
        const Vec spectrumBefore = spectrum;
        // Distances and strides trade places against the forward descriptor, since the input is
        // now the complex side.
        ORV_DFTI_DESCRIPTOR_HANDLE bwd = realDescriptor(r.n, r.count, cplxDist, realDist, ORV_DFTI_NOT_INPLACE, cplxStrides, realStrides);
        // numpy's irfft divides by n by itself; here the division has to be requested.
        ASSERT_EQ(ORV_DftiSetValueDouble(bwd, ORV_DFTI_BACKWARD_SCALE, 1.0 / double(r.n)), 0);
        ASSERT_EQ(ORV_DftiCommitDescriptor(bwd), 0);
        ASSERT_EQ(ORV_DftiComputeBackward(bwd, spectrum.data(), back.data()), 0) << qPrintable(label);
        EXPECT_EQ(spectrum, spectrumBefore) << "spectrum changed, " << qPrintable(label);
        const Vec expectedBack = ref.result(r.bwd);
        worst = 0;
        for (long t = 0; t < r.count; ++t)
            for (long k = 0; k < r.n; ++k)
                worst = std::max(worst, std::fabs(back[size_t(r.offset + t * realDist + k * r.stride)] - expectedBack[size_t(t * r.n + k)]));
        EXPECT_LE(worst, 1e-13 * r.n + 1e-14) << "backward " << qPrintable(label);
        ORV_DftiFreeDescriptor(&bwd);
    }
}

// The forward scale reaches every bin of every transform, real and imaginary parts alike, in a
// strided layout: 1/N against numpy's rfft with norm="forward".
TEST(OrlaneDfti, ForwardScaleAppliesToEveryBinRealAndImaginary)
{
    const long count = 3, offset = 1, stride = 2;
    std::mt19937 gen(11);
    Reference ref;
    struct Run { long n; Vec x; int id; };
    std::vector<Run> runs;
    for (long n : {2L, 9L, 16L, 127L}) {
        Run r{n, randomVec(gen, size_t(n * count)), 0};
        r.id = ref.add(QStringLiteral("rfft_forward_norm"), {int(n), int(count)}, {{QStringLiteral("x"), r.x}});
        runs.push_back(r);
    }
    ref.run();
    for (const Run &r : runs) {
        const long bins = r.n / 2 + 1, realDist = r.n * stride, cplxDist = bins * stride;
        // One array serves both sides because offset and step are the same numbers, though they
        // count doubles in the input and complex pairs in the output.
        const long strides[2] = {offset, stride};
        Vec in(size_t(offset + realDist * count), 0.0), out(size_t(2 * (offset + cplxDist * count)), 0.0);
        for (long t = 0; t < count; ++t)
            for (long k = 0; k < r.n; ++k) in[size_t(offset + t * realDist + k * stride)] = r.x[size_t(t * r.n + k)];
        ORV_DFTI_DESCRIPTOR_HANDLE d = realDescriptor(r.n, count, realDist, cplxDist, ORV_DFTI_NOT_INPLACE, strides, strides);
        ASSERT_EQ(ORV_DftiSetValueDouble(d, ORV_DFTI_FORWARD_SCALE, 1.0 / double(r.n)), 0);
        ASSERT_EQ(ORV_DftiCommitDescriptor(d), 0);
        ASSERT_EQ(ORV_DftiComputeForward(d, in.data(), out.data()), 0);
        const Vec expected = ref.result(r.id);
        for (long t = 0; t < count; ++t)
            for (long k = 0; k < bins; ++k)
                for (int c = 0; c < 2; ++c) {
                    const double got = out[size_t(2 * (offset + t * cplxDist + k * stride) + c)];
                    const double want = expected[size_t(2 * (t * bins + k) + c)];
                    // With the scale of 1/n each bin is a mean of values within 1, so an absolute
                    // tolerance suits every length in the list.
                    EXPECT_NEAR(got, want, 1e-14) << "n " << r.n << " transform " << t << " bin " << k
                                                  << (c ? " imaginary" : " real");
                }
        ORV_DftiFreeDescriptor(&d);
    }
}

// The spike pre-processing layout: transforms of 128 values side by side, a copied descriptor
// for the way back, spectrum memory from the aligned allocator, bins zeroed in between.
TEST(OrlaneDfti, SpikeFilterLayoutFiltersAndRoundTrips)
{
    const long n = 128, bins = 65, count = 6;
    std::mt19937 gen(9);
    const Vec data = randomVec(gen, size_t(n * count));
    Reference ref;
    const int fwdId = ref.add(QStringLiteral("rfft"), {int(n), int(count)}, {{QStringLiteral("x"), data}});
    const long strides[2] = {0, 1};

    ORV_DFTI_DESCRIPTOR_HANDLE fwd = realDescriptor(n, count, n, bins, ORV_DFTI_NOT_INPLACE, strides, strides);
    ORV_DFTI_DESCRIPTOR_HANDLE bwd = nullptr;
    // Copied before either is committed. The copy carries over the placement, strides and
    // transform count, but its distances still describe the forward direction and are swapped
    // next.
    ASSERT_EQ(ORV_DftiCopyDescriptor(fwd, &bwd), 0);
    ASSERT_EQ(ORV_DftiSetValueInt(bwd, ORV_DFTI_INPUT_DISTANCE, bins), 0);
    ASSERT_EQ(ORV_DftiSetValueInt(bwd, ORV_DFTI_OUTPUT_DISTANCE, n), 0);
    ASSERT_EQ(ORV_DftiSetValueDouble(bwd, ORV_DFTI_BACKWARD_SCALE, 1.0 / 128), 0);
    ASSERT_EQ(ORV_DftiCommitDescriptor(fwd), 0);
    ASSERT_EQ(ORV_DftiCommitDescriptor(bwd), 0);
    // Each complex bin takes 16 bytes, two doubles, so 6 * 65 bins need 6240 bytes. The block goes
    // back through ORV_mkl_free, not free().
    auto *spectrum = static_cast<double *>(ORV_mkl_malloc(size_t(count * bins * 16), 64));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(spectrum) % 64, 0u);

    // A working copy, because the backward transforms write their output into x while data stays
    // the yardstick.
    Vec x = data;
    ASSERT_EQ(ORV_DftiComputeForward(fwd, x.data(), spectrum), 0);
    // Round trip without changes gives the input back.
    ASSERT_EQ(ORV_DftiComputeBackward(bwd, spectrum, x.data()), 0);
    EXPECT_LE(maxDiff(x, data, data.size()), 1e-14 * n);

    // Zeroing the bins of a low-pass at bin 20 removes exactly those components: the result is
    // numpy's irfft of numpy's spectrum with the same bins zeroed.
    ref.run();
    Vec filtered = ref.result(fwdId);
    // Bins 0 to 20 are kept and 21 to 64 cleared, in both spectra alike. The first backward
    // transform was out of place and left spectrum as the forward one wrote it, so it need not be
    // computed again.
    for (long t = 0; t < count; ++t)
        for (long k = 21; k < bins; ++k) {
            spectrum[2 * (t * bins + k)] = spectrum[2 * (t * bins + k) + 1] = 0;
            filtered[size_t(2 * (t * bins + k))] = filtered[size_t(2 * (t * bins + k) + 1)] = 0;
        }
    // The second job takes the output of the first as its input, so it cannot share a run with it.
    Reference ref2;
    const int bwdId = ref2.add(QStringLiteral("irfft"), {int(n), int(count)}, {{QStringLiteral("x"), filtered}});
    ref2.run();
    ASSERT_EQ(ORV_DftiComputeBackward(bwd, spectrum, x.data()), 0);
    const Vec expected = ref2.result(bwdId);
    EXPECT_LE(maxDiff(x, expected, expected.size()), 1e-13 * n);

    ORV_mkl_free(spectrum);
    EXPECT_EQ(ORV_DftiFreeDescriptor(&fwd), 0);
    EXPECT_EQ(ORV_DftiFreeDescriptor(&bwd), 0);
    EXPECT_EQ(fwd, nullptr);
}

TEST(OrlaneDfti, InPlaceTransformsReplaceTheirInput)
{
    for (long n : {8L, 9L, 127L}) {
        // For n = 8 a row is 10 doubles with 2 of padding, for n = 9 it is 10 with 1. Without the
        // padding, the spectrum of one row would spill into the next.
        const long bins = n / 2 + 1, count = 2, dist = 2 * bins;  // real rows padded to hold the spectrum
        std::mt19937 gen(static_cast<unsigned>(n));
        const Vec data = randomVec(gen, size_t(n * count));
        Vec buf(size_t(dist * count), 0.0);
        for (long t = 0; t < count; ++t) std::copy(data.begin() + t * n, data.begin() + (t + 1) * n, buf.begin() + t * dist);
        const long strides[2] = {0, 1};
        // The distances dist and bins describe the same spacing in different units, 10 doubles or
        // 5 complex pairs for n = 9, so each spectrum begins where its real row began.
        ORV_DFTI_DESCRIPTOR_HANDLE d = realDescriptor(n, count, dist, bins, ORV_DFTI_INPLACE, strides, strides);
        ASSERT_EQ(ORV_DftiCommitDescriptor(d), 0);
        // The output pointer may be null because an in-place transform writes back into its first
        // argument.
        ASSERT_EQ(ORV_DftiComputeForward(d, buf.data(), nullptr), 0);
        // Bin 0 of every transform is the sum of its values.
        for (long t = 0; t < count; ++t) {
            double sum = 0;
            for (long k = 0; k < n; ++k) sum += data[size_t(t * n + k)];
            EXPECT_NEAR(buf[size_t(t * dist)], sum, 1e-12 * n);
        }
        ORV_DFTI_DESCRIPTOR_HANDLE b = realDescriptor(n, count, bins, dist, ORV_DFTI_INPLACE, strides, strides);
        ASSERT_EQ(ORV_DftiSetValueDouble(b, ORV_DFTI_BACKWARD_SCALE, 1.0 / double(n)), 0);
        ASSERT_EQ(ORV_DftiCommitDescriptor(b), 0);
        ASSERT_EQ(ORV_DftiComputeBackward(b, buf.data(), nullptr), 0);
        // Compares the n values of each row and leaves out the padding, which carries no signal.
        for (long t = 0; t < count; ++t)
            for (long k = 0; k < n; ++k) EXPECT_NEAR(buf[size_t(t * dist + k)], data[size_t(t * n + k)], 1e-13 * n);
        ORV_DftiFreeDescriptor(&d);
        ORV_DftiFreeDescriptor(&b);
    }
}

TEST(OrlaneDfti, ReportsFailuresThroughErrorClassAndMessage)
{
    ORV_DFTI_DESCRIPTOR_HANDLE d = nullptr;
    EXPECT_TRUE(ORV_DftiErrorClass(ORV_DftiCreateDescriptor(&d, ORV_DFTI_SINGLE, ORV_DFTI_REAL, 1, 8), ORV_DFTI_UNIMPLEMENTED));
    EXPECT_TRUE(ORV_DftiErrorClass(ORV_DftiCreateDescriptor(&d, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, 0), ORV_DFTI_INVALID_CONFIGURATION));
    ASSERT_EQ(ORV_DftiCreateDescriptor(&d, ORV_DFTI_DOUBLE, ORV_DFTI_REAL, 1, 8), 0);
    // Eight real inputs give 5 complex bins, hence 10 doubles of output.
    double in[8] = {1, 0, 0, 0, 0, 0, 0, 0}, out[10] = {};

    long status = ORV_DftiComputeForward(d, in, out);  // not committed
    EXPECT_FALSE(ORV_DftiErrorClass(status, ORV_DFTI_NO_ERROR));
    EXPECT_TRUE(ORV_DftiErrorClass(status, ORV_DFTI_BAD_DESCRIPTOR));
    EXPECT_NE(QString::fromLatin1(ORV_DftiErrorMessage(status)), QString::fromLatin1(ORV_DftiErrorMessage(0)));

    EXPECT_EQ(ORV_DftiSetValueInt(d, ORV_DFTI_PLACEMENT, ORV_DFTI_NOT_INPLACE), 0);
    // Several transforms without a distance set between them make the commit fail; going back to
    // one transform removes the conflict before the next check.
    EXPECT_EQ(ORV_DftiSetValueInt(d, ORV_DFTI_NUMBER_OF_TRANSFORMS, 3), 0);
    EXPECT_TRUE(ORV_DftiErrorClass(ORV_DftiCommitDescriptor(d), ORV_DFTI_INCONSISTENT_CONFIGURATION));
    EXPECT_EQ(ORV_DftiSetValueInt(d, ORV_DFTI_NUMBER_OF_TRANSFORMS, 1), 0);
    // A step of 0 would place all eight inputs on the same element.
    const long zeroStride[2] = {0, 0};
    EXPECT_EQ(ORV_DftiSetValueLongList(d, ORV_DFTI_INPUT_STRIDES, zeroStride), 0);
    EXPECT_TRUE(ORV_DftiErrorClass(ORV_DftiCommitDescriptor(d), ORV_DFTI_INVALID_CONFIGURATION));
    const long unit[2] = {0, 1};
    EXPECT_EQ(ORV_DftiSetValueLongList(d, ORV_DFTI_INPUT_STRIDES, unit), 0);
    // The refused setting must leave the descriptor usable, as the commit that follows has to
    // succeed.
    EXPECT_TRUE(ORV_DftiErrorClass(ORV_DftiSetValueInt(d, ORV_DFTI_CONJUGATE_EVEN_STORAGE, ORV_DFTI_COMPLEX_REAL),
                                   ORV_DFTI_UNIMPLEMENTED));

    ASSERT_EQ(ORV_DftiCommitDescriptor(d), 0);
    ASSERT_EQ(ORV_DftiComputeForward(d, in, out), 0);
    for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(out[2 * k], 1.0);  // an impulse has a flat spectrum
    EXPECT_TRUE(ORV_DftiErrorClass(ORV_DftiComputeForward(d, in, nullptr), ORV_DFTI_INVALID_CONFIGURATION));
    // Passing the input as the output contradicts the out-of-place setting, which is a different
    // error class from the missing output above.
    EXPECT_TRUE(ORV_DftiErrorClass(ORV_DftiComputeForward(d, in, in), ORV_DFTI_INCONSISTENT_CONFIGURATION));
    // A change un-commits the descriptor until it is committed again.
    EXPECT_EQ(ORV_DftiSetValueDouble(d, ORV_DFTI_FORWARD_SCALE, 0.5), 0);
    EXPECT_TRUE(ORV_DftiErrorClass(ORV_DftiComputeForward(d, in, out), ORV_DFTI_BAD_DESCRIPTOR));
    ASSERT_EQ(ORV_DftiCommitDescriptor(d), 0);
    ASSERT_EQ(ORV_DftiComputeForward(d, in, out), 0);
    // The bin was 1 before the scale was changed, so 0.5 shows that the new commit took the scale
    // up.
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    EXPECT_EQ(ORV_DftiFreeDescriptor(&d), 0);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(ORV_DftiFreeDescriptor(&d), 0);
    EXPECT_TRUE(ORV_DftiErrorClass(ORV_DftiCommitDescriptor(nullptr), ORV_DFTI_BAD_DESCRIPTOR));
}

// dgetrf/dgetri with the arguments Rastel passes (work of rows x columns), dsyevr with its
// whole-spectrum request, against scipy's LU factors, inverse and eigen-decomposition.
TEST(OrlaneLapack, LuInverseAndEigenvectorsMatchScipy)
{
    const int sizes[] = {1, 2, 3, 5, 8, 17, 31};
    std::mt19937 gen(21);
    Reference ref;
    struct Run { int n; Vec a, s; int lu, eig; };
    std::vector<Run> runs;
    for (int n : sizes) {
        Run r{n, randomVec(gen, size_t(n * n)), Vec(size_t(n * n)), 0, 0};
        // Adds the matrix to its transpose, which makes s exactly symmetric: a = {1, 2, 3, 4}
        // becomes {2, 5, 5, 8}.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) r.s[size_t(i + j * n)] = r.a[size_t(i + j * n)] + r.a[size_t(j + i * n)];
        r.lu = ref.add(QStringLiteral("lu"), {n}, {{QStringLiteral("a"), r.a}});
        r.eig = ref.add(QStringLiteral("eigh"), {n}, {{QStringLiteral("a"), r.s}});
        runs.push_back(r);
    }
    ref.run();

    for (const Run &r : runs) {
        const int n = r.n, nn = n * n;
        // Three arrays in a row: n * n values of the LU factors, n pivots, then n * n values of
        // the inverse. For n = 3 they start at 0, 9 and 12.
        const Vec expected = ref.result(r.lu);
        // A copy, because dgetrf replaces the matrix by its factors and dgetri then replaces those
        // by the inverse.
        Vec a = r.a;
        std::vector<int> ipiv(static_cast<size_t>(n));
        // A value neither success nor a plausible error, so a call that leaves info alone fails
        // the check.
        int info = -99;
        ORV_dgetrf(&n, &n, a.data(), &n, ipiv.data(), &info);
        ASSERT_EQ(info, 0) << n;
        EXPECT_LE(maxDiff(a, expected, size_t(nn)), 1e-12 * n) << "LU " << n;
        // The pivots travel as doubles but are compared exactly, so the script has to number rows
        // as ipiv does.
        for (int i = 0; i < n; ++i) EXPECT_EQ(ipiv[size_t(i)], int(expected[size_t(nn + i)])) << n;
        Vec work(static_cast<size_t>(nn));
        // Needs the factors and pivots just as dgetrf left them.
        ORV_dgetri(&n, a.data(), &n, ipiv.data(), work.data(), &nn, &info);
        ASSERT_EQ(info, 0) << n;
        Vec inverse(expected.begin() + nn + n, expected.end());
        // Relative to the largest entry of the inverse, since a nearly singular random matrix has
        // a large inverse and a correspondingly large absolute error.
        EXPECT_LE(maxDiff(a, inverse, size_t(nn)), 1e-9 * maxAbs(inverse)) << "inverse " << n;

        const Vec eig = ref.result(r.eig);
        Vec s = r.s, w(static_cast<size_t>(n)), z(static_cast<size_t>(nn));
        std::vector<int> isuppz(static_cast<size_t>(2 * n));
        int found = -1;
        // The routine destroys its input matrix, which is why s is a copy. The four zeros are
        // range limits and play no part when the whole spectrum is requested.
        ASSERT_EQ(ORV_LAPACKE_dsyevr(102, 'V', 'A', 'U', n, s.data(), n, 0, 0, 0, 0, -1.0, &found, w.data(), z.data(), n,
                                     isuppz.data()), 0);
        ASSERT_EQ(found, n);
        // Both libraries return the eigenvalues in ascending order, so they can be compared by
        // position.
        EXPECT_LE(maxDiff(w, eig, size_t(n)), 1e-12 * n * maxAbs(eig)) << "eigenvalues " << n;
        // The reference holds n eigenvalues and then the vectors column by column. For unit
        // vectors, a product of 1 or -1 means the same direction. This relies on distinct
        // eigenvalues, as random matrices have; a repeated one would allow other equally valid
        // vectors.
        for (int c = 0; c < n; ++c) {  // eigenvectors agree up to their sign
            double dot = 0;
            for (int i = 0; i < n; ++i) dot += z[size_t(i + c * n)] * eig[size_t(n + i + c * n)];
            EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << n << " column " << c;
        }
    }
}

// The columns are (1, 2, 3), (2, 4, 6) and (0, 1, 1). Eliminating the first clears the second
// below its top entry, leaving no pivot there, and LAPACK reports a zero pivot by its positive
// position.
TEST(OrlaneLapack, ASingularMatrixIsReportedByInfo)
{
    const int n = 3;
    Vec a{1, 2, 3, 2, 4, 6, 0, 1, 1};  // first two columns dependent
    std::vector<int> ipiv(3);
    int info = 0;
    ORV_dgetrf(&n, &n, a.data(), &n, ipiv.data(), &info);
    EXPECT_GT(info, 0);
    // A negative row count is an invalid argument, which LAPACK reports as a negative info, unlike
    // the positive value for a singular matrix.
    const int bad = -1;
    ORV_dgetrf(&bad, &n, a.data(), &n, ipiv.data(), &info);
    EXPECT_LT(info, 0);
}

// Column-major products as Vandrel makes them (2*Ncoeff rows of an interleaved complex kernel),
// with beta 0 over a result that holds garbage, and a leading dimension larger than the rows.
TEST(OrlaneBlas, DgemmMatchesNumpy)
{
    const struct { int m, n, k, lda; } cases[] = {{1, 1, 1, 1}, {6, 19, 128, 6}, {6, 5, 7, 6}, {33, 17, 65, 40}, {2, 3, 4, 5}};
    std::mt19937 gen(4);
    Reference ref;
    struct Run { int m, n, k, lda; Vec a, b, packed; int id; };
    std::vector<Run> runs;
    for (const auto &c : cases) {
        Run r{c.m, c.n, c.k, c.lda, randomVec(gen, size_t(c.lda * c.k)), randomVec(gen, size_t(c.k * c.n)), Vec(), 0};
        // Drops the rows between m and lda, so the reference gets a dense matrix. With m = 2, k =
        // 4, lda = 5 it takes the elements 0, 1, 5, 6, 10, 11, 15 and 16. The dropped rows hold
        // random values and would show up in the product if the leading dimension were ignored.
        for (int j = 0; j < c.k; ++j)
            for (int i = 0; i < c.m; ++i) r.packed.push_back(r.a[size_t(i + j * c.lda)]);
        r.id = ref.add(QStringLiteral("gemm"), {c.m, c.n, c.k}, {{QStringLiteral("a"), r.packed}, {QStringLiteral("b"), r.b}});
        runs.push_back(r);
    }
    ref.run();
    for (const Run &r : runs) {
        Vec c(size_t(r.m * r.n), std::numeric_limits<double>::quiet_NaN());
        ORV_cblas_dgemm(102, 111, 111, r.m, r.n, r.k, 1.0, r.a.data(), r.lda, r.b.data(), r.k, 0.0, c.data(), r.m);
        const Vec expected = ref.result(r.id);
        // Each result sums k products within 1 in magnitude, so the error bound grows with k.
        EXPECT_LE(maxDiff(c, expected, expected.size()), 1e-12 * r.k) << r.m << "x" << r.n << "x" << r.k;
    }
}

// A missing sample (NaN) or an infinite one reaches only the results whose sum holds it, by
// whichever route the task convolves: the other results are those of the direct sum.
TEST(OrlaneConvolution, NonFiniteSamplesReachOnlyTheResultsThatSumThem)
{
    std::mt19937 gen(11);
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    // A bad sample at position p of x spoils the results p to p + ys - 1. In the first case these
    // are 300 to 428, 129 of 640, so 511 stay finite. In the kernel case the 40 results from 5 to
    // 44 are spoiled, leaving 8 of 48.
    const struct { int xs, ys, mode, where; bool inKernel; } cases[] = {
        {512, 129, ORV_VSL_CONV_MODE_FFT, 300, false},
        {512, 129, ORV_VSL_CONV_MODE_AUTO, 300, false},
        {256, 257, ORV_VSL_CONV_MODE_AUTO, 0, false},
        {40, 9, ORV_VSL_CONV_MODE_FFT, 5, true},
    };
    for (const auto &c : cases)
        for (double value : bad) {
            Vec x = randomVec(gen, size_t(c.xs)), y = randomVec(gen, size_t(c.ys));
            (c.inKernel ? y : x)[size_t(c.where)] = value;
            const int zs = c.xs + c.ys - 1;
            // The direct route of the library serves as the reference here in place of python; its
            // own count of finite results is checked against the expected number below.
            Vec direct(static_cast<size_t>(zs)), z(static_cast<size_t>(zs));
            ORV_VSLConvTaskPtr task = nullptr;
            ASSERT_EQ(ORV_vsldConvNewTask1D(&task, ORV_VSL_CONV_MODE_DIRECT, c.xs, c.ys, zs), 0);
            ASSERT_EQ(ORV_vsldConvExec1D(task, x.data(), 1, y.data(), 1, direct.data(), 1), 0);
            ORV_vslConvDeleteTask(&task);
            ASSERT_EQ(ORV_vsldConvNewTask1D(&task, c.mode, c.xs, c.ys, zs), 0);
            ASSERT_EQ(ORV_vsldConvExec1D(task, x.data(), 1, y.data(), 1, z.data(), 1), 0);
            ORV_vslConvDeleteTask(&task);
            // NaN and infinity survive the conversion to float, so the single precision run meets
            // the same bad sample.
            std::vector<float> xf(x.begin(), x.end()), yf(y.begin(), y.end()), zf(static_cast<size_t>(zs));
            ASSERT_EQ(ORV_vslsConvNewTask1D(&task, c.mode, c.xs, c.ys, zs), 0);
            ASSERT_EQ(ORV_vslsConvExec1D(task, xf.data(), 1, yf.data(), 1, zf.data(), 1), 0);
            ORV_vslConvDeleteTask(&task);
            int finiteDirect = 0, finiteDouble = 0, finiteSingle = 0;
            for (int k = 0; k < zs; ++k) {
                finiteDirect += std::isfinite(direct[size_t(k)]);
                finiteDouble += std::isfinite(z[size_t(k)]);
                finiteSingle += std::isfinite(zf[size_t(k)]);
                // Where the direct sum is finite, a NaN or infinite result fails these
                // comparisons. Together with the equal counts below, this means the finite results
                // sit at the same positions, not just in the same number.
                if (std::isfinite(direct[size_t(k)])) {
                    EXPECT_NEAR(z[size_t(k)], direct[size_t(k)], 1e-9) << c.xs << " " << c.mode << " " << k;
                    EXPECT_NEAR(zf[size_t(k)], direct[size_t(k)], 1e-3) << c.xs << " " << c.mode << " " << k;
                }
            }
            // With the bad sample in the kernel the signal length decides how many results it
            // touches, otherwise the kernel length does.
            EXPECT_EQ(finiteDirect, zs - (c.inKernel ? c.xs : c.ys));
            EXPECT_EQ(finiteDouble, finiteDirect) << c.xs << " " << c.ys << " mode " << c.mode << " " << value;
            EXPECT_EQ(finiteSingle, finiteDirect) << c.xs << " " << c.ys << " mode " << c.mode << " " << value;
        }
}
