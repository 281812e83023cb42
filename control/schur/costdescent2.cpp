// costdescent2: two diagonal scalings d1, d2 minimising
//   J = S(D1 P1 D2) S(D2^-1 Q1 D1^-1) + S(D1 P2 D2) S(D2^-1 Q2 D1^-1)
//     + S(D1 R1 D1^-1) + S(D2^-1 R2 D2)
// by cyclic coordinate descent in (log d2(k), log d1(k)) with damped Newton
// steps, returned as powers of two centred on a geometric mean near 1.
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
using control_descent::scaleColumn;
using control_descent::scaleRow;
using control_descent::sumAll;
using mfl_scalar::detail::mflFdlibm_exp;
using mfl_scalar::detail::mflFdlibm_hypot;
using mfl_scalar::detail::mflFdlibm_log;

// Gradient (gs, gt) and Hessian (hss, htt, hst) of the pair cost F with respect to s and t, filled
// in by pairCostAndDerivatives.
struct Derivatives {
    double gs, gt, hss, htt, hst;
};

// F(s, t) = c1 e^(s+t) + c2 e^-(s+t) + c3 e^(s-t) + c4 e^(t-s)
//         + c5 e^s + c6 e^-s + c7 e^t + c8 e^-t,
// with its gradient and Hessian when der is given.
double pairCostAndDerivatives(double s, double t, const double* c, Derivatives* der = nullptr) {
    // Each of the eight terms is a coefficient times an exponential whose derivative in s or t is
    // the term itself with sign +1, -1 or 0. The gradient and Hessian below are therefore signed
    // sums of a1..a8 and need no further exp calls. Dividing by eSum, eDiff, eS and eT gives the
    // negative-exponent terms.
    double eSum = mflFdlibm_exp(s + t);
    double eDiff = mflFdlibm_exp(s - t);
    double eS = mflFdlibm_exp(s);
    double eT = mflFdlibm_exp(t);
    double a1 = c[0] * eSum, a2 = c[1] / eSum;
    double a3 = c[2] * eDiff, a4 = c[3] / eDiff;
    double a5 = c[4] * eS, a6 = c[5] / eS;
    double a7 = c[6] * eT, a8 = c[7] / eT;
    if (der) {
        double U = a1 + a2, V = a3 + a4;
        double Um = a1 - a2, Vm = a3 - a4;
        der->gs = Um + Vm + a5 - a6;
        der->gt = Um - Vm + a7 - a8;
        der->hss = U + V + a5 + a6;
        der->htt = U + V + a7 + a8;
        // In the mixed derivative, the e^±(s+t) terms enter with +1 and the e^±(s-t) terms with
        // -1, while the single-variable terms drop out.
        der->hst = U - V;
    }
    return a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8;
}

// Minimises F from a start point built from the pairwise minimisers;
// returns (s, t) in st.
void minimisePair(double* c, double st[2]) {
    // safeguard makes both coefficients of each reciprocal pair positive, so the logs below are
    // defined and every pair has a finite minimum.
    safeguard(c[0], c[1]);
    safeguard(c[2], c[3]);
    safeguard(c[4], c[5]);
    safeguard(c[6], c[7]);
    // a minimises c1 e^u + c2 e^-u in u = s+t, at u = ln(c2/c1)/2, and b does the same for v =
    // s-t. The start s averages ln(c6/c5)/2, the minimiser of the e^±s pair alone, with (a+b)/2,
    // and t does likewise with (a-b)/2. Example: all c equal to 1 gives a = b = 0 and s = t = 0.
    double a = (mflFdlibm_log(c[1]) - mflFdlibm_log(c[0])) / 2;
    double b = (mflFdlibm_log(c[3]) - mflFdlibm_log(c[2])) / 2;
    double s = (mflFdlibm_log(c[5]) - mflFdlibm_log(c[4]) + a + b) / 4;
    double t = (mflFdlibm_log(c[7]) - mflFdlibm_log(c[6]) + a - b) / 4;
    // At most 19 damped Newton steps. The loop ends early once a full step moves less than 0.35 in
    // the 1-norm of (s, t), which is a factor below e^0.35 ≈ 1.42.
    for (int it = 0; it < 19; ++it) {
        Derivatives g;
        double F0 = pairCostAndDerivatives(s, t, c, &g);
        // Each equation of the Newton system is normalised by a hypotenuse.
        double h1 = mflFdlibm_hypot(g.htt, g.hst);
        // ds and dt solve H (ds, dt) = -g by Cramer's rule: ds = (gt hst - gs htt)/det and dt =
        // (gs hst - gt hss)/det, with det = hss htt - hst². The division by h1 or h2 cancels
        // between numerator and denominator, so it changes only the size of the intermediate
        // products, not the step.
        double ds = (g.gt * g.hst / h1 - g.gs * g.htt / h1) / (g.htt / h1 * g.hss - g.hst / h1 * g.hst);
        double h2 = mflFdlibm_hypot(g.hss, g.hst);
        double dt = (g.hst / h2 * g.gs - g.hss / h2 * g.gt) / (g.hss / h2 * g.htt - g.hst / h2 * g.hst);
        double L = std::fabs(ds) + std::fabs(dt);
        if (L <= 0.35) break;
        // slope is the directional derivative g·(ds, dt). lambda halves until F drops by at least
        // 0.001·lambda·|slope| or the damped step is no longer than 0.35.
        double slope = g.gs * ds + g.gt * dt;
        double lambda = 1;
        double F1 = pairCostAndDerivatives(s + lambda * ds, t + lambda * dt, c);
        while (F1 > F0 + 0.001 * lambda * slope && L * lambda > 0.35) {
            lambda /= 2;
            F1 = pairCostAndDerivatives(s + lambda * ds, t + lambda * dt, c);
        }
        s = s + lambda * ds;
        t = t + lambda * dt;
        // A step damped down to the tolerance counts as convergence, so the loop stops right after
        // applying it.
        if (L * lambda <= 0.35) break;
    }
    st[0] = s;
    st[1] = t;
}

