// decimtaps: one step of a polyphase FIR decimator over the columns of X.
// Filter state (circular buffers, accumulators, phase, write positions)
// lives in the caller's arrays and is updated in place.
//
// Inputs: h (M*P taps, phase-major), M (uint32), X, state (M*P rows per
// channel), accumulators (one per channel), phase (int32), write positions
// (M uint32), Y (one column per channel).
#include <type_traits>

#include "call_allocator.h"
#include "multirate_common.h"
#include "multirate_guards.h"

namespace {

using multirate::Real;

struct Decimator {
    const Real* h;
    size_t M, P;
    size_t rowsX, stateStride, rowsY;
};

// Adds hp[t] * buf[t + off] for t in [from, to) to a channel's running
// sum, Lanes channels at once; each lane's sum keeps its own order.
template <typename T>
inline void macRange(const T* hp, T* const* buf, size_t from, size_t to, size_t off, T* a, std::integral_constant<int, 1>) {
    T a0 = a[0];
    const T* b0 = buf[0] + off;
    for (size_t t = from; t < to; ++t) a0 += hp[t] * b0[t];
    a[0] = a0;
}
template <typename T>
inline void macRange(const T* hp, T* const* buf, size_t from, size_t to, size_t off, T* a, std::integral_constant<int, 4>) {
    // Separate scalars keep the four sums in registers.
    T a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
    const T *b0 = buf[0] + off, *b1 = buf[1] + off, *b2 = buf[2] + off, *b3 = buf[3] + off;
    for (size_t t = from; t < to; ++t) {
        const T c = hp[t];
        a0 += c * b0[t];
        a1 += c * b1[t];
        a2 += c * b2[t];
        a3 += c * b3[t];
    }
    a[0] = a0;
    a[1] = a1;
    a[2] = a2;
    a[3] = a3;
}

// Runs Lanes channels in lockstep. Every channel receives the same number
// of samples, so the phase and write positions evolve identically for all
// of them; each channel's sums keep their own order, so the result is the
// same as running the channels one after another.
template <int Lanes, typename T>
void filter(const Decimator& d, const T* x, T* state, T* acc, T* y, int32_t& phase,
            uint32_t* wpos) {
    const std::integral_constant<int, Lanes> lanes;
    T a[Lanes];
    for (int l = 0; l < Lanes; ++l) a[l] = acc[l];
    int64_t p = phase;
    size_t row = 0;
    const size_t P = d.P;
    for (size_t k = 0; k < d.rowsX; ++k) {
        const size_t w = wpos[p];
        const T* hp = d.h + p * P;
        T* buf[Lanes];
        for (int l = 0; l < Lanes; ++l) {
            buf[l] = state + l * d.stateStride + p * P;
            buf[l][w] = x[l * d.rowsX + k];
        }
        // The last phase starts a new output: its first product sets the
        // accumulator instead of adding to it.
        size_t t0 = 0;
        if (p == static_cast<int64_t>(d.M) - 1) {
            for (int l = 0; l < Lanes; ++l) a[l] = hp[0] * buf[l][w];
            t0 = 1;
        }
        // Tap t meets buf[w + t] up to the end of the buffer, then buf[t - head]
        // (taps from head on, counted from the start of the buffer).
        const size_t head = P - w;
        macRange(hp, buf, t0, head, w, a, lanes);
        macRange(hp + head, buf, (t0 > head ? t0 : head) - head, P - head, 0, a, lanes);
        wpos[p] = multirate::stepBack(static_cast<uint32_t>(w), P);
        if (--p < 0) {
            for (int l = 0; l < Lanes; ++l) y[l * d.rowsY + row] = a[l];
            ++row;
            p = static_cast<int64_t>(d.M) - 1;
        }
    }
    for (int l = 0; l < Lanes; ++l) acc[l] = a[l];
    phase = static_cast<int32_t>(p);
}

template <typename T>
void flmain(int, vxArray**, int nrhs, const vxArray* prhs[], T*) {
    fl::requireInputs(nrhs, 8);
    const size_t nChan = vxGetN(prhs[2]);
    if (nChan == 0) return;
    Decimator d;
    multirate::requireData({prhs[0], prhs[2], prhs[3], prhs[4], prhs[7]},
                           "Coefficients, X, states, accumulators and Y");
    d.M = multirate::requireFactor(prhs[1], "The decimation factor");
    d.rowsX = vxGetM(prhs[2]);
    d.stateStride = vxGetM(prhs[3]);
    multirate::requireBlock(prhs[3], d.M, nChan, "The state buffer");
    d.P = d.stateStride / d.M;
    fl::requireElements(prhs[0], d.M * d.P, "The coefficients");
    fl::requireElements(prhs[4], nChan, "The accumulators");
    const int32_t phase0 = multirate::requireWords<int32_t>(prhs[5], 1, "The phase")[0];
    multirate::requireBelow(&phase0, 1, d.M, "The phase");
    multirate::requireBelow(multirate::requireWords<uint32_t>(prhs[6], d.M, "The write positions"), d.M, d.P,
                            "Each write position");
    multirate::requireBlock(prhs[7], (d.rowsX + d.M - 1 - static_cast<size_t>(phase0)) / d.M, nChan, "Y");
    d.h = multirate::data<T>(prhs[0]);
    d.rowsY = vxGetM(prhs[7]);
    const T* x = multirate::data<T>(prhs[2]);
    T* state = multirate::data<T>(prhs[3]);
    T* acc = multirate::data<T>(prhs[4]);
    int32_t* phaseStored = multirate::data<int32_t>(prhs[5]);
    uint32_t* wposStored = multirate::data<uint32_t>(prhs[6]);
    T* y = multirate::data<T>(prhs[7]);

    // Each channel starts from the stored phase and write positions; the
    // stored values are replaced by those the last channel ends with.
    host::CallVector<uint32_t> wpos(d.M);
    int32_t phase = *phaseStored;
    for (size_t c = 0; c < nChan;) {
        phase = *phaseStored;
        wpos.assign(wposStored, wposStored + d.M);
        const size_t lanes = nChan - c >= 4 ? 4 : 1;
        const T* xc = x + c * d.rowsX;
        T* sc = state + c * d.stateStride;
        T* yc = y + c * d.rowsY;
        if (lanes == 4)
            filter<4>(d, xc, sc, acc + c, yc, phase, wpos.data());
        else
            filter<1>(d, xc, sc, acc + c, yc, phase, wpos.data());
        c += lanes;
    }
    *phaseStored = phase;
    for (size_t m = 0; m < d.M; ++m) wposStored[m] = wpos[m];
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain(nlhs, plhs, nrhs, prhs, static_cast<Real*>(nullptr));
}
