#include "model_input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "xtn_api.h"

namespace delaydae {

const char* const kTrajectoryFieldNames[10] = {"t", "x", "y", "z", "xL1", "xL3", "yL1", "yL3", "zL1", "zL3"};

namespace {

[[noreturn]] void badModel(const char* text) { xtnErrMsgIdAndTxt("control:InputArguments", "%s", text); }

const vxArray* doubleField(const vxArray* data, size_t index, int field) {
    const vxArray* f = vxGetFieldByNumber(data, index, field);
    if (!f || !vxIsDouble(f) || vxIsSparse(f))
        badModel("Model data must be a structure with seven fields of real double values.");
    return f;
}

}  // namespace

size_t fieldElementCount(const vxArray* data, size_t index, int field) {
    const vxArray* f = vxGetFieldByNumber(data, index, field);
    return f ? vxGetNumberOfElements(f) : 0;
}

DelayDaeModel readModel(const vxArray* data, size_t index, int inputCount, BreakpointRule rule) {
    if (!data || !(vxIsStruct(data) || vxGetClassID(data) == vxOBJECT_CLASS) || vxGetNumberOfFields(data) < 7 ||
        index >= vxGetNumberOfElements(data))
        badModel("Model data must be a structure with seven fields of real double values.");
    const vxArray* f[7];
    for (int k = 0; k < 7; ++k) f[k] = doubleField(data, index, k);

    const char* sizes = "Model data have inconsistent sizes.";
    if (vxIsEmpty(f[0])) badModel(sizes);
    const double nxValue = std::trunc(vxGetPr(f[0])[0]);
    if (!(nxValue >= 0 && nxValue < 1e6)) badModel(sizes);
    const int64_t nx = static_cast<int64_t>(nxValue);
    const int64_t rows = static_cast<int64_t>(vxGetM(f[4])), cols = static_cast<int64_t>(vxGetN(f[4]));
    if (vxGetNumberOfDimensions(f[4]) > 2 || cols < nx + inputCount) badModel(sizes);
    const int64_t nz = cols - nx - inputCount;
    if (rows < nx + nz || rows > std::numeric_limits<int32_t>::max()) badModel(sizes);
    const int64_t ny = rows - nx - nz;
    if (static_cast<int64_t>(vxGetNumberOfElements(f[1])) < std::max(inputCount, 1)) badModel(sizes);
    if (static_cast<int64_t>(vxGetNumberOfElements(f[2])) < nz) badModel(sizes);
    const size_t nbp = vxGetNumberOfElements(f[3]);
    if (nbp < 1 || nbp > static_cast<size_t>(std::numeric_limits<int32_t>::max())) badModel(sizes);
    if (nx > 0) {
        for (int k = 5; k < 7; ++k)
            if (vxGetNumberOfDimensions(f[k]) > 2 || static_cast<int64_t>(vxGetM(f[k])) != 2 * nx ||
                static_cast<int64_t>(vxGetN(f[k])) != 2 * nx)
                badModel(sizes);
    }

    DelayDaeModel m;
    m.stateCount = static_cast<int32_t>(nx);
    m.inputCount = inputCount;
    m.outputCount = static_cast<int32_t>(ny);
    m.delayCount = static_cast<int32_t>(nz);
    m.breakpointCount = static_cast<int32_t>(nbp);
    m.inputDelays = vxGetPr(f[1]);
    m.delays = vxGetPr(f[2]);
    m.breakpoints = vxGetPr(f[3]);
    m.systemMatrix = vxGetPr(f[4]);
    m.hessenberg = vxGetPr(f[5]);
    m.hessenbergBasis = vxGetPr(f[6]);
    // A delay that is zero, negative or not finite gives a zero or undefined
    // first step and no progress.
    m.minDelay = std::numeric_limits<double>::infinity();
    m.maxDelay = 0.0;
    for (int64_t i = 0; i < nz; ++i) {
        const double tau = m.delays[i];
        if (!(tau > 0) || !std::isfinite(tau)) badModel("Internal delays must be positive and finite.");
        m.minDelay = std::min(m.minDelay, tau);
        m.maxDelay = std::max(m.maxDelay, tau);
    }
    // A non-finite breakpoint that ends a segment other than an open last one
    // would never be reached.
    const size_t checked = rule == BreakpointRule::allFinite ? nbp : nbp - 1;
    for (size_t k = 0; k < checked; ++k)
        if (!std::isfinite(m.breakpoints[k]))
            badModel(rule == BreakpointRule::allFinite ? "Breakpoints must be finite."
                                                       : "Breakpoints before the last must be finite.");
    return m;
}

void storeTrajectoryFields(vxArray* out, size_t index, const DelayDaeModel& m, const DelayDaeTrajectory& tr) {
    const size_t n = static_cast<size_t>(tr.last) + 1;
    const size_t nx = m.stateCount, ny = m.outputCount, nz = m.delayCount;
    const size_t rows[10] = {1, nx, ny, nz, nx, nx, ny, ny, nz, nz};
    const double* src[10] = {tr.t, tr.x, tr.y, tr.z, tr.xL1, tr.xL3, tr.yL1, tr.yL3, tr.zL1, tr.zL3};
    for (int k = 0; k < 10; ++k) {
        vxArray* a = vxCreateDoubleMatrix(rows[k], n, vxREAL);
        if (rows[k] * n > 0) std::memcpy(vxGetPr(a), src[k], rows[k] * n * sizeof(double));
        vxSetFieldByNumber(out, index, k, a);
    }
}

}  // namespace delaydae