// Filled by descend and returned in the optional third output. The defaults (0, 1, 1) are what
// gets reported when n < 2 and no descent runs.
struct DescentInfo {
    double iter = 0;
    double initcost = 1;
    double finalcost = 1;
};

// Work matrices in the order P1, Q1, P2, Q2, R1, R2; the P2/Q2 pair takes
// part only when usePair2.
DescentInfo descend(double* const W[6], bool usePair2, int n, double* d1, double* d2) {
    // The enum order places P1..Q2 at 0..3, so the loop over P1..Q2 below covers exactly the four
    // product matrices.
    enum { P1, Q1, P2, Q2, R1, R2 };
    DescentInfo info;
    double tot[6] = {0, 0, 0, 0, 0, 0};
    // Evaluates J from the cached entry sums in tot. The P2·Q2 product is counted only when the
    // second pair takes part.
    auto cost = [&] {
        double pq2 = usePair2 ? tot[P2] * tot[Q2] : 0.0;
        return tot[R2] + tot[R1] + pq2 + tot[Q1] * tot[P1];
    };
    double iter = 1;
    bool first = true;
    for (;;) {
        // Totals are recomputed from the work matrices at the start of each sweep, so rounding
        // drift from the incremental updates does not carry over between sweeps.
        for (int m = 0; m < 6; ++m)
            if (usePair2 || (m != P2 && m != Q2)) tot[m] = sumAll(W[m], n);
        // initcost is J before any scaling; finalcost is overwritten after every sweep.
        if (first) info.initcost = cost();
        first = false;
        bool stepped = false;
        for (int k = 0; k < n; ++k) {
            Parts p[6];
            for (int m = 0; m < 6; ++m) {
                if (!usePair2 && (m == P2 || m == Q2)) continue;
                // For P and Q matrices (m < R1) the diagonal entry moves with the step, by x·y or
                // 1/(x·y). The R1 and R2 similarities leave it in place, so for them it is folded
                // into rest.
                p[m] = partsAround(W[m], n, k, tot[m], m < R1);
            }
            double c[8];
            // With x = e^s on d2(k) and y = e^t on d1(k), S(P1') = col·x + row·y + diag·xy + rest
            // and S(Q1') = col/y + row/x + diag/(xy) + rest. Expanding the product sorts each
            // monomial in x and y onto c[0]..c[7]. Products such as P1.col·Q1.row or rest·rest are
            // constant in x and y, so they are left out without moving the minimiser.
            c[0] = p[P1].diag * p[Q1].rest;
            c[1] = p[Q1].diag * p[P1].rest;
            c[2] = p[P1].col * p[Q1].col;
            c[3] = p[P1].row * p[Q1].row;
            c[4] = p[P1].diag * p[Q1].col + p[P1].col * p[Q1].rest;
            c[5] = p[Q1].diag * p[P1].row + p[Q1].row * p[P1].rest;
            c[6] = p[P1].diag * p[Q1].row + p[P1].row * p[Q1].rest;
            c[7] = p[Q1].diag * p[P1].col + p[Q1].col * p[P1].rest;
            if (usePair2) {
                c[0] += p[P2].diag * p[Q2].rest;
                c[1] += p[Q2].diag * p[P2].rest;
                c[2] += p[P2].col * p[Q2].col;
                c[3] += p[P2].row * p[Q2].row;
                c[4] += p[P2].diag * p[Q2].col + p[P2].col * p[Q2].rest;
                c[5] += p[Q2].diag * p[P2].row + p[Q2].row * p[P2].rest;
                c[6] += p[P2].diag * p[Q2].row + p[P2].row * p[Q2].rest;
                c[7] += p[Q2].diag * p[P2].col + p[Q2].col * p[P2].rest;
            }
            // R2 scales column k by x and row k by 1/x, adding e^s and e^-s terms. R1 scales row k
            // by y and column k by 1/y, adding e^t and e^-t terms.
            c[4] += p[R2].col;
            c[5] += p[R2].row;
            c[6] += p[R1].row;
            c[7] += p[R1].col;
            double st[2];
            minimisePair(c, st);
            // A coordinate changes only when one log-factor exceeds 0.35, the inner solver's
            // tolerance. Otherwise d1, d2 and W stay untouched for this k.
            if (std::fabs(st[0]) > 0.35 || std::fabs(st[1]) > 0.35) {
                double x = mflFdlibm_exp(st[0]);  // applied to d2(k)
                double y = mflFdlibm_exp(st[1]);  // applied to d1(k)
                d2[k] *= x;
                d1[k] *= y;
                for (int m = P1; m <= Q2; ++m) {
                    if (!usePair2 && (m == P2 || m == Q2)) continue;
                    const Parts& q = p[m];
                    if (m == P1 || m == P2) {
                        scaleColumn(W[m], n, k, x, false);
                        scaleRow(W[m], n, k, y, false);
                        // The new total comes from the parts taken before scaling. Example: col 2,
                        // row 3, diag 1 and rest 4 with x = 2 and y = 0.5 give 4 + 4 + 1.5 + 1 =
                        // 10.5.
                        tot[m] = q.col * x + q.rest + q.row * y + q.diag * x * y;
                    } else {
                        scaleColumn(W[m], n, k, 1 / y, false);
                        scaleRow(W[m], n, k, 1 / x, false);
                        tot[m] = q.col / y + q.rest + q.row / x + q.diag / (x * y);
                    }
                }
                // R1 and R2 see similarities: their diagonal entries stay.
                scaleColumn(W[R1], n, k, 1 / y, true);
                scaleRow(W[R1], n, k, y, true);
                tot[R1] = p[R1].col / y + p[R1].rest + p[R1].row * y;
                scaleColumn(W[R2], n, k, x, true);
                scaleRow(W[R2], n, k, 1 / x, true);
                tot[R2] = p[R2].col * x + p[R2].rest + p[R2].row / x;
                stepped = true;
            }
        }
        // Sweeps stop when no coordinate moved, or when iter reaches 25, that is after 24 sweeps.
        // On a quiet stop, iter equals the number of sweeps run.
        info.finalcost = cost();
        if (!stepped) break;
        iter += 1;
        if (iter >= 25) break;
    }
    info.iter = iter;
    return info;
}

