// Variable-step two-stage Radau IIA integration of a linear model with
// internal delays, with Lobatto-node dense output, fixed-point iteration on
// the delayed signals when a delay is shorter than the step, and local error
// control from the collocation defects at three Gauss-Lobatto nodes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "call_allocator.h"
#include "call_memory.h"
#include "delay_dae.h"
#include "fortran/slicot.h"
#include "mfl_scalar.h"
#include "xtn_api.h"

namespace delaydae {

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52
// BLAS takes the unit stride by pointer, hence a named constant.
constexpr int kOne = 1;

// out := rows r0 .. r0+nr-1 of the system matrix times v.
inline void rowsTimes(const double* S, int ld, int r0, int nr, int ncol, const double* v, double* out) {
    // An empty row range leaves out untouched. Otherwise the submatrix starts at row r0 of the
    // column-major S and uses the full leading dimension ld.
    if (nr <= 0) return;
    const double one = 1.0, zero = 0.0;
    dgemv_("N", &nr, &ncol, &one, S + r0, &ld, v, &kOne, &zero, out, &kOne, 1);
}

// A NaN second argument loses every comparison and leaves a unchanged. Because the running
// extremes below start from +-Inf, NaN outputs are skipped.
inline double nanIgnoringMin(double a, double b) { return b < a ? b : a; }
inline double nanIgnoringMax(double a, double b) { return b > a ? b : a; }

// Unit-step input for the step response: one input, held at 1 at every time.
struct UnitStep {
    void at(double, double* u) const { u[0] = 1.0; }
};

struct Sampled {
    const SampledInput* in;
    void at(double t, double* u) const { interpolateInput(*in, t, u); }
};

// Holds the settings that differ between the step response and the sampled simulation. run only
// reads them, apart from writing through finalValues.
struct RunOptions {
    bool stepResponse;       // lagstep rules: startsLate, sample limit, stop test
    double restDelay;        // input delay that ends the rest phase
    double* finalValues;     // null or ny expected final outputs
    double absScale;
    double relScale;
    int64_t sampleLimit;
    double divThreshold;
};

// Workspace layout (doubles), one block per role.
struct Work {
    double* v2;     // argument vector at t_new (ncol)
    double* f1;     // dx/dt at t_new (nx)
    double* V;      // node argument vectors, ncol x 3
    double* D;      // node derivatives, then defects, nx x 3
    double* z1;     // z at t_new (nz)
    double* zprev;  // previous iterate (nz)
    double* v1;     // argument vector of stage 1 (ncol)
    double* g;      // B1 u + B2 w (nx)
    double* E1;     // 2nx
    double* E;      // 2nx
    double* X;      // 2nx
    double* Hs;     // 2nx x 2nx
    double* wmin;   // stop test, ny each
    double* wmax;
    double* omin;
    double* omax;
    double* band;
};

// Carves the caller's workspace into consecutive blocks in the order of Work's fields. The total
// equals workspaceSize minus its one spare double.
Work layout(double* ws, int nx, int nu, int ny, int nz) {
    const int64_t ncol = int64_t(nx) + nu + nz, n2 = 2 * int64_t(nx);
    Work w;
    double* p = ws;
    auto take = [&p](int64_t n) {
        double* q = p;
        p += n;
        return q;
    };
    w.v2 = take(ncol);
    w.f1 = take(nx);
    w.V = take(3 * ncol);
    w.D = take(3 * int64_t(nx));
    w.z1 = take(nz);
    w.zprev = take(nz);
    w.v1 = take(ncol);
    w.g = take(nx);
    w.E1 = take(n2);
    w.E = take(n2);
    w.X = take(n2);
    w.Hs = take(n2 * n2);
    w.wmin = take(ny);
    w.wmax = take(ny);
    w.omin = take(ny);
    w.omax = take(ny);
    w.band = take(ny);
    return w;
}

template <class Input>
void run(const DelayDaeModel& md, DelayDaeTrajectory& tr, const Input& input, const RunOptions& opt,
         double* workspace) {
    const int nx = md.stateCount, nu = md.inputCount, ny = md.outputCount, nz = md.delayCount;
    const int nyShown = shownOutputCount(md);  // the stop test watches these outputs only
    const int ncol = nx + nu + nz, n2 = 2 * nx;
    // BLAS needs a leading dimension of at least 1, even for an empty model.
    const int ld = std::max(1, nx + ny + nz);
    const double* S = md.systemMatrix;
    const double* bp = md.breakpoints;
    const int nbp = md.breakpointCount;
    Work w = layout(workspace, nx, nu, ny, nz);
    // Pivots for the order-2nx Hessenberg factorization, sized at least one.
    host::CallVector<int> pivots(static_cast<size_t>(std::max(n2, 1)));
    int* ipiv = pivots.data();
    const double one = 1.0, zero = 0.0, minusOne = -1.0;

    // The step size carries over from the trajectory and is stored back at the end.
    double h = tr.stepSize;
    const double td = opt.restDelay;
    // For a step response whose first breakpoint comes after the input delay, neither the rest
    // sample at td nor any right-limit breakpoint sample is stored.
    const bool startsLate = opt.stepResponse && nbp > 0 && bp[0] > td;

    auto lookup = [&](double time, double* out, bool rightLimit) {
        lookupDelayedState(tr.last, nz, tr.t, tr.z, tr.zL1, tr.zL3, time, out, tr.breakpointHint,
                           tr.sampleHint, td, md, rightLimit);
    };
    // Grows the store when index last+2 would not fit. After ++last, this keeps the next step's
    // provisional column last+1 inside the store.
    auto grow = [&]() {
        if (int64_t(tr.last) + 2 >= tr.capacity) growTrajectoryStorage(nx, ny, nz, tr);
    };
    // True once the store holds sampleLimit samples, indices 0 .. last.
    auto limitReached = [&]() { return int64_t(tr.last) >= opt.sampleLimit - 1; };

    // Only the time is written here. The column's x, y and z are whatever the store holds, which
    // is zero in a new store.
    if (!startsLate && td > 0) {  // rest sample just before the input arrives
        grow();
        ++tr.last;
        tr.t[tr.last] = td;
    }

    bool ended = false;
    // At the sample limit lagstep's channel ends with final time 0. The
    // simulation has no final time to tell a cut-short trajectory by: it
    // ends the call, as a store that cannot grow does.
    auto endAtLimit = [&]() {
        if (!opt.stepResponse) control_checks::sampleLimitReached("the trajectory", opt.sampleLimit);
        tr.finalTime = 0.0;
        ended = true;
    };
    // One segment per pair of consecutive breakpoints. A stop or the sample limit ends the loop.
    for (int seg = 0; seg + 1 < nbp && !ended; ++seg) {
        const double T0 = bp[seg], T1 = bp[seg + 1];
        // The stop test runs only in the last segment, and only when that segment ends at +Inf and
        // expected final values were given.
        const bool armed = opt.stepResponse && opt.finalValues && !std::isfinite(bp[nbp - 1]) && seg == nbp - 2;
        // Window scale for the stop test: twice the larger of h and the longest delay. For
        // example, h = 0.1 and maxDelay = 0.5 give 1.0.
        const double span = 2.0 * (std::isnan(md.maxDelay) ? h : std::max(h, md.maxDelay));
        double windowStart = T0, lastCheck = 0.0;
        // The overall extremes start from every stored sample of the shown outputs, the window
        // starts from the last sample, and the band starts at 0.
        if (armed) {
            const double* ylast = tr.y + int64_t(tr.last) * ny;
            for (int j = 0; j < nyShown; ++j) {
                double lo = std::numeric_limits<double>::infinity(), hi = -lo;
                for (int64_t k = 0; k <= tr.last; ++k) {
                    lo = nanIgnoringMin(lo, tr.y[k * ny + j]);
                    hi = nanIgnoringMax(hi, tr.y[k * ny + j]);
                }
                w.omin[j] = lo;
                w.omax[j] = hi;
                w.wmin[j] = w.wmax[j] = ylast[j];
                w.band[j] = 0.0;
            }
        }
        if (!startsLate) {
            // Breakpoint sample (right limit), joined to the previous sample by a
            // zero-length step whose nodes repeat the previous values.
            const int64_t L = tr.last;
            // The previous sample's step becomes zero-length, so all its node values equal the
            // sample.
            std::copy_n(tr.x + L * nx, nx, tr.xL1 + L * nx);
            std::copy_n(tr.x + L * nx, nx, tr.xL3 + L * nx);
            std::copy_n(tr.y + L * ny, ny, tr.yL1 + L * ny);
            std::copy_n(tr.y + L * ny, ny, tr.yL3 + L * ny);
            std::copy_n(tr.z + L * nz, nz, tr.zL1 + L * nz);
            std::copy_n(tr.z + L * nz, nz, tr.zL3 + L * nz);
            grow();
            const int64_t N = ++tr.last;
            tr.t[N] = T0;
            // The state is continuous across the breakpoint. Inputs and delayed signals are read
            // at T0 as right limits, which may jump, and the slope, outputs and z are recomputed
            // from them.
            std::copy_n(tr.x + (N - 1) * nx, nx, tr.x + N * nx);
            std::copy_n(tr.x + N * nx, nx, w.v2);
            input.at(T0, w.v2 + nx);
            lookup(T0, w.v2 + nx + nu, true);
            rowsTimes(S, ld, 0, nx, ncol, w.v2, tr.slope);
            rowsTimes(S, ld, nx, ny, ncol, w.v2, tr.y + N * ny);
            rowsTimes(S, ld, nx + ny, nz, ncol, w.v2, tr.z + N * nz);
        }

        bool firstStep = true;
        // Runs until the last sample reaches T1 within a relative 10 eps. With T1 = +Inf, only the
        // stop test or the sample limit ends it.
        while ((1.0 - 10.0 * kEps) * T1 > tr.t[tr.last]) {
            if (limitReached()) {
                endAtLimit();
                break;
            }
            const int64_t L = tr.last;
            const double t = tr.t[L];
            const double* x0 = tr.x + L * nx;
            const double* f0 = tr.slope;
            // Smallest step allowed, scaled by t plus the longest delay.
            const double hmin = 16.0 * kEps * (t + md.maxDelay);
            bool rejected = false;
            int passes = 0;
            double err = 0.0;
            // X holds the two Radau stages; the second stage, at node 1, is the state at t_new.
            double* x1 = w.X + nx;
            for (;;) {  // attempts
                // Lands on T1 when within 1.1 h, and halves the remainder when within 2 h, so no
                // tiny last step follows. For example, t = 0, T1 = 1 and h = 0.6 give h = 0.5.
                if (t + 1.1 * h >= T1) {
                    h = T1 - t;
                } else if (t + 2.0 * h >= T1) {
                    h = (T1 - t) / 2.0;
                }
                const double tNew = t + h;
                // tNew is written before the step so that lookups inside the step can read the
                // provisional sample last+1.
                tr.t[L + 1] = tNew;
                // The two Lobatto nodes and the midpoint, where the collocation defect is
                // measured.
                const double tk[3] = {t + kC1 * h, t + 0.5 * h, t + kC3 * h};

                // Starting guesses for z at the nodes and at t_new. They are extrapolated from the
                // previous real step, or held at z(t) when there is none.
                if (nz > 0) {
                    double* outL1 = tr.zL1 + L * nz;
                    double* outL3 = tr.zL3 + L * nz;
                    double* outEnd = tr.z + (L + 1) * nz;
                    if ((!firstStep || startsLate) && L >= 1) {
                        interpolateLobattoNodes(tr.t[L - 1], tr.t[L], nz, tr.z + L * nz, tr.zL1 + (L - 1) * nz,
                                                tr.zL3 + (L - 1) * nz, outL1, outL3, outEnd, h);
                    } else if (firstStep && !startsLate && seg > 0) {
                        // Skip the zero-length step into the breakpoint sample.
                        interpolateLobattoNodes(tr.t[L - 2], tr.t[L - 1], nz, tr.z + (L - 1) * nz,
                                                tr.zL1 + (L - 2) * nz, tr.zL3 + (L - 2) * nz, outL1, outL3,
                                                outEnd, h);
                    } else {
                        std::copy_n(tr.z + L * nz, nz, outL1);
                        std::copy_n(tr.z + L * nz, nz, outL3);
                        std::copy_n(tr.z + L * nz, nz, outEnd);
                    }
                }

                bool converged = false;
                double x1norm = 0.0;
                int pass = 1;
                for (;; ++pass) {
                    // Stage 1 sits at t + h/3, so its delayed signals read times inside this step
                    // only when some delay is below h/3. Otherwise its forcing keeps the value
                    // from pass 1.
                    if (nx > 0 && (pass == 1 || h > 3.0 * md.minDelay)) {
                        const double ts1 = t + h / 3.0;
                        input.at(ts1, w.v1 + nx);
                        lookup(ts1, w.v1 + nx + nu, false);
                        int nin = nu + nz;
                        // g = B1 u + B2 w at stage 1, taken from the first nx rows and the columns
                        // after the states.
                        dgemv_("N", &nx, &nin, &one, S + int64_t(nx) * ld, &ld, w.v1 + nx, &kOne, &zero, w.g,
                               &kOne, 1);
                        // Adds h g times the stage-1 column of the Radau IIA coefficients (5/12,
                        // 3/4) to x0, once for each stage.
                        const double c5 = (5.0 / 12.0) * h, c34 = 0.75 * h;
                        dcopy_(&nx, x0, &kOne, w.E1, &kOne);
                        dcopy_(&nx, x0, &kOne, w.E1 + nx, &kOne);
                        daxpy_(&nx, &c5, w.g, &kOne, w.E1, &kOne);
                        daxpy_(&nx, &c34, w.g, &kOne, w.E1 + nx, &kOne);
                    }
                    input.at(tNew, w.v2 + nx);
                    lookup(tNew, w.v2 + nx + nu, false);
                    x1norm = 0.0;
                    if (nx > 0) {
                        int nin = nu + nz;
                        dgemv_("N", &nx, &nin, &one, S + int64_t(nx) * ld, &ld, w.v2 + nx, &kOne, &zero, w.g,
                               &kOne, 1);
                        // Adds h g at t_new times the stage-2 column (-1/12, 1/4). The part
                        // through A is solved with K below.
                        const double cm = -(1.0 / 12.0) * h, cq = 0.25 * h;
                        dcopy_(&n2, w.E1, &kOne, w.E, &kOne);
                        daxpy_(&nx, &cm, w.g, &kOne, w.E, &kOne);
                        daxpy_(&nx, &cq, w.g, &kOne, w.E + nx, &kOne);
                        // X = (I - h K)^-1 E = -(1/h) Q (H - I/h)^-1 Q^T E.
                        std::copy_n(md.hessenberg, int64_t(n2) * n2, w.Hs);
                        const double shift = 1.0 / h;
                        for (int i = 0; i < n2; ++i) w.Hs[int64_t(i) * n2 + i] -= shift;
                        int info = 0;
                        // The Hessenberg matrix is recopied each pass because mb02sd overwrites it
                        // with the LU factors that mb02rd then uses. This holds because the shift
                        // 1/h can change between attempts.
                        mb02sd_(&n2, w.Hs, &n2, ipiv, &info);
                        dgemv_("T", &n2, &n2, &one, md.hessenbergBasis, &n2, w.E, &kOne, &zero, w.X, &kOne, 1);
                        mb02rd_("N", &n2, &kOne, w.Hs, &n2, ipiv, w.X, &n2, &info, 1);
                        const double scale = -1.0 / h;
                        dgemv_("N", &n2, &n2, &scale, md.hessenbergBasis, &n2, w.X, &kOne, &zero, w.E, &kOne, 1);
                        std::copy_n(w.E, n2, w.X);
                        // x1norm enters the absolute error scale.
                        x1norm = dasum_(&nx, x1, &kOne);
                        // f1 = dx/dt at t_new, computed from x1 and the inputs and delayed signals
                        // just read.
                        std::copy_n(x1, nx, w.v2);
                        rowsTimes(S, ld, 0, nx, ncol, w.v2, w.f1);
                    }
                    // Dense output at the three nodes.
                    for (int k = 0; k < 3; ++k) {
                        double* vk = w.V + int64_t(k) * ncol;
                        // A cubic Hermite interpolant through (x0, f0) and (x1, f1) gives each
                        // node's state, which goes into V next to its inputs and delayed signals.
                        // Its derivative goes into D.
                        hermiteInterpolate(t, tNew, nx, x0, x1, f0, w.f1, tk[k], vk, w.D + int64_t(k) * nx);
                        input.at(tk[k], vk + nx);
                        lookup(tk[k], vk + nx + nu, false);
                    }
                    // z at the new point and the nodes: provisional values that
                    // lookups inside this step read on the next pass.
                    rowsTimes(S, ld, nx + ny, nz, ncol, w.v2, w.z1);
                    std::copy_n(w.z1, nz, tr.z + (L + 1) * nz);
                    rowsTimes(S, ld, nx + ny, nz, ncol, w.V, tr.zL1 + L * nz);
                    rowsTimes(S, ld, nx + ny, nz, ncol, w.V + 2 * int64_t(ncol), tr.zL3 + L * nz);

                    // With no delays, or when every delay is at least h, all delayed times lie at
                    // or before t, so another pass cannot change them.
                    if (nz == 0 || md.minDelay >= h) {
                        converged = true;
                        break;
                    }
                    if (pass == 1) {
                        std::copy_n(w.z1, nz, w.zprev);
                        continue;
                    }
                    // Converged when the 1-norm change of z is at most 5e-4 times the sum of the
                    // two norms. For example, norms of 1 and 1 allow a change of 1e-3. At most
                    // five passes run.
                    const double sPrev = dasum_(&nz, w.zprev, &kOne);
                    const double sNew = dasum_(&nz, w.z1, &kOne);
                    for (int i = 0; i < nz; ++i) w.zprev[i] -= w.z1[i];
                    const double sDiff = dasum_(&nz, w.zprev, &kOne);
                    std::copy_n(w.z1, nz, w.zprev);
                    if (sDiff <= 5e-4 * (sPrev + sNew)) {
                        converged = true;
                        break;
                    }
                    if (pass == 5) break;
                }
                passes = pass;

                double hNew;
                if (!converged) {
                    hNew = h / 2.0;  // the delayed signals did not settle
                } else {
                    err = 0.0;
                    if (nx > 0) {
                        int three = 3;
                        // D := D - S[0:nx, :] V, the interpolant's derivative minus the model's at
                        // the three nodes: the collocation defects.
                        dgemm_("N", "N", &nx, &three, &ncol, &minusOne, S, &ld, w.V, &ncol, &one, w.D, &nx, 1, 1);
                        const double* xM = w.V + ncol;
                        // The weights 1/10, 49/90, 32/45, 49/90, 1/10 are the five-point
                        // Gauss-Lobatto quadrature weights at t, the two nodes, the midpoint and
                        // t_new. Si measures x_i over the step, and the defect sum uses the three
                        // interior nodes.
                        for (int i = 0; i < nx; ++i) {
                            const double a0 = x0[i], a1 = w.V[i], a2 = xM[i], a3 = w.V[2 * int64_t(ncol) + i],
                                         a4 = x1[i];
                            // Each weight multiplies a square: w (x x), not (w x) x.
                            const double Si = std::sqrt(0.1 * (a0 * a0) + (49.0 / 90.0) * (a1 * a1) +
                                                        (32.0 / 45.0) * (a2 * a2) + (49.0 / 90.0) * (a3 * a3) +
                                                        0.1 * (a4 * a4));
                            // A component whose Si is zero or NaN is left out of the error.
                            if (!(Si > 0)) continue;
                            const double d1 = w.D[i], dM = w.D[nx + i], d3 = w.D[2 * int64_t(nx) + i];
                            // ei is h times the defect norm, divided by relScale Si + absScale
                            // (x1norm + stateBound_i); err is the largest ei.
                            const double ei =
                                h * std::sqrt((49.0 / 90.0) * (d1 * d1) + (32.0 / 45.0) * (dM * dM) + (49.0 / 90.0) * (d3 * d3)) /
                                (opt.relScale * Si + opt.absScale * (x1norm + tr.stateBound[i]));
                            if (ei > err) err = ei;
                        }
                    }
                    if (!(err > 1.0)) break;  // accepted
                    if (!rejected) {
                        // On the first rejection, h shrinks by (0.5/err)^0.25 but to no less than
                        // a quarter: err = 8 gives 0.5 and err = 200 gives 0.25. Later rejections
                        // halve h.
                        hNew = std::max(0.25, mfl_scalar::detail::mflFdlibm_pow(0.5 / err, 0.25)) * h;
                        rejected = true;
                    } else {
                        hNew = h / 2.0;
                    }
                }
                // Reports control:MinStepReached when the next step would fall below hmin.
                if (hmin > hNew)
                    xtnErrMsgIdAndTxt("control:MinStepReached",
                                      "Failure at t=%.3g. Unable to meet integration tolerances without reducing\n"
                                      "the step size below hmin=%.3g.",
                                      t, hmin);
                h = hNew;
            }

            // Accepted: the next step size.
            double fac = mfl_scalar::detail::mflFdlibm_pow(2.0 * err, 0.25);
            // The growth is 1/max(0.8, (2 err)^0.25), so at most 1.25. For example, err = 0.5
            // keeps h, and err below about 0.205 gives 1.25. A NaN factor falls back to 0.8.
            fac = std::isnan(fac) ? 0.8 : std::max(0.8, fac);
            double growth = 1.0 / fac;
            // No growth after a rejection, or when the delayed signals needed three or more
            // passes.
            if (rejected || passes >= 3) growth = std::min(growth, 1.0);
            h = growth * h;

            // Store the step.
            std::copy_n(w.V, nx, tr.xL1 + L * nx);
            // The accepted step's node values go into column L, the step from sample L to L+1.
            std::copy_n(w.V + 2 * int64_t(ncol), nx, tr.xL3 + L * nx);
            rowsTimes(S, ld, nx, ny, ncol, w.V, tr.yL1 + L * ny);
            rowsTimes(S, ld, nx, ny, ncol, w.V + 2 * int64_t(ncol), tr.yL3 + L * ny);
            grow();
            const int64_t N = ++tr.last;
            // tNew was written before the step. x, y and the slope at sample N come from the last
            // pass.
            const double tNew = tr.t[N];
            std::copy_n(x1, nx, tr.x + N * nx);
            rowsTimes(S, ld, nx, ny, ncol, w.v2, tr.y + N * ny);
            std::copy_n(w.f1, nx, tr.slope);
            // stateBound only grows, so the absolute error scale never shrinks.
            for (int i = 0; i < nx; ++i) {
                const double a = std::fabs(x1[i]);
                if (a > tr.stateBound[i]) tr.stateBound[i] = a;
            }
            // Moves each delay's hints to the first breakpoint (capped at the last) and the first
            // sample at or after tNew - tau_i. Because tNew only increases, the hints only move
            // forward.
            for (int i = 0; i < nz; ++i) {
                const double d = tNew - md.delays[i];
                int32_t& bh = tr.breakpointHint[i];
                while (bh < nbp - 1 && d > bp[bh]) ++bh;
                int32_t& sh = tr.sampleHint[i];
                while (sh < tr.last && d > tr.t[sh]) ++sh;
            }
            firstStep = false;

            if (armed) {
                const double* yNew = tr.y + N * ny;
                for (int j = 0; j < nyShown; ++j) {
                    w.wmin[j] = nanIgnoringMin(w.wmin[j], yNew[j]);
                    w.wmax[j] = nanIgnoringMax(w.wmax[j], yNew[j]);
                }
                // Stop checks thin out geometrically: after a check at t = 8, the next one comes
                // after t = 10.
                if (tNew > 1.25 * lastCheck) {
                    bool diverged = false;
                    if (checkDaeResponseStop(nyShown, w.wmin, w.wmax, w.omin, w.omax, w.band, opt.finalValues, yNew,
                                             tNew, span, opt.divThreshold, &windowStart, &diverged)) {
                        // A diverged response ends with final time -1 and infinite final values.
                        if (diverged) {
                            tr.finalTime = -1.0;
                            for (int j = 0; j < nyShown; ++j)
                                opt.finalValues[j] = std::numeric_limits<double>::infinity();
                        } else {
                            // Otherwise the final time is 1.1 times the window's start. An
                            // expected final value that is non-finite, or more than 10 bands from
                            // the last output, is replaced by that output.
                            tr.finalTime = 1.1 * windowStart;
                            for (int j = 0; j < nyShown; ++j) {
                                const double fv = opt.finalValues[j];
                                if (!std::isfinite(fv) || std::fabs(fv - yNew[j]) > 10.0 * w.band[j])
                                    opt.finalValues[j] = yNew[j];
                            }
                        }
                        // A stop that coincides with the limit still reports final time 0.
                        if (limitReached()) tr.finalTime = 0.0;
                        break;
                    }
                    lastCheck = tNew;
                }
            }
        }
        // A simulation that reaches the limit with its last segment is done.
        if (!ended && limitReached() && (opt.stepResponse || seg + 2 < nbp)) endAtLimit();
    }
    tr.stepSize = h;
}

}  // namespace

