/*
 * Checks the six host arguments (A, B, C, D, E, tol) and builds what the zero and rank routines
 * work on: column-major work copies, largest-entry norms, in-place scaling of B, C and D, and the
 * compound matrix [B A; D C]. Callers run checkSystemMatrices first, since the remaining functions
 * take its Dims on trust. Then come the copies, systemNorms on them, scaleSystemMatrices with
 * those norms, and assembleSystemMatrix on the scaled copies. The templates are instantiated at
 * the end for double and fcomplex only.
 */
#include "system_matrices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace system_matrices {

namespace {

bool hasNonFinite(const double* v, size_t count) {
    for (size_t k = 0; k < count; ++k)
        if (!std::isfinite(v[k])) return true;
    return false;
}

// A and B are scanned in place (real data, then imaginary data).
bool scanFinite(const vxArray* X) {
    const size_t count = vxGetM(X) * vxGetN(X);
    if (hasNonFinite(vxGetPr(X), count)) return false;
    // Real arrays have no imaginary data, so that second scan is skipped for them.
    return !(vxGetPi(X) && hasNonFinite(vxGetPi(X), count));
}

// LAPACK-style leading dimensions must be at least 1, even for a block with no rows.
int ld(size_t rows) { return static_cast<int>(std::max<size_t>(rows, 1)); }

double norm(const double* X, int m, int n) { return dlange_("M", &m, &n, X, &m, nullptr, 1); }
double norm(const fcomplex* X, int m, int n) { return zlange_("M", &m, &n, X, &m, nullptr, 1); }
void scale(double* X, size_t count, double f) {
    const int k = static_cast<int>(count), one = 1;
    dscal_(&k, &f, X, &one);
}
void scale(fcomplex* X, size_t count, double f) {
    // Both parts of every entry: all stored doubles.
    scale(reinterpret_cast<double*>(X), 2 * count, f);
}

}  // namespace

Dims checkSystemMatrices(int nlhs, int nrhs, const vxArray* prhs[], const CheckRules& rules) {
    // Each failed check raises and does not return, so the checks run in this fixed order and the
    // first failure wins.
    if (nrhs != 6) xtnErrMsgIdAndTxt("control:InputArguments", "Six inputs required.");
    if (nlhs > rules.maxOutputs) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many outputs requested.");
    const vxArray *A = prhs[0], *B = prhs[1], *C = prhs[2], *D = prhs[3], *E = prhs[4];
    // n comes from A's rows, m from B's columns and p from C's rows. Every later size check is
    // made against these three.
    const size_t n = vxGetM(A), m = vxGetN(B), p = vxGetM(C);
    if (vxGetN(A) != n) xtnErrMsgIdAndTxt("control:SizeMismatch", "A matrix must be square.");
    if (vxGetM(B) != n) xtnErrMsgIdAndTxt("control:SizeMismatch", "A and B must have the same number of rows.");
    if (vxGetN(C) != n) xtnErrMsgIdAndTxt("control:SizeMismatch", "A and C must have the same number of columns.");
    if (vxGetM(D) != p || vxGetN(D) != m)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "B, C, D have incompatible sizes.");
    if (!vxIsEmpty(E)) {
        if (vxGetM(E) != n || vxGetN(E) != n)
            xtnErrMsgIdAndTxt("control:SizeMismatch", "A and E must have the same size.");
        if (rules.refuseE)
            xtnErrMsgIdAndTxt("control:genrank:descriptor", "GENRANK does not support descriptor systems.");
    }
    const double tol = vxGetScalar(prhs[5]);
    // A NaN fails both comparisons, so it passes the range test unless rules.nanTolAccepted is
    // false. Values such as -0.1 or 1.5 are always rejected.
    if (tol < 0 || tol > 1 || (!rules.nanTolAccepted && std::isnan(tol)))
        xtnErrMsgIdAndTxt("control:InputArguments", "Tolerances must be values between 0 and 1.");
    // The matrices are read as doubles: another class would be read past the
    // end of its data.
    for (int k = 0; k < 5; ++k)
        if (vxGetClassID(prhs[k]) != vxDOUBLE_CLASS && !(k == 4 && vxIsEmpty(E)))
            xtnErrMsgIdAndTxt("control:InputArguments", "Input matrices must be of class double.");
    // A and B are scanned here, while C, D and E go through ControlNumerics.
    if (!scanFinite(A) || !scanFinite(B) || !ControlNumerics::isAllFinite(C) || !ControlNumerics::isAllFinite(D) ||
        !ControlNumerics::isAllFinite(E))
        xtnErrMsgIdAndTxt("control:InputArguments", "All matrices must have finite entries.");
    // The sizes are narrowed to int for the Fortran-style routines.
    return Dims{static_cast<int>(n), static_cast<int>(m), static_cast<int>(p)};
}

