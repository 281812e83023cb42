#include "model_input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "call_allocator.h"
#include "fortran/lapack.h"
#include "xtn_api.h"
#include "zero_delays.h"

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

// H upper Hessenberg and Q orthogonal with Q H Q^T = K, K the two-stage
// Radau IIA coefficients [5/12 -1/12; 3/4 1/4] times A (lda its leading
// dimension); H and Q are 2nx x 2nx.
void hessenbergOfRadauMatrix(int nx, const double* A, int64_t lda, double* H, double* Q) {
    const int n = 2 * nx;
    const double coef[2][2] = {{5.0 / 12.0, -1.0 / 12.0}, {0.75, 0.25}};
    for (int bj = 0; bj < 2; ++bj)
        for (int j = 0; j < nx; ++j)
            for (int bi = 0; bi < 2; ++bi)
                for (int i = 0; i < nx; ++i)
                    H[(bi * nx + i) + int64_t(bj * nx + j) * n] = coef[bi][bj] * A[i + j * lda];
    const int ilo = 1, lwork = 64 * n + 4160;  // room for the blocked reduction
    int info = 0;
    host::CallVector<double> reflectors(static_cast<size_t>(n)), work(static_cast<size_t>(lwork));
    dgehrd_(&n, &ilo, &n, H, &n, reflectors.data(), work.data(), &lwork, &info);
    std::copy_n(H, int64_t(n) * n, Q);
    dorghr_(&n, &ilo, &n, Q, &n, reflectors.data(), work.data(), &lwork, &info);
    for (int j = 0; j < n; ++j)
        for (int i = j + 2; i < n; ++i) H[i + int64_t(j) * n] = 0.0;
}

// Closes the internal delays of length 0 of a model read from the caller's
// data (see DelayDaeModel::closedDelayCount). Their rows stay in the system
// matrix, moved behind the outputs, so that the integrator computes their
// signals as outputs; H and Q are recomputed when the closed loop changes A.
void closeZeroLengthDelays(DelayDaeModel& m) {
    const int64_t nx = m.stateCount, nu = m.inputCount, ny = m.outputCount, nz = m.delayCount;
    host::CallVector<bool> zero(static_cast<size_t>(nz));
    int64_t closedCount = 0;
    for (int64_t i = 0; i < nz; ++i) {
        zero[i] = m.delays[i] == 0.0;
        closedCount += zero[i] ? 1 : 0;
    }
    if (closedCount == 0) return;
    host::CallVector<double> S;
    const int64_t rows = nx + ny + nz;
    if (!zero_delays::closeSystemMatrix(m.systemMatrix, rows, nx + ny, nx + nu, nz, zero, true, S))
        xtnErrMsgIdAndTxt(zero_delays::kSingularId, "%s", zero_delays::kSingularText);
    const int64_t kept = nz - closedCount, n2 = 2 * nx;
    bool sameA = true;
    for (int64_t j = 0; j < nx && sameA; ++j)
        for (int64_t i = 0; i < nx && sameA; ++i) sameA = S[i + j * rows] == m.systemMatrix[i + j * rows];
    const size_t size = S.size() + kept + (sameA ? 0 : 2 * n2 * n2);
    m.ownedData = static_cast<double*>(vxCalloc(std::max<size_t>(size, 1), sizeof(double)));
    double* p = std::copy(S.begin(), S.end(), m.ownedData);
    m.systemMatrix = m.ownedData;
    m.delays = p;
    for (int64_t i = 0; i < nz; ++i)
        if (!zero[i]) *p++ = m.givenDelays[i];
    if (!sameA) {
        hessenbergOfRadauMatrix(static_cast<int>(nx), S.data(), rows, p, p + n2 * n2);
        m.hessenberg = p;
        m.hessenbergBasis = p + n2 * n2;
    }
    m.outputCount = static_cast<int32_t>(ny + closedCount);
    m.delayCount = static_cast<int32_t>(kept);
    m.closedDelayCount = static_cast<int32_t>(closedCount);
}

}  // namespace

void releaseModel(DelayDaeModel& m) {
    vxFree(m.ownedData);
    m.ownedData = nullptr;
}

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

    DelayDaeModel m{};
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
    m.givenDelays = m.delays;
    m.givenDelayCount = m.delayCount;
    // A negative or non-finite delay has no meaning for the integration; a
    // delay of length 0 is no delay and is closed below. The step sizes
    // follow the positive delays.
    m.minDelay = std::numeric_limits<double>::infinity();
    m.maxDelay = 0.0;
    for (int64_t i = 0; i < nz; ++i) {
        const double tau = m.delays[i];
        if (!(tau >= 0) || !std::isfinite(tau)) badModel("Internal delays must be nonnegative and finite.");
        if (tau > 0) m.minDelay = std::min(m.minDelay, tau);
        m.maxDelay = std::max(m.maxDelay, tau);
    }
    // A non-finite breakpoint that ends a segment other than an open last one
    // would never be reached.
    const size_t checked = rule == BreakpointRule::allFinite ? nbp : nbp - 1;
    for (size_t k = 0; k < checked; ++k)
        if (!std::isfinite(m.breakpoints[k]))
            badModel(rule == BreakpointRule::allFinite ? "Breakpoints must be finite."
                                                       : "Breakpoints before the last must be finite.");
    closeZeroLengthDelays(m);
    return m;
}

void storeTrajectoryFields(vxArray* out, size_t index, const DelayDaeModel& m, const DelayDaeTrajectory& tr) {
    const size_t n = static_cast<size_t>(tr.last) + 1;
    const size_t nx = m.stateCount, ny = shownOutputCount(m), nz = m.givenDelayCount;
    const size_t yRows = m.outputCount, zRows = m.delayCount;
    // Row of each shown signal in the store: the outputs are the first rows
    // of y; a delayed signal is a row of z, or of y behind the outputs when
    // its delay was closed.
    host::CallVector<size_t> zSource(nz);
    host::CallVector<bool> zFromY(nz);
    for (size_t i = 0, closed = 0, kept = 0; i < nz; ++i) {
        zFromY[i] = m.closedDelayCount > 0 && m.givenDelays[i] == 0.0;
        zSource[i] = zFromY[i] ? ny + closed++ : kept++;
    }
    auto build = [&](int field, const double* store, size_t storeRows, size_t rows) {
        vxArray* a = vxCreateDoubleMatrix(rows, n, vxREAL);
        double* o = vxGetPr(a);
        for (size_t k = 0; k < n; ++k)
            for (size_t i = 0; i < rows; ++i) o[i + k * rows] = store[i + k * storeRows];
        vxSetFieldByNumber(out, index, field, a);
    };
    auto buildZ = [&](int field, const double* zStore, const double* yStore) {
        vxArray* a = vxCreateDoubleMatrix(nz, n, vxREAL);
        double* o = vxGetPr(a);
        for (size_t k = 0; k < n; ++k)
            for (size_t i = 0; i < nz; ++i)
                o[i + k * nz] = zFromY[i] ? yStore[zSource[i] + k * yRows] : zStore[zSource[i] + k * zRows];
        vxSetFieldByNumber(out, index, field, a);
    };
    build(0, tr.t, 1, 1);
    build(1, tr.x, nx, nx);
    build(2, tr.y, yRows, ny);
    buildZ(3, tr.z, tr.y);
    build(4, tr.xL1, nx, nx);
    build(5, tr.xL3, nx, nx);
    build(6, tr.yL1, yRows, ny);
    build(7, tr.yL3, yRows, ny);
    buildZ(8, tr.zL1, tr.yL1);
    buildZ(9, tr.zL3, tr.yL3);
}

}  // namespace delaydae
