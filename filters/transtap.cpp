// transtap: FIR filter in transposed direct form. Each channel carries
// L = N - 1 partial sums; before sample n, slot i holds the part of y[n+i]
// that earlier samples contributed.
//
// Inputs: b, X, Zi (L x K). Outputs: Y, Zf.
#include <cstring>
#include <type_traits>

#include "flframe.h"
#include "real_vec.h"

namespace {

// The per-sample recurrence: y = b0 x + z0, then each slot takes the slot above
// it plus its own product, the last slot only its product.
template <class O, class S, class C, class I>
void shifting(O* __restrict y, S* __restrict z, const C* b, const I* x, size_t N, size_t R,
              size_t L, size_t K) {
    for (size_t ch = 0; ch < K; ++ch) {
        S* zc = z + ch * L;
        const I* xc = x + ch * R;
        O* yc = y + ch * R;
        for (size_t n = 0; n < R; ++n) {
            const I xn = xc[n];
            yc[n] = b[0] * xn + zc[0];
            for (size_t i = 0; i + 1 < L; ++i) zc[i] = b[i + 1] * xn + zc[i + 1];
            zc[L - 1] = b[N - 1] * xn;
        }
    }
}

// The same sums unrolled over the input: y[n] is built from its oldest term
// inward, acc = b[k] x[n-k] + acc for k = N-1 down to 0, starting from the
// initial partial sum zi[n] (and k = n) while n < L. This is exactly the
// order of the recurrence above, and lets several outputs run side by side.
// Used when states and input have the same element type.
constexpr size_t kBlock = 8;

constexpr size_t kVecs = 4;

// Steady-state outputs of real operands, kVecs vectors of consecutive
// outputs at a time (xn[i - k] readable for k < N); returns how many were done.
template <class T>
size_t realBlocks(T* __restrict y, const T* b, const T* xn, size_t N, size_t count) {
    using V = fl::Vec<T>;
    using v_t = typename V::type;
    constexpr size_t block = kVecs * V::lanes;
    size_t i = 0;
    for (; i + block <= count; i += block) {
        const T* p = xn + i;
        v_t acc[kVecs];
        const v_t bl = V::splat(b[N - 1]);
#pragma GCC unroll 8
        for (size_t v = 0; v < kVecs; ++v) acc[v] = bl * V::load(p - (N - 1) + v * V::lanes);
        for (size_t j = 1; j < N; ++j) {
            const size_t k = N - 1 - j;  // k = N-2 down to 0
            const v_t bk = V::splat(b[k]);
#pragma GCC unroll 8
            for (size_t v = 0; v < kVecs; ++v) acc[v] = bk * V::load(p - k + v * V::lanes) + acc[v];
        }
#pragma GCC unroll 8
        for (size_t v = 0; v < kVecs; ++v) V::store(y + i + v * V::lanes, acc[v]);
    }
    return i;
}

template <class O, class S, class C>
void unrolled(O* __restrict y, S* __restrict z, const C* b, const S* x, size_t N, size_t R,
              size_t L, size_t K) {
    const size_t head = R < L ? R : L;
    for (size_t ch = 0; ch < K; ++ch) {
        S* zc = z + ch * L;
        const S* xc = x + ch * R;
        O* yc = y + ch * R;
        for (size_t n = 0; n < head; ++n) {
            O acc = zc[n];
            for (size_t k = n + 1; k-- > 0;) acc = b[k] * xc[n - k] + acc;
            yc[n] = acc;
        }
        size_t n = head;
        if constexpr (std::is_floating_point_v<O> && std::is_same_v<O, C> && std::is_same_v<C, S>)
            n += realBlocks(yc + head, b, xc + head, N, R - head);
        for (; n + kBlock <= R; n += kBlock) {
            O acc[kBlock];
            const S* p = xc + n;
            const S* q = p - (N - 1);
#pragma GCC unroll 16
            for (size_t u = 0; u < kBlock; ++u) acc[u] = b[N - 1] * q[u];
            for (size_t j = 1; j < N; ++j) {
                const size_t k = N - 1 - j;  // k = N-2 down to 0
                const C bk = b[k];
                const S* r = p - k;
#pragma GCC unroll 16
                for (size_t u = 0; u < kBlock; ++u) acc[u] = bk * r[u] + acc[u];
            }
#pragma GCC unroll 16
            for (size_t u = 0; u < kBlock; ++u) yc[n + u] = acc[u];
        }
        for (; n < R; ++n) {
            O acc = b[N - 1] * xc[n - (N - 1)];
            for (size_t k = N - 1; k-- > 0;) acc = b[k] * xc[n - k] + acc;
            yc[n] = acc;
        }
        // Final partial sums, in increasing slot order: slot i reads only the
        // initial slot R + i above it.
        for (size_t i = 0; i < L; ++i) {
            O acc;
            size_t k;
            if (R + i < L) {
                acc = zc[R + i];
                k = R + i + 1;
            } else {
                acc = b[N - 1] * xc[R + i - (N - 1)];
                k = N - 1;
            }
            while (k-- > i + 1) acc = b[k] * xc[R + i - k] + acc;
            zc[i] = acc;
        }
    }
}

template <class O, class S, class C, class I>
void filter(O* y, S* z, const C* b, const I* x, O /*acc*/, size_t N, size_t R, size_t L, size_t K) {
    if (N == 1) {
        // A gain; the state is neither read nor written.
        for (size_t i = 0; i < R * K; ++i) y[i] = O(b[0] * x[i]);
        return;
    }
    if (R == 0) return;
    if constexpr (std::is_same_v<S, I>)
        unrolled(y, z, b, x, N, R, L, K);
    else
        shifting(y, z, b, x, N, R, L, K);
}

template <class O, class S, class C, class I>
void filterloop(O* y, S* z, const C* b, const I* x, const size_t& N, const size_t& R,
                const size_t& L, const size_t& K) {
    filter(y, z, b, x, O(), N, R, L, K);
}

template <typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 3);
    const vxArray* b = prhs[0];
    const vxArray* X = prhs[1];
    const vxArray* Zi = prhs[2];
    for (const vxArray* arr : {b, X, Zi}) fl::requireClass(arr, cls, "b, X and Zi");
    fl::requireElements(b, 1, "b");
    const size_t N = vxGetNumberOfElements(b);
    const size_t R = vxGetM(X);
    const size_t K = vxGetN(X);
    if (N >= 2 && R > 0)
        fl::requireStateRows(Zi, K, N - 1, "Zi");
    else
        fl::requireStates(Zi, K, 0, "Zi");

    flcontMA<T> cont(b, Zi, plhs[1], X, cls, fl::isComplexArray(b), fl::isComplexArray(Zi));
    const size_t L = cont.stateRows;
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        filterloop<typename In::Out, typename In::State, typename In::Coef, typename In::Input>(
            cont.template output<typename In::Out>(), cont.template states<typename In::State>(),
            cont.template coeffs<typename In::Coef>(), cont.template input<typename In::Input>(), N,
            R, L, K);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain<fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
