// pzgmagphase(z, p, k, T, w [, realModel]): magnitude and continuous phase
// (radians) of a zero-pole-gain model at real frequencies w, in continuous
// time (x = jw, T = 0) or discrete time (x = exp(jwT)). Each root's angle is
// taken on a branch it cannot leave as w varies, so the phase needs no
// unwrapping. The magnitude is a direct product of distances, redone as a sum
// of logarithms when it underflows, overflows or turns NaN.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "../checks/double_input.h"
#include "complex_rules.h"
#include "mfl_scalar.h"
#include "point_ranges.h"
#include "xtn_api.h"

using freqresp::cplx;
using freqresp::negativeQuietNaN;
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

bool hitsExactly(const Roots& r, double xr, double xi) {
    for (size_t i = 0; i < r.n; ++i)
        if (r.re[i] == xr && r.im[i] == xi) return true;
    return false;
}

// Angle term of root (rr, ri) at frequency w: continuous-time form.
double continuousTerm(double rr, double ri, double w) {
    if (rr == 0.0) return w < ri ? -kHalfPi : kHalfPi;
    return mfl::mflFdlibm_atan2(rr, w - ri) + kHalfPi;
}

// Angle term of root r at x = exp(j theta): discrete-time form.
double discreteTerm(cplx r, cplx x, double theta) {
    const double rho = mfl::mflFdlibm_hypot(r.real(), r.imag());
    if (rho < 1.0) {
        const cplx q = freqresp::quotient(r, x);
        return mfl::mflFdlibm_atan2(-q.imag(), 1.0 - q.real()) + theta;
    }
    if (rho > 1.0) {
        const cplx v = freqresp::quotient(x, r);
        const double alpha = (r.imag() == 0.0 && r.real() < 0.0)
                                 ? -kPi
                                 : mfl::mflFdlibm_atan2(r.imag(), r.real());
        return alpha + kHalfPi + mfl::mflFdlibm_atan2(1.0 - v.real(), v.imag());
    }
    const double beta = mfl::mflFdlibm_atan2(r.imag(), r.real());
    return (beta + theta) * 0.5 + (theta < beta ? -kHalfPi : kHalfPi);
}

double distance(cplx x, double rr, double ri) {
    return mfl::mflFdlibm_hypot(x.real() - rr, x.imag() - ri);
}

struct Model {
    Roots z, p;
    double absK, phaseK;
    bool discrete;
    double T;
    bool realModel;
};

// Magnitude and phase at one frequency w.
void evaluate(const Model& md, double w, double* mag, double* phase) {
    const size_t nz = md.z.n, np = md.p.n;
    if (!md.discrete && std::isinf(w)) {
        *mag = nz > np ? kInf : (nz < np ? 0.0 : md.absK);
        const double diff = static_cast<double>(static_cast<long long>(nz) - static_cast<long long>(np));
        *phase = diff * kHalfPi + md.phaseK;
        return;
    }
    if (std::isnan(w) || std::isinf(w)) {
        *mag = negativeQuietNaN();
        *phase = 0.0;
        return;
    }
    double theta = 0.0;
    cplx x(0.0, w);
    if (md.discrete) {
        theta = w * md.T;
        if (theta == 0.0) {
            x = cplx(1.0, 0.0);
        } else {
            double s, c;
            mfl::mflFdlibm_sincos(theta, &s, &c);
            x = cplx(c, s);
        }
    }

    double ph = md.phaseK;
    if (md.discrete) {
        for (size_t i = 0; i < nz; ++i) ph = ph + discreteTerm(cplx(md.z.re[i], md.z.im[i]), x, theta);
        for (size_t i = 0; i < np; ++i) ph = ph - discreteTerm(cplx(md.p.re[i], md.p.im[i]), x, theta);
    } else {
        for (size_t i = 0; i < nz; ++i) ph = ph + continuousTerm(md.z.re[i], md.z.im[i], w);
        for (size_t i = 0; i < np; ++i) ph = ph - continuousTerm(md.p.re[i], md.p.im[i], w);
    }
    *phase = ph;

    if (hitsExactly(md.p, x.real(), x.imag())) {
        *mag = kInf;
        return;
    }
    if (hitsExactly(md.z, x.real(), x.imag())) {
        *mag = 0.0;
        return;
    }

    const size_t m = nz < np ? nz : np;
    double g = md.absK;
    bool underflow = false;
    for (size_t i = 0; i < m && !underflow; ++i) {
        g = g * (distance(x, md.z.re[i], md.z.im[i]) / distance(x, md.p.re[i], md.p.im[i]));
        underflow = g < kTiny;
    }
    for (size_t i = m; i < nz && !underflow; ++i) {
        g = g * distance(x, md.z.re[i], md.z.im[i]);
        underflow = g < kTiny;
    }
    for (size_t i = m; i < np && !underflow; ++i) {
        g = g / distance(x, md.p.re[i], md.p.im[i]);
        underflow = g < kTiny;
    }
    if (underflow || !std::isfinite(g)) {
        // Once underflowed the direct product is discarded, so the loops stop.
        const size_t M = nz > np ? nz : np;
        double S = 0.0;
        for (size_t i = 0; i < M; ++i) {
            if (i < nz) S = S + mfl::mflFdlibm_log(distance(x, md.z.re[i], md.z.im[i]));
            if (i < np) S = S - mfl::mflFdlibm_log(distance(x, md.p.re[i], md.p.im[i]));
        }
        g = mfl::mflFdlibm_exp(S) * md.absK;
    }
    *mag = g;
    if (md.realModel && x.imag() == 0.0) *phase = mfl::mflFdlibm_round(*phase / kPi) * kPi;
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
        freqresp::forEachPointRange(nw, md.z.n + md.p.n, [&](size_t j0, size_t j1) {
            for (size_t j = j0; j < j1; ++j) evaluate(md, w[j], mag + j, phase + j);
        });
        if (md.z.ownsIm) vxFree(const_cast<double*>(md.z.im));
        if (md.p.ownsIm) vxFree(const_cast<double*>(md.p.im));
    }
    if (nlhs != 2) vxFree(phase);
}
