// lagstep: unit step response of a linear model with internal delays, one
// input channel at a time.
//
//   [traj, finalTime, finalValues] = lagstep(channels, options, absScale, relScale)
//
// channels: structure array, one element per channel (see model_input.h);
// options: 1x1 structure or cell whose elements 1, 3 and 4 are the expected
// final outputs (ny x nc), the sample limit and the divergence threshold.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "delay_dae.h"
#include "model_input.h"
#include "xtn_api.h"

using namespace delaydae;

namespace {

// Element k (0-based) of a 1x1 structure (field by position) or cell array.
const vxArray* optionElement(const vxArray* opts, int k) {
    // A structure's element k is its field number k of element 0, while a cell's is its linear
    // element k. Any other class gives null, which optionScalar and the final-outputs check both
    // reject through badOptions.
    if (vxIsStruct(opts)) return vxGetFieldByNumber(opts, 0, k);
    if (vxIsCell(opts)) return vxGetCell(opts, static_cast<size_t>(k));
    return nullptr;
}

[[noreturn]] void badOptions() {
    xtnErrMsgIdAndTxt("control:InputArguments",
                      "Response options must hold the final outputs, the sample limit and the divergence threshold.");
}

double optionScalar(const vxArray* opts, int k) {
    const vxArray* a = optionElement(opts, k);
    // The element must exist, be numeric or logical, and be nonempty; vxGetScalar then takes its
    // first value.
    if (!a || !(vxIsNumeric(a) || vxIsLogical(a)) || vxIsEmpty(a)) badOptions();
    return vxGetScalar(a);
}

// The sample limit, truncated toward zero; NaN counts as 0, as the sample
// budget of the sampled responses does.
int32_t truncateToInt32(double v) {
    // Values are truncated and then saturated, so 3.9 gives 3, -2.5 gives -2, and 1e10 gives
    // INT32_MAX.
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Running (end time, final time) pair over the channels.
void mergeChannelStopTimes(double& T, double& F, double Tc, double Fc) {
    // F > 0 marks a final time found. When both are positive, the larger end time and the larger
    // final time are kept, so (5,4) with (7,6) gives (7,6). When only one is positive, F drops to
    // -1 if the other is negative and to 0 otherwise. When neither is positive, the smaller end
    // time is kept, so (5,0) with (3,-2) gives (3,-1).
    if (F > 0 && Fc > 0) {
        if (Tc > T) T = Tc;
        if (Fc > F) F = Fc;
    } else if (F > 0) {
        // Here the channel without a final time supplies the end time, even when that time is
        // earlier.
        T = Tc;
        F = Fc < 0 ? -1.0 : 0.0;
    } else if (Fc > 0) {
        F = F < 0 ? -1.0 : 0.0;
    } else {
        T = std::min(T, Tc);
        F = (F < 0 || Fc < 0) ? -1.0 : 0.0;
    }
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nlhs > 3) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many outputs.");
    if (nrhs != 4) xtnErrMsgIdAndTxt("control:InputArguments", "Incorrect number of input arguments.");

    const vxArray* channels = prhs[0];
    const vxArray* opts = prhs[1];
    // nc counts rows of the channel array, and is 0 when the array is empty.
    const size_t nc = vxGetNumberOfElements(channels) == 0 ? 0 : vxGetM(channels);
    if (!(vxIsCell(opts) || vxIsStruct(opts)) || vxGetNumberOfElements(opts) < 1) badOptions();

    // Both arrays get at least one slot, so the calls still allocate when there are no channels.
    DelayDaeModel* models = static_cast<DelayDaeModel*>(vxCalloc(std::max<size_t>(nc, 1), sizeof(DelayDaeModel)));
    DelayDaeTrajectory* stores =
        static_cast<DelayDaeTrajectory*>(vxCalloc(std::max<size_t>(nc, 1), sizeof(DelayDaeTrajectory)));
    // These maxima size a single workspace that every channel's integration shares.
    int maxNx = 0, maxNy = 0, maxNz = 0;
    for (size_t k = 0; k < nc; ++k) {
        models[k] = readModel(channels, k, 1, BreakpointRule::lastMayBeInfinite);
        maxNx = std::max(maxNx, models[k].stateCount);
        maxNy = std::max(maxNy, models[k].outputCount);
        maxNz = std::max(maxNz, models[k].delayCount);
    }
    const double absScale = vxGetScalar(prhs[2]);
    const double relScale = vxGetScalar(prhs[3]);
    // Options are indexed from 0: 2 is the sample limit and 3 the divergence threshold.
    const int32_t sampleLimit = truncateToInt32(optionScalar(opts, 2));
    const double divThreshold = optionScalar(opts, 3);
    // ny comes from the first channel; the stop test below requires the other channels to match
    // it.
    const size_t ny = nc > 0 ? static_cast<size_t>(shownOutputCount(models[0])) : 0;

    // Only the first channel's last breakpoint decides between a fixed end and the stop test for
    // all channels.
    const bool finite = nc == 0 || std::isfinite(models[0].breakpoints[models[0].breakpointCount - 1]);
    double* finalBuffer = nullptr;
    if (!finite) {
        // Every channel's stop test reads ny expected outputs from its column.
        const vxArray* expected = optionElement(opts, 0);
        // Channel k reads the ny values of column k, so at least ny*nc doubles are required.
        if (!expected || !vxIsDouble(expected) || vxGetNumberOfElements(expected) < ny * nc) badOptions();
        for (size_t k = 0; k < nc; ++k)
            if (static_cast<size_t>(shownOutputCount(models[k])) != ny)
                xtnErrMsgIdAndTxt("control:InputArguments", "All channels must have the same number of outputs.");
        finalBuffer = static_cast<double*>(vxCalloc(std::max<size_t>(ny * nc, 1), sizeof(double)));
        // The expected values are copied into a buffer this call owns, and the third output is
        // filled from that buffer.
        if (ny * nc > 0) std::memcpy(finalBuffer, vxGetPr(expected), ny * nc * sizeof(double));
    }

    double* workspace = static_cast<double*>(
        vxCalloc(static_cast<size_t>(workspaceSize(maxNx, 1, maxNy, maxNz)), sizeof(double)));
    // Every store starts with room for 500 samples.
    for (size_t k = 0; k < nc; ++k) createTrajectory(models[k], 500, stores[k]);

    double finalTime = 0.0;
    if (finite) {
        for (size_t k = 0; k < nc; ++k)
            integrateDelayDae(models[k], stores[k], nullptr, absScale, relScale, sampleLimit, divThreshold, workspace);
        // In the fixed-end case, the reported time is the first channel's last breakpoint.
        if (nc > 0) finalTime = models[0].breakpoints[models[0].breakpointCount - 1];
    } else {
        double T = 0.0, F = 0.0;
        for (size_t k = 0; k < nc; ++k) {
            integrateDelayDae(models[k], stores[k], finalBuffer + k * ny, absScale, relScale, sampleLimit,
                              divThreshold, workspace);
            // Tc is the last stored time of the channel and Fc the final time it recorded.
            const double Tc = stores[k].t[stores[k].last], Fc = stores[k].finalTime;
            if (k == 0) {
                T = Tc;
                F = Fc;
            } else {
                mergeChannelStopTimes(T, F, Tc, Fc);
            }
        }
        // Bring every channel to the common end time T.
        for (size_t k = 0; k < nc; ++k) {
            DelayDaeTrajectory& tr = stores[k];
            // A channel that ended before T is integrated on from its last time to T. This uses a
            // copy of its model with the two-breakpoint span [last, T], so models[k] keeps its own
            // breakpoints. The breakpoint hints are reset because the breakpoint list changed.
            // Otherwise, later samples are dropped until the one before the last is at or before
            // T; for t = 4, 6, 8 and T = 5, the store ends at 6.
            if (tr.t[tr.last] < T) {
                const double extension[2] = {tr.t[tr.last], T};
                DelayDaeModel m = models[k];
                m.breakpoints = extension;
                m.breakpointCount = 2;
                std::fill_n(tr.breakpointHint, m.delayCount, 0);
                integrateDelayDae(m, tr, nullptr, absScale, relScale, sampleLimit, divThreshold, workspace);
            } else {
                while (tr.last > 0 && tr.t[tr.last - 1] > T) --tr.last;
            }
        }
        finalTime = F;
    }

    // The output has one structure element per channel, carrying the ten trajectory fields.
    plhs[0] = vxCreateStructMatrix(nc, 1, 10, const_cast<const char**>(kTrajectoryFieldNames));
    for (size_t k = 0; k < nc; ++k) {
        storeTrajectoryFields(plhs[0], k, models[k], stores[k]);
        // Each store is freed as soon as it has been copied, and releaseModel frees any data the
        // model owns.
        freeTrajectory(stores[k]);
        releaseModel(models[k]);
    }
    // Outputs are built only when asked for. In the fixed-end case finalBuffer is null, so nothing
    // is copied into the third.
    if (nlhs >= 2) plhs[1] = vxCreateDoubleScalar(finalTime);
    if (nlhs >= 3) {
        plhs[2] = vxCreateDoubleMatrix(ny, nc, vxREAL);
        if (finalBuffer && ny * nc > 0) std::memcpy(vxGetPr(plhs[2]), finalBuffer, ny * nc * sizeof(double));
    }
    vxFree(finalBuffer);
    vxFree(workspace);
    vxFree(stores);
    vxFree(models);
}
