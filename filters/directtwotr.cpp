// directtwotr: IIR filter in transposed direct form II. Each channel carries
// L = max(N, M) - 1 partial sums, not divided by a[0]; the output is scaled by
// 1/a[0] and the updates use the scaled output.
//
// Inputs: b, a, X, Zi (L x K). Outputs: Y, Zf.
#include <algorithm>
#include <utility>

#include "call_allocator.h"
#include "flframe.h"

namespace {

// One pass over the partial sums per sample, in increasing slot order, split
// into the ranges where both, only one, or neither coefficient exists so that
// no zero product is formed. Each slot is written after the slot above it
// has been read.
template <class O, class S, class C, class I>
void channel(O* __restrict y, S* __restrict z, const C* b, const C* a, const I* x, const C c,
             const bool scaling, const size_t N, const size_t M, const size_t R, const size_t L,
             const size_t P, const size_t Q) {
    for (size_t n = 0; n < R; ++n) {
        const I xn = x[n];
        O out = b[0] * xn + z[0];
        if (scaling) out = c * out;
        y[n] = out;
        for (size_t j = 1; j <= Q; ++j) z[j - 1] = (b[j] * xn + z[j]) - a[j] * out;
        if (M > N) {
            for (size_t j = P + 1; j + 1 < M; ++j) z[j - 1] = z[j] - a[j] * out;
            z[L - 1] = S(0) - a[M - 1] * out;
        } else if (N > M) {
            for (size_t j = P + 1; j + 1 < N; ++j) z[j - 1] = b[j] * xn + z[j];
            z[L - 1] = b[N - 1] * xn;
        } else {
            z[L - 1] = b[N - 1] * xn - a[N - 1] * out;
        }
    }
}

// The same recurrence for W real channels side by side (independent
// results; each channel sees exactly the operations of `channel`). The
// partial sums live interleaved in `zw` (L x W) while the block runs.
template <size_t W, class T>
void channelBlock(T* __restrict y, T* __restrict z, const T* b, const T* a, const T* x, const T c,
                  const bool scaling, const size_t N, const size_t M, const size_t R,
                  const size_t L, const size_t P, const size_t Q, T* __restrict zw) {
    for (size_t j = 0; j < L; ++j)
        for (size_t w = 0; w < W; ++w) zw[j * W + w] = z[w * L + j];
    for (size_t n = 0; n < R; ++n) {
        T xn[W], out[W];
        for (size_t w = 0; w < W; ++w) {
            xn[w] = x[w * R + n];
            out[w] = b[0] * xn[w] + zw[w];
        }
        if (scaling)
            for (size_t w = 0; w < W; ++w) out[w] = c * out[w];
        for (size_t w = 0; w < W; ++w) y[w * R + n] = out[w];
        for (size_t j = 1; j <= Q; ++j) {
            const T bj = b[j], aj = a[j];
            for (size_t w = 0; w < W; ++w)
                zw[(j - 1) * W + w] = (bj * xn[w] + zw[j * W + w]) - aj * out[w];
        }
        T* last = zw + (L - 1) * W;
        if (M > N) {
            for (size_t j = P + 1; j + 1 < M; ++j)
                for (size_t w = 0; w < W; ++w) zw[(j - 1) * W + w] = zw[j * W + w] - a[j] * out[w];
            for (size_t w = 0; w < W; ++w) last[w] = T(0) - a[M - 1] * out[w];
        } else if (N > M) {
            for (size_t j = P + 1; j + 1 < N; ++j)
                for (size_t w = 0; w < W; ++w) zw[(j - 1) * W + w] = b[j] * xn[w] + zw[j * W + w];
            for (size_t w = 0; w < W; ++w) last[w] = b[N - 1] * xn[w];
        } else {
            for (size_t w = 0; w < W; ++w) last[w] = b[N - 1] * xn[w] - a[N - 1] * out[w];
        }
    }
    for (size_t j = 0; j < L; ++j)
        for (size_t w = 0; w < W; ++w) z[w * L + j] = zw[j * W + w];
}

// How the coefficient counts compare: which slots have both terms, which
// only one (Q and P as in `filter`).
enum class Shape { Equal, MoreA, MoreB };

// The recurrence of `channel` for one real channel whose L partial sums are
// held in registers: L is a compile-time constant, so the slot loop unrolls
// and z[] becomes L scalars, and the per-sample dependency chain has no
// store and reload in it. Equal: N = M = L + 1; MoreA: M = L + 1 > N;
// MoreB: N = L + 1 > M.
template <size_t L, Shape Sh, bool Scaling, class T>
void channelInRegisters(T* __restrict y, T* __restrict zio, const T* b, const T* a, const T* x, const T c,
                        const size_t R, const size_t Q) {
    T z[L];
    for (size_t j = 0; j < L; ++j) z[j] = zio[j];
    for (size_t n = 0; n < R; ++n) {
        const T xn = x[n];
        T out = b[0] * xn + z[0];
        if constexpr (Scaling) out = c * out;
        y[n] = out;
#pragma GCC unroll 32
        for (size_t j = 1; j < L; ++j) {
            if (Sh == Shape::Equal || j <= Q)
                z[j - 1] = (b[j] * xn + z[j]) - a[j] * out;
            else if constexpr (Sh == Shape::MoreA)
                z[j - 1] = z[j] - a[j] * out;
            else
                z[j - 1] = b[j] * xn + z[j];
        }
        if constexpr (Sh == Shape::MoreA)
            z[L - 1] = T(0) - a[L] * out;
        else if constexpr (Sh == Shape::MoreB)
            z[L - 1] = b[L] * xn;
        else
            z[L - 1] = b[L] * xn - a[L] * out;
    }
    for (size_t j = 0; j < L; ++j) zio[j] = z[j];
}

// Partial sums held in registers up to this many.
constexpr size_t kMaxRegisterSlots = 12;

template <class T>
using RegisterKernel = void (*)(T*, T*, const T*, const T*, const T*, T, size_t, size_t);

template <class T, Shape Sh, bool Scaling, size_t... Ls>
RegisterKernel<T> fromTable(size_t L, std::index_sequence<Ls...>) {
    static constexpr RegisterKernel<T> table[] = {channelInRegisters<Ls + 1, Sh, Scaling, T>...};
    return table[L - 1];
}

template <class T, Shape Sh>
RegisterKernel<T> withScaling(size_t L, bool scaling) {
    using Slots = std::make_index_sequence<kMaxRegisterSlots>;
    return scaling ? fromTable<T, Sh, true>(L, Slots()) : fromTable<T, Sh, false>(L, Slots());
}

// The register kernel for L slots (1 <= L <= kMaxRegisterSlots).
template <class T>
RegisterKernel<T> registerKernel(size_t L, size_t N, size_t M, bool scaling) {
    if (N == M) return withScaling<T, Shape::Equal>(L, scaling);
    return M > N ? withScaling<T, Shape::MoreA>(L, scaling) : withScaling<T, Shape::MoreB>(L, scaling);
}

template <class O, class S, class C, class I>
void filter(O* __restrict y, S* __restrict z, const C* b, const C* a, const I* x, O /*tmp1*/,
            O /*tmp2*/, const C c, const bool scaling, const size_t N, const size_t M,
            const size_t R, const size_t K, const size_t L) {
    if (L == 0) {
        for (size_t i = 0; i < R * K; ++i) {
            O out = b[0] * x[i];
            if (scaling) out = c * out;
            y[i] = out;
        }
        return;
    }
    const size_t P = std::min(N, M) - 1;
    const size_t Q = N != M ? P : P - 1;
    size_t ch = 0;
    if constexpr (!fl::isComplexType<O> && !fl::isComplexType<C> && !fl::isComplexType<I>) {
        constexpr size_t W = 8;
        if (K >= W && R > 0) {
            host::CallVector<S> zw(L * W);
            for (; ch + W <= K; ch += W)
                channelBlock<W>(y + ch * R, z + ch * L, b, a, x + ch * R, c, scaling, N, M, R, L, P,
                                Q, zw.data());
        }
        if (L <= kMaxRegisterSlots) {
            const RegisterKernel<O> kernel = registerKernel<O>(L, N, M, scaling);
            for (; ch < K; ++ch) kernel(y + ch * R, z + ch * L, b, a, x + ch * R, c, R, Q);
        }
    }
    for (; ch < K; ++ch)
        channel(y + ch * R, z + ch * L, b, a, x + ch * R, c, scaling, N, M, R, L, P, Q);
}

template <class O, class S, class C, class I>
void filterloop(O* y, S* z, const C* b, const C* a, const I* x, const size_t& N, const size_t& M,
                const size_t& R, const size_t& L, const size_t& K) {
    const C c = fl::reciprocal(a[0]);
    const bool scaling = fl::scalingOn(c);
    filter(y, z, b, a, x, O(), O(), c, scaling, N, M, R, K, L);
}

template <typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 4);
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
    fl::requireStateRows(Zi, K, std::max(N, M) - 1, "Zi");

    const int coeffsComplex = fl::anyComplex({b, a});
    const int statesComplex = fl::isComplexArray(Zi);
    flcontARMA<T> cont(b, Zi, plhs[1], X, cls, coeffsComplex, statesComplex, a, Zi, plhs[1]);
    const size_t L = std::max(N, M) - 1;
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        filterloop<typename In::Out, typename In::State, typename In::Coef, typename In::Input>(
            cont.template output<typename In::Out>(), cont.template states<typename In::State>(),
            cont.template coeffs<typename In::Coef>(), cont.template coeffs2<typename In::Coef>(),
            cont.template input<typename In::Input>(), N, M, R, L, K);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain<fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
