// Direct-form FIR structures with a circular buffer of the last N inputs per
// channel and one tap index shared by all channels: `tapline` (one product
// per coefficient), `evenfold` (symmetric coefficients, the two samples of a
// pair added before the product) and `oddfold` (antisymmetric, subtracted).
//
// Inputs: b, X, Zi (N x K buffers), tap (double scalar).
// Outputs: Y, Zf, tap.
//
// Buffer convention: t is the slot that receives x[n]; slot (t + k) mod L then
// holds x[n-k]; t moves down one slot per sample, so the returned index is
// the slot holding the oldest sample.
#pragma once

#include <cstring>
#include <type_traits>

#include "call_allocator.h"
#include "flframe.h"
#include "real_vec.h"

namespace fir {

enum class Kind { Direct, Even, Odd };

// ---- Literal circular-buffer kernels ---------------------------------------------

template <class O, class S, class C, class I>
void directCircular(O* __restrict y, S* __restrict z, const C* b, const I* x, size_t N, size_t R,
                    size_t L, size_t K, size_t& t) {
    const size_t t0 = t;
    for (size_t ch = 0; ch < K; ++ch) {
        S* zc = z + ch * L;
        const I* xc = x + ch * R;
        O* yc = y + ch * R;
        t = t0;
        for (size_t n = 0; n < R; ++n) {
            zc[t] = S(xc[n]);
            O acc = b[0] * zc[t];
            for (size_t k = 1; t + k < N; ++k) acc += b[k] * zc[t + k];  // slots above t
            for (size_t j = 0; j < t; ++j) acc += b[N - t + j] * zc[j];   // wrapped slots
            yc[n] = acc;
            t = (t == 0) ? L - 1 : t - 1;
        }
    }
}

template <Kind kind, class O, class S, class C, class I>
void foldedCircular(O* __restrict y, S* __restrict z, const C* b, const I* x, size_t N, size_t R,
                    size_t L, size_t K, size_t& t) {
    const size_t H = N / 2;
    const size_t t0 = t;
    for (size_t ch = 0; ch < K; ++ch) {
        S* zc = z + ch * L;
        const I* xc = x + ch * R;
        O* yc = y + ch * R;
        t = t0;
        for (size_t n = 0; n < R; ++n) {
            zc[t] = S(xc[n]);
            // Forward run t, t+1, ... and backward run t-1, t-2, ...; with
            // L >= N each wraps at most once, so one split point per run.
            const size_t fwdWrap = L - t;              // first m whose forward slot wrapped
            const size_t bwdWrap = t;                  // first m whose backward slot wrapped
            auto pair = [&](size_t m) -> S {
                const size_t f = m < fwdWrap ? t + m : t + m - L;
                const size_t g = m < bwdWrap ? t - 1 - m : t + L - 1 - m;
                if constexpr (kind == Kind::Even) return zc[f] + zc[g]; else return zc[f] - zc[g];
            };
            O acc = pair(0) * b[0];
            for (size_t m = 1; m < H; ++m) acc = pair(m) * b[m] + acc;
            if constexpr (kind == Kind::Even) {
                if (N % 2 == 1) {
                    const size_t mid = t + H > L - 1 ? t + H - L : t + H;
                    acc = b[H] * zc[mid] + acc;
                }
            }
            yc[n] = acc;
            t = (t == 0) ? L - 1 : t - 1;
        }
    }
}

// ---- Linear-history kernels -----------------------------------------------------
// The same sums over the same products in the same order, read from a linear
// history (the buffer's past N-1 samples, then X) so that several outputs
// (independent results) run side by side. Used when the state and input
// element types agree, so the stored samples equal the inputs exactly.

constexpr size_t kBlock = 8;


// Real operands: kVecs vectors of consecutive outputs per block.
constexpr size_t kVecs = 4;

template <Kind kind, class T>
size_t realBlocks(T* __restrict y, const T* b, const T* xn, size_t N, size_t count) {
    using V = fl::Vec<T>;
    using v_t = typename V::type;
    constexpr size_t block = kVecs * V::lanes;
    const size_t H = N / 2;
    size_t i = 0;
    for (; i + block <= count; i += block) {
        const T* p = xn + i;
        v_t acc[kVecs];
        if constexpr (kind == Kind::Direct) {
            const v_t b0 = V::splat(b[0]);
#pragma GCC unroll 8
            for (size_t v = 0; v < kVecs; ++v) acc[v] = b0 * V::load(p + v * V::lanes);
            for (size_t k = 1; k < N; ++k) {
                const v_t bk = V::splat(b[k]);
                const T* q = p - k;
#pragma GCC unroll 8
                for (size_t v = 0; v < kVecs; ++v) acc[v] = acc[v] + bk * V::load(q + v * V::lanes);
            }
        } else {
            auto pair = [&](size_t m, size_t v) -> v_t {
                const v_t newer = V::load(p - m + v * V::lanes);
                const v_t older = V::load(p - (N - 1) + m + v * V::lanes);
                if constexpr (kind == Kind::Even) return newer + older; else return newer - older;
            };
            const v_t b0 = V::splat(b[0]);
#pragma GCC unroll 8
            for (size_t v = 0; v < kVecs; ++v) acc[v] = pair(0, v) * b0;
            for (size_t m = 1; m < H; ++m) {
                const v_t bm = V::splat(b[m]);
#pragma GCC unroll 8
                for (size_t v = 0; v < kVecs; ++v) acc[v] = pair(m, v) * bm + acc[v];
            }
            if constexpr (kind == Kind::Even) {
                if (N % 2 == 1) {
                    const v_t bh = V::splat(b[H]);
                    const T* q = p - H;
#pragma GCC unroll 8
                    for (size_t v = 0; v < kVecs; ++v) acc[v] = bh * V::load(q + v * V::lanes) + acc[v];
                }
            }
        }
#pragma GCC unroll 8
        for (size_t v = 0; v < kVecs; ++v) V::store(y + i + v * V::lanes, acc[v]);
    }
    return i;
}

// y[i] for i in [0, count) from xn[i - k], k = 0 .. N-1 (xn[-k] readable).
template <Kind kind, class O, class C, class I>
void outputs(O* __restrict y, const C* b, const I* xn, size_t N, size_t count) {
    const size_t H = N / 2;
    size_t i = 0;
    if constexpr (std::is_floating_point_v<O> && std::is_same_v<O, C> && std::is_same_v<C, I>)
        i = realBlocks<kind>(y, b, xn, N, count);
    for (; i + kBlock <= count; i += kBlock) {
        O acc[kBlock];
        const I* p = xn + i;
        if constexpr (kind == Kind::Direct) {
#pragma GCC unroll 16
            for (size_t u = 0; u < kBlock; ++u) acc[u] = b[0] * p[u];
            for (size_t k = 1; k < N; ++k) {
                const C bk = b[k];
                const I* q = p - k;
#pragma GCC unroll 16
                for (size_t u = 0; u < kBlock; ++u) acc[u] += bk * q[u];
            }
        } else {
            const I* older = p - (N - 1);
#pragma GCC unroll 16
            for (size_t u = 0; u < kBlock; ++u) {
                I pair;
                if constexpr (kind == Kind::Even) pair = p[u] + older[u]; else pair = p[u] - older[u];
                acc[u] = pair * b[0];
            }
            for (size_t m = 1; m < H; ++m) {
                const C bm = b[m];
                const I* q = p - m;
                const I* r = older + m;
#pragma GCC unroll 16
                for (size_t u = 0; u < kBlock; ++u) {
                    I pair;
                    if constexpr (kind == Kind::Even) pair = q[u] + r[u]; else pair = q[u] - r[u];
                    acc[u] = pair * bm + acc[u];
                }
            }
            if constexpr (kind == Kind::Even) {
                if (N % 2 == 1) {
                    const I* q = p - H;
#pragma GCC unroll 16
                    for (size_t u = 0; u < kBlock; ++u) acc[u] = b[H] * q[u] + acc[u];
                }
            }
        }
#pragma GCC unroll 16
        for (size_t u = 0; u < kBlock; ++u) y[i + u] = acc[u];
    }
    for (; i < count; ++i) {
        const I* p = xn + i;
        O acc;
        if constexpr (kind == Kind::Direct) {
            acc = b[0] * p[0];
            for (size_t k = 1; k < N; ++k) acc += b[k] * p[-(ptrdiff_t)k];
        } else {
            auto pair = [&](size_t m) -> I {
                const I newer = p[-(ptrdiff_t)m], older = p[(ptrdiff_t)m - (ptrdiff_t)(N - 1)];
                if constexpr (kind == Kind::Even) return newer + older; else return newer - older;
            };
            acc = pair(0) * b[0];
            for (size_t m = 1; m < H; ++m) acc = pair(m) * b[m] + acc;
            if constexpr (kind == Kind::Even)
                if (N % 2 == 1) acc = b[H] * p[-(ptrdiff_t)H] + acc;
        }
        y[i] = acc;
    }
}

// All channels; L == N >= 2; `hist` has room for 2(N-1) samples.
template <Kind kind, class O, class S, class C>
void linear(O* y, S* z, const C* b, const S* x, size_t N, size_t R, size_t L, size_t K, size_t& t,
            S* hist) {
    const size_t t0 = t;
    const size_t head = R < N - 1 ? R : N - 1;
    const size_t tf = (t0 + L - R % L) % L;
    for (size_t ch = 0; ch < K; ++ch) {
        S* zc = z + ch * L;
        const S* xc = x + ch * R;
        O* yc = y + ch * R;
        // hist[N-1-k] = x[-k] = slot (t0 + k) mod L, k = 1 .. N-1; then x[0 .. head).
        for (size_t k = 1; k < N; ++k) hist[N - 1 - k] = zc[(t0 + k) % L];
        for (size_t n = 0; n < head; ++n) hist[N - 1 + n] = xc[n];
        outputs<kind>(yc, b, hist + (N - 1), N, head);
        if (R > head) outputs<kind>(yc + head, b, xc + head, N, R - head);
        // Final buffer: slot (tf + 1 + k) mod L holds x[R-1-k].
        for (size_t k = 0; k < N; ++k) {
            const ptrdiff_t src = (ptrdiff_t)R - 1 - (ptrdiff_t)k;
            zc[(tf + 1 + k) % L] = src >= 0 ? xc[src] : hist[(ptrdiff_t)(N - 1) + src];
        }
    }
    t = tf;
}

template <Kind kind, class O, class S, class C, class I>
void filterloop(O* y, S* z, const C* b, const I* x, const size_t& N, const size_t& R,
                const size_t& L, const size_t& K, int32_t& tap) {
    if (kind != Kind::Direct && N == 1) {
        // A gain; the buffer and the index are neither read nor written.
        for (size_t i = 0; i < R * K; ++i) y[i] = O(b[0] * x[i]);
        return;
    }
    size_t t = static_cast<size_t>(tap);
    if (K == 0) {
        t = 0;
    } else if (R > 0) {
        if constexpr (std::is_same_v<S, I>) {
            if (N >= 2) {
                host::CallVector<S> hist(2 * (N - 1));
                linear<kind>(y, z, b, x, N, R, L, K, t, hist.data());
                tap = static_cast<int32_t>(t);
                return;
            }
        }
        if constexpr (kind == Kind::Direct)
            directCircular(y, z, b, x, N, R, L, K, t);
        else
            foldedCircular<kind>(y, z, b, x, N, R, L, K, t);
    }
    tap = static_cast<int32_t>(t);
}

template <Kind kind, typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 4);
    const vxArray* b = prhs[0];
    const vxArray* X = prhs[1];
    const vxArray* Zi = prhs[2];
    for (const vxArray* arr : {b, X, Zi}) fl::requireClass(arr, cls, "b, X and Zi");
    fl::requireElements(b, 1, "b");
    const size_t N = vxGetNumberOfElements(b);
    const size_t R = vxGetM(X);
    const size_t K = vxGetN(X);
    const bool buffered = kind == Kind::Direct || N >= 2;
    // The buffer holds exactly N samples per channel when it is used.
    if (buffered && R > 0)
        fl::requireStateRows(Zi, K, N, "Zi");
    else
        fl::requireStates(Zi, K, 0, "Zi");
    const double t = fl::tapValue(prhs[3], "The tap index");
    if (buffered && R > 0 && K > 0) fl::requireTapInBuffer(t, N, "The tap index");
    int32_t tap = fl::tapSigned(t);

    flcontMA<T> cont(b, Zi, plhs[1], X, cls, fl::isComplexArray(b), fl::isComplexArray(Zi));
    const size_t L = cont.stateRows;
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        filterloop<kind, typename In::Out, typename In::State, typename In::Coef, typename In::Input>(
            cont.template output<typename In::Out>(), cont.template states<typename In::State>(),
            cont.template coeffs<typename In::Coef>(), cont.template input<typename In::Input>(), N,
            R, L, K, tap);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
    plhs[2] = vxCreateDoubleScalar(static_cast<double>(tap));
}

}  // namespace fir
