#pragma once
// Orlane: the numeric layer of the processing modules. Convolution tasks, discrete Fourier
// transforms, one BLAS product and three LAPACK routines under the prefix ORV_, with the
// arguments, results and semantics of the vendor math-library functions of the same name
// without the prefix, so module code reads like code written against that library.
//
// Here they run on FFTW 3 (transforms, long convolutions), OpenBLAS (CBLAS) and LAPACKE.
// Every function is safe to call from several threads as long as one task or descriptor is
// used by one thread at a time.
#include <cstddef>

extern "C" {

// ---------------------------------------------------------------------------------------------
// One-dimensional convolution tasks.
//
// A task fixes the mode and the three lengths: x (xshape values), y (yshape values) and the
// result z (zshape values). Exec computes
//     z[k] = sum over j of x[j] * y[start + k - j],   k = 0 .. zshape - 1,
// with values of x and y outside their lengths taken as 0; start is 0 unless set. With
// zshape = xshape + yshape - 1 and start 0 this is the full linear convolution.
// Every function returns a status: ORV_VSL_STATUS_OK (0) or a negative error code.

typedef void *ORV_VSLConvTaskPtr;

enum {
    ORV_VSL_CONV_MODE_AUTO = 0,    // chooses the direct sum or FFTs by the lengths
    ORV_VSL_CONV_MODE_DIRECT = 1,  // the direct sum
    ORV_VSL_CONV_MODE_FFT = 2,     // FFTs
};

enum {
    ORV_VSL_STATUS_OK = 0,
    ORV_VSL_CC_ERROR_NULL_PTR = -2300,
    ORV_VSL_CC_ERROR_MODE = -2301,
    ORV_VSL_CC_ERROR_XSHAPE = -2302,
    ORV_VSL_CC_ERROR_YSHAPE = -2303,
    ORV_VSL_CC_ERROR_ZSHAPE = -2304,
    ORV_VSL_CC_ERROR_XSTRIDE = -2305,
    ORV_VSL_CC_ERROR_YSTRIDE = -2306,
    ORV_VSL_CC_ERROR_ZSTRIDE = -2307,
    ORV_VSL_CC_ERROR_PRECISION = -2308,  // a single-precision task run in double or the reverse
    ORV_VSL_CC_ERROR_MEMORY_FAILURE = -2309,
};

// Lengths must be at least 1 and at most ORV_VSL_CONV_MAX_SHAPE.
enum { ORV_VSL_CONV_MAX_SHAPE = 1 << 28 };

int ORV_vslsConvNewTask1D(ORV_VSLConvTaskPtr *task, int mode, int xshape, int yshape, int zshape);
int ORV_vsldConvNewTask1D(ORV_VSLConvTaskPtr *task, int mode, int xshape, int yshape, int zshape);
// start points to one int: the index of the full convolution that becomes z[0].
int ORV_vslConvSetStart(ORV_VSLConvTaskPtr task, const int *start);
// Strides count elements and must be at least 1.
int ORV_vslsConvExec1D(ORV_VSLConvTaskPtr task, const float *x, int xstride, const float *y, int ystride,
                       float *z, int zstride);
int ORV_vsldConvExec1D(ORV_VSLConvTaskPtr task, const double *x, int xstride, const double *y, int ystride,
                       double *z, int zstride);
// Frees the task and sets *task to null; a null task is accepted.
int ORV_vslConvDeleteTask(ORV_VSLConvTaskPtr *task);

// ---------------------------------------------------------------------------------------------
// Discrete Fourier transforms (one dimension, double precision, real forward domain).
//
// The forward transform of N real values gives N/2 + 1 complex values (conjugate-even storage
// "complex-complex", interleaved real and imaginary doubles): X[k] = sum x[n] exp(-2 pi i k n / N).
// The backward transform is the inverse without 1/N: apply the backward scale for it.
// Strides are lists of two values, {offset, stride}, counted in elements of the array they
// describe (doubles on the real side, complex values on the complex side). "Input" and
// "output" name the arrays of the compute call being made, so a backward descriptor sets its
// input distance in complex values and its output distance in doubles.
// Every setting takes effect at the next commit; changing a committed descriptor un-commits it.

typedef struct ORV_DftiDescriptor *ORV_DFTI_DESCRIPTOR_HANDLE;

enum ORV_DFTI_CONFIG_PARAM {
    ORV_DFTI_FORWARD_DOMAIN = 0,
    ORV_DFTI_DIMENSION = 1,
    ORV_DFTI_LENGTHS = 2,
    ORV_DFTI_PRECISION = 3,
    ORV_DFTI_FORWARD_SCALE = 4,
    ORV_DFTI_BACKWARD_SCALE = 5,
    ORV_DFTI_NUMBER_OF_TRANSFORMS = 7,
    ORV_DFTI_CONJUGATE_EVEN_STORAGE = 10,
    ORV_DFTI_PLACEMENT = 11,
    ORV_DFTI_INPUT_STRIDES = 12,
    ORV_DFTI_OUTPUT_STRIDES = 13,
    ORV_DFTI_INPUT_DISTANCE = 14,
    ORV_DFTI_OUTPUT_DISTANCE = 15,
    ORV_DFTI_COMMIT_STATUS = 22,
};

enum ORV_DFTI_CONFIG_VALUE {
    ORV_DFTI_COMMITTED = 30,
    ORV_DFTI_UNCOMMITTED = 31,
    ORV_DFTI_COMPLEX = 32,
    ORV_DFTI_REAL = 33,
    ORV_DFTI_SINGLE = 35,
    ORV_DFTI_DOUBLE = 36,
    ORV_DFTI_COMPLEX_COMPLEX = 39,
    ORV_DFTI_COMPLEX_REAL = 40,
    ORV_DFTI_INPLACE = 43,      // the default: the result replaces the input
    ORV_DFTI_NOT_INPLACE = 44,
};

// Status values; each is also the class it belongs to (see ORV_DftiErrorClass).
enum ORV_DFTI_ERROR_CLASS {
    ORV_DFTI_NO_ERROR = 0,
    ORV_DFTI_MEMORY_ERROR = 1,
    ORV_DFTI_INVALID_CONFIGURATION = 2,
    ORV_DFTI_INCONSISTENT_CONFIGURATION = 3,
    ORV_DFTI_BAD_DESCRIPTOR = 5,
    ORV_DFTI_UNIMPLEMENTED = 6,
    ORV_DFTI_INTERNAL_ERROR = 7,
};

// Only precision ORV_DFTI_DOUBLE, domain ORV_DFTI_REAL and dimension 1 are offered; other
// values give ORV_DFTI_UNIMPLEMENTED.
long ORV_DftiCreateDescriptor(ORV_DFTI_DESCRIPTOR_HANDLE *handle, enum ORV_DFTI_CONFIG_VALUE precision,
                              enum ORV_DFTI_CONFIG_VALUE domain, long dimension, long length);
// Placement, conjugate-even storage, number of transforms, input and output distance.
long ORV_DftiSetValueInt(ORV_DFTI_DESCRIPTOR_HANDLE handle, enum ORV_DFTI_CONFIG_PARAM param, long value);
// Forward and backward scale.
long ORV_DftiSetValueDouble(ORV_DFTI_DESCRIPTOR_HANDLE handle, enum ORV_DFTI_CONFIG_PARAM param, double value);
// Input and output strides: two values {offset, stride}.
long ORV_DftiSetValueLongList(ORV_DFTI_DESCRIPTOR_HANDLE handle, enum ORV_DFTI_CONFIG_PARAM param,
                              const long *values);
// The copy has the original's settings and is committed when the original is.
long ORV_DftiCopyDescriptor(ORV_DFTI_DESCRIPTOR_HANDLE original, ORV_DFTI_DESCRIPTOR_HANDLE *copy);
long ORV_DftiCommitDescriptor(ORV_DFTI_DESCRIPTOR_HANDLE handle);
// in: N-value real transforms (forward) or N/2+1-value complex transforms (backward); out: the
// other side. With placement ORV_DFTI_INPLACE, out is ignored and the result replaces in;
// with ORV_DFTI_NOT_INPLACE, in and out must be different arrays.
long ORV_DftiComputeForward(ORV_DFTI_DESCRIPTOR_HANDLE handle, void *in, void *out);
long ORV_DftiComputeBackward(ORV_DFTI_DESCRIPTOR_HANDLE handle, void *in, void *out);
// Frees the descriptor and sets *handle to null; a null descriptor is accepted.
long ORV_DftiFreeDescriptor(ORV_DFTI_DESCRIPTOR_HANDLE *handle);
// Non-zero when status belongs to the class.
long ORV_DftiErrorClass(long status, long errorClass);
// A constant text for any status.
const char *ORV_DftiErrorMessage(long status);

// Aligned memory: alignment a power of two (at least the pointer size, else 64 is used);
// null when the memory is not available. ORV_mkl_free accepts null.
void *ORV_mkl_malloc(size_t size, int alignment);
void ORV_mkl_free(void *ptr);

// ---------------------------------------------------------------------------------------------
// BLAS and LAPACK with their standard semantics (32-bit integers; layout 101 row-major,
// 102 column-major; transposition 111 none, 112 transposed, 113 conjugate-transposed).

void ORV_cblas_dgemm(int layout, int transA, int transB, int m, int n, int k, double alpha, const double *a,
                     int lda, const double *b, int ldb, double beta, double *c, int ldc);
// LU factorisation with partial pivoting (Fortran conventions: arguments by address, pivots
// 1-based); info 0 success, < 0 an illegal argument, > 0 a zero pivot.
void ORV_dgetrf(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
// Inverse from the LU factors; lwork -1 asks for the best work size in work[0].
void ORV_dgetri(const int *n, double *a, const int *lda, const int *ipiv, double *work, const int *lwork,
                int *info);
// Selected eigenvalues (ascending in w) and eigenvectors (columns of z) of a symmetric matrix;
// returns info.
int ORV_LAPACKE_dsyevr(int layout, char jobz, char range, char uplo, int n, double *a, int lda, double vl,
                       double vu, int il, int iu, double abstol, int *m, double *w, double *z, int ldz,
                       int *isuppz);

}  // extern "C"
