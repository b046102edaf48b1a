/*
 * Runs batches of real one-dimensional Fourier transforms through FFTW, steered by a descriptor
 * that stores the settings. The order is create, set, commit, compute: a successful setter
 * withdraws the commit, and compute refuses a descriptor that is not committed. Plans are made
 * lazily by compute and kept until a layout setting changes or the descriptor goes. Since even a
 * compute may store a plan, a descriptor must not be shared by threads at the same moment. Scaling
 * is applied to the output after the transform. A pair of aligned-memory functions closes the
 * file.
 */
#include "Orlane.h"

#include "FftwLock.h"

#include <fftw3.h>

#include <climits>
#include <cstdlib>
#include <new>

struct ORV_DftiDescriptor
{
    long length = 0;
    long transforms = 1;
    long placement = ORV_DFTI_INPLACE;
    long inStrides[2] = {0, 1};
    long outStrides[2] = {0, 1};
    // A distance of 0 means not set, which is enough for a single transform.
    long inDistance = 0;
    long outDistance = 0;
    double forwardScale = 1.0;
    double backwardScale = 1.0;
    bool committed = false;
    // Plans are made on the first compute of each direction, on the caller's arrays (FFTW's
    // estimating planner reads and writes nothing), one for SIMD-aligned arrays and one for
    // others, and replayed on later arrays through FFTW's new-array interface.
    fftw_plan forward[2] = {nullptr, nullptr};
    // Index 0 is the plan for aligned arrays, index 1 the one for others.
    fftw_plan backward[2] = {nullptr, nullptr};

    // Takes the planner lock itself, and the mutex is not recursive, so callers must not hold it.
    // Resetting the pointers makes the next compute plan afresh and keeps a plan from being
    // destroyed twice.
    void dropPlans()
    {
        std::lock_guard<std::mutex> guard(Orlane::fftwPlannerLock());
        for (fftw_plan &p : forward) {
            if (p) fftw_destroy_plan(p);
            p = nullptr;
        }
        for (fftw_plan &p : backward) {
            if (p) fftw_destroy_plan(p);
            p = nullptr;
        }
    }

    ~ORV_DftiDescriptor() { dropPlans(); }
};

