// Prototypes of the SLICOT routines the control functions call (Debian's
// libslicot 5.0), the workspace sizing that copes with that release, and the
// local column-interchange routine it lacks.
//
// Same calling convention as fortran/lapack.h: every argument by address,
// INTEGER/LOGICAL = int, COMPLEX*16 = fcomplex, one hidden size_t length per
// CHARACTER argument appended at the end (pass 1).
//
// Linking: target_link_libraries(<target> PRIVATE calvora_fortran)
// (#include "fortran/slicot.h"; it includes fortran/lapack.h).
#pragma once

#include "fortran/lapack.h"

extern "C" {

// ---- Zeros and rank ----
void ab08nd_(const char* equil, const int* n, const int* m, const int* p, const double* a,
             const int* lda, const double* b, const int* ldb, const double* c, const int* ldc,
             const double* d, const int* ldd, int* nu, int* rank, int* dinfz, int* nkror,
             int* nkrol, int* infz, int* kronr, int* kronl, double* af, const int* ldaf,
             double* bf, const int* ldbf, const double* tol, int* iwork, double* dwork,
             const int* ldwork, int* info, flen);
void ab08nx_(const int* n, const int* m, const int* p, int* ro, int* sigma, const double* svlmax,
             double* abcd, const int* ldabcd, int* ninfz, int* infz, int* kronl, int* mu,
             int* nu, int* nkrol, const double* tol, int* iwork, double* dwork,
             const int* ldwork, int* info);
void ab8nxz_(const int* n, const int* m, const int* p, int* ro, int* sigma,
             const double* svlmax, fcomplex* abcd, const int* ldabcd, int* ninfz, int* infz,
             int* kronl, int* mu, int* nu, int* nkrol, const double* tol, int* iwork,
             double* dwork, fcomplex* zwork, const int* lzwork, int* info);
void ag08bd_(const char* equil, const int* l, const int* n, const int* m, const int* p,
             double* a, const int* lda, double* e, const int* lde, double* b, const int* ldb,
             double* c, const int* ldc, double* d, const int* ldd, int* nfz, int* nrank,
             int* niz, int* dinfz, int* nkror, int* ninfe, int* nkrol, int* infz, int* kronr,
             int* infe, int* kronl, const double* tol, int* iwork, double* dwork,
             const int* ldwork, int* info, flen);

// ---- Hessenberg LU ----
void mb02sd_(const int* n, double* h, const int* ldh, int* ipiv, int* info);
void mb02sz_(const int* n, fcomplex* h, const int* ldh, int* ipiv, int* info);
void mb02rd_(const char* trans, const int* n, const int* nrhs, const double* h, const int* ldh,
             const int* ipiv, double* b, const int* ldb, int* info, flen);
void mb02rz_(const char* trans, const int* n, const int* nrhs, const fcomplex* h,
             const int* ldh, const int* ipiv, fcomplex* b, const int* ldb, int* info, flen);

// ---- Rank-revealing QR, block diagonalisation, Hamiltonian eigenvalues ----
void mb03oy_(const int* m, const int* n, double* a, const int* lda, const double* rcond,
             const double* svlmax, int* rank, double* sval, int* jpvt, double* tau,
             double* dwork, int* info);
void mb3oyz_(const int* m, const int* n, fcomplex* a, const int* lda, const double* rcond,
             const double* svlmax, int* rank, double* sval, int* jpvt, fcomplex* tau,
             double* dwork, fcomplex* zwork, int* info);
void mb03rd_(const char* jobx, const char* sort, const int* n, const double* pmax, double* a,
             const int* lda, double* x, const int* ldx, int* nblcks, int* blsize, double* wr,
             double* wi, const double* tol, double* dwork, int* info, flen, flen);
void mb03xd_(const char* balanc, const char* job, const char* jobu, const char* jobv,
             const int* n, double* a, const int* lda, double* qg, const int* ldqg, double* t,
             const int* ldt, double* u1, const int* ldu1, double* u2, const int* ldu2,
             double* v1, const int* ldv1, double* v2, const int* ldv2, double* wr, double* wi,
             int* ilo, double* scale, double* dwork, const int* ldwork, int* info, flen, flen,
             flen, flen);
void mb04bd_(const char* job, const char* compq1, const char* compq2, const int* n, double* a,
             const int* lda, double* de, const int* ldde, double* c1, const int* ldc1,
             double* vw, const int* ldvw, double* q1, const int* ldq1, double* q2,
             const int* ldq2, double* b, const int* ldb, double* f, const int* ldf, double* c2,
             const int* ldc2, double* alphar, double* alphai, double* beta, int* iwork,
             const int* liwork, double* dwork, const int* ldwork, int* info, flen, flen, flen);

// ---- Lyapunov and Sylvester equations ----
void sb03md_(const char* dico, const char* job, const char* fact, const char* trana,
             const int* n, double* a, const int* lda, double* u, const int* ldu, double* c,
             const int* ldc, double* scale, double* sep, double* ferr, double* wr, double* wi,
             int* iwork, double* dwork, const int* ldwork, int* info, flen, flen, flen, flen);
void sb03od_(const char* dico, const char* fact, const char* trans, const int* n, const int* m,
             double* a, const int* lda, double* q, const int* ldq, double* b, const int* ldb,
             double* scale, double* wr, double* wi, double* dwork, const int* ldwork, int* info,
             flen, flen, flen);
void sb04md_(const int* n, const int* m, double* a, const int* lda, double* b, const int* ldb,
             double* c, const int* ldc, double* z, const int* ldz, int* iwork, double* dwork,
             const int* ldwork, int* info);
void sb04qd_(const int* n, const int* m, double* a, const int* lda, double* b, const int* ldb,
             double* c, const int* ldc, double* z, const int* ldz, int* iwork, double* dwork,
             const int* ldwork, int* info);
void sg03ad_(const char* dico, const char* job, const char* fact, const char* trans,
             const char* uplo, const int* n, double* a, const int* lda, double* e,
             const int* lde, double* q, const int* ldq, double* z, const int* ldz, double* x,
             const int* ldx, double* scale, double* sep, double* ferr, double* alphar,
             double* alphai, double* beta, int* iwork, double* dwork, const int* ldwork,
             int* info, flen, flen, flen, flen, flen);
void sg03bd_(const char* dico, const char* fact, const char* trans, const int* n, const int* m,
             double* a, const int* lda, double* e, const int* lde, double* q, const int* ldq,
             double* z, const int* ldz, double* b, const int* ldb, double* scale,
             double* alphar, double* alphai, double* beta, double* dwork, const int* ldwork,
             int* info, flen, flen, flen);

// Column interchanges of a complex m-row matrix A (leading dimension lda):
// for k = k1 .. k2 (incx = 1) or k2 .. k1 (incx = -1), columns k and ipiv[k]
// (1-based) are exchanged. Any other incx, or k1 > k2, does nothing. Debian's
// SLICOT 5.0 lacks the library routine of this interface, hence the own name.
void host_ma02gz_(const int* m, fcomplex* a, const int* lda, const int* k1, const int* k2,
                  const int* ipiv, const int* incx);

}  // extern "C"

namespace host {

// The SLICOT routines whose workspace size is queried with LDWORK = -1.
enum class SlicotRoutine { SB04MD, SB04QD, SB03MD, SG03AD, SB03OD, SG03BD, MB03XD };

// The documented minimum LDWORK of routine for order n (and m: the order of
// B for SB04MD/SB04QD, the row count of B for SB03OD/SG03BD; ignored
// otherwise), for the options the control functions use (SB03MD and SG03AD:
// solution only, matrix not factored).
int slicotMinimumWorkspace(SlicotRoutine routine, int n, int m);

// The LDWORK to allocate after a workspace query of routine that returned
// queryInfo and queryWork (the first DWORK element; set it to 0 before the
// query). SLICOT 5.0 refuses LDWORK = -1 for most of these routines
// (INFO < 0, DWORK(1) unset): the argument-error record that the refusal left
// for this call is then dropped and the documented minimum used. The result
// is never less than that minimum.
int slicotWorkspace(SlicotRoutine routine, int n, int m, int queryInfo, double queryWork);

}  // namespace host
