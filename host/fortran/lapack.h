// Prototypes of the BLAS and LAPACK routines the control functions call
// (Debian's reference libblas / liblapack 3.11, Fortran 77 interface).
//
// Fortran calling convention, as gfortran uses it:
//   - every argument is passed by address; INTEGER and LOGICAL are 32-bit int;
//   - each CHARACTER argument adds one hidden size_t length argument, appended
//     after all the ordinary arguments in the order of the CHARACTER arguments;
//     pass 1 for every one-letter option (the routines read only the first
//     character);
//   - COMPLEX*16 is std::complex<double> (the layout of an interleaved pair of
//     doubles), so an interleaved complex buffer can be passed as it is;
//   - SELECT / BWORK arguments of the Schur routines are passed as null when
//     SORT = 'N'.
//
// Linking: target_link_libraries(<target> PRIVATE calvora_fortran) (target
// defined in control/bindings.cmake) brings in
// this header's include path (#include "fortran/lapack.h"), liblapack,
// libblas, libslicot and the host's workspace and column-interchange helpers
// (fortran/slicot.h). Argument errors reach the host's xerbla_, which records
// them for the call (host::testing::lastCallXerbla()) and returns, so the
// routine hands INFO < 0 back instead of printing or stopping.
#pragma once

#include <complex>
#include <cstddef>

// Interleaved complex buffers can be passed where these routines take fcomplex*, because
// std::complex<double> is guaranteed by the C++ standard to have the layout of double[2].
typedef std::complex<double> fcomplex;
// Passed by value, unlike every other argument, and only ever as the trailing hidden arguments,
// one per CHARACTER parameter of the routine.
typedef size_t flen;  // hidden CHARACTER length

extern "C" {

// ---- BLAS level 1 ----
double dasum_(const int* n, const double* x, const int* incx);
// Updates y in place as y := alpha*x + y, with x only read.
void daxpy_(const int* n, const double* alpha, const double* x, const int* incx, double* y,
            const int* incy);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
// Real function results come back as the C return value, with no hidden arguments.
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dnrm2_(const int* n, const double* x, const int* incx);
void dscal_(const int* n, const double* alpha, double* x, const int* incx);
void dswap_(const int* n, double* x, const int* incx, double* y, const int* incy);
// Returns a 1-based index, so subtract 1 before indexing a C array: for x = {1, -5, 3} it returns
// 2, meaning x[1]. It returns 0 when n < 1 or incx <= 0.
int idamax_(const int* n, const double* x, const int* incx);
// Sums |re| + |im| over the elements, not their moduli: {3+4i} gives 7, not 5.
double dzasum_(const int* n, const fcomplex* x, const int* incx);
double dznrm2_(const int* n, const fcomplex* x, const int* incx);
// Ranks elements by |re| + |im|, the same measure as dzasum_, and returns a 1-based index as
// idamax_ does.
int izamax_(const int* n, const fcomplex* x, const int* incx);
void zaxpy_(const int* n, const fcomplex* alpha, const fcomplex* x, const int* incx, fcomplex* y,
            const int* incy);
void zcopy_(const int* n, const fcomplex* x, const int* incx, fcomplex* y, const int* incy);
void zscal_(const int* n, const fcomplex* alpha, fcomplex* x, const int* incx);
// Scales a complex vector by a real factor, which dscal_ cannot do on an fcomplex buffer without
// treating the pairs as separate doubles.
void zdscal_(const int* n, const double* alpha, fcomplex* x, const int* incx);
void zswap_(const int* n, fcomplex* x, const int* incx, fcomplex* y, const int* incy);
// Applies a plane rotation with real cosine c and real sine s to two complex vectors, overwriting
// both; zrot_ is the variant whose s is complex.
void zdrot_(const int* n, fcomplex* x, const int* incx, fcomplex* y, const int* incy,
            const double* c, const double* s);

// ---- BLAS level 2 ----
void dgemv_(const char* trans, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* x, const int* incx, const double* beta, double* y,
            const int* incy, flen);
// Rank-one update A := alpha*x*y^T + A; it has no CHARACTER argument, so no hidden length follows.
void dger_(const int* m, const int* n, const double* alpha, const double* x, const int* incx,
           const double* y, const int* incy, double* a, const int* lda);
// Overwrites x with op(A)*x. Its three CHARACTER options need three trailing flen values.
void dtrmv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a,
            const int* lda, double* x, const int* incx, flen, flen, flen);