namespace {

// FFTW's interface used here takes int; values are tested before compute narrows them.
bool fitsInt(long v) { return v >= INT_MIN && v <= INT_MAX; }

// Leaves out the plans on purpose: two descriptors owning one plan would both destroy it. The
// committed flag is left to the caller, and a new setting must be added here by hand.
void copySettings(const ORV_DftiDescriptor &from, ORV_DftiDescriptor &to)
{
    to.length = from.length;
    to.transforms = from.transforms;
    to.placement = from.placement;
    to.inStrides[0] = from.inStrides[0];
    to.inStrides[1] = from.inStrides[1];
    to.outStrides[0] = from.outStrides[0];
    to.outStrides[1] = from.outStrides[1];
    to.inDistance = from.inDistance;
    to.outDistance = from.outDistance;
    to.forwardScale = from.forwardScale;
    to.backwardScale = from.backwardScale;
}

// The rules that involve several settings can only be checked at commit, as setters may come in
// any order. The length needs no test, since creation already bounds it.
long checkConfiguration(const ORV_DftiDescriptor &d)
{
    if (d.transforms < 1 || !fitsInt(d.transforms)) return ORV_DFTI_INVALID_CONFIGURATION;
    for (long v : {d.inStrides[0], d.outStrides[0]})
        if (v < 0 || !fitsInt(v)) return ORV_DFTI_INVALID_CONFIGURATION;
    // Unlike an offset, a stride of 0 is refused, because it would put all values of a transform
    // on one element.
    for (long v : {d.inStrides[1], d.outStrides[1]})
        if (v < 1 || !fitsInt(v)) return ORV_DFTI_INVALID_CONFIGURATION;
    for (long v : {d.inDistance, d.outDistance})
        if (v < 0 || !fitsInt(v)) return ORV_DFTI_INVALID_CONFIGURATION;
    // Several transforms need to know where each one starts.
    if (d.transforms > 1 && (d.inDistance == 0 || d.outDistance == 0)) return ORV_DFTI_INCONSISTENT_CONFIGURATION;
    return ORV_DFTI_NO_ERROR;
}

long compute(ORV_DFTI_DESCRIPTOR_HANDLE d, void *in, void *out, bool isForward)
{
    if (!d || !d->committed) return ORV_DFTI_BAD_DESCRIPTOR;
    // In place, the array must have room for the complex side: 8 real values become 5 complex
    // ones, which take 10 doubles.
    if (d->placement == ORV_DFTI_INPLACE) out = in;
    if (!in || !out) return ORV_DFTI_INVALID_CONFIGURATION;

    const int n = static_cast<int>(d->length);
    const int bins = n / 2 + 1;
    const int howMany = static_cast<int>(d->transforms);
    const int is = static_cast<int>(d->inStrides[1]), os = static_cast<int>(d->outStrides[1]);
    const int idist = static_cast<int>(d->inDistance), odist = static_cast<int>(d->outDistance);

    double *real;
    fftw_complex *cplx;
    if (isForward) {
        // The offset is added after the cast, so it counts doubles on the real side and complex
        // values on the other.
        real = static_cast<double *>(in) + d->inStrides[0];
        cplx = static_cast<fftw_complex *>(out) + d->outStrides[0];
    } else {
        cplx = static_cast<fftw_complex *>(in) + d->inStrides[0];
        real = static_cast<double *>(out) + d->outStrides[0];
    }
    // An out-of-place plan run over one array would read values it has already overwritten.
    if (d->placement == ORV_DFTI_NOT_INPLACE && static_cast<void *>(real) == static_cast<void *>(cplx))
        return ORV_DFTI_INCONSISTENT_CONFIGURATION;
    // A plan made for aligned arrays may use SIMD instructions that fault on other addresses, so
    // one unaligned side is enough to select the second plan.
    const bool aligned = fftw_alignment_of(real) == 0 && fftw_alignment_of(reinterpret_cast<double *>(cplx)) == 0;
    // A reference, so that a plan made below is stored in the descriptor for later calls.
    fftw_plan &plan = isForward ? d->forward[aligned ? 0 : 1] : d->backward[aligned ? 0 : 1];
    if (!plan) {
        unsigned flags = FFTW_ESTIMATE | (aligned ? 0u : FFTW_UNALIGNED);
        // The lock covers planning only and is released before the transform runs, so transforms
        // of different descriptors can run in parallel.
        std::lock_guard<std::mutex> guard(Orlane::fftwPlannerLock());
        if (isForward) {
            plan = fftw_plan_many_dft_r2c(1, &n, howMany, real, nullptr, is, idist, cplx, nullptr, os, odist, flags);
        } else {
            // The caller's spectrum must survive the backward transform when it is a separate array.
            if (real != reinterpret_cast<double *>(cplx)) flags |= FFTW_PRESERVE_INPUT;
            plan = fftw_plan_many_dft_c2r(1, &n, howMany, cplx, nullptr, is, idist, real, nullptr, os, odist, flags);
        }
        // The slot stays null after a failure, so the next compute tries to plan again.
        if (!plan) return ORV_DFTI_UNIMPLEMENTED;
    }

    if (isForward) {
        fftw_execute_dft_r2c(plan, real, cplx);
        if (d->forwardScale != 1.0) {
            // Only the elements the transform wrote are scaled, not the gaps between them. With
            // length 8, two transforms, odist 5 and stride 1, these are elements 0 to 4 and 5 to
            // 9.
            for (long t = 0; t < howMany; ++t)
                for (long k = 0; k < bins; ++k) {
                    fftw_complex &c = cplx[t * odist + k * os];
                    c[0] *= d->forwardScale;
                    c[1] *= d->forwardScale;
                }
        }
    } else {
        fftw_execute_dft_c2r(plan, cplx, real);
        // Length 8 with a backward scale of 0.125 makes a forward and a backward transform return
        // the original values, up to rounding.
        if (d->backwardScale != 1.0) {
            for (long t = 0; t < howMany; ++t)
                for (long k = 0; k < n; ++k) real[t * odist + k * os] *= d->backwardScale;
        }
    }
    return ORV_DFTI_NO_ERROR;
}

}  // namespace

