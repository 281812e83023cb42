// costdescent1: diagonal similarity scaling d minimising
//   J(d) = S(D^-1 P D) * S(D^-1 Q D) + S(D^-1 R D)
// (S = plain sum of entries) by cyclic coordinate descent in log(d),
// returned as powers of two.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "../checks/double_input.h"
#include "descent_common.h"
#include "mfl_scalar.h"
#include "pow2.h"
#include "xtn_api.h"

namespace {

using control_descent::Parts;
using control_descent::partsAround;
using control_descent::safeguard;
using control_descent::sumAll;
using mfl_scalar::detail::mflFdlibm_exp;
using mfl_scalar::detail::mflFdlibm_log;

struct DescentInfo {
    double iter = 0;
    double initcost = 1;
    double finalcost = 1;
};

// Log of the factor for coordinate k: the minimiser of
// K x^2 + M x^-2 + X x + Z x^-1 over x = e^t.
double stepForCoordinate(const Parts& p, const Parts& q, const Parts& r) {
    double K = p.col * q.col;
    double M = p.row * q.row;
    double X = p.col * q.rest + q.col * p.rest + r.col;
    double Z = p.row * q.rest + q.row * p.rest + r.row;
    safeguard(X, Z);
    if (K != 0 || M != 0) {
        safeguard(K, M);
        double a = (mflFdlibm_log(Z) - mflFdlibm_log(X)) / 2;  // minimiser of the linear terms
        double b = (mflFdlibm_log(M) - mflFdlibm_log(K)) / 4;  // minimiser of the quadratic terms
        double hi = std::max(a, b), lo = std::min(a, b);
        double t = (hi + lo) / 2;
        if (std::isfinite(t)) {
            // The minimiser lies between the two; bisect on the derivative.
            while (hi - lo > 0.7) {
                double x = mflFdlibm_exp(t);
                double deriv = 2 * (K * x * x - M / (x * x)) + (X * x - Z / x);
                if (deriv < 0)
                    lo = t;
                else
                    hi = t;
                t = (hi + lo) / 2;
            }
        }
        return t;
    }
    return (mflFdlibm_log(Z) - mflFdlibm_log(X)) / 2;
}

// Runs the descent on the work copies P, Q, R (n x n, n >= 2), rescaling
// them in place, and leaves the unrounded factors in d.
DescentInfo descend(double* P, double* Q, double* R, int n, double* d) {
    DescentInfo info;
    double* mats[3] = {P, Q, R};
    double tot[3];
    double iter = 1;
    double cost = 0;
    bool first = true;
    for (;;) {
        for (int m = 0; m < 3; ++m) tot[m] = sumAll(mats[m], n);
        cost = tot[2] + tot[1] * tot[0];
        if (first) info.initcost = cost;
        first = false;
        bool stepped = false;
        for (int k = 0; k < n; ++k) {
            Parts pp[3];
            for (int m = 0; m < 3; ++m) pp[m] = partsAround(mats[m], n, k, tot[m], false);
            double t = stepForCoordinate(pp[0], pp[1], pp[2]);
            if (std::fabs(t) > 0.35) {
                double x = mflFdlibm_exp(t);
                double xi = 1 / x;
                d[k] *= x;
                for (int m = 0; m < 3; ++m) {
                    // The diagonal entry of a similarity does not move.
                    control_descent::scaleColumn(mats[m], n, k, x, true);
                    control_descent::scaleRow(mats[m], n, k, xi, true);
                    tot[m] = pp[m].col * x + pp[m].rest + pp[m].row / x;
                }
                stepped = true;
            }
        }
        cost = tot[2] + tot[1] * tot[0];
        if (!stepped) break;
        iter += 1;
        if (iter >= 25) break;
    }
    info.iter = iter;
    info.finalcost = cost;
    return info;
}

double* workCopy(const vxArray* a, size_t nn) {
    double* w = static_cast<double*>(vxCalloc(nn ? nn : 1, sizeof(double)));
    if (a && nn) std::memcpy(w, vxGetPr(a), nn * sizeof(double));
    return w;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 2) matrix::detail::error_maxlhs();
    if (nrhs > 3) matrix::detail::error_maxrhs();
    if (nrhs < 2) matrix::detail::error_minrhs();

    const vxArray* P = prhs[0];
    const vxArray* Q = prhs[1];
    const vxArray* R = nrhs == 3 ? prhs[2] : nullptr;
    const size_t n = vxGetM(P);
    if (vxGetN(P) != n) xtnErrMsgIdAndTxt("control:SizeMismatch", "P matrix must be square.");
    if (vxGetM(Q) != n || vxGetN(Q) != n)
        xtnErrMsgIdAndTxt("control:SizeMismatch", "P and Q must have the same size.");
    if (R && (vxGetM(R) != n || vxGetN(R) != n))
        xtnErrMsgIdAndTxt("control:SizeMismatch", "P and R must have the same size.");
    control_checks::requireDoubleInputs(nrhs, prhs);

    plhs[0] = vxCreateDoubleMatrix(n, 1, vxREAL);
    double* d = vxGetPr(plhs[0]);
    for (size_t k = 0; k < n; ++k) d[k] = 1;

    DescentInfo info;
    if (n >= 2) {
        const size_t nn = n * n;
        double* Pw = workCopy(P, nn);
        double* Qw = workCopy(Q, nn);
        double* Rw = workCopy(R, nn);  // a missing R is a zero matrix
        info = descend(Pw, Qw, Rw, static_cast<int>(n), d);
        vxFree(Pw);
        vxFree(Qw);
        vxFree(Rw);
        for (size_t k = 0; k < n; ++k)
            d[k] = std::isfinite(info.finalcost)
                       ? control_pow2::pow2Round(control_pow2::log2Split(d[k]))
                       : 1.0;
    }

    if (nlhs == 2) {
        const char* names[] = {"iter", "initcost", "finalcost"};
        vxArray* s = vxCreateStructMatrix(1, 1, 3, names);
        vxSetFieldByNumber(s, 0, 0, vxCreateDoubleScalar(info.iter));
        vxSetFieldByNumber(s, 0, 1, vxCreateDoubleScalar(info.initcost));
        vxSetFieldByNumber(s, 0, 2, vxCreateDoubleScalar(info.finalcost));
        plhs[1] = s;
    }
}
