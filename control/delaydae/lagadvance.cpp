// lagadvance: simulation of a linear model with internal delays driven by
// sampled inputs.
//
//   traj = lagadvance(model, U, dt, absScale, relScale)
//
// model: 1x1 structure (see model_input.h); U: N x nu input samples, sample i
// at time i*dt, each input delayed by its own input delay and linear between
// samples.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "delay_dae.h"
#include "model_input.h"
#include "xtn_api.h"

using namespace delaydae;

namespace {

// The samples a simulation may store, in place of the sample limit that
// lagstep's caller gives: a thousand times the room the store is sized for
// (two per input sample, at least 500), plus the rest sample and the two
// samples each breakpoint adds; never more than the store can index. A
// runaway integration (steps far too small for the span of the breakpoints)
// thus ends in seconds, not at the call's memory limit.
int32_t sampleLimit(size_t inputSamples, int32_t breakpoints) {
    const int64_t limit = 1000 * int64_t(std::max<size_t>(2 * inputSamples, 500)) + 2 * int64_t(breakpoints) + 1;
    return static_cast<int32_t>(std::min<int64_t>(limit, std::numeric_limits<int32_t>::max()));
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 1) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many outputs.");
    if (nrhs != 5) xtnErrMsgIdAndTxt("control:InputArguments", "Incorrect number of input arguments.");

    const vxArray* data = prhs[0];
    const vxArray* U = prhs[1];
    if (!vxIsStruct(data) && vxGetClassID(data) != vxOBJECT_CLASS)
        xtnErrMsgIdAndTxt("control:InputArguments",
                          "Model data must be a structure with seven fields of real double values.");
    if (!vxIsDouble(U) || vxIsSparse(U) || vxGetNumberOfDimensions(U) > 2)
        xtnErrMsgIdAndTxt("control:InputArguments", "U must be a real double matrix.");
    const size_t N = vxGetM(U), nu = vxGetN(U);
    // The model carries one input delay per input: U must supply exactly
    // those inputs.
    if (nu != fieldElementCount(data, 0, 1) || nu > 1000000 ||
        N > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
        xtnErrMsgIdAndTxt("control:SizeMismatch", "U must have as many columns as inputs.");
    DelayDaeModel model = readModel(data, 0, static_cast<int>(nu), BreakpointRule::allFinite);
    const double dt = vxGetScalar(prhs[2]);
    if (!(dt > 0) || !std::isfinite(dt))
        xtnErrMsgIdAndTxt("control:InputArguments", "The sampling interval must be positive and finite.");
    const double absScale = vxGetScalar(prhs[3]);
    const double relScale = vxGetScalar(prhs[4]);

    SampledInput in;
    in.count = static_cast<int32_t>(N);
    in.inputs = static_cast<int32_t>(nu);
    in.dt = dt;
    in.samples = vxGetPr(U);
    in.inputDelays = model.inputDelays;
    in.minInputDelay = nu > 0 ? *std::min_element(model.inputDelays, model.inputDelays + nu) : 0.0;

    // The store starts with room for two steps per input sample, but no
    // more than kFirstCapacity: beyond that it grows as the steps come, so
    // its size follows the steps taken and never the length of the input.
    constexpr size_t kFirstCapacity = 65536;
    DelayDaeTrajectory tr;
    createTrajectory(model, static_cast<int32_t>(std::min(std::max<size_t>(2 * N, 500), kFirstCapacity)), tr);
    double* workspace = static_cast<double*>(vxCalloc(
        static_cast<size_t>(workspaceSize(model.stateCount, model.inputCount, 0, model.delayCount)), sizeof(double)));
    simulateDelayDae(model, tr, in, absScale, relScale, sampleLimit(N, model.breakpointCount), workspace);

    plhs[0] = vxCreateStructMatrix(1, 1, 10, const_cast<const char**>(kTrajectoryFieldNames));
    storeTrajectoryFields(plhs[0], 0, model, tr);
    freeTrajectory(tr);
    releaseModel(model);
    vxFree(workspace);
}
