// directtwo: IIR filter in direct form II. One circular buffer of the
// internal sequence w per channel, addressed by a tap index shared by all
// channels; y = B(z)/A(z) x with A not normalised (w is scaled by 1/a[0]).
//
// Inputs: b, a, X, Zi (L x K buffers, L >= max(N, M-1)), tap (double scalar).
// Outputs: Y, Zf, tap.
#include <algorithm>

#include "call_allocator.h"
#include "flframe.h"

namespace {

// Buffer convention: t is the slot that receives w[n]; slot (t + k) mod L
// holds w[n-k]; t moves down by one slot per sample.
template <class O, class S, class C, class I>
void channel(O* __restrict y, S* __restrict z, const C* b, const C* a, const I* x, const C c,
             const bool scaling, const size_t N, const size_t M, const size_t R, const size_t L,
             size_t& t) {
    for (size_t n = 0; n < R; ++n) {
        O w = O(x[n]);
        size_t j = t;
        // The last denominator term may read slot t itself (w[n-L]), before
        // w[n] overwrites it.
        for (size_t k = 1; k < M; ++k) {
            j = (j + 1 > L - 1) ? 0 : j + 1;
            w -= a[k] * z[j];
        }
        if (scaling) w = c * w;
        z[t] = w;
        O acc = w * b[0];
        j = t;
        for (size_t k = 1; k < N; ++k) {
            j = (j + 1 > L - 1) ? 0 : j + 1;
            acc += b[k] * z[j];
        }
        y[n] = acc;
        t = (t == 0) ? L - 1 : t - 1;
    }
}

// W real channels side by side (independent results; each channel sees
// exactly the operations of `channel`). The channels share t, so their
// buffers are kept interleaved, slot by slot, in zw (L x W) while the block
// runs.
template <size_t W, class T>
void channelBlock(T* __restrict y, T* __restrict z, const T* b, const T* a, const T* x, const T c,
                  const bool scaling, const size_t N, const size_t M, const size_t R,
                  const size_t L, size_t& t, T* __restrict zw) {
    for (size_t s = 0; s < L; ++s)
        for (size_t v = 0; v < W; ++v) zw[s * W + v] = z[v * L + s];
    for (size_t n = 0; n < R; ++n) {
        T w[W], acc[W];
        for (size_t v = 0; v < W; ++v) w[v] = x[v * R + n];
        size_t j = t;
        for (size_t k = 1; k < M; ++k) {
            j = (j + 1 > L - 1) ? 0 : j + 1;
            const T ak = a[k];
            for (size_t v = 0; v < W; ++v) w[v] -= ak * zw[j * W + v];
        }
        if (scaling)
            for (size_t v = 0; v < W; ++v) w[v] = c * w[v];
        for (size_t v = 0; v < W; ++v) {
            zw[t * W + v] = w[v];
            acc[v] = w[v] * b[0];
        }
        j = t;
        for (size_t k = 1; k < N; ++k) {
            j = (j + 1 > L - 1) ? 0 : j + 1;
            const T bk = b[k];
            for (size_t v = 0; v < W; ++v) acc[v] += bk * zw[j * W + v];
        }
        for (size_t v = 0; v < W; ++v) y[v * R + n] = acc[v];
        t = (t == 0) ? L - 1 : t - 1;
    }
    for (size_t s = 0; s < L; ++s)
        for (size_t v = 0; v < W; ++v) z[v * L + s] = zw[s * W + v];
}

template <class O, class S, class C, class I>
void filterloop(O* y, S* z, const C* b, const C* a, const I* x, const size_t& N, const size_t& M,
                const size_t& R, const size_t& L, const size_t& K, uint32_t& tap) {
    const C c = fl::reciprocal(a[0]);
    const bool scaling = fl::scalingOn(c);
    const size_t t0 = tap;
    size_t t = t0;
    size_t ch = 0;
    if constexpr (!fl::isComplexType<O> && !fl::isComplexType<C> && !fl::isComplexType<I>) {
        constexpr size_t W = 4;
        if (K >= W && R > 0) {
            host::CallVector<S> zw(L * W);
            for (; ch + W <= K; ch += W) {
                t = t0;
                channelBlock<W>(y + ch * R, z + ch * L, b, a, x + ch * R, c, scaling, N, M, R, L, t,
                                zw.data());
            }
        }
    }
    for (; ch < K; ++ch) {
        t = t0;
        channel(y + ch * R, z + ch * L, b, a, x + ch * R, c, scaling, N, M, R, L, t);
    }
    tap = static_cast<uint32_t>(K == 0 ? 0 : t);
}

template <typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 5);
    const vxArray* b = prhs[0];
    const vxArray* a = prhs[1];
    const vxArray* X = prhs[2];
    const vxArray* Zi = prhs[3];
    for (const vxArray* arr : {b, a, X, Zi}) fl::requireClass(arr, cls, "Coefficients, X and Zi");
    fl::requireElements(b, 1, "b");
    fl::requireElements(a, 1, "a");
    const size_t N = vxGetNumberOfElements(b);
    const size_t M = vxGetNumberOfElements(a);
    const size_t R = vxGetM(X);
    const size_t K = vxGetN(X);
    fl::requireStates(Zi, K, R > 0 ? std::max<size_t>({N, M - 1, 1}) : 0, "Zi");
    const double t = fl::tapValue(prhs[4], "The tap index");
    if (R > 0 && K > 0) fl::requireTapInBuffer(t, vxGetM(Zi), "The tap index");
    uint32_t tap = fl::tapUnsigned(t);

    const int coeffsComplex = fl::anyComplex({b, a});
    const int statesComplex = fl::isComplexArray(Zi);
    flcontARMA<T> cont(b, Zi, plhs[1], X, cls, coeffsComplex, statesComplex, a, Zi, plhs[1]);
    const size_t L = cont.stateRows;
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        filterloop<typename In::Out, typename In::State, typename In::Coef, typename In::Input>(
            cont.template output<typename In::Out>(), cont.template states<typename In::State>(),
            cont.template coeffs<typename In::Coef>(), cont.template coeffs2<typename In::Coef>(),
            cont.template input<typename In::Input>(), N, M, R, L, K, tap);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
    plhs[2] = vxCreateDoubleScalar(static_cast<double>(tap));
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain<fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