// Returns a zero-filled buffer of nn doubles, or of one double when nn is 0. A null array leaves
// it all zero, so an absent matrix adds nothing to any sum or coefficient. The caller releases it
// with vxFree.
double* workCopy(const vxArray* a, size_t nn) {
    double* w = static_cast<double*>(vxCalloc(nn ? nn : 1, sizeof(double)));
    if (a && nn) std::memcpy(w, vxGetPr(a), nn * sizeof(double));
    return w;
}

bool isSize(const vxArray* a, size_t n) { return vxGetM(a) == n && vxGetN(a) == n; }

}  // namespace

// Takes P1, Q1 and optional P2, Q2, R1, R2, and returns d1, optional d2 and an optional statistics
// struct.
XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 3) matrix::detail::error_maxlhs();
    if (nrhs > 6) matrix::detail::error_maxrhs();
    if (nrhs < 2) matrix::detail::error_minrhs();

    const vxArray* P1 = prhs[0];
    const vxArray* Q1 = prhs[1];
    const size_t n = vxGetM(P1);
    if (vxGetN(P1) != n) xtnErrMsgIdAndTxt("control:SizeMismatch", "P1 matrix must be square.");
    if (!isSize(Q1, n)) xtnErrMsgIdAndTxt("control:SizeMismatch", "P1 and Q1 must have the same size.");

    // A pair is used whole or not at all: its second member must be there.
    const bool usePair2 = nrhs >= 3 && !vxIsEmpty(prhs[2]);
    if (usePair2) {
        if (nrhs < 4) xtnErrMsgIdAndTxt("control:InputArguments", "Q2 is required when P2 is given.");
        if (!isSize(prhs[2], n)) xtnErrMsgIdAndTxt("control:SizeMismatch", "P1 and P2 must have the same size.");
        if (!isSize(prhs[3], n)) xtnErrMsgIdAndTxt("control:SizeMismatch", "Q1 and Q2 must have the same size.");
    }
    const bool useR = nrhs >= 5 && !vxIsEmpty(prhs[4]);
    if (useR) {
        if (nrhs < 6) xtnErrMsgIdAndTxt("control:InputArguments", "R2 is required when R1 is given.");
        if (!isSize(prhs[4], n)) xtnErrMsgIdAndTxt("control:SizeMismatch", "P1 and R1 must have the same size.");
        if (!isSize(prhs[5], n)) xtnErrMsgIdAndTxt("control:SizeMismatch", "P1 and R2 must have the same size.");
    }
    // The slots of unused pairs stay null, so they are neither type-checked nor copied.
    const vxArray* used[6] = {P1, Q1, usePair2 ? prhs[2] : nullptr, usePair2 ? prhs[3] : nullptr,
                              useR ? prhs[4] : nullptr, useR ? prhs[5] : nullptr};
    for (const vxArray* a : used)
        if (a) control_checks::requireDoubleInputs(1, &a);

    plhs[0] = vxCreateDoubleMatrix(n, 1, vxREAL);
    double* d1 = vxGetPr(plhs[0]);
    // Even when d2 is not requested, the descent still updates it, so it lives in a scratch buffer
    // that is freed before returning.
    double* d2;
    if (nlhs >= 2) {
        plhs[1] = vxCreateDoubleMatrix(n, 1, vxREAL);
        d2 = vxGetPr(plhs[1]);
    } else {
        d2 = static_cast<double*>(vxCalloc(n ? n : 1, sizeof(double)));
    }
    // Both scalings start at 1. This is also the result for n < 2, where no descent runs.
    for (size_t k = 0; k < n; ++k) d1[k] = d2[k] = 1;

    DescentInfo info;
    if (n >= 2) {
        const size_t nn = n * n;
        double* W[6];
        for (int m = 0; m < 6; ++m) W[m] = workCopy(used[m], nn);  // missing ones are zero
        info = descend(W, usePair2, static_cast<int>(n), d1, d2);
        for (double* w : W) vxFree(w);
        // A non-finite final cost discards the descent and returns unit scalings.
        if (!std::isfinite(info.finalcost)) {
            for (size_t k = 0; k < n; ++k) d1[k] = d2[k] = 1;
        } else {
            // Centre the logarithms of all 2n factors on their mean.
            double sum1 = 0, sum2 = 0;
            for (size_t k = 0; k < n; ++k) sum1 += control_pow2::log2Split(d1[k]);
            for (size_t k = 0; k < n; ++k) sum2 += control_pow2::log2Split(d2[k]);
            // J is unchanged when d1 and d2 are both multiplied by the same constant. D1 P D2
            // gains its square, D2^-1 Q D1^-1 loses it, and the R terms are similarities.
            // Subtracting mu therefore leaves J alone apart from rounding. Example: log2 d1 = (2,
            // 0) and log2 d2 = (1, 0) give mu = 0.75, then d1 = (2, 0.5) and d2 = (1, 0.5).
            double mu = (sum1 + sum2) / (2.0 * static_cast<double>(n));
            for (size_t k = 0; k < n; ++k) {
                d1[k] = control_pow2::pow2Round(control_pow2::log2Split(d1[k]) - mu);
                d2[k] = control_pow2::pow2Round(control_pow2::log2Split(d2[k]) - mu);
            }
        }
    }
    if (nlhs < 2) vxFree(d2);

    // The struct is created only when exactly three outputs are requested.
    if (nlhs == 3) {
        const char* names[] = {"iter", "initcost", "finalcost"};
        vxArray* s = vxCreateStructMatrix(1, 1, 3, names);
        vxSetFieldByNumber(s, 0, 0, vxCreateDoubleScalar(info.iter));
        vxSetFieldByNumber(s, 0, 1, vxCreateDoubleScalar(info.initcost));
        vxSetFieldByNumber(s, 0, 2, vxCreateDoubleScalar(info.finalcost));
        plhs[2] = s;
    }
}
