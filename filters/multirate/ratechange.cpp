// ratechange: one step of an FIR sample-rate converter by L/M over the
// columns of X; the circular buffers and the write position live in the
// caller's arrays and are updated in place.
//
// Inputs: coefficients (P x B, one column per branch), L, M (uint32), X, Y
// (all channels' outputs in sequence), state (P values per channel), write
// position (uint32), branch table (L uint32), input counter (uint32).
#include <cmath>

#include "multirate_common.h"
#include "multirate_guards.h"

namespace {

using multirate::Real;

// The first output position of a cycle that input phase C yields:
// ceil(L*C/M), formed in floating point.
inline size_t cyclePosition(uint32_t L, uint32_t C, uint32_t M) {
    return static_cast<size_t>(std::ceil(static_cast<double>(L) * C / M));
}

// The outputs one channel yields from rowsX samples, starting at input
// counter k: the positions the kernel covers.
size_t outputsPerChannel(uint32_t L, uint32_t M, uint32_t k, size_t rowsX) {
    size_t n = 0;
    for (size_t r = 0; r < rowsX; ++r) {
        const uint32_t C = k % M;
        const size_t first = cyclePosition(L, C, M);
        ++k;
        const size_t last = C == M - 1 ? L : cyclePosition(L, k % M, M);
        if (last > first) n += last - first;
    }
    return n;
}

template <typename T>
void flmain(int, vxArray**, int nrhs, const vxArray* prhs[], T*) {
    fl::requireInputs(nrhs, 9);
    const size_t nChan = vxGetN(prhs[3]);
    if (nChan == 0) return;
    multirate::requireData({prhs[0], prhs[3], prhs[4], prhs[5]}, "Coefficients, X, Y and states");
    const size_t P = vxGetM(prhs[0]);
    multirate::requireBlock(prhs[0], 1, 1, "The coefficients");
    const uint32_t L = multirate::requireWords<uint32_t>(prhs[1], 1, "The interpolation factor")[0];
    const uint32_t M = multirate::requireFactor(prhs[2], "The decimation factor");
    const size_t rowsX = vxGetM(prhs[3]);
    multirate::requireBelow(multirate::requireWords<uint32_t>(prhs[7], L, "The branch table"), L, vxGetN(prhs[0]),
                            "Each branch-table entry");
    multirate::requireBelow(multirate::requireWords<uint32_t>(prhs[6], 1, "The write position"), 1, P,
                            "The write position");
    const uint32_t k0 = multirate::requireWords<uint32_t>(prhs[8], 1, "The input counter")[0];
    fl::requireElements(prhs[5], multirate::product(P, nChan), "The state buffer");
    fl::requireElements(prhs[4], multirate::product(outputsPerChannel(L, M, k0, rowsX), nChan), "Y");
    const T* coef = multirate::data<T>(prhs[0]);
    const T* x = multirate::data<T>(prhs[3]);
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
