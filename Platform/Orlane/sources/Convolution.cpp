/*
 * Computes one-dimensional convolutions in single or double precision, either as a direct sum or
 * through FFTW. Creating a task fixes its lengths and its route, and for the FFT route also
 * allocates the buffers and makes the plans. Each run then gathers strided inputs, takes the
 * chosen route and spreads the result over the output stride. Buffers and plans belong to the task
 * and are overwritten by a run, so two runs of one task must not overlap. The C functions hold a
 * task as its untyped base and check its precision before casting.
 */
#include "Orlane.h"

#include "FftwLock.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <cstring>
#include <new>
#include <vector>

namespace Orlane {

// FFTW's planner and plan destruction share global state, so they run under this one process-wide
// mutex; executing a plan needs no lock. A function-local static is built on first use, whichever
// thread comes first.
std::mutex &fftwPlannerLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace Orlane

namespace {

// The smallest length >= n whose prime factors are 2, 3, 5 and 7, where FFTW is fastest.
int fastLength(int n)
{
    // For n = 11 the loop rejects 11 and returns 12 = 2 * 2 * 3. n must be at least 1, because 0
    // would be divided for ever. The largest request, 2^29 - 1, gives 2^29, which still fits an
    // int.
    for (int m = n;; ++m) {
        int r = m;
        for (int p : {2, 3, 5, 7})
            while (r % p == 0) r /= p;
        if (r == 1) return m;
    }
}

// FFTW's single- and double-precision interfaces behind one name.
template <typename T> struct Fft;
template <> struct Fft<double>
{
    using Complex = fftw_complex;
    using Plan = fftw_plan;
    static void *alloc(size_t n) { return fftw_malloc(n); }
    static void release(void *p) { fftw_free(p); }
    static Plan r2c(int n, double *in, Complex *out) { return fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan c2r(int n, Complex *in, double *out) { return fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE); }
    static void run(Plan p) { fftw_execute(p); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
};
template <> struct Fft<float>
{
    using Complex = fftwf_complex;
    using Plan = fftwf_plan;
    static void *alloc(size_t n) { return fftwf_malloc(n); }
    static void release(void *p) { fftwf_free(p); }
    static Plan r2c(int n, float *in, Complex *out) { return fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE); }
    static Plan c2r(int n, Complex *in, float *out) { return fftwf_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE); }
    static void run(Plan p) { fftwf_execute(p); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

struct TaskBase
{
    // Tells which Task<T> lies behind the base pointer; the exec functions rely on it before their
    // cast.
    bool isDouble = false;
    int xs = 0, ys = 0, zs = 0;
    int start = 0;
    bool useFft = false;
    virtual ~TaskBase() = default;
};

template <typename T>
struct Task : TaskBase
{
    using F = Fft<T>;
    int n = 0;  // FFT length
    T *a = nullptr, *b = nullptr;
    typename F::Complex *fa = nullptr, *fb = nullptr;
    typename F::Plan forwardA = nullptr, forwardB = nullptr, backward = nullptr;
    std::vector<T> gx, gy, gz;  // gathered copies for strides other than 1

    // Also cleans up after a prepareFft that failed halfway: plans never made are null and
    // skipped, and releasing a null buffer does nothing.
    ~Task() override
    {
        std::lock_guard<std::mutex> guard(Orlane::fftwPlannerLock());
        if (forwardA) F::destroy(forwardA);
        if (forwardB) F::destroy(forwardB);
        if (backward) F::destroy(backward);
        F::release(a);
        F::release(b);
        F::release(fa);
        F::release(fb);
    }

    // The length must reach xs + ys - 1, or the circular convolution of the FFT would wrap its
    // tail onto the first results. Lengths 4 and 3 need 6 values, and 6 is already a fast length.
    // On false the caller deletes the task, which frees whatever was made.
    bool prepareFft()
    {
        n = fastLength(xs + ys - 1);
        const size_t bins = static_cast<size_t>(n / 2 + 1);
        a = static_cast<T *>(F::alloc(sizeof(T) * n));
        b = static_cast<T *>(F::alloc(sizeof(T) * n));
        fa = static_cast<typename F::Complex *>(F::alloc(sizeof(typename F::Complex) * bins));
        fb = static_cast<typename F::Complex *>(F::alloc(sizeof(typename F::Complex) * bins));
        if (!a || !b || !fa || !fb) return false;
        std::lock_guard<std::mutex> guard(Orlane::fftwPlannerLock());
        forwardA = F::r2c(n, a, fa);
        forwardB = F::r2c(n, b, fb);
        // The inverse writes into a, so the buffer that held x holds the unscaled result after a
        // run.
        backward = F::c2r(n, fa, a);
        return forwardA && forwardB && backward;
    }

    // z[k] = sum_j x[j] y[start + k - j], summed as a series of scaled additions of the longer
    // operand so the inner loop runs over contiguous memory.
    void direct(const T *x, const T *y, T *z) const
    {
        // The sums accumulate into z, and results outside the full convolution get no term and
        // must stay 0.
        std::fill(z, z + zs, T(0));
        const T *shortArr = x, *longArr = y;
        int shortLen = xs, longLen = ys;
        // Convolution is commutative, so swapping the operands leaves z the same up to rounding.
        if (xs > ys) {
            std::swap(shortArr, longArr);
            std::swap(shortLen, longLen);
        }
        for (int j = 0; j < shortLen; ++j) {
            const T s = shortArr[j];
            // Full index t = start + k runs over j .. j + longLen - 1.
            const long kBegin = std::max<long>(0, static_cast<long>(j) - start);
            // With start 2, j 3, longLen 5 and zs 10, k runs from 1 to 5 and src[k] reads
            // longArr[0] to longArr[4].
            const long kEnd = std::min<long>(zs, static_cast<long>(j) + longLen - start);
            const T *src = longArr + (static_cast<long>(start) - j);
            for (long k = kBegin; k < kEnd; ++k) z[k] += s * src[k];
        }
    }

    void viaFft(const T *x, const T *y, T *z)
    {
        std::memcpy(a, x, sizeof(T) * xs);
        // The padding must be rewritten on every run, since a still holds the previous result.
        std::fill(a + xs, a + n, T(0));
        std::memcpy(b, y, sizeof(T) * ys);
        std::fill(b + ys, b + n, T(0));
        F::run(forwardA);
        F::run(forwardB);
        // The spectrum of real input is conjugate-symmetric, so these n/2 + 1 bins determine the
        // rest.
        const int bins = n / 2 + 1;
        for (int i = 0; i < bins; ++i) {
            // Both parts are computed before either is stored, because im still needs the old
            // fa[i][0].
            const T re = fa[i][0] * fb[i][0] - fa[i][1] * fb[i][1];
            const T im = fa[i][0] * fb[i][1] + fa[i][1] * fb[i][0];
            fa[i][0] = re;
            fa[i][1] = im;
        }
        F::run(backward);
        // FFTW's inverse is unscaled and returns n times the convolution.
        const T scale = T(1) / T(n);
        const long full = static_cast<long>(xs) + ys - 1;
        for (int k = 0; k < zs; ++k) {
            const long t = static_cast<long>(start) + k;
            // Indices past the full length yield an exact 0 rather than rounding noise from the
            // padding. With lengths 4 and 3, start 5 and zs 3, z[0] is a[5] * scale and the other
            // two are 0.
            z[k] = (t >= 0 && t < full) ? a[t] * scale : T(0);
        }
    }

    // z must not overlap x or y: at stride 1 they are used in place, and the direct sum clears z
    // before it reads them.
    int exec(const T *x, int xstride, const T *y, int ystride, T *z, int zstride)
    {
        if (!x || !y || !z) return ORV_VSL_CC_ERROR_NULL_PTR;
        if (xstride < 1) return ORV_VSL_CC_ERROR_XSTRIDE;
        if (ystride < 1) return ORV_VSL_CC_ERROR_YSTRIDE;
        if (zstride < 1) return ORV_VSL_CC_ERROR_ZSTRIDE;
        const T *xc = gather(x, xstride, xs, gx);
        const T *yc = gather(y, ystride, ys, gy);
        T *zc = z;
        if (zstride != 1) {
            gz.resize(static_cast<size_t>(zs));
            zc = gz.data();
        }
        // A transform spreads one missing (NaN) or infinite sample over every result, the first
        // one included; the direct sum keeps it to the results that hold it. Only the first
        // result is looked at, so that finite inputs cost nothing more.
        if (useFft) {
            viaFft(xc, yc, zc);
            if (zs > 0 && !std::isfinite(zc[0]))
                direct(xc, yc, zc);
        } else {
            direct(xc, yc, zc);
        }
        // Only every zstride-th element of z is written; those between keep their values.
        if (zstride != 1)
            for (int k = 0; k < zs; ++k) z[static_cast<long>(k) * zstride] = zc[k];
        return ORV_VSL_STATUS_OK;
    }

    static const T *gather(const T *p, int stride, int len, std::vector<T> &buffer)
    {
        if (stride == 1) return p;
        buffer.resize(static_cast<size_t>(len));
        // The index is widened before the multiplication, as length times stride can exceed an
        // int.
        for (int i = 0; i < len; ++i) buffer[i] = p[static_cast<long>(i) * stride];
        return buffer.data();
    }
};

// Direct sums cost about xs*ys multiply-adds; the FFT route about three transforms of the
// padded length. The factor favours the direct sum for the short kernels modules use per cycle.
bool fftPays(int xs, int ys)
{
    const double n = fastLength(xs + ys - 1);
    // Two lengths of 100 give n = 200 and 10000 against about 12230, so the direct sum is taken;
    // two of 200 give n = 400 and 40000 against about 27660, so FFTs are. A shorter operand of 32
    // or less always means the direct sum.
    return static_cast<double>(xs) * ys > 8.0 * n * std::log2(n) && std::min(xs, ys) > 32;
}

template <typename T>
int newTask(ORV_VSLConvTaskPtr *task, int mode, int xs, int ys, int zs)
{
    if (!task) return ORV_VSL_CC_ERROR_NULL_PTR;
    *task = nullptr;
    if (mode != ORV_VSL_CONV_MODE_AUTO && mode != ORV_VSL_CONV_MODE_DIRECT && mode != ORV_VSL_CONV_MODE_FFT)
        return ORV_VSL_CC_ERROR_MODE;
    if (xs < 1 || xs > ORV_VSL_CONV_MAX_SHAPE) return ORV_VSL_CC_ERROR_XSHAPE;
    if (ys < 1 || ys > ORV_VSL_CONV_MAX_SHAPE) return ORV_VSL_CC_ERROR_YSHAPE;
    if (zs < 1 || zs > ORV_VSL_CONV_MAX_SHAPE) return ORV_VSL_CC_ERROR_ZSHAPE;
    auto *t = new (std::nothrow) Task<T>();
    if (!t) return ORV_VSL_CC_ERROR_MEMORY_FAILURE;
    t->isDouble = std::is_same<T, double>::value;
    t->xs = xs;
    t->ys = ys;
    t->zs = zs;
    t->useFft = mode == ORV_VSL_CONV_MODE_FFT || (mode == ORV_VSL_CONV_MODE_AUTO && fftPays(xs, ys));
    if (t->useFft && !t->prepareFft()) {
        // The destructor takes the planner lock, which prepareFft has released by the time it
        // returns.
        delete t;
        return ORV_VSL_CC_ERROR_MEMORY_FAILURE;
    }
    *task = t;
    return ORV_VSL_STATUS_OK;
}

TaskBase *live(ORV_VSLConvTaskPtr task)
{
    return static_cast<TaskBase *>(task);
}

}  // namespace

extern "C" {

int ORV_vslsConvNewTask1D(ORV_VSLConvTaskPtr *task, int mode, int xshape, int yshape, int zshape)
{
    return newTask<float>(task, mode, xshape, yshape, zshape);
}

int ORV_vsldConvNewTask1D(ORV_VSLConvTaskPtr *task, int mode, int xshape, int yshape, int zshape)
{
    return newTask<double>(task, mode, xshape, yshape, zshape);
}

int ORV_vslConvSetStart(ORV_VSLConvTaskPtr task, const int *start)
{
    TaskBase *t = live(task);
    if (!t || !start) return ORV_VSL_CC_ERROR_NULL_PTR;
    // Plans don't depend on start, so it can change between runs without replanning. A negative
    // start is accepted and makes the leading results 0.
    t->start = *start;
    return ORV_VSL_STATUS_OK;
}

int ORV_vslsConvExec1D(ORV_VSLConvTaskPtr task, const float *x, int xstride, const float *y, int ystride, float *z,
                       int zstride)
{
    TaskBase *t = live(task);
    if (!t) return ORV_VSL_CC_ERROR_NULL_PTR;
    if (t->isDouble) return ORV_VSL_CC_ERROR_PRECISION;
    return static_cast<Task<float> *>(t)->exec(x, xstride, y, ystride, z, zstride);
}

int ORV_vsldConvExec1D(ORV_VSLConvTaskPtr task, const double *x, int xstride, const double *y, int ystride,
                       double *z, int zstride)
{
    TaskBase *t = live(task);
    if (!t) return ORV_VSL_CC_ERROR_NULL_PTR;
    if (!t->isDouble) return ORV_VSL_CC_ERROR_PRECISION;
    return static_cast<Task<double> *>(t)->exec(x, xstride, y, ystride, z, zstride);
}

int ORV_vslConvDeleteTask(ORV_VSLConvTaskPtr *task)
{
    if (!task) return ORV_VSL_CC_ERROR_NULL_PTR;
    if (!*task) return ORV_VSL_STATUS_OK;
    // The virtual destructor picks the right precision. It waits for the planner lock, so a delete
    // can be held up by planning on another thread.
    delete live(*task);
    *task = nullptr;
    return ORV_VSL_STATUS_OK;
}

}  // extern "C"
