// skewspectrum: eigenvalues of the Hamiltonian matrix [A G; Q -A'] (G and Q
// symmetric) by the structure-preserving periodic QR algorithm.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fortran/slicot.h"
#include "xtn_api.h"

namespace {

bool isOrder(const vxArray* a, size_t n) { return vxGetM(a) == n && vxGetN(a) == n; }

// Whether the entries the solver reads are finite: all of A, the upper
// triangle of G and the lower triangle of Q.
bool readEntriesFinite(const double* a, const double* g, const double* q, size_t n) {
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i) {
            const size_t k = i + j * n;
            if (!std::isfinite(a[k])) return false;
            if (i <= j && !std::isfinite(g[k])) return false;
            if (i >= j && !std::isfinite(q[k])) return false;
        }
    return true;
}


// A buffer of count doubles from the host allocator with kGuard spare
// elements on each side. The solver of the linked release writes a few
// elements outside some of its arrays (one past A for some 2 x 2 inputs,
// up to five before WR and WI when balancing isolates every eigenvalue);
// the guards absorb those writes.
constexpr size_t kGuard = 16;
double* guarded(size_t count) {
    return static_cast<double*>(vxCalloc(count + 2 * kGuard, sizeof(double))) + kGuard;
}
void freeGuarded(double* p) { vxFree(p - kGuard); }

// Eigenvalues of [A G; Q -A'] (n >= 1) with the given balancing into wr and
// wi; returns the solver's INFO. A positive INFO (no convergence) is
// printed; the values are returned as the solver left them.
int periodicQR(const char* balanc, const vxArray* A, const vxArray* G, const vxArray* Q, int n, double* wr,
               double* wi, double* dwork2) {
    const size_t nz = static_cast<size_t>(n), nn = nz * nz;
    double* a = guarded(nn);
    std::memcpy(a, vxGetPr(A), nn * sizeof(double));
    // QG: lower triangle of Q in columns 0 .. n-1, upper triangle of G in
    // columns 1 .. n.
    double* qg = guarded(nz * (nz + 1));
    const double* g = vxGetPr(G);
    const double* q = vxGetPr(Q);
    for (int j = 0; j < n; ++j) {
        for (int i = j; i < n; ++i) qg[i + static_cast<size_t>(j) * n] = q[i + static_cast<size_t>(j) * n];
        for (int i = 0; i <= j; ++i) qg[i + static_cast<size_t>(j + 1) * n] = g[i + static_cast<size_t>(j) * n];
    }
    double* t = guarded(nn);
    double* scale = guarded(nz);
    double* wrs = guarded(nz);
    double* wis = guarded(nz);
    int ilo = 0, info = 0, one = 1, query = -1;
    double w0 = 0;
    mb03xd_(balanc, "E", "N", "N", &n, a, &n, qg, &n, t, &n, nullptr, &one, nullptr, &one, nullptr, &one, nullptr,
            &one, nullptr, nullptr, &ilo, scale, &w0, &query, &info, 1, 1, 1, 1);
    int ldwork = host::slicotWorkspace(host::SlicotRoutine::MB03XD, n, 0, info, w0);
    double* dwork = guarded(std::max(ldwork, 2));
    info = 0;
    mb03xd_(balanc, "E", "N", "N", &n, a, &n, qg, &n, t, &n, nullptr, &one, nullptr, &one, nullptr, &one, nullptr,
            &one, wrs, wis, &ilo, scale, dwork, &ldwork, &info, 1, 1, 1, 1);
    if (info >= 0) {
        if (info > 0) xtnPrintf("MB03XD: Periodic QR failed to converge.\n");
        std::memcpy(wr, wrs, nz * sizeof(double));
        std::memcpy(wi, wis, nz * sizeof(double));
        *dwork2 = dwork[1];
    }
    freeGuarded(dwork);
    freeGuarded(wis);
    freeGuarded(wrs);
    freeGuarded(scale);
    freeGuarded(t);
    freeGuarded(qg);
    freeGuarded(a);
    return info;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 2) matrix::detail::error_maxlhs();
    if (nrhs > 3) matrix::detail::error_maxrhs();
    if (nrhs < 3) matrix::detail::error_minrhs();
    const vxArray* A = prhs[0];
    const vxArray* G = prhs[1];
    const vxArray* Q = prhs[2];
    const size_t nz = vxGetM(A);
    if (vxGetN(A) != nz) xtnErrMsgTxt("Skewspectrum: A must be square.");
    if (!isOrder(G, nz)) xtnErrMsgTxt("Skewspectrum: G must be square.");
    if (!isOrder(Q, nz)) xtnErrMsgTxt("Skewspectrum: Q must be square.");
    if (vxIsComplex(A) || vxIsComplex(G) || vxIsComplex(Q)) xtnErrMsgTxt("Skewspectrum: A,G,Q must be real.");
    // The data are read as doubles: another class would be read past its end.
    for (const vxArray* a : {A, G, Q})
        if (vxGetClassID(a) != vxDOUBLE_CLASS) xtnErrMsgTxt("Skewspectrum: A,G,Q must be double.");
    // The balancing step of the solver writes outside its arrays when it
    // meets an infinite entry.
    if (!readEntriesFinite(vxGetPr(A), vxGetPr(G), vxGetPr(Q), nz))
        xtnErrMsgTxt("Skewspectrum: A,G,Q must have finite entries.");

    const int n = static_cast<int>(nz);
    plhs[0] = vxCreateDoubleMatrix(nz, 1, vxCOMPLEX);
    double dwork2 = 0;  // no workspace exists for n = 0; the bound is then 0
    if (n > 0) {
        // When balancing isolates every eigenvalue, the solver of the
        // linked release hands an invalid bound to its inner routines and
        // refuses; scaling alone then gives the same eigenvalues.
        const int info = periodicQR("B", A, G, Q, n, vxGetPr(plhs[0]), vxGetPi(plhs[0]), &dwork2) < 0
                             ? periodicQR("S", A, G, Q, n, vxGetPr(plhs[0]), vxGetPi(plhs[0]), &dwork2)
                             : 0;
        if (info < 0) xtnErrMsgTxt("Skewspectrum: Incorrect call to MB03XD.");
    }
    // sqrt(eps) = 2^-26 times the norm value the routine reports.
    if (nlhs >= 2) plhs[1] = vxCreateDoubleScalar(1.4901161193847656e-08 * dwork2);
}
