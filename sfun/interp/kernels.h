// Step routine of the FIR interpolation block: one input frame through the
// polyphase filters, L outputs per input sample.
//
// The index logic is written once here, over an arithmetic policy A that
// holds the block's buffers and performs the element operations:
//   beginStep()                  ready the accumulation for a new step
//   storeTap(tap, in)            taps[tap] = in[in]
//   phases(z, line, k, pos)      out[pos + m] = sum over j of
//                                coeff[m*P + j] * (tap j samples older than
//                                the newest, which sits at line + k), for
//                                m < L, each sum from zero in the order of j
//   zeroPhases(pos, n)           out[pos + m] = 0 for m < n
// FloatArith (below) computes on plain floating elements, FixptArith
// (fixpt_kernels.h) on the host's fixed-point values.
//
// Layouts, all channel-major: input sample i of channel c is element
// c*Fi + i; channel c's delay line is the P elements at c*P, a circular
// buffer whose newest sample is at the shared TapDelayIndex k, older ones at
// k - 1, ..., 0, P - 1, ..., k + 1; tap j of phase m is coefficient m*P + j;
// the output of channel c, sample i and phase m is element
// c*L*Fi + i*L + m of the half being written (the output port when single
// rate).
#pragma once

#include <complex>
#include <cstdint>
#include <type_traits>

#include "shared/float_elements.h"

namespace interp {

// The sizes fixed when the object is made.
struct UpFIRSizes {
    int32_t numChans = 0;          // channels
    int32_t inFrameSize = 0;       // Fi: input samples per channel and hit
    int32_t iFactor = 1;           // L
    int32_t polyphaseFiltLen = 0;  // P = N / L
    int32_t halfBuffLen = 0;       // L * input width: one half of OutBuff
    bool isMultirate = false;
};

// One input hit: every channel starts from TapDelayIndex, so all channels
// run the same index sequence; the value reached is written back once, and
// multirate the written half flips. A filter of no taps (fewer coefficients
// than L) stores nothing and gives zeros.
template <class A>
void interpolate(A& a, const UpFIRSizes& z, int32_t* tapIdx, uint8_t* outIdx) {
    const int32_t P = z.polyphaseFiltLen, L = z.iFactor, Fi = z.inFrameSize;
    const int32_t base = z.isMultirate && *outIdx ? z.halfBuffLen : 0;
    a.beginStep();
    const int32_t k0 = *tapIdx;
    int32_t k = k0;
    for (int32_t c = 0; c < z.numChans; ++c) {
        k = k0;
        for (int32_t i = 0; i < Fi; ++i) {
            const int32_t pos = base + (c * Fi + i) * L;
            if (P == 0) {
                a.zeroPhases(pos, L);
                continue;
            }
            a.storeTap(c * P + k, c * Fi + i);
            a.phases(z, c * P, k, pos);
            if (++k == P) k = 0;
        }
    }
    if (z.numChans > 0 && P > 0) *tapIdx = k;
    if (z.isMultirate) *outIdx = *outIdx ? 0 : 1;
}

// ---- Floating-point elements ----------------------------------------------------------------
// Every product is rounded to the element precision and added at once into
// the output's type (no fused multiply-add, no wider accumulation), in the
// order of j; complex sums add the parts separately, and the product of two
// complex values recovers infinite results (cgrt/cplx_rt.h).

using filter_elements::IsComplex;
using filter_elements::product;
using filter_elements::sum;

// In, Coeff and Out element types X, C and Y: double or float, real or
// complex, one precision; Y is complex when X or C is.
template <class X, class C, class Y>
struct FloatArith {
    const X* in = nullptr;
    const C* coeff = nullptr;
    Y* out = nullptr;
    X* taps = nullptr;

    void beginStep() {}
    void storeTap(int32_t tap, int32_t i) { taps[tap] = in[i]; }
    void zeroPhases(int32_t pos, int32_t n) {
        for (int32_t m = 0; m < n; ++m) out[pos + m] = Y();
    }

    // Four phases at a time: four independent sums share each tap load, so
    // the additions of one phase do not wait for those of another.
    void phases(const UpFIRSizes& z, int32_t line, int32_t k, int32_t pos) {
        const int32_t P = z.polyphaseFiltLen, L = z.iFactor;
        const X* t = taps + line;
        int32_t m = 0;
        for (; m + 4 <= L; m += 4) {
            const C* h = coeff + size_t(m) * P;
            Y a0 = Y(), a1 = Y(), a2 = Y(), a3 = Y();
            auto tap = [&](int32_t j, const X x) {
                a0 = sum(a0, product(h[j], x));
                a1 = sum(a1, product(h[P + j], x));
                a2 = sum(a2, product(h[2 * P + j], x));
                a3 = sum(a3, product(h[3 * P + j], x));
            };
            int32_t j = 0;
            for (int32_t s = k; s >= 0; --s) tap(j++, t[s]);
            for (int32_t s = P - 1; s > k; --s) tap(j++, t[s]);
            out[pos + m] = a0;
            out[pos + m + 1] = a1;
            out[pos + m + 2] = a2;
            out[pos + m + 3] = a3;
        }
        for (; m < L; ++m) {
            const C* h = coeff + size_t(m) * P;
            Y a = Y();
            int32_t j = 0;
            for (int32_t s = k; s >= 0; --s) a = sum(a, product(h[j++], t[s]));
            for (int32_t s = P - 1; s > k; --s) a = sum(a, product(h[j++], t[s]));
            out[pos + m] = a;
        }
    }
};

}  // namespace interp
