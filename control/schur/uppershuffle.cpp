// uppershuffle: a symmetric permutation that brings a square matrix as
// close as possible to upper triangular form (the permutation step of
// balancing), with shortcuts for Hessenberg matrices.
#include <algorithm>
#include <cstring>
#include <utility>

#include "../checks/double_input.h"
#include "control_numerics.h"
#include "xtn_api.h"

namespace {

// The permutation p (zero-based) that the balancing routine applied, from
// its interchange record: rows and columns i and scale(i) - 1 were exchanged
// for i = n-1 down to ihi (one-based ihi), then for i = 0 .. ilo-2.
void balancingPermutation(int n, int ilo, int ihi, const double* scale, double* perm) {
    int* p = static_cast<int*>(vxCalloc(std::max(n, 1), sizeof(int)));
    for (int i = 0; i < n; ++i) p[i] = i;
    auto exchange = [&](int i) {
        const int k = static_cast<int>(scale[i]) - 1;
        if (k >= 0 && k < n) std::swap(p[i], p[k]);  // the record holds indices 1 .. n
    };
    for (int i = n - 1; i >= ihi; --i) exchange(i);
    for (int i = 0; i <= ilo - 2; ++i) exchange(i);
    for (int i = 0; i < n; ++i) perm[i] = p[i] + 1;
    vxFree(p);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 2) xtnErrMsgIdAndTxt("control:InputArguments", "Two input arguments required.");
    if (nlhs > 3) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many outputs requested.");
    if (!vxIsChar(prhs[0])) xtnErrMsgIdAndTxt("control:InputArguments", "First argument must be a character.");
    const vxArray* A = prhs[1];
    const int n = static_cast<int>(vxGetM(A));
    if (vxGetN(A) != vxGetM(A)) xtnErrMsgIdAndTxt("control:SizeMismatch", "A matrix must be square.");
    control_checks::requireDoubleInputs(1, &A);

    char mode[2] = {0, 0};
    vxGetString(prhs[0], mode, 2);

    plhs[0] = vxCreateDoubleMatrix(n, 1, vxREAL);
    double* perm = vxGetPr(plhs[0]);
    int ilo = 1, ihi = n;
    bool done = false;
    if (mode[0] == 'H') {
        if (ControlNumerics::isUpperHessenberg(A)) {
            for (int i = 0; i < n; ++i) perm[i] = i + 1;
            done = true;
        } else if (ControlNumerics::hasUpperBandwidth(A, 1)) {
            for (int i = 0; i < n; ++i) perm[i] = n - i;
            done = true;
        }
    }
    if (!done) {
        double* scale = static_cast<double*>(vxCalloc(std::max(n, 1), sizeof(double)));
        const int lda = std::max(1, n);
        int info = 0;
        if (vxIsComplex(A)) {
            fcomplex* w = ControlNumerics::toInterleavedComplex(A, n, n);
            zgebal_("P", &n, w, &lda, &ilo, &ihi, scale, &info, 1);
            vxFree(w);
        } else {
            const size_t nn = static_cast<size_t>(n) * n;
            double* w = static_cast<double*>(vxCalloc(std::max<size_t>(nn, 1), sizeof(double)));
            if (nn) std::memcpy(w, vxGetPr(A), nn * sizeof(double));
            dgebal_("P", &n, w, &lda, &ilo, &ihi, scale, &info, 1);
            vxFree(w);
        }
        // A one-entry middle part is reported as empty.
        if (ihi == ilo) ihi = ihi - 1;
        balancingPermutation(n, ilo, ihi, scale, perm);
        vxFree(scale);
    }
    if (nlhs >= 2) plhs[1] = vxCreateDoubleScalar(ilo);
    if (nlhs >= 3) plhs[2] = vxCreateDoubleScalar(ihi);
}