// Solves op(A)*x = b with b given in x and replaced by the solution; no singularity test is made,
// so a zero diagonal entry produces Inf or NaN.
void dtrsv_(const char* uplo, const char* trans, const char* diag, const int* n, const double* a,
            const int* lda, double* x, const int* incx, flen, flen, flen);
// trans = 'C' applies the conjugate transpose, while 'T' applies the plain transpose.
void zgemv_(const char* trans, const int* m, const int* n, const fcomplex* alpha,
            const fcomplex* a, const int* lda, const fcomplex* x, const int* incx,
            const fcomplex* beta, fcomplex* y, const int* incy, flen);
// A := alpha*x*y^H + A; y is conjugated.
void zgerc_(const int* m, const int* n, const fcomplex* alpha, const fcomplex* x, const int* incx,
            const fcomplex* y, const int* incy, fcomplex* a, const int* lda);
// A := alpha*x*y^T + A; no conjugation, unlike zgerc_.
void zgeru_(const int* m, const int* n, const fcomplex* alpha, const fcomplex* x, const int* incx,
            const fcomplex* y, const int* incy, fcomplex* a, const int* lda);
void ztrmv_(const char* uplo, const char* trans, const char* diag, const int* n,
            const fcomplex* a, const int* lda, fcomplex* x, const int* incx, flen, flen, flen);
void ztrsv_(const char* uplo, const char* trans, const char* diag, const int* n,
            const fcomplex* a, const int* lda, fcomplex* x, const int* incx, flen, flen, flen);

// ---- BLAS level 3 ----
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, flen, flen);
// B is overwritten by alpha*op(A)*B when side = 'L' or alpha*B*op(A) when side = 'R'; four
// CHARACTER options take four trailing flen values.
void dtrmm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            double* b, const int* ldb, flen, flen, flen, flen);
// Solves op(A)*X = alpha*B or X*op(A) = alpha*B, writing X over B, with no singularity test.
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const int* m, const int* n, const double* alpha, const double* a, const int* lda,
            double* b, const int* ldb, flen, flen, flen, flen);
void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const fcomplex* alpha, const fcomplex* a, const int* lda, const fcomplex* b,
            const int* ldb, const fcomplex* beta, fcomplex* c, const int* ldc, flen, flen);
// beta is real.
void zher2k_(const char* uplo, const char* trans, const int* n, const int* k,
             const fcomplex* alpha, const fcomplex* a, const int* lda, const fcomplex* b,
             const int* ldb, const double* beta, fcomplex* c, const int* ldc, flen, flen);
void ztrmm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const int* m, const int* n, const fcomplex* alpha, const fcomplex* a, const int* lda,
            fcomplex* b, const int* ldb, flen, flen, flen, flen);
void ztrsm_(const char* side, const char* uplo, const char* transa, const char* diag,
            const int* m, const int* n, const fcomplex* alpha, const fcomplex* a, const int* lda,
            fcomplex* b, const int* ldb, flen, flen, flen, flen);

// ---- LAPACK, real ----
double dlamch_(const char* cmach, flen);
// work is read only for norm = 'I', and then needs at least m entries; for other norms it may be
// null.
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda,
               double* work, flen);
// uplo 'U' or 'L' copies only that triangle (diagonal included); any other letter copies the whole
// m-by-n matrix.
void dlacpy_(const char* uplo, const int* m, const int* n, const double* a, const int* lda,
             double* b, const int* ldb, flen);
// On return, ilo and ihi are 1-based. scale holds permutation indices for rows and columns outside
// ilo..ihi and scaling factors inside that range.
void dgebal_(const char* job, const int* n, double* a, const int* lda, int* ilo, int* ihi,
             double* scale, int* info, flen);
// select: null with sort = 'N'; bwork: null with sort = 'N'.
void dgees_(const char* jobvs, const char* sort, void* select, const int* n, double* a,
            const int* lda, int* sdim, double* wr, double* wi, double* vs, const int* ldvs,
            double* work, const int* lwork, int* bwork, int* info, flen, flen);
// General eigenvalues (used by tests as independent oracles).
void dgeev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* wr, double* wi, double* vl, const int* ldvl, double* vr, const int* ldvr,
            double* work, const int* lwork, int* info, flen, flen);
