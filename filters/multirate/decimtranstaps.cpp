// decimtranstaps: one step of a transposed polyphase FIR decimator over the
// columns of X; the shifted partial sums, the accumulators and the phase
// live in the caller's arrays and are updated in place.
//
// Inputs: h ((R+1)*M taps, natural order), M (uint32), X, state (R rows per
// channel), accumulators (R+1 per channel), phase (int32), Y.
#include "multirate_common.h"
#include "multirate_guards.h"

namespace {

using multirate::Real;

template <typename T>
void filter(const T* h, int64_t M, size_t R, const T* x, size_t rowsX, T* s, T* a, T* y, int64_t& e) {
    size_t row = 0;
    for (size_t k = 0; k < rowsX; ++k) {
        const T v = x[k];
        if (e == M - 1) {
            for (size_t i = 0; i <= R; ++i) a[i] = h[i * M + e] * v;
        } else {
            for (size_t i = 0; i <= R; ++i) a[i] = a[i] + h[i * M + e] * v;
        }
        if (--e < 0) {
            T out;
            if (R >= 1) {
                out = s[0] + a[0];
                for (size_t i = 0; i + 1 < R; ++i) s[i] = s[i + 1] + a[i + 1];
                s[R - 1] = a[R];
            } else {
                out = a[0];
            }
            y[row++] = out;
            e = M - 1;
        }
    }
}

template <typename T>
void flmain(int, vxArray**, int nrhs, const vxArray* prhs[], T*) {
    fl::requireInputs(nrhs, 7);
    const size_t nChan = vxGetN(prhs[2]);
    if (nChan == 0) return;
    multirate::requireData({prhs[0], prhs[2], prhs[3], prhs[4], prhs[6]},
                           "Coefficients, X, states, accumulators and Y");
    const int64_t M = multirate::requireFactor(prhs[1], "The decimation factor");
    const size_t rowsX = vxGetM(prhs[2]);
    const size_t R = vxGetM(prhs[3]);
    multirate::requireBlock(prhs[3], R, nChan, "The state buffer");
    fl::requireElements(prhs[0], multirate::product(R + 1, M), "The coefficients");
    fl::requireElements(prhs[4], multirate::product(R + 1, nChan), "The accumulators");
    const int32_t phase0 = multirate::requireWords<int32_t>(prhs[5], 1, "The phase")[0];
    multirate::requireBelow(&phase0, 1, M, "The phase");
    multirate::requireBlock(prhs[6], (rowsX + M - 1 - phase0) / M, nChan, "Y");
    const T* h = multirate::data<T>(prhs[0]);
    const T* x = multirate::data<T>(prhs[2]);
    T* state = multirate::data<T>(prhs[3]);
    T* acc = multirate::data<T>(prhs[4]);
    int32_t* phaseStored = multirate::data<int32_t>(prhs[5]);
    T* y = multirate::data<T>(prhs[6]);
    const size_t rowsY = vxGetM(prhs[6]);

    int64_t e = *phaseStored;
    for (size_t c = 0; c < nChan; ++c) {
        e = *phaseStored;
        filter(h, M, R, x + c * rowsX, rowsX, state + c * R, acc + c * (R + 1), y + c * rowsY, e);
    }
    *phaseStored = static_cast<int32_t>(e);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain(nlhs, plhs, nrhs, prhs, static_cast<Real*>(nullptr));
}
