// directone: IIR filter in direct form I. Each channel keeps a circular
// buffer of recent inputs (N slots used) and one of recent outputs (M-1
// slots used), addressed by two tap indices shared by all channels; both
// indices move up by one slot per sample.
//
// Inputs: b, a, X, Zib, Zia, tapb, tapa. Outputs: Y, Zfb, Zfa, tapb, tapa.
#include <algorithm>

#include "call_allocator.h"
#include "flframe.h"

namespace {

// Input buffer: D receives x[n]; slot (D - k) mod N holds x[n-k].
// Output buffer: while y[n] is formed, slot (E - m) mod (M-1) holds y[n-m];
// slot E itself holds the oldest output, which y[n] then overwrites.
template <class O, class S, class C, class I>
void channel(O* __restrict y, S* __restrict zb, S* __restrict za, const C* b, const C* a,
             const I* x, const C c, const bool scaling, const size_t N, const size_t M,
             const size_t R, size_t& D, size_t& E) {
    for (size_t n = 0; n < R; ++n) {
        const I xn = x[n];
        zb[D] = xn;
        O acc = xn * b[0];
        size_t i = D;
        for (size_t k = 1; k < N; ++k) {
            i = (i == 0) ? N - 1 : i - 1;
            acc += b[k] * zb[i];
        }
        D = (D + 1 > N - 1) ? 0 : D + 1;
        size_t j = E;
        for (size_t m = 1; m < M; ++m) {
            j = (j == 0) ? M - 2 : j - 1;
            acc -= a[m] * za[j];
        }
        const O out = scaling ? O(c * acc) : acc;
        y[n] = out;
        if (M != 1) {
            za[E] = out;
            E = (E + 1 > M - 2) ? 0 : E + 1;
        }
    }
}

// W real channels side by side (independent results; each channel sees
// exactly the operations of `channel`). The channels share D and E, so their
// buffers are kept interleaved, slot by slot, in zbw (N x W) and zaw
// ((M-1) x W) while the block runs.
template <size_t W, class T>
void channelBlock(T* __restrict y, T* __restrict zb, T* __restrict za, const T* b, const T* a,
                  const T* x, const T c, const bool scaling, const size_t N, const size_t M,
                  const size_t R, const size_t rowsB, const size_t rowsA, size_t& D, size_t& E,
                  T* __restrict zbw, T* __restrict zaw) {
    for (size_t s = 0; s < N; ++s)
        for (size_t w = 0; w < W; ++w) zbw[s * W + w] = zb[w * rowsB + s];
    for (size_t s = 0; s + 1 < M; ++s)
        for (size_t w = 0; w < W; ++w) zaw[s * W + w] = za[w * rowsA + s];
    for (size_t n = 0; n < R; ++n) {
        T acc[W];
        for (size_t w = 0; w < W; ++w) {
            const T xn = x[w * R + n];
            zbw[D * W + w] = xn;
            acc[w] = xn * b[0];
        }
        size_t i = D;
        for (size_t k = 1; k < N; ++k) {
            i = (i == 0) ? N - 1 : i - 1;
            const T bk = b[k];
            for (size_t w = 0; w < W; ++w) acc[w] += bk * zbw[i * W + w];
        }
        D = (D + 1 > N - 1) ? 0 : D + 1;
        size_t j = E;
        for (size_t m = 1; m < M; ++m) {
            j = (j == 0) ? M - 2 : j - 1;
            const T am = a[m];
            for (size_t w = 0; w < W; ++w) acc[w] -= am * zaw[j * W + w];
        }
        if (scaling)
            for (size_t w = 0; w < W; ++w) acc[w] = c * acc[w];
        for (size_t w = 0; w < W; ++w) y[w * R + n] = acc[w];
        if (M != 1) {
            for (size_t w = 0; w < W; ++w) zaw[E * W + w] = acc[w];
            E = (E + 1 > M - 2) ? 0 : E + 1;
        }
    }
    for (size_t s = 0; s < N; ++s)
        for (size_t w = 0; w < W; ++w) zb[w * rowsB + s] = zbw[s * W + w];
    for (size_t s = 0; s + 1 < M; ++s)
        for (size_t w = 0; w < W; ++w) za[w * rowsA + s] = zaw[s * W + w];
}

template <class O, class S, class C, class I>
void filterloop(O* y, S* zb, S* za, const C* b, const C* a, const I* x, const size_t& N,
                const size_t& M, const size_t& R, const size_t& rowsB, const size_t& rowsA,
                const size_t& K, uint32_t& tapb, uint32_t& tapa) {
    const C c = fl::reciprocal(a[0]);
    const bool scaling = fl::scalingOn(c);
    const size_t D0 = tapb, E0 = tapa;
    size_t D = D0, E = E0;
    size_t ch = 0;
    if constexpr (!fl::isComplexType<O> && !fl::isComplexType<C> && !fl::isComplexType<I>) {
        constexpr size_t W = 4;
        if (K >= W && R > 0) {
            host::CallVector<S> zbw(N * W), zaw((M - 1) * W);
            for (; ch + W <= K; ch += W) {
                D = D0;
                E = E0;
                channelBlock<W>(y + ch * R, zb + ch * rowsB, za + ch * rowsA, b, a, x + ch * R, c,
                                scaling, N, M, R, rowsB, rowsA, D, E, zbw.data(), zaw.data());
            }
        }
    }
    for (; ch < K; ++ch) {
        D = D0;
        E = E0;
        channel(y + ch * R, zb + ch * rowsB, za + ch * rowsA, b, a, x + ch * R, c, scaling, N, M,
                R, D, E);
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
