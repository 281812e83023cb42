// balancer: how far a diagonal similarity can reduce the 1-norm of a square
// matrix, and a power-of-two scaling that balances its row and column sums.
#include <cmath>
#include <cstring>

#include "../checks/double_input.h"
#include "pow2.h"
#include "xtn_api.h"

namespace {

// Sums of absolute values in storage order, as a unit-stride or strided
// BLAS DASUM would form them.
double absSum(const double* x, size_t count, size_t stride) {
    double s = 0;
    for (size_t i = 0; i < count; ++i) s += std::fabs(x[i * stride]);
    return s;
}
void scale(double* x, size_t count, size_t stride, double a) {
    for (size_t i = 0; i < count; ++i) x[i * stride] *= a;
}

// The 1-norm reached by norm-reduction sweeps on W (n x n, n >= 2), which
// is destroyed.
double reducedNorm(double* W, size_t n, double* diag) {
    const size_t nn = n * n;
    for (size_t j = 0; j < n; ++j) {
        diag[j] = W[j * (n + 1)];
        W[j * (n + 1)] = 0;
    }
    double s = absSum(W, nn, 1);
    if (!(s > 0) || !std::isfinite(s)) return s;  // zero off-diagonal part, Inf or NaN
    const int limit = n > 19 ? static_cast<int>(n / 2) : 10;
    for (int sweep = 1; sweep < limit; ++sweep) {
        for (size_t j = 0; j < n; ++j) {
            double c = absSum(W + j * n, n, 1);
            double r = absSum(W + j, n, n);
            if (c == 0) {
                for (size_t i = 0; i < n; ++i) W[j + i * n] = 0;
            } else if (r == 0) {
                for (size_t i = 0; i < n; ++i) W[i + j * n] = 0;
            } else {
                double f = std::sqrt(r) / std::sqrt(c);
                scale(W + j * n, n, 1, f);
                scale(W + j, n, n, 1 / f);
            }
        }
        double s2 = absSum(W, nn, 1);
        if (s2 == 0 || s2 > 0.9 * s) break;
        s = s2;
    }
    for (size_t j = 0; j < n; ++j) W[j * (n + 1)] = diag[j];
    double nrm = 0;
    for (size_t j = 0; j < n; ++j) {
        double c = absSum(W + j * n, n, 1);
        if (c > nrm || std::isnan(c)) nrm = c;  // a NaN column makes the norm NaN
    }
    return nrm;
}

// Balancing factors d (n >= 2) of W (A with a zero diagonal, destroyed);
// returns the sweep count.
double balance(double* W, size_t n, double thr, double* d) {
    double sweeps = 1;
    for (;;) {
        bool changed = false;
        for (size_t j = 0; j < n; ++j) {
            double c = absSum(W + j * n, n, 1);
            double r = absSum(W + j, n, n);
            double sc = std::sqrt(c), sr = std::sqrt(r);
            double w;
            if (sc * sr > thr)
                w = sr / sc;
            else if (c > thr)
                w = thr / c;
            else if (r > thr)
                w = r / thr;
            else
                continue;
            if (w > 1.414 || w < 0.707) {
                d[j] *= w;
                scale(W + j * n, n, 1, w);
                scale(W + j, n, n, 1 / w);
                changed = true;
            }
        }
        if (!changed) break;
        sweeps += 1;
        if (sweeps >= 25) break;
    }
    return sweeps;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 3) matrix::detail::error_maxlhs();
    if (nrhs > 2) matrix::detail::error_maxrhs();
    if (nrhs < 1) matrix::detail::error_minrhs();
    const vxArray* A = prhs[0];
    const size_t n = vxGetM(A);
    if (vxGetN(A) != n) xtnErrMsgIdAndTxt("control:SizeMismatch", "A matrix must be square.");
    control_checks::requireDoubleInputs(1, &A);

    const size_t nn = n * n;
    const double* a = vxGetPr(A);
    double* W = static_cast<double*>(vxCalloc(nn ? nn : 1, sizeof(double)));
    double* diag = static_cast<double*>(vxCalloc(n ? n : 1, sizeof(double)));

    double nrm = 0;
    if (n == 1) {
        nrm = std::fabs(a[0]);
    } else if (n >= 2) {
        std::memcpy(W, a, nn * sizeof(double));
        nrm = reducedNorm(W, n, diag);
    }
    plhs[0] = vxCreateDoubleScalar(nrm);

    if (nlhs >= 2) {
        double tol = nrhs == 2 ? vxGetScalar(prhs[1]) : 0.01;
        const double tiny = 2.220446049250313e-16;
        if (!(tol >= tiny)) tol = tiny;
        const double thr = nrm > 0 ? tol * nrm : tol;

        plhs[1] = vxCreateDoubleMatrix(n, 1, vxREAL);
        double* d = vxGetPr(plhs[1]);
        for (size_t j = 0; j < n; ++j) d[j] = 1;
        double sweeps = 0;
        if (n >= 2 && std::isfinite(nrm)) {
            std::memcpy(W, a, nn * sizeof(double));
            for (size_t j = 0; j < n; ++j) W[j * (n + 1)] = 0;
            sweeps = balance(W, n, thr, d);
            for (size_t j = 0; j < n; ++j) d[j] = control_pow2::pow2Round(control_pow2::log2Split(d[j]));
        }
        if (nlhs == 3) plhs[2] = vxCreateDoubleScalar(sweeps);
    }
    vxFree(W);
    vxFree(diag);
}
