// Delay-DAE integrator shared by lagstep and lagadvance: the per-channel
// model record, the trajectory store, the interpolation routines that read
// the store and the variable-step two-stage Radau IIA integrator.
//
// The model of one channel:
//   dx/dt = A x + B1 u + B2 w,  y = C1 x + D11 u + D12 w,  z = C2 x + D21 u + D22 w,
//   w_i(t) = z_i(t - tau_i),
// held as one column-major system matrix [A B1 B2; C1 D11 D12; C2 D21 D22]
// of nx+ny+nz rows and nx+nu+nz columns.
#pragma once

#include <cstdint>

namespace delaydae {

// Interior Gauss-Lobatto nodes of [0, 1]: (1 -+ sqrt(3/7)) / 2.
constexpr double kC1 = 0.1726731646460115;
constexpr double kC3 = 0.8273268353539885;

struct DelayDaeModel {
    int32_t stateCount;       // nx
    int32_t inputCount;       // nu
    int32_t outputCount;      // ny
    int32_t delayCount;       // nz
    int32_t breakpointCount;
    const double* inputDelays;   // lagstep: first value td; lagadvance: nu values
    const double* delays;        // nz internal delays, all > 0 (see closedDelayCount)
    double minDelay;             // smallest tau, +Inf when nz = 0
    double maxDelay;             // largest tau, never below 0
    const double* breakpoints;   // ascending; in lagstep the last may be +Inf
    const double* systemMatrix;  // (nx+ny+nz) x (nx+nu+nz)
    const double* hessenberg;    // 2nx x 2nx, Q H Q^T = K
    const double* hessenbergBasis;  // 2nx x 2nx orthogonal Q
    // Internal delays of length 0 are closed into the system matrix when the
    // model is read: the model then runs delayCount delays of positive length,
    // and its last closedDelayCount outputs are the closed delayed signals
    // (z of those delays), not outputs. The caller's delays stay in
    // givenDelays for the output layout.
    int32_t closedDelayCount;
    int32_t givenDelayCount;
    const double* givenDelays;
    double* ownedData;  // the closed model's matrices and delays (host allocator), or null
};

// Outputs of the model as the caller sees them.
inline int32_t shownOutputCount(const DelayDaeModel& m) { return m.outputCount - m.closedDelayCount; }

// One channel's solution. Column k of a node array (xL1 ... zL3) belongs to
// the step from sample k to sample k+1. Every array has `capacity` columns
// and comes zero-filled, so sample 0 is the rest state at t = 0.
struct DelayDaeTrajectory {
    int32_t capacity;
    double* t;
    double* x;
    double* y;
    double* z;
    double* xL1;
    double* xL3;
    double* yL1;
    double* yL3;
    double* zL1;
    double* zL3;
    int32_t last;         // index of the last stored sample
    double* slope;        // dx/dt at the last sample (nx)
    double* stateBound;   // running max |x_i| over accepted steps (nx)
    int32_t* sampleHint;      // nz
    int32_t* breakpointHint;  // nz
    double stepSize;
    double finalTime;
};

// Sampled input signal of lagadvance: N samples of nu inputs, spacing dt,
// column-major N x nu.
struct SampledInput {
    int32_t count;  // N
    int32_t inputs; // nu
    double dt;
    const double* samples;
    double minInputDelay;
    const double* inputDelays;
};

// ---- Trajectory store (host allocator) ----
// Allocates every array of the store zero-filled with room for `capacity`
// samples and sets the initial step size.
void createTrajectory(const DelayDaeModel& m, int32_t capacity, DelayDaeTrajectory& tr);
void freeTrajectory(DelayDaeTrajectory& tr);
double* regrowArray(int64_t rows, int64_t oldColumns, int64_t newColumns, double* buffer);
void growTrajectoryStorage(int nx, int ny, int nz, DelayDaeTrajectory& tr);

// ---- Interpolation ----
void interpolateLobattoNodes(double a, double b, int n, const double* zEnd, const double* zL1,
                             const double* zL3, double* outL1, double* outL3, double* outEnd,
                             double h);
int hermiteInterpolate(double a, double b, int n, const double* xa, const double* xb,
                       const double* fa, const double* fb, double t, double* xOut, double* fOut);
// out_i = z_i(time - tau_i), i = 1..nz. `last` bounds the sample scans: the
// provisional sample last+1 of a step in progress is readable as well.
void lookupDelayedState(int last, int nz, const double* tstore, const double* z, const double* zL1,
                        const double* zL3, double time, double* out, const int32_t* breakpointHint,
                        const int32_t* sampleHint, double inputDelay, const DelayDaeModel& model,
                        bool rightLimit);
void interpolateInput(const SampledInput& in, double time, double* out);

// ---- Stop test of the step response ----
bool checkDaeResponseStop(int ny, double* windowMin, double* windowMax, double* overallMin,
                          double* overallMax, double* band, const double* finalValues,
                          const double* y, double t, double span, double divThreshold,
                          double* windowStart, bool* diverged);

// ---- Integrators ----
// Workspace doubles needed for a channel of the given sizes (both variants).
int64_t workspaceSize(int nx, int nu, int ny, int nz);

// Unit-step response (nu = 1, u = 1). finalValues: null, or ny expected final
// outputs, read and corrected by the stop test.
void integrateDelayDae(const DelayDaeModel& model, DelayDaeTrajectory& tr, double* finalValues,
                       double absScale, double relScale, int32_t sampleLimit, double divThreshold,
                       double* workspace);

// Response to the sampled inputs of `in`; no stop test. A trajectory that
// needs more than sampleLimit samples ends the call with
// "control:OutOfMemory".
void simulateDelayDae(const DelayDaeModel& model, DelayDaeTrajectory& tr, const SampledInput& in,
                      double absScale, double relScale, int32_t sampleLimit, double* workspace);

}  // namespace delaydae
