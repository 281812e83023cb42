// ControlNumerics: the stateless numerical library of the control functions.
//
// Link: target_link_libraries(<module> PRIVATE ControlNumerics) (static
// library; it brings calvora_fortran, i.e. fortran/lapack.h, fortran/slicot.h
// and the Fortran libraries, with it). Include "control_numerics.h".
//
// Conventions:
//   - Interleaved complex buffers are column-major fcomplex arrays (pairs of
//     doubles); entry (i, j) of a buffer with leading dimension ld is at
//     i + j*ld. Real work buffers are column-major doubles.
//   - "Zero" means == 0.0 (so -0 is zero and NaN is never zero); a complex
//     entry is zero when both parts are.
//   - The host-array structure tests take n = rows and scan n columns: the
//     caller checks squareness first.
//   - Buffers created here come from vxCalloc; callers vxFree them.
#pragma once

#include "fortran/slicot.h"
#include "vx_array.h"

namespace ControlNumerics {

// ---- Structure tests on work buffers ----
bool isZeroBlock(int m, int n, const double* A, int lda);
bool isUpperHessenbergBuffer(int n, const fcomplex* A);
// Split bidiagonal gate of the fast frequency-response path; k is always
// written.
bool isSplitBidiagonal(int n, const fcomplex* A, const fcomplex* b, int* k);

// ---- Structure tests on host arrays (real data, then imaginary data) ----
bool isUpperHessenberg(const vxArray* X);
bool isUpperTriangular(const vxArray* X);
bool isLowerTriangular(const vxArray* X);
bool hasLowerBandwidth(const vxArray* X, unsigned k);  // X(i, j) = 0 for i - j > k
bool hasUpperBandwidth(const vxArray* X, unsigned k);  // X(i, j) = 0 for j - i > k
bool isAllFinite(const vxArray* X);
// (Quasi-)triangular A in real or complex Schur form, E (may be null) upper
// triangular.
bool isSchurForm(const vxArray* A, const vxArray* E);

// ---- Conversions and buffer helpers ----
// New zero-filled ld x ncols buffer holding X at its top-left
// (ld >= rows(X), ncols >= columns(X)).
fcomplex* toInterleavedComplex(const vxArray* X, int ld, int ncols);
// New complex m x n double matrix from entries (i < m, j < n) of buf.
vxArray* fromInterleavedComplex(const fcomplex* buf, int ld, int m, int n);
// Widens the first n doubles of v (room for 2n) in place to (v_i, 0).
fcomplex* expandToInterleavedComplex(double* v, int n);
// y(i*incy) = conj(x(i*incx)), i < n.
void copyConjugated(unsigned n, const fcomplex* x, int incx, fcomplex* y, int incy);
// A (n x n, leading dimension n) := A^H in place.
void conjugateTransposeInPlace(int n, fcomplex* A);
// W (n x n, leading dimension n) := alpha * I. Writes W(0, 0) first: n >= 1.
void setScalarDiagonal(unsigned n, fcomplex alpha, fcomplex* W);

// ---- Scaling ----
// Scale factors for B, C and D of a state-space system from the norms of
// its blocks A, B, C, D.
void computeSystemScaling(double* sB, double* sC, double* sD, double nA, double nB, double nC,
                          double nD);

// ---- Reductions (may end the call with "control:UnexpectedFailure") ----
// Without E: A := Q^T A Q upper Hessenberg, B := Q^T B, C := C Q.
// With E: (A, E) := (Q^T A Z, Q^T E Z) Hessenberg-triangular, B := Q^T B,
// C := C Z. A B or C not given (haveB / haveC = 0) receives Q^T, resp. Q or
// Z, and must then have room for n x n (m = n, p = n). zero and one point to
// the caller's 0 and 1. B is n x m (leading dimension n), C is p x n
// (leading dimension p).
void reduceToHessenbergReal(double* A, double* E, int n, unsigned char haveB, double* B, int m,
                            unsigned char haveC, double* C, int p, const double* zero,
                            const double* one);
void reduceToHessenbergComplex(fcomplex* A, fcomplex* E, int n, unsigned char haveB,
                               fcomplex* B, int m, unsigned char haveC, fcomplex* C, int p,
                               const fcomplex* zero, const fcomplex* one);

// Upper Hessenberg A (ld rows, n columns, leading dimension ld) made upper
// triangular with real nonnegative diagonal by row rotations.
void triangularizeHessenberg(int ld, int n, fcomplex* A);

// X (m x m) := Q^H Y Q (trans "C"; Q n x m) or Q Y Q^H (otherwise; Q m x n),
// Y (n x n) Hermitian given by its upper triangle; Y's diagonal is left
// real and halved. X is returned full.
void applyHermitianCongruence(const char* trans, int m, int n, const fcomplex* Q, fcomplex* Y,
                              fcomplex* X);

// ---- Triangular solvers (square matrices have leading dimension = order) ----
// A X B^H + s X = C for upper triangular A (m x m) and B (n x n); C given in
// X (m x n, leading dimension m). info: 0, 1 (a*conj(b) + s exactly zero) or
// the index of an exactly singular triangular solve. Untouched when
// min(m, n) = 0.
void solveTriangularStein(int m, int n, int s, const fcomplex* A, const fcomplex* B,
                          fcomplex* X, int* info);
// Upper triangular R (zero-filled on entry) with R^H R = X and
// A^H X + X A + B^H B = 0; A upper triangular n x n, B m x n (overwritten).
// info 1: a diagonal entry of A with zero real part, 2: a positive one.
void solveContinuousLyapunovFactor(int n, int m, const fcomplex* A, fcomplex* B, fcomplex* R,
                                   int* info);
// The same for A^H X A - X + B^H B = 0; info 1: |A(j, j)| = 1, 2: > 1.
void solveDiscreteLyapunovFactor(int n, int m, const fcomplex* A, fcomplex* B, fcomplex* R,
                                 int* info);

}  // namespace ControlNumerics