// Eigenvalue j is (alphar[j] + i*alphai[j]) / beta[j]. beta may be zero for an infinite
// eigenvalue, so divide only when it is not.
void dggev_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* b, const int* ldb, double* alphar, double* alphai, double* beta, double* vl,
            const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork,
            int* info, flen, flen);
// Same arguments and eigenvalue representation as dggev_.
void dgegv_(const char* jobvl, const char* jobvr, const int* n, double* a, const int* lda,
            double* b, const int* ldb, double* alphar, double* alphai, double* beta, double* vl,
            const int* ldvl, double* vr, const int* ldvr, double* work, const int* lwork,
            int* info, flen, flen);
// Leaves the Hessenberg form in the upper part and the reflectors below the subdiagonal, with n-1
// tau values. Pass lwork = -1 to receive the optimal size in work[0].
void dgehrd_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda,
             double* tau, double* work, const int* lwork, int* info);
// R is left in the upper triangle and the reflectors below it, with min(m, n) tau values.
void dgeqrf_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
// A is overwritten by its LU factors and B by the solution. info > 0 reports an exactly zero
// U(info,info), and then no solution is computed.
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda, int* ipiv, double* b,
            const int* ldb, int* info);
// ipiv records 1-based row interchanges. info > 0 still completes the factorization but marks a
// zero pivot.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
// Needs the a and ipiv left by dgetrf_; b is replaced by the solution.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
             const int* ipiv, double* b, const int* ldb, int* info, flen);
void dgghrd_(const char* compq, const char* compz, const int* n, const int* ilo, const int* ihi,
             double* a, const int* lda, double* b, const int* ldb, double* q, const int* ldq,
             double* z, const int* ldz, int* info, flen, flen);
// Unblocked variant with no lwork; work needs n entries.
void dorg2r_(const int* m, const int* n, const int* k, double* a, const int* lda,
             const double* tau, double* work, int* info);
// Forms the orthogonal Q from dgehrd_'s output and needs the same ilo, ihi and tau.
void dorghr_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda,
             const double* tau, double* work, const int* lwork, int* info);
void dorgqr_(const int* m, const int* n, const int* k, double* a, const int* lda,
             const double* tau, double* work, const int* lwork, int* info);
// Applies dgehrd_'s Q to C without forming it.
void dormhr_(const char* side, const char* trans, const int* m, const int* n, const int* ilo,
             const int* ihi, const double* a, const int* lda, const double* tau, double* c,
             const int* ldc, double* work, const int* lwork, int* info, flen, flen);
// Applies dgeqrf_'s Q to C without forming it.
void dormqr_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, const int* lwork, int* info, flen, flen);
// Solves op(A)*X + isgn*X*op(B) = scale*C for quasi-triangular A and B and writes X over C. scale
// <= 1 is chosen to avoid overflow, so divide by it to get the true solution. info = 1 means close
// eigenvalues were perturbed.
void dtrsyl_(const char* trana, const char* tranb, const int* isgn, const int* m, const int* n,
             const double* a, const int* lda, const double* b, const int* ldb, double* c,
             const int* ldc, double* scale, int* info, flen, flen);

// ---- LAPACK, complex ----
double zlange_(const char* norm, const int* m, const int* n, const fcomplex* a, const int* lda,
               double* work, flen);
void zlacpy_(const char* uplo, const int* m, const int* n, const fcomplex* a, const int* lda,
             fcomplex* b, const int* ldb, flen);
void zgebal_(const char* job, const int* n, fcomplex* a, const int* lda, int* ilo, int* ihi,
             double* scale, int* info, flen);
// select: null with sort = 'N'; bwork: null with sort = 'N'.
void zgees_(const char* jobvs, const char* sort, void* select, const int* n, fcomplex* a,
            const int* lda, int* sdim, fcomplex* w, fcomplex* vs, const int* ldvs,
            fcomplex* work, const int* lwork, double* rwork, int* bwork, int* info, flen, flen);
// rwork needs 2n doubles.
void zgeev_(const char* jobvl, const char* jobvr, const int* n, fcomplex* a, const int* lda,
            fcomplex* w, fcomplex* vl, const int* ldvl, fcomplex* vr, const int* ldvr,
            fcomplex* work, const int* lwork, double* rwork, int* info, flen, flen);