// Folds the window's extremes into the overall ones for each output. An overall extreme outside
// +-divThreshold sets diverged and returns at once. band_j only grows, up to 1% of the overall
// range. The window is settled when every window range fits in its band; an unsettled window
// restarts at y and t.
bool checkDaeResponseStop(int ny, double* windowMin, double* windowMax, double* overallMin,
                          double* overallMax, double* band, const double* finalValues,
                          const double* y, double t, double span, double divThreshold,
                          double* windowStart, bool* diverged) {
    bool settled = true, inBand = true;
    for (int j = 0; j < ny; ++j) {
        overallMin[j] = nanIgnoringMin(overallMin[j], windowMin[j]);
        overallMax[j] = nanIgnoringMax(overallMax[j], windowMax[j]);
        if (overallMax[j] > divThreshold || overallMin[j] < -divThreshold) {
            *diverged = true;
            return true;
        }
        band[j] = std::max(band[j], 0.01 * (overallMax[j] - overallMin[j]));
        settled = settled && band[j] >= windowMax[j] - windowMin[j];
        inBand = inBand && windowMax[j] - band[j] <= finalValues[j] && finalValues[j] <= windowMin[j] + band[j];
    }
    if (!settled) {
        for (int j = 0; j < ny; ++j) windowMin[j] = windowMax[j] = y[j];
        *windowStart = t;
        return false;
    }
    // When every expected final value lies within a band of the window, a settled window must span
    // max(span, t/4); otherwise it must span max(10 span, t/2). At t = 40 and span = 2, the window
    // must start by 30 or by 20 respectively.
    if (inBand) return t >= *windowStart + std::max(span, 0.25 * t);
    return t >= *windowStart + std::max(10.0 * span, 0.5 * t);
}

