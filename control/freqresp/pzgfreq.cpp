// pzgfreq(z, p, k, s [, realModel]): the response k * prod(s - z_i) /
// prod(s - p_i) of a zero-pole-gain model at the points s, and whether a
// point fell exactly on a pole. The product is formed factor by factor; only
// when it underflows, overflows or turns NaN is it redone as sums of
// logarithms and angles.
#include <atomic>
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

const double kTiny = 2.2250738585072014e-308;
const double kLn2 = 0.6931471805599453;
const double kPi = 3.141592653589793;
const double kInf = std::numeric_limits<double>::infinity();

// Complex values in split storage; a real array reads zero imaginary parts
// from a zero-filled buffer of the call.
struct Roots {
    const double* re;
    const double* im;
    size_t n;
    cplx at(size_t i) const { return cplx(re[i], im[i]); }
};

Roots readRoots(const vxArray* a) {
    Roots r{vxGetPr(a), vxGetPi(a), vxGetNumberOfElements(a)};
    if (!vxIsComplex(a)) r.im = r.n ? static_cast<double*>(vxCalloc(r.n, sizeof(double))) : nullptr;
    return r;
}

bool equalsExactly(const Roots& r, double sr, double si) {
    for (size_t i = 0; i < r.n; ++i)
        if (r.re[i] == sr && r.im[i] == si) return true;
    return false;
}

// Log-magnitude and angle of one factor w.
struct LogFactor {
    double mag, angle;
};
LogFactor logFactor(cplx w) {
    const double wr = w.real(), wi = w.imag();
    if (wi == 0.0) {
        double angle = 0.0;
        if (wr < 0.0) angle = std::signbit(wi) ? -kPi : kPi;
        return {mfl::mflFdlibm_log(std::fabs(wr)), angle};
    }
    const double h = mfl::mflFdlibm_hypot(wr, wi);
    const double mag = h == kInf ? mfl::mflFdlibm_log(mfl::mflFdlibm_hypot(wr / 2, wi / 2)) + kLn2
                                 : mfl::mflFdlibm_log(h);
    return {mag, mfl::mflFdlibm_atan2(wi, wr)};
}

struct Model {
    Roots z, p;
    cplx k;
    bool complexGain;
};

// The response at a finite point s that is neither a pole nor a zero.
cplx evaluate(const Model& md, cplx s) {
    const size_t nz = md.z.n, np = md.p.n, m = nz < np ? nz : np;
    cplx H = md.k;
    bool underflow = false;
    auto update = [&](cplx h) {
        H = h;
        if (std::fabs(H.real()) < kTiny && std::fabs(H.imag()) < kTiny) underflow = true;
    };
    for (size_t i = 0; i < m; ++i)
        update(freqresp::product(H, freqresp::quotient(s - md.z.at(i), s - md.p.at(i))));
    for (size_t i = m; i < nz; ++i) update(freqresp::product(H, s - md.z.at(i)));
    for (size_t i = m; i < np; ++i) update(freqresp::quotient(H, s - md.p.at(i)));
    if (!underflow && std::isfinite(H.real()) && std::isfinite(H.imag())) return H;

    double L = 0.0, A = 0.0;
    auto add = [&](LogFactor f) { L += f.mag; A += f.angle; };
    auto sub = [&](LogFactor f) { L -= f.mag; A -= f.angle; };
    for (size_t i = 0; i < m; ++i) {
        add(logFactor(s - md.z.at(i)));
        sub(logFactor(s - md.p.at(i)));
    }
    for (size_t i = m; i < nz; ++i) add(logFactor(s - md.z.at(i)));
    for (size_t i = m; i < np; ++i) sub(logFactor(s - md.p.at(i)));
    if (A == 0.0) {
        H = cplx(mfl::mflFdlibm_exp(L), 0.0);
    } else {
        double sA, cA;
        mfl::mflFdlibm_sincos(A, &sA, &cA);
        if (L > 709.0) {
            // exp(L) alone would overflow although the result may not.
            const double e = mfl::mflFdlibm_exp(L / 2);
            H = cplx(cA * e * e, sA * e * e);
        } else {
            const double e = mfl::mflFdlibm_exp(L);
            H = cplx(cA * e, sA * e);
        }
    }
    if (md.complexGain)
        H = freqresp::product(H, md.k);
    else
        H = cplx(H.real() * md.k.real(), md.k.real() * H.imag());
    if (std::isnan(H.imag())) return cplx(negativeQuietNaN(), 0.0);
    return H;
}

// Response elements j0 .. j1 - 1 (zero-filled before); true when one of
// these points is a pole.
bool evaluateRange(const Model& md, const Roots& s, bool realModel, size_t j0, size_t j1, double* hr,
                   double* hi) {
    const size_t nz = md.z.n, np = md.p.n;
    bool poleHit = false;
    for (size_t j = j0; j < j1; ++j) {
        const double sr = s.re[j], si = s.im[j];
        if (std::isinf(sr) || std::isinf(si)) {
            if (nz > np) {
                hr[j] = kInf;
            } else if (nz == np) {
                hr[j] = md.k.real();
                hi[j] = md.k.imag();
            }
            continue;
        }
        if (equalsExactly(md.p, sr, si)) {
            hr[j] = kInf;
            poleHit = true;
            continue;
        }
        if (equalsExactly(md.z, sr, si)) continue;
        const cplx H = evaluate(md, cplx(sr, si));
        hr[j] = H.real();
        hi[j] = (realModel && si == 0.0) ? 0.0 : H.imag();
    }
    return poleHit;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    if (nrhs < 4) xtnErrMsgIdAndTxt("control:InputArguments", "Four inputs required.");
    if (nlhs > 2) xtnErrMsgIdAndTxt("control:OutputArguments", "Too many outputs requested.");
    if (vxGetNumberOfElements(prhs[2]) != 1)
        xtnErrMsgIdAndTxt("control:InputArguments", "Gain must be a scalar.");
    // The data are read as doubles: other classes would be read past their end.
    control_checks::requireDoubleInputs(4, prhs);
    const bool realModel = nrhs == 5 && std::trunc(vxGetScalar(prhs[4])) != 0.0;

    Model md;
    md.z = readRoots(prhs[0]);
    md.p = readRoots(prhs[1]);
    md.complexGain = vxIsComplex(prhs[2]);
    md.k = cplx(vxGetPr(prhs[2])[0], md.complexGain ? vxGetPi(prhs[2])[0] : 0.0);
    const Roots s = readRoots(prhs[3]);
    const size_t nf = s.n;

    plhs[0] = vxCreateDoubleMatrix(nf, 1, vxCOMPLEX);
    double* hr = vxGetPr(plhs[0]);
    double* hi = vxGetPi(plhs[0]);
    std::atomic<bool> poleHit{false};
    if (!(md.k.real() == 0.0 && md.k.imag() == 0.0)) {
        freqresp::forEachPointRange(nf, md.z.n + md.p.n, [&](size_t j0, size_t j1) {
            if (evaluateRange(md, s, realModel, j0, j1, hr, hi)) poleHit.store(true, std::memory_order_relaxed);
        });
    }
    const int sources[3] = {0, 1, 3};
    const Roots* lists[3] = {&md.z, &md.p, &s};
    for (int i = 0; i < 3; ++i)
        if (!vxIsComplex(prhs[sources[i]]) && lists[i]->im) vxFree(const_cast<double*>(lists[i]->im));
    if (nlhs == 2) plhs[1] = vxCreateLogicalScalar(poleHit);
    vxFreeImagIfZero(plhs[0]);
}
