// Trajectory store of the delay-DAE integrator and the interpolation routines
// that read it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "call_memory.h"
#include "delay_dae.h"
#include "mfl_scalar.h"
#include "xtn_api.h"

namespace delaydae {

namespace {

constexpr double kEps = 2.220446049250313e-16;  // 2^-52
constexpr double kR = 0.6546536707079771;        // sqrt(3/7) = c3 - c1

// Zero-filled doubles of the store; what the host refuses ends the call with
// "control:OutOfMemory".
double* zeroBlock(int64_t count) {
    // A count of zero or less still asks for one double, so a model without states, outputs or
    // delays still gets a block.
    return static_cast<double*>(control_checks::callocOrOutOfMemory(static_cast<size_t>(std::max<int64_t>(count, 1)),
                                                                    sizeof(double), "the trajectory"));
}

// Lagrange cubic through the nodes 0, c1, c3, 1 of a step of length m that
// starts at a, evaluated at tq (c1 c3 = 1/7 and c3 - c1 = sqrt(3/7)).
inline double lobattoCubic(double a, double m, double za, double zl1, double zl3, double zb,
                           double tq) {
    // s, a1, a3 and e are tq's offsets from the four nodes; each basis term is the product of the
    // other three offsets times 7/m^3, divided by kR at the interior nodes, with the node signs
    // folded in. At tq = a, s = 0 and a1 a3 e = -c1 c3 m^3 = -m^3/7, so the result is exactly za.
    const double b = a + m;
    const double s = tq - a;
    const double e = tq - b;
    const double a1 = s - kC1 * m;
    const double a3 = s - kC3 * m;
    return (7.0 / (m * m * m)) * (a3 * e * (s * zl1 / kR - a1 * za) - s * a1 * (e * zl3 / kR - a3 * zb));
}

}  // namespace

void createTrajectory(const DelayDaeModel& m, int32_t capacity, DelayDaeTrajectory& tr) {
    const int64_t cap = capacity, nx = m.stateCount, ny = m.outputCount, nz = m.delayCount;
    tr.capacity = capacity;
    tr.t = zeroBlock(cap);
    // Each per-sample block keeps one sample's values together, value i of sample j at j * count +
    // i, the layout lookupDelayedState reads and regrowArray relies on.
    tr.x = zeroBlock(nx * cap);
    tr.y = zeroBlock(ny * cap);
    tr.z = zeroBlock(nz * cap);
    tr.xL1 = zeroBlock(nx * cap);
    tr.xL3 = zeroBlock(nx * cap);
    tr.yL1 = zeroBlock(ny * cap);
    tr.yL3 = zeroBlock(ny * cap);
    tr.zL1 = zeroBlock(nz * cap);
    tr.zL3 = zeroBlock(nz * cap);
    tr.last = 0;
    tr.slope = zeroBlock(nx);
    tr.stateBound = zeroBlock(nx);
    tr.sampleHint = static_cast<int32_t*>(vxCalloc(static_cast<size_t>(std::max<int64_t>(nz, 1)), sizeof(int32_t)));
    tr.breakpointHint = static_cast<int32_t*>(vxCalloc(static_cast<size_t>(std::max<int64_t>(nz, 1)), sizeof(int32_t)));
    tr.stepSize = nz > 0 ? m.minDelay : 0.001;
    tr.finalTime = 0.0;
}

void freeTrajectory(DelayDaeTrajectory& tr) {
    double** arrays[] = {&tr.t, &tr.x, &tr.y, &tr.z, &tr.xL1, &tr.xL3, &tr.yL1,
                         &tr.yL3, &tr.zL1, &tr.zL3, &tr.slope, &tr.stateBound};
    for (double** a : arrays) {
        vxFree(*a);
        *a = nullptr;
    }
    vxFree(tr.sampleHint);
    vxFree(tr.breakpointHint);
    tr.sampleHint = tr.breakpointHint = nullptr;
}

// The first rows * oldColumns values, oldColumns samples of rows values each, go to the front of a
// zeroed block of rows * newColumns. The old buffer is freed, so callers must replace their
// pointer. With rows 3, old 4 and new 8, 12 values land in a block of 24.
double* regrowArray(int64_t rows, int64_t oldColumns, int64_t newColumns, double* buffer) {
    double* grown = zeroBlock(rows * newColumns);
    if (rows * oldColumns > 0) std::memcpy(grown, buffer, static_cast<size_t>(rows * oldColumns) * sizeof(double));
    vxFree(buffer);
    return grown;
}

// Capacity doubles; slope, stateBound and the hints depend only on the model sizes and are kept.
// nx, ny and nz must be the sizes the trajectory was created with.
void growTrajectoryStorage(int nx, int ny, int nz, DelayDaeTrajectory& tr) {
    const int64_t oldCap = tr.capacity, newCap = 2 * oldCap;
    // Capacity is int32: at 2^30 samples the doubled 2^31 exceeds its range, and this is checked
    // before any array is replaced.
    if (newCap > std::numeric_limits<int32_t>::max()) control_checks::outOfMemory("the trajectory");
    tr.t = regrowArray(1, oldCap, newCap, tr.t);
    tr.x = regrowArray(nx, oldCap, newCap, tr.x);
    tr.y = regrowArray(ny, oldCap, newCap, tr.y);
    tr.z = regrowArray(nz, oldCap, newCap, tr.z);
    tr.xL1 = regrowArray(nx, oldCap, newCap, tr.xL1);
    tr.xL3 = regrowArray(nx, oldCap, newCap, tr.xL3);
    tr.yL1 = regrowArray(ny, oldCap, newCap, tr.yL1);
    tr.yL3 = regrowArray(ny, oldCap, newCap, tr.yL3);
    tr.zL1 = regrowArray(nz, oldCap, newCap, tr.zL1);
    tr.zL3 = regrowArray(nz, oldCap, newCap, tr.zL3);
    tr.capacity = static_cast<int32_t>(newCap);
}

// Extends the cubic of step [a, b] to the nodes b + c1 h, b + c3 h and b + h of a next step of
// length h. zEnd points at the sample at b, and zEnd[i - n] reads the sample before it, so zEnd
// must lie at least one sample into its block.
void interpolateLobattoNodes(double a, double b, int n, const double* zEnd, const double* zL1,
                             const double* zL3, double* outL1, double* outL3, double* outEnd,
                             double h) {
    const double m = b - a;
    const double q1 = b + kC1 * h, q3 = b + kC3 * h, qe = b + h;
    for (int i = 0; i < n; ++i) {
        const double za = zEnd[i - n], zb = zEnd[i];
        if (m == 0.0) {  // a zero-length step carries no slope: hold its value
            outL1[i] = outL3[i] = outEnd[i] = zb;
            continue;
        }
        outL1[i] = lobattoCubic(a, m, za, zL1[i], zL3[i], zb, q1);
        outL3[i] = lobattoCubic(a, m, za, zL1[i], zL3[i], zb, q3);
        outEnd[i] = lobattoCubic(a, m, za, zL1[i], zL3[i], zb, qe);
    }
}

// Cubic Hermite on [a, b] from values xa, xb and slopes fa, fb; r is the secant slope. At t = a it
// gives xa and fa; at t = b, s = m makes xOut = xa + m r = xb and fOut = fb.
int hermiteInterpolate(double a, double b, int n, const double* xa, const double* xb,
                       const double* fa, const double* fb, double t, double* xOut, double* fOut) {
    const double m = b - a;
    const double theta = (t - a) / m;
    const double th2 = theta * theta;
    const double s = t - a;
    for (int i = 0; i < n; ++i) {
        const double r = (xb[i] - xa[i]) / m;
        xOut[i] = xa[i] + s * (fa[i] * (1.0 - 2.0 * theta + th2) + fb[i] * (th2 - theta) +
                               r * (3.0 * theta - 2.0 * th2));
        fOut[i] = fa[i] * (1.0 - 4.0 * theta + 3.0 * th2) + fb[i] * (3.0 * th2 - 2.0 * theta) +
                  6.0 * r * (theta - th2);
    }
    return n;
}

// For each delay, reads the store at d = time - delay: the sample stored exactly at a matching
// breakpoint, sample 0 when d precedes inputDelay or ts[0], else the cubic of the step ending at
// the first sample at or after d. The hints only start the scans and are never advanced here.
void lookupDelayedState(int last, int nz, const double* ts, const double* z, const double* zL1,
                        const double* zL3, double time, double* out, const int32_t* breakpointHint,
                        const int32_t* sampleHint, double inputDelay, const DelayDaeModel& model,
                        bool rightLimit) {
    const double* bp = model.breakpoints;
    const int lastBp = model.breakpointCount - 1;
    const int newest = last + 1;  // the provisional end of a step in progress
    for (int i = 0; i < nz; ++i) {
        const double d = time - model.delays[i];
        // Breakpoints match within 10 * 2^-52 * |d|: for d = 100, tol is about 2.2e-13.
        const double tol = 10.0 * kEps * std::fabs(d);
        int k = breakpointHint[i];
        while (k < lastBp && d > bp[k] + tol) ++k;
        // Together the tests ask |bp[k] - d| <= tol; lastBp >= 0 keeps an empty breakpoint list
        // from being read. Without a sample exactly at the breakpoint, the lookup falls through to
        // interpolation.
        if (lastBp >= 0 && d <= bp[k] + tol && bp[k] - d <= tol) {
            // Exactly at a breakpoint: the stored left or right limit.
            int j = sampleHint[i];
            while (j <= last && ts[j] != bp[k]) ++j;
            if (j <= last) {
                out[i] = z[static_cast<int64_t>(rightLimit ? j + 1 : j) * nz + i];
                continue;
            }
        }
        if (inputDelay > d) {
            out[i] = z[i];  // rest value of sample 0
            continue;
        }
        int j = sampleHint[i];
        while (j < newest && d > ts[j]) ++j;
        if (j == 0) {
            out[i] = z[i];
            continue;
        }
        // The interior node values of the step from sample j - 1 to j are read from column j - 1.
        const int64_t c0 = static_cast<int64_t>(j - 1) * nz + i, c1 = c0 + nz;
        const double m = ts[j] - ts[j - 1];
        out[i] = m == 0.0 ? z[c1] : lobattoCubic(ts[j - 1], m, z[c0], zL1[c0], zL3[c0], z[c1], d);
    }
}

// Input k has n samples at spacing dt from time 0, stored together at samples + k * n, and is
// linearly interpolated at time - inputDelays[k]; before its delay it is 0.
void interpolateInput(const SampledInput& in, double time, double* out) {
    const int nu = in.inputs;
    // Before the smallest delay, or with no samples, every input is zero.
    if (time < in.minInputDelay || in.count == 0) {
        for (int k = 0; k < nu; ++k) out[k] = 0.0;
        return;
    }
    const int64_t n = in.count;
    for (int k = 0; k < nu; ++k) {
        const double d = time - in.inputDelays[k];
        const double* u = in.samples + static_cast<int64_t>(k) * n;
        if (d < 0) {
            out[k] = 0.0;
            continue;
        }
        const double q = d / in.dt;
        // A NaN quotient is passed on as the input value.
        if (std::isnan(q)) {
            out[k] = q;
            continue;
        }
        // Past the last sample the input holds that sample.
        if (q >= static_cast<double>(n - 1)) {
            out[k] = u[n - 1];
            continue;
        }
        // Since q < n - 1 here, k0 + 1 <= n - 1; with dt 0.5 and d 1.25, q = 2.5 and the result
        // averages u[2] and u[3].
        const double fk = mfl_scalar::detail::mflFdlibm_floor(q);
        const int64_t k0 = static_cast<int64_t>(fk);
        const double frac = q - fk;
        out[k] = (1.0 - frac) * u[k0] + frac * u[k0 + 1];
    }
}

}  // namespace delaydae
