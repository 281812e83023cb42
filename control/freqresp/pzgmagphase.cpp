// pzgmagphase(z, p, k, T, w [, realModel]): magnitude and continuous phase
// (radians) of a zero-pole-gain model at real frequencies w, in continuous
// time (x = jw, T = 0) or discrete time (x = exp(jwT)). Each root's angle is
// taken on a branch it cannot leave as w varies, so the phase needs no
// unwrapping. The magnitude is a direct product of distances, redone as a sum
// of logarithms when it underflows, overflows or turns NaN.
//
// Frequencies are evaluated in blocks of lanemath::kLanes: each root's arc
// tangents and distances for a whole block come from one vector call (SLEEF:
// atan2 within 1 ulp, hypot within 0.5001 ulp). Every other operation is the
// per-frequency one, in the same order; per-root constants (the radius that
// picks a discrete-time branch and the root's own angle) keep the host's
// scalar routines, so no branch choice depends on the vector library.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "../checks/double_input.h"
#include "call_allocator.h"
#include "complex_rules.h"
#include "lane_math.h"
#include "mfl_scalar.h"
#include "point_ranges.h"
#include "xtn_api.h"

using freqresp::cplx;
using freqresp::negativeQuietNaN;
using lanemath::kLanes;
namespace mfl = mfl_scalar::detail;

namespace {

const double kPi = 3.141592653589793;
const double kHalfPi = 0.5 * kPi;
const double kGainImagTolerance = 2.220446049250313e-13;  // 1000 * 2^-52
const double kTiny = 2.2250738585072014e-308;
const double kInf = std::numeric_limits<double>::infinity();

struct Roots {
    const double* re;
    const double* im;  // zero-filled scratch for a real array
    size_t n;
    bool ownsIm;
};

Roots readRoots(const vxArray* a) {
    const size_t n = vxGetNumberOfElements(a);
    if (vxIsComplex(a)) return {vxGetPr(a), vxGetPi(a), n, false};
    return {vxGetPr(a), static_cast<double*>(vxCalloc(n ? n : 1, sizeof(double))), n, true};
}

// Where a discrete-time root lies against the unit circle, and the root's
// own angle (alpha outside, beta on the circle), both per root.
enum class Side { inside, outside, on };
struct RootSide {
    Side side;
    double angle;
};

RootSide discreteSide(double rr, double ri) {
    const double rho = mfl::mflFdlibm_hypot(rr, ri);
    if (rho < 1.0) return {Side::inside, 0.0};
    if (rho > 1.0) return {Side::outside, (ri == 0.0 && rr < 0.0) ? -kPi : mfl::mflFdlibm_atan2(ri, rr)};
    return {Side::on, mfl::mflFdlibm_atan2(ri, rr)};
}

struct Model {
    Roots z, p;
    double absK, phaseK;
    bool discrete;
    double T;
    bool realModel;
    // Discrete time: the side of every zero, then of every pole.
    host::CallVector<RootSide> sides;
    // Indices of the roots that can equal an evaluation point exactly:
    // continuous time, those on the imaginary axis; discrete time, those
    // whose radius is within 1e-9 of 1 (a point's radius is 1 to about
    // 1e-16). The others are never tested.
    host::CallVector<size_t> zeroCandidates, poleCandidates;
};

namespace baseline {
#include "pzgmagphase_block.inc"
}  // namespace baseline

#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl,prefer-vector-width=512")
namespace avx512 {
#include "pzgmagphase_block.inc"
}  // namespace avx512
#pragma GCC pop_options

// The block code of the widest extension whose vector functions are used.
void evaluateBlock(const Model& md, const double* w, size_t n, double* mag, double* phase) {
    static const bool wide = &lanemath::ops() == &lanemath::avx512Ops;
    (wide ? avx512::evaluateBlock : baseline::evaluateBlock)(md, w, n, mag, phase);
}

host::CallVector<size_t> exactHitCandidates(const Roots& r, bool discrete) {
    host::CallVector<size_t> c;
    for (size_t i = 0; i < r.n; ++i) {
        const bool can = discrete ? std::fabs(mfl::mflFdlibm_hypot(r.re[i], r.im[i]) - 1.0) <= 1e-9
                                  : r.re[i] == 0.0;
        if (can) c.push_back(i);
    }
    return c;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 5) xtnErrMsgIdAndTxt("control:InputArguments", "Five inputs required.");
    if (nlhs > 2) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many outputs requested.");
    if (vxGetNumberOfElements(prhs[2]) != 1)
        xtnErrMsgIdAndTxt("control:InputArguments", "Gain must be a scalar.");
    // The data are read as doubles: other classes would be read past their end.
    control_checks::requireDoubleInputs(5, prhs);

    Model md;
    md.realModel = nrhs == 6 && std::trunc(vxGetScalar(prhs[5])) != 0.0;
    // An empty sample time reads as 0 (continuous time).
    md.T = vxGetScalar(prhs[3]);
    md.discrete = md.T != 0.0;
    const double kr = vxGetPr(prhs[2])[0];
    const bool complexGain = vxIsComplex(prhs[2]);
    const double ki = complexGain ? vxGetPi(prhs[2])[0] : 0.0;
    md.absK = complexGain ? mfl::mflFdlibm_hypot(kr, ki) : std::fabs(kr);
    if (complexGain && std::fabs(ki) >= kGainImagTolerance * md.absK)
        md.phaseK = mfl::mflFdlibm_atan2(ki, kr);
    else
        md.phaseK = kr < 0.0 ? kPi : 0.0;

    const size_t nw = vxGetNumberOfElements(prhs[4]);
    const double* w = vxGetPr(prhs[4]);
    plhs[0] = vxCreateDoubleMatrix(nw, 1, vxREAL);
    double* mag = vxGetPr(plhs[0]);
    double* phase;
    if (nlhs == 2) {
        plhs[1] = vxCreateDoubleMatrix(nw, 1, vxREAL);
        phase = vxGetPr(plhs[1]);
    } else {
        phase = static_cast<double*>(vxCalloc(nw ? nw : 1, sizeof(double)));
    }

    if (!std::isfinite(md.absK)) {
        for (size_t j = 0; j < nw; ++j) mag[j] = md.absK;
    } else if (md.absK != 0.0) {
        md.z = readRoots(prhs[0]);
        md.p = readRoots(prhs[1]);
        if (md.discrete) {
            md.sides.reserve(md.z.n + md.p.n);
            for (size_t i = 0; i < md.z.n; ++i) md.sides.push_back(discreteSide(md.z.re[i], md.z.im[i]));
            for (size_t i = 0; i < md.p.n; ++i) md.sides.push_back(discreteSide(md.p.re[i], md.p.im[i]));
        }
        md.zeroCandidates = exactHitCandidates(md.z, md.discrete);
        md.poleCandidates = exactHitCandidates(md.p, md.discrete);
        const size_t blocks = (nw + kLanes - 1) / kLanes;
        freqresp::forEachPointRange(blocks, (md.z.n + md.p.n) * kLanes, [&](size_t b0, size_t b1) {
            for (size_t b = b0; b < b1; ++b) {
                const size_t j = b * kLanes, n = nw - j < kLanes ? nw - j : kLanes;
                evaluateBlock(md, w + j, n, mag + j, phase + j);
            }
        });
        if (md.z.ownsIm) vxFree(const_cast<double*>(md.z.im));
        if (md.p.ownsIm) vxFree(const_cast<double*>(md.p.im));
    }
    if (nlhs != 2) vxFree(phase);
}