int64_t workspaceSize(int nx, int nu, int ny, int nz) {
    const int64_t ncol = int64_t(nx) + nu + nz, n2 = 2 * int64_t(nx);
    // The sum of layout's blocks plus one spare double.
    return 5 * ncol + 5 * int64_t(nx) + 2 * int64_t(nz) + 3 * n2 + n2 * n2 + 5 * int64_t(ny) + 1;
}

void integrateDelayDae(const DelayDaeModel& model, DelayDaeTrajectory& tr, double* finalValues,
                       double absScale, double relScale, int32_t sampleLimit, double divThreshold,
                       double* workspace) {
    // Unit step delayed by the first input delay, with the stop test when finalValues is given.
    RunOptions opt{true, model.inputDelays[0], finalValues, absScale, relScale, sampleLimit, divThreshold};
    run(model, tr, UnitStep{}, opt, workspace);
}

void simulateDelayDae(const DelayDaeModel& model, DelayDaeTrajectory& tr, const SampledInput& in,
                      double absScale, double relScale, int32_t sampleLimit, double* workspace) {
    // Sampled inputs, with the rest phase ending at the smallest input delay. There are no final
    // values and no stop test.
    RunOptions opt{false, in.minInputDelay, nullptr, absScale, relScale, sampleLimit, 0.0};
    run(model, tr, Sampled{&in}, opt, workspace);
}

}  // namespace delaydae