bool anyComplex(const vxArray* const* arrays, int count) {
    for (int k = 0; k < count; ++k)
        if (vxIsComplex(arrays[k])) return true;
    return false;
}

double* realCopy(const vxArray* X) {
    const size_t rows = vxGetM(X), cols = vxGetN(X);
    // Columns are padded to ld(rows). A 0 x 3 input gets three zeroed entries, one per column, and
    // copies nothing. Only the real data is taken.
    double* w = static_cast<double*>(vxCalloc(std::max<size_t>(ld(rows) * cols, 1), sizeof(double)));
    if (rows * cols != 0) std::memcpy(w, vxGetPr(X), rows * cols * sizeof(double));
    return w;
}

fcomplex* complexCopy(const vxArray* X) {
    const size_t rows = vxGetM(X), cols = vxGetN(X);
    // The column count is raised to at least 1, matching the one-element minimum of realCopy.
    return ControlNumerics::toInterleavedComplex(X, ld(rows), static_cast<int>(std::max<size_t>(cols, 1)));
}

template <class Elem>
Norms systemNorms(const Elem* A, const Elem* B, const Elem* C, const Elem* D, const Dims& d) {
    // Leading dimensions equal the row counts here (max(1, rows) when a
    // block has no rows, and then it has no entries either).
    Norms r;
    // Adding 1 keeps nA at least 1. An all-zero A gives nA = 1, which the reductions receive as
    // their norm.
    r.nA = norm(A, d.n, d.n) + 1.0;
    r.nB = norm(B, d.n, d.m);
    r.nC = norm(C, d.p, d.n);
    r.nD = norm(D, d.p, d.m);
    return r;
}

template <class Elem>
void scaleSystemMatrices(Elem* B, Elem* C, Elem* D, const Dims& d, const Norms& nrm) {
    double sB = 1, sC = 1, sD = 1;
    // The factors start at 1, and the scaling routine derives each one from all four norms.
    ControlNumerics::computeSystemScaling(&sB, &sC, &sD, nrm.nA, nrm.nB, nrm.nC, nrm.nD);
    scale(B, static_cast<size_t>(d.n) * d.m, sB);
    scale(C, static_cast<size_t>(d.p) * d.n, sC);
    scale(D, static_cast<size_t>(d.p) * d.m, sD);
}

template <class Elem>
Elem* assembleSystemMatrix(const Elem* A, const Elem* B, const Elem* C, const Elem* D, const Dims& d) {
    const size_t lds = static_cast<size_t>(d.n) + d.p;
    // The column count is m + n, so the block is at least one element even for an empty system.
    Elem* S = static_cast<Elem*>(vxCalloc(std::max<size_t>(lds * (d.m + d.n), 1), sizeof(Elem)));
    // Columns 0 to m - 1 hold B over D, and columns m to m + n - 1 hold A over C. For n = 2, m =
    // 1, p = 1: lds = 3, column 0 is (b1, b2, d), and columns 1 and 2 are (a1j, a2j, cj).
    for (int j = 0; j < d.m; ++j) {
        Elem* col = S + j * lds;
        std::copy(B + static_cast<size_t>(j) * d.n, B + static_cast<size_t>(j + 1) * d.n, col);
        std::copy(D + static_cast<size_t>(j) * d.p, D + static_cast<size_t>(j + 1) * d.p, col + d.n);
    }
    for (int j = 0; j < d.n; ++j) {
        Elem* col = S + (d.m + j) * lds;
        std::copy(A + static_cast<size_t>(j) * d.n, A + static_cast<size_t>(j + 1) * d.n, col);
        std::copy(C + static_cast<size_t>(j) * d.p, C + static_cast<size_t>(j + 1) * d.p, col + d.n);
    }
    return S;
}

// Only these double and fcomplex forms exist for callers to link against.
template Norms systemNorms(const double*, const double*, const double*, const double*, const Dims&);
template Norms systemNorms(const fcomplex*, const fcomplex*, const fcomplex*, const fcomplex*, const Dims&);
template void scaleSystemMatrices(double*, double*, double*, const Dims&, const Norms&);
template void scaleSystemMatrices(fcomplex*, fcomplex*, fcomplex*, const Dims&, const Norms&);
template double* assembleSystemMatrix(const double*, const double*, const double*, const double*, const Dims&);
template fcomplex* assembleSystemMatrix(const fcomplex*, const fcomplex*, const fcomplex*, const fcomplex*,
                                        const Dims&);

}  // namespace system_matrices