extern "C" {

long ORV_DftiCreateDescriptor(ORV_DFTI_DESCRIPTOR_HANDLE *handle, enum ORV_DFTI_CONFIG_VALUE precision,
                              enum ORV_DFTI_CONFIG_VALUE domain, long dimension, long length)
{
    if (!handle) return ORV_DFTI_INVALID_CONFIGURATION;
    *handle = nullptr;
    if (precision != ORV_DFTI_DOUBLE || domain != ORV_DFTI_REAL || dimension != 1) return ORV_DFTI_UNIMPLEMENTED;
    // The upper bound lets compute narrow the length to int without loss.
    if (length < 1 || length > INT_MAX) return ORV_DFTI_INVALID_CONFIGURATION;
    auto *d = new (std::nothrow) ORV_DftiDescriptor();
    if (!d) return ORV_DFTI_MEMORY_ERROR;
    d->length = length;
    *handle = d;
    return ORV_DFTI_NO_ERROR;
}

long ORV_DftiSetValueInt(ORV_DFTI_DESCRIPTOR_HANDLE d, enum ORV_DFTI_CONFIG_PARAM param, long value)
{
    if (!d) return ORV_DFTI_BAD_DESCRIPTOR;
    switch (param) {
    case ORV_DFTI_PLACEMENT:
        if (value != ORV_DFTI_INPLACE && value != ORV_DFTI_NOT_INPLACE) return ORV_DFTI_INVALID_CONFIGURATION;
        d->placement = value;
        break;
    case ORV_DFTI_CONJUGATE_EVEN_STORAGE:
        // Interleaved complex values are the only storage offered.
        if (value != ORV_DFTI_COMPLEX_COMPLEX) return ORV_DFTI_UNIMPLEMENTED;
        break;
    // A count too large for int passes here and is refused at commit.
    case ORV_DFTI_NUMBER_OF_TRANSFORMS:
        if (value < 1) return ORV_DFTI_INVALID_CONFIGURATION;
        d->transforms = value;
        break;
    case ORV_DFTI_INPUT_DISTANCE:
        d->inDistance = value;
        break;
    case ORV_DFTI_OUTPUT_DISTANCE:
        d->outDistance = value;
        break;
    // Returning here skips the lines below, so a refused setting leaves the commit and the plans
    // as they were.
    default:
        return ORV_DFTI_INVALID_CONFIGURATION;
    }
    d->committed = false;
    // The layout and placement are built into the FFTW plans, so plans made for the old values
    // must not be replayed.
    d->dropPlans();
    return ORV_DFTI_NO_ERROR;
}

long ORV_DftiSetValueDouble(ORV_DFTI_DESCRIPTOR_HANDLE d, enum ORV_DFTI_CONFIG_PARAM param, double value)
{
    if (!d) return ORV_DFTI_BAD_DESCRIPTOR;
    if (param == ORV_DFTI_FORWARD_SCALE)
        d->forwardScale = value;
    else if (param == ORV_DFTI_BACKWARD_SCALE)
        d->backwardScale = value;
    else
        return ORV_DFTI_INVALID_CONFIGURATION;
    // The plans stay, because scales are applied outside FFTW; only a new commit is needed.
    d->committed = false;
    return ORV_DFTI_NO_ERROR;
}

long ORV_DftiSetValueLongList(ORV_DFTI_DESCRIPTOR_HANDLE d, enum ORV_DFTI_CONFIG_PARAM param, const long *values)
{
    if (!d) return ORV_DFTI_BAD_DESCRIPTOR;
    if (!values) return ORV_DFTI_INVALID_CONFIGURATION;
    long *target;
    if (param == ORV_DFTI_INPUT_STRIDES)
        target = d->inStrides;
    else if (param == ORV_DFTI_OUTPUT_STRIDES)
        target = d->outStrides;
    else
        return ORV_DFTI_INVALID_CONFIGURATION;
    // The two values are copied, so the caller's list need not outlive the call.
    target[0] = values[0];
    target[1] = values[1];
    d->committed = false;
    d->dropPlans();
    return ORV_DFTI_NO_ERROR;
}

long ORV_DftiCopyDescriptor(ORV_DFTI_DESCRIPTOR_HANDLE original, ORV_DFTI_DESCRIPTOR_HANDLE *copy)
{
    if (!copy) return ORV_DFTI_INVALID_CONFIGURATION;
    *copy = nullptr;
    if (!original) return ORV_DFTI_BAD_DESCRIPTOR;
    auto *d = new (std::nothrow) ORV_DftiDescriptor();
    if (!d) return ORV_DFTI_MEMORY_ERROR;
    copySettings(*original, *d);
    // A copy of a committed descriptor can compute at once; it makes its own plans on first use,
    // so it can serve another thread.
    d->committed = original->committed;
    *copy = d;
    return ORV_DFTI_NO_ERROR;
}

long ORV_DftiCommitDescriptor(ORV_DFTI_DESCRIPTOR_HANDLE d)
{
    if (!d) return ORV_DFTI_BAD_DESCRIPTOR;
    // No plan is made here, so a layout FFTW cannot plan shows up only at compute, as
    // ORV_DFTI_UNIMPLEMENTED.
    const long status = checkConfiguration(*d);
    if (status != ORV_DFTI_NO_ERROR) return status;
    d->committed = true;
    return ORV_DFTI_NO_ERROR;
}

long ORV_DftiComputeForward(ORV_DFTI_DESCRIPTOR_HANDLE d, void *in, void *out)
{
    return compute(d, in, out, true);
}

long ORV_DftiComputeBackward(ORV_DFTI_DESCRIPTOR_HANDLE d, void *in, void *out)
{
    return compute(d, in, out, false);
}

long ORV_DftiFreeDescriptor(ORV_DFTI_DESCRIPTOR_HANDLE *handle)
{
    if (!handle) return ORV_DFTI_INVALID_CONFIGURATION;
    // Deleting null does nothing, and the destructor drops the plans.
    delete *handle;
    *handle = nullptr;
    return ORV_DFTI_NO_ERROR;
}

long ORV_DftiErrorClass(long status, long errorClass)
{
    // Asking for class ORV_DFTI_NO_ERROR gives 1 on success, the reverse of testing a status for
    // non-zero.
    return status == errorClass ? 1 : 0;
}

const char *ORV_DftiErrorMessage(long status)
{
    switch (status) {
    case ORV_DFTI_NO_ERROR: return "DFTI: no error";
    case ORV_DFTI_MEMORY_ERROR: return "DFTI: memory allocation failed";
    case ORV_DFTI_INVALID_CONFIGURATION: return "DFTI: invalid configuration parameters";
    case ORV_DFTI_INCONSISTENT_CONFIGURATION: return "DFTI: inconsistent configuration parameters";
    case ORV_DFTI_BAD_DESCRIPTOR: return "DFTI: descriptor is invalid or not committed";
    case ORV_DFTI_UNIMPLEMENTED: return "DFTI: functionality is not implemented";
    case ORV_DFTI_INTERNAL_ERROR: return "DFTI: internal error";
    default: return "DFTI: unknown status";
    }
}

void *ORV_mkl_malloc(size_t size, int alignment)
{
    size_t a = alignment > 0 ? static_cast<size_t>(alignment) : 0;
    // A power of two has a single bit set, so a & (a - 1) is 0 for it. 48 & 47 is 32, so 48 falls
    // back to 64, while 16 is kept.
    if (a < sizeof(void *) || (a & (a - 1)) != 0) a = 64;
    void *p = nullptr;
    // Size 0 is raised to 1, so that a null result can only mean failure.
    if (posix_memalign(&p, a, size ? size : 1) != 0) return nullptr;
    return p;
}

void ORV_mkl_free(void *ptr)
{
    // Memory from posix_memalign is released with plain free.
    std::free(ptr);
}

}  // extern "C"