void zgegv_(const char* jobvl, const char* jobvr, const int* n, fcomplex* a, const int* lda,
            fcomplex* b, const int* ldb, fcomplex* alpha, fcomplex* beta, fcomplex* vl,
            const int* ldvl, fcomplex* vr, const int* ldvr, fcomplex* work, const int* lwork,
            double* rwork, int* info, flen, flen);
void zgehrd_(const int* n, const int* ilo, const int* ihi, fcomplex* a, const int* lda,
             fcomplex* tau, fcomplex* work, const int* lwork, int* info);
void zgeqrf_(const int* m, const int* n, fcomplex* a, const int* lda, fcomplex* tau,
             fcomplex* work, const int* lwork, int* info);
void zgesv_(const int* n, const int* nrhs, fcomplex* a, const int* lda, int* ipiv, fcomplex* b,
            const int* ldb, int* info);
// Same pivot and info rules as dgetrf_.
void zgetrf_(const int* m, const int* n, fcomplex* a, const int* lda, int* ipiv, int* info);
// trans = 'C' solves with the conjugate transpose.
void zgetrs_(const char* trans, const int* n, const int* nrhs, const fcomplex* a,
             const int* lda, const int* ipiv, fcomplex* b, const int* ldb, int* info, flen);
void zgghrd_(const char* compq, const char* compz, const int* n, const int* ilo, const int* ihi,
             fcomplex* a, const int* lda, fcomplex* b, const int* ldb, fcomplex* q,
             const int* ldq, fcomplex* z, const int* ldz, int* info, flen, flen);
// n counts alpha too, so x has n-1 elements. On return, alpha holds the real beta with H^H*(alpha;
// x) = (beta; 0) and x holds v. tau = 0 means H is the identity.
void zlarfg_(const int* n, fcomplex* alpha, fcomplex* x, const int* incx, fcomplex* tau);
// Gives real c and complex s with [c s; -conj(s) c]*(f; g) = (r; 0).
void zlartg_(const fcomplex* f, const fcomplex* g, double* c, fcomplex* s, fcomplex* r);
// One CHARACTER option, so a single trailing flen.
void zlatzm_(const char* side, const int* m, const int* n, const fcomplex* v, const int* incv,
             const fcomplex* tau, fcomplex* c1, fcomplex* c2, const int* ldc, fcomplex* work,
             flen);
// Rotation with real c and complex s applied to both vectors in place.
void zrot_(const int* n, fcomplex* cx, const int* incx, fcomplex* cy, const int* incy,
           const double* c, const fcomplex* s);
// A and B must be upper triangular; the scale and info rules match dtrsyl_.
void ztrsyl_(const char* trana, const char* tranb, const int* isgn, const int* m, const int* n,
             const fcomplex* a, const int* lda, const fcomplex* b, const int* ldb, fcomplex* c,
             const int* ldc, double* scale, int* info, flen, flen);
// info > 0 names an exactly zero diagonal entry, and no solution is computed then; three trailing
// flen values.
void ztrtrs_(const char* uplo, const char* trans, const char* diag, const int* n,
             const int* nrhs, const fcomplex* a, const int* lda, fcomplex* b, const int* ldb,
             int* info, flen, flen, flen);
// Unblocked variant; work needs n entries.
void zung2r_(const int* m, const int* n, const int* k, fcomplex* a, const int* lda,
             const fcomplex* tau, fcomplex* work, int* info);
// Needs zgehrd_'s ilo, ihi and tau.
void zunghr_(const int* n, const int* ilo, const int* ihi, fcomplex* a, const int* lda,
             const fcomplex* tau, fcomplex* work, const int* lwork, int* info);
void zungqr_(const int* m, const int* n, const int* k, fcomplex* a, const int* lda,
             const fcomplex* tau, fcomplex* work, const int* lwork, int* info);
void zunmhr_(const char* side, const char* trans, const int* m, const int* n, const int* ilo,
             const int* ihi, const fcomplex* a, const int* lda, const fcomplex* tau, fcomplex* c,
             const int* ldc, fcomplex* work, const int* lwork, int* info, flen, flen);
// Applies zgeqrf_'s unitary Q without forming it.
void zunmqr_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const fcomplex* a, const int* lda, const fcomplex* tau, fcomplex* c,
             const int* ldc, fcomplex* work, const int* lwork, int* info, flen, flen);

}  // extern "C"
