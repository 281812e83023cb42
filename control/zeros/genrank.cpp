// genrank: normal rank of the transfer function C (sI - A)^-1 B + D of a
// standard state-space system, real or complex.
#include <algorithm>

#include "control_numerics.h"
#include "system_matrices.h"
#include "xtn_api.h"

namespace {

using system_matrices::Dims;

template <class T>
T* alloc(size_t count) {
    // Allocates at least one element, so a zero count (for example n = 0 states) still gives a
    // distinct block that can be passed to the routines and freed.
    return static_cast<T*>(vxCalloc(std::max<size_t>(count, 1), sizeof(T)));
}

// Rank of the reduced feedthrough part of the scaled compound matrix; Elem
// is double or fcomplex.
template <class Elem>
int reducedRank(Elem* A, Elem* B, Elem* C, Elem* D, const Dims& d, double tol);

template <>
int reducedRank(double* A, double* B, double* C, double* D, const Dims& d, double tol) {
    const system_matrices::Norms nrm = system_matrices::systemNorms(A, B, C, D, d);
    // The norms are largest absolute entries, so a positive value means the block has a nonzero
    // entry. With D all zero and either B or C all zero, the rank is 0 and no reduction runs.
    if (!(nrm.nD > 0 || (nrm.nB > 0 && nrm.nC > 0))) return 0;  // transfer function identically zero
    // Only B, C and D are scaled. The norms taken before scaling still supply nA, which the
    // reduction receives below.
    system_matrices::scaleSystemMatrices(B, C, D, d, nrm);
    double* S = system_matrices::assembleSystemMatrix(A, B, C, D, d);
    const int n = d.n, m = d.m, p = d.p, lds = n + p;
    // query = -1 makes this first call a workspace query. It writes the needed work size into w0
    // and leaves S untouched.
    int ro = p, sigma = 0, ninfz = 0, mu = 0, nu = 0, nkrol = 0, info = 0, query = -1;
    double w0 = 0;
    ab08nx_(&n, &m, &p, &ro, &sigma, &nrm.nA, S, &lds, &ninfz, nullptr, nullptr, &mu, &nu, &nkrol, &tol, nullptr,
            &w0, &query, &info);
    // The size comes back as a double; it is truncated and raised to at least 1.
    int ldwork = std::max(1, static_cast<int>(w0));
    double* dwork = alloc<double>(ldwork);
    int* infz = alloc<int>(n);
    int* kronl = alloc<int>(n + 1);
    int* iwork = alloc<int>(static_cast<size_t>(m) + p);
    // The query call may have changed ro, sigma and ninfz, so they get their starting values again
    // before the real call.
    ro = p;
    sigma = 0;
    ninfz = 0;
    info = 0;
    ab08nx_(&n, &m, &p, &ro, &sigma, &nrm.nA, S, &lds, &ninfz, infz, kronl, &mu, &nu, &nkrol, &tol, iwork, dwork,
            &ldwork, &info);
    if (info != 0) xtnErrMsgIdAndTxt("control:UnexpectedFailure", "Reduction step failed.");
    vxFree(iwork);
    vxFree(kronl);
    vxFree(infz);
    vxFree(dwork);
    vxFree(S);
    // mu from the reduction is the normal rank returned for the transfer function.
    return mu;
}

template <>
int reducedRank(fcomplex* A, fcomplex* B, fcomplex* C, fcomplex* D, const Dims& d, double tol) {
    const system_matrices::Norms nrm = system_matrices::systemNorms(A, B, C, D, d);
    if (!(nrm.nD > 0 || (nrm.nB > 0 && nrm.nC > 0))) return 0;
    system_matrices::scaleSystemMatrices(B, C, D, d, nrm);
    fcomplex* S = system_matrices::assembleSystemMatrix(A, B, C, D, d);
    const int n = d.n, m = d.m, p = d.p, lds = n + p;
    // The real work array is not queried. It is sized directly at 2 * (m + p) doubles.
    double* dwork = alloc<double>(2 * (static_cast<size_t>(m) + p));
    int ro = p, sigma = 0, ninfz = 0, mu = 0, nu = 0, nkrol = 0, info = 0, query = -1;
    fcomplex z0 = 0;
    ab8nxz_(&n, &m, &p, &ro, &sigma, &nrm.nA, S, &lds, &ninfz, nullptr, nullptr, &mu, &nu, &nkrol, &tol, nullptr,
            nullptr, &z0, &query, &info);
    // For the complex routine, the queried work size arrives in the real part of z0.
    int lzwork = std::max(1, static_cast<int>(z0.real()));
    fcomplex* zwork = alloc<fcomplex>(lzwork);
    int* infz = alloc<int>(n);
    int* kronl = alloc<int>(n + 1);
    int* iwork = alloc<int>(static_cast<size_t>(m) + p);
    ro = p;
    sigma = 0;
    ninfz = 0;
    info = 0;
    ab8nxz_(&n, &m, &p, &ro, &sigma, &nrm.nA, S, &lds, &ninfz, infz, kronl, &mu, &nu, &nkrol, &tol, iwork, dwork,
            zwork, &lzwork, &info);
    if (info != 0) xtnErrMsgIdAndTxt("control:UnexpectedFailure", "Reduction step failed.");
    vxFree(iwork);
    vxFree(kronl);
    vxFree(infz);
    vxFree(zwork);
    vxFree(dwork);
    vxFree(S);
    return mu;
}

// Copies the four blocks with copy (realCopy or complexCopy), so the scaling inside reducedRank
// never touches the host's arrays. The copies are then freed.
template <class Elem, class Copy>
int rankOf(const vxArray* const* in, const Dims& d, double tol, Copy copy) {
    Elem* A = copy(in[0]);
    Elem* B = copy(in[1]);
    Elem* C = copy(in[2]);
    Elem* D = copy(in[3]);
    const int r = reducedRank(A, B, C, D, d, tol);
    vxFree(D);
    vxFree(C);
    vxFree(B);
    vxFree(A);
    return r;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    // One output at most; a non-empty E is refused; a NaN tolerance passes the range check.
    const Dims d = system_matrices::checkSystemMatrices(nlhs, nrhs, prhs, {1, true, true});
    const double tol = vxGetScalar(prhs[5]);
    int rank = 0;
    // With no inputs or no outputs, the transfer function is an empty matrix. The rank stays 0 and
    // nothing is copied or reduced.
    if (d.p > 0 && d.m > 0) {
        // If any of A to E holds imaginary data, all four blocks go through the complex route.
        rank = system_matrices::anyComplex(prhs, 5) ? rankOf<fcomplex>(prhs, d, tol, system_matrices::complexCopy)
                                                     : rankOf<double>(prhs, d, tol, system_matrices::realCopy);
    }
    plhs[0] = vxCreateDoubleScalar(rank);
}
