// expandtaps: one step of a polyphase FIR interpolator by L over the columns
// of X; the circular buffers and the write position live in the caller's
// arrays and are updated in place.
//
// Inputs: coefficients (P x L, one column per phase), L (uint32), X, Y (L
// outputs per sample, all channels in sequence), state (P values per
// channel), write position (uint32).
#include "multirate_common.h"
#include "multirate_guards.h"

namespace {

using multirate::Real;

template <typename T>
void flmain(int, vxArray**, int nrhs, const vxArray* prhs[], T*) {
    fl::requireInputs(nrhs, 6);
    const size_t nChan = vxGetN(prhs[2]);
    if (nChan == 0) return;
    multirate::requireData({prhs[0], prhs[2], prhs[3], prhs[4]}, "Coefficients, X, Y and states");
    const size_t P = vxGetM(prhs[0]);
    const uint32_t L = multirate::requireWords<uint32_t>(prhs[1], 1, "The interpolation factor")[0];
    multirate::requireBlock(prhs[0], 1, L, "The coefficients");
    const size_t rowsX = vxGetM(prhs[2]);
    multirate::requireBelow(multirate::requireWords<uint32_t>(prhs[5], 1, "The write position"), 1, P,
                            "The write position");
    fl::requireElements(prhs[4], multirate::product(P, nChan), "The state buffer");
    fl::requireElements(prhs[3], multirate::product(multirate::product(L, rowsX), nChan), "Y");
    const T* coef = multirate::data<T>(prhs[0]);
    const T* x = multirate::data<T>(prhs[2]);
    T* y = multirate::data<T>(prhs[3]);
    T* state = multirate::data<T>(prhs[4]);
    uint32_t* wStored = multirate::data<uint32_t>(prhs[5]);

    uint32_t w = *wStored;
    size_t out = 0;  // outputs run on across channels
    for (size_t c = 0; c < nChan; ++c) {
        w = *wStored;
        T* buf = state + c * P;
        const T* xc = x + c * rowsX;
        for (size_t r = 0; r < rowsX; ++r) {
            buf[w] = xc[r];
            for (size_t l = 0; l < L; ++l) y[out++] = multirate::circularDot(coef + l * P, buf, w, P, T(0));
            w = multirate::stepBack(w, P);
        }
    }
    *wStored = w;
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain(nlhs, plhs, nrhs, prhs, static_cast<Real*>(nullptr));
}
