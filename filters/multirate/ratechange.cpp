// ratechange: one step of an FIR sample-rate converter by L/M over the
// columns of X; the circular buffers and the write position live in the
// caller's arrays and are updated in place.
//
// Inputs: coefficients (P x B, one column per branch), L, M (uint32), X, Y
// (all channels' outputs in sequence), state (P values per channel), write
// position (uint32), branch table (L uint32), input counter (uint32).
#include <cmath>

#include "multirate_common.h"

namespace {

using multirate::Real;

// The first output position of a cycle that input phase C yields:
// ceil(L*C/M), formed in floating point.
inline size_t cyclePosition(uint32_t L, uint32_t C, uint32_t M) {
    return static_cast<size_t>(std::ceil(static_cast<double>(L) * C / M));
}

template <typename T>
void flmain(int, vxArray**, int, const vxArray* prhs[], T*) {
    const size_t nChan = vxGetN(prhs[3]);
    if (nChan == 0) return;
    const T* coef = multirate::data<T>(prhs[0]);
    const size_t P = vxGetM(prhs[0]);
    const uint32_t L = multirate::data<uint32_t>(prhs[1])[0];
    const uint32_t M = multirate::data<uint32_t>(prhs[2])[0];
    const T* x = multirate::data<T>(prhs[3]);
    const size_t rowsX = vxGetM(prhs[3]);
    T* y = multirate::data<T>(prhs[4]);
    T* state = multirate::data<T>(prhs[5]);
    uint32_t* wStored = multirate::data<uint32_t>(prhs[6]);
    const uint32_t* table = multirate::data<uint32_t>(prhs[7]);
    const uint32_t counter = multirate::data<uint32_t>(prhs[8])[0];

    uint32_t w = *wStored;
    size_t out = 0;  // outputs run on across channels
    for (size_t c = 0; c < nChan; ++c) {
        w = *wStored;
        uint32_t k = counter;
        T* buf = state + c * P;
        const T* xc = x + c * rowsX;
        for (size_t r = 0; r < rowsX; ++r) {
            buf[w] = xc[r];
            const uint32_t C = k % M;
            const size_t first = cyclePosition(L, C, M);
            ++k;
            const size_t last = C == M - 1 ? L : cyclePosition(L, k % M, M);
            for (size_t l = first; l < last; ++l)
                y[out++] = multirate::circularDot(coef + static_cast<size_t>(table[l]) * P, buf, w, P, T(0));
            w = multirate::stepBack(w, P);
        }
    }
    *wStored = w;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain(nlhs, plhs, nrhs, prhs, static_cast<Real*>(nullptr));
}
