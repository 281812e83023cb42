// decimtaps: one step of a polyphase FIR decimator over the columns of X.
// Filter state (circular buffers, accumulators, phase, write positions)
// lives in the caller's arrays and is updated in place.
//
// Inputs: h (M*P taps, phase-major), M (uint32), X, state (M*P rows per
// channel), accumulators (one per channel), phase (int32), write positions
// (M uint32), Y (one column per channel).
#include <vector>

#include "multirate_common.h"

namespace {

using multirate::Real;

struct Decimator {
    const Real* h;
    size_t M, P;
    size_t rowsX, stateStride, rowsY;
};

// Runs Lanes channels in lockstep. Every channel receives the same samples
// count, so the phase and write positions evolve identically for all of them;
// each channel's sums keep their own order, so the result is the same as
// running the channels one after another.
template <int Lanes, typename T>
void filter(const Decimator& d, const T* x, T* state, T* acc, T* y, int32_t& phase,
            uint32_t* wpos) {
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
        const size_t head = P - w;
        for (size_t t = t0; t < head; ++t)
            for (int l = 0; l < Lanes; ++l) a[l] += hp[t] * buf[l][w + t];
        for (size_t t = (t0 > head ? t0 : head); t < P; ++t)
            for (int l = 0; l < Lanes; ++l) a[l] += hp[t] * buf[l][t - head];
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
void flmain(int, vxArray**, int, const vxArray* prhs[], T*) {
    const size_t nChan = vxGetN(prhs[2]);
    if (nChan == 0) return;
    Decimator d;
    d.h = multirate::data<T>(prhs[0]);
    d.M = multirate::data<uint32_t>(prhs[1])[0];
    d.rowsX = vxGetM(prhs[2]);
    d.stateStride = vxGetM(prhs[3]);
    d.P = d.stateStride / d.M;
    d.rowsY = vxGetM(prhs[7]);
    const T* x = multirate::data<T>(prhs[2]);
    T* state = multirate::data<T>(prhs[3]);
    T* acc = multirate::data<T>(prhs[4]);
    int32_t* phaseStored = multirate::data<int32_t>(prhs[5]);
    uint32_t* wposStored = multirate::data<uint32_t>(prhs[6]);
    T* y = multirate::data<T>(prhs[7]);

    // Each channel starts from the stored phase and write positions; the
    // stored values are replaced by those the last channel ends with.
    std::vector<uint32_t> wpos(d.M);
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
