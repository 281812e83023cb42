// directone: IIR filter in direct form I. Each channel keeps a circular
// buffer of recent inputs (N slots used) and one of recent outputs (M-1
// slots used), addressed by two tap indices shared by all channels; both
// indices move up by one slot per sample.
//
// Inputs: b, a, X, Zib, Zia, tapb, tapa. Outputs: Y, Zfb, Zfa, tapb, tapa.
#include <algorithm>

#include "flframe.h"

namespace {

// Input buffer: D receives x[n]; slot (D - k) mod N holds x[n-k].
// Output buffer: while y[n] is formed, slot (E - m) mod (M-1) holds y[n-m];
// slot E itself holds the oldest output, which y[n] then overwrites.
template <class O, class S, class C, class I>
void filterloop(O* __restrict y, S* __restrict zb, S* __restrict za, const C* b, const C* a,
                const I* x, const size_t& N, const size_t& M, const size_t& R,
                const size_t& rowsB, const size_t& rowsA, const size_t& K, uint32_t& tapb,
                uint32_t& tapa) {
    const C c = fl::reciprocal(a[0]);
    const bool scaling = fl::scalingOn(c);
    const size_t D0 = tapb, E0 = tapa;
    size_t D = D0, E = E0;
    for (size_t ch = 0; ch < K; ++ch) {
        S* zbc = zb + ch * rowsB;
        S* zac = za + ch * rowsA;
        const I* xc = x + ch * R;
        O* yc = y + ch * R;
        D = D0;
        E = E0;
        for (size_t n = 0; n < R; ++n) {
            const I xn = xc[n];
            zbc[D] = xn;
            O acc = xn * b[0];
            size_t i = D;
            for (size_t k = 1; k < N; ++k) {
                i = (i == 0) ? N - 1 : i - 1;
                acc += b[k] * zbc[i];
            }
            D = (D + 1 > N - 1) ? 0 : D + 1;
            size_t j = E;
            for (size_t m = 1; m < M; ++m) {
                j = (j == 0) ? M - 2 : j - 1;
                acc -= a[m] * zac[j];
            }
            const O out = scaling ? O(c * acc) : acc;
            yc[n] = out;
            if (M != 1) {
                zac[E] = out;
                E = (E + 1 > M - 2) ? 0 : E + 1;
            }
        }
    }
    tapb = static_cast<uint32_t>(K == 0 ? 0 : D);
    tapa = static_cast<uint32_t>(K == 0 ? 0 : E);
}

template <typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 7);
    const vxArray* b = prhs[0];
    const vxArray* a = prhs[1];
    const vxArray* X = prhs[2];
    const vxArray* Zib = prhs[3];
    const vxArray* Zia = prhs[4];
    for (const vxArray* arr : {b, a, X, Zib, Zia})
        fl::requireClass(arr, cls, "Coefficients, X and the buffers");
    fl::requireElements(b, 1, "b");
    fl::requireElements(a, 1, "a");
    const size_t N = vxGetNumberOfElements(b);
    const size_t M = vxGetNumberOfElements(a);
    const size_t R = vxGetM(X);
    const size_t K = vxGetN(X);
    const bool runs = R > 0 && K > 0;
    fl::requireStates(Zib, K, runs ? N : 0, "Zib");
    fl::requireStates(Zia, K, runs ? M - 1 : 0, "Zia");
    const double d = fl::tapValue(prhs[5], "tapb");
    const double e = fl::tapValue(prhs[6], "tapa");
    if (runs) {
        fl::requireTapInBuffer(d, N, "tapb");
        if (M > 1) fl::requireTapInBuffer(e, M - 1, "tapa");
    }
    uint32_t tapb = fl::tapUnsigned(d);
    uint32_t tapa = fl::tapUnsigned(e);

    const int coeffsComplex = fl::anyComplex({b, a});
    const int statesComplex = fl::anyComplex({Zib, Zia});
    flcontARMA<T> cont(b, Zib, plhs[1], X, cls, coeffsComplex, statesComplex, a, Zia, plhs[2]);
    const size_t rowsB = cont.stateRows, rowsA = cont.stateRows2;
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        using S = typename In::State;
        using C = typename In::Coef;
        filterloop<typename In::Out, S, C, typename In::Input>(
            cont.template output<typename In::Out>(), cont.template states<S>(),
            cont.template states2<S>(), cont.template coeffs<C>(), cont.template coeffs2<C>(),
            cont.template input<typename In::Input>(), N, M, R, rowsB, rowsA, K, tapb, tapa);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
    plhs[2] = cont.getcpp2matZ2(cls);
    plhs[3] = vxCreateDoubleScalar(static_cast<double>(tapb));
    plhs[4] = vxCreateDoubleScalar(static_cast<double>(tapa));
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain<fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
