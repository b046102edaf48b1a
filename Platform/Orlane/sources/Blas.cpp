/*
 * Hands the matrix product and the three LAPACK routines straight to CBLAS and LAPACKE, with no
 * checks and no state of its own.
 */
#include "Orlane.h"

#include <cblas.h>
#include <lapacke.h>

extern "C" {

void ORV_cblas_dgemm(int layout, int transA, int transB, int m, int n, int k, double alpha, const double *a,
                     int lda, const double *b, int ldb, double beta, double *c, int ldc)
{
    // The integers are cast, not translated, so they must carry CBLAS's own numbering.
    cblas_dgemm(static_cast<CBLAS_ORDER>(layout), static_cast<CBLAS_TRANSPOSE>(transA),
                static_cast<CBLAS_TRANSPOSE>(transB), m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void ORV_dgetrf(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info)
{
    // This is the Fortran routine, so a is column-major; a row-major matrix gets factored as its
    // transpose.
    LAPACK_dgetrf(m, n, a, lda, ipiv, info);
}

void ORV_dgetri(const int *n, double *a, const int *lda, const int *ipiv, double *work, const int *lwork, int *info)
{
    LAPACK_dgetri(n, a, lda, ipiv, work, lwork, info);
}

int ORV_LAPACKE_dsyevr(int layout, char jobz, char range, char uplo, int n, double *a, int lda, double vl,
                       double vu, int il, int iu, double abstol, int *m, double *w, double *z, int ldz,
                       int *isuppz)
{
    return LAPACKE_dsyevr(layout, jobz, range, uplo, n, a, lda, vl, vu, il, iu, abstol, m, w, z, ldz, isuppz);
}

}  // extern "C"
