// directonetr: IIR filter in transposed direct form I. The all-pole part
// 1/A(z) runs first on its own partial sums, giving the intermediate signal s
// (scaled by 1/a[0]); the all-zero part B(z) then runs on s with its own
// partial sums. Rows of Zib beyond nb-1 and of Zia beyond na-1 are carried
// through untouched.
//
// Inputs: b, a, X, Zib, Zia. Outputs: Y, Zfb, Zfa.
#include <algorithm>

#include "call_allocator.h"
#include "flframe.h"

namespace {

// One channel; the loop shape (which state sets exist) is fixed per channel.
template <bool HasA, bool HasB, class O, class S, class C, class I>
void channel(O* __restrict y, S* __restrict zb, S* __restrict za, const C* b, const C* a,
             const I* x, const C g, const bool scaling, const size_t nb, const size_t na,
             const size_t R) {
    // Each sample takes three steps in a fixed order: form s from the input and the pending
    // feedback sum, produce y from s, then shift both partial-sum chains using the same s.
    for (size_t n = 0; n < R; ++n) {
        O s;
        // za[0] holds the feedback sum a[1]·s[n-1] + a[2]·s[n-2] + …, so subtracting it applies
        // the denominator before any scaling.
        if constexpr (HasA) s = x[n] - za[0]; else s = O(x[n]);
        // Scaling applies to s itself, so the output and both state updates see the value divided
        // by a[0], not the raw difference.
        if (scaling) s = s * g;
        if constexpr (HasB) y[n] = b[0] * s + zb[0]; else y[n] = b[0] * s;
        if constexpr (HasA) {
            // Ascending i reads za[i] before that slot is rewritten on the next step, so every
            // slot still holds last sample's value when read. With na = 3: za[0] = a[1]·s + za[1],
            // then za[1] = a[2]·s.
            for (size_t i = 1; i + 1 < na; ++i) za[i - 1] = a[i] * s + za[i];
            // The top slot has no older partial sum to add. With na = 2 the loop above is empty
            // and only za[0] = a[1]·s is written.
            za[na - 2] = a[na - 1] * s;
        }
        if constexpr (HasB) {
            for (size_t i = 1; i + 1 < nb; ++i) zb[i - 1] = b[i] * s + zb[i];
            zb[nb - 2] = b[nb - 1] * s;
        }
    }
}

// W real channels side by side (independent results; each channel sees
// exactly the operations of `channel`), their partial sums interleaved slot
// by slot in zbw ((nb-1) x W) and zaw ((na-1) x W) while the block runs.
template <size_t W, bool HasA, bool HasB, class T>
void channelBlock(T* __restrict y, T* __restrict zb, T* __restrict za, const T* b, const T* a,
                  const T* x, const T g, const bool scaling, const size_t nb, const size_t na,
                  const size_t R, const size_t rowsB, const size_t rowsA, T* __restrict zbw,
                  T* __restrict zaw) {
    // Gathers slot i of channel w from column w·rowsB + i into row i of the interleaved buffer.
    // Rows from nb-1 up to rowsB are never read or written.
    for (size_t i = 0; i + 1 < nb; ++i)
        for (size_t w = 0; w < W; ++w) zbw[i * W + w] = zb[w * rowsB + i];
    for (size_t i = 0; i + 1 < na; ++i)
        for (size_t w = 0; w < W; ++w) zaw[i * W + w] = za[w * rowsA + i];
    for (size_t n = 0; n < R; ++n) {
        T s[W];
        for (size_t w = 0; w < W; ++w) {
            // Channel w's input column starts at x + w·R. The block therefore needs R consecutive
            // samples per channel.
            if constexpr (HasA) s[w] = x[w * R + n] - zaw[w]; else s[w] = x[w * R + n];
        }
        if (scaling)
            for (size_t w = 0; w < W; ++w) s[w] = s[w] * g;
        for (size_t w = 0; w < W; ++w) {
            if constexpr (HasB) y[w * R + n] = b[0] * s[w] + zbw[w]; else y[w * R + n] = b[0] * s[w];
        }
        if constexpr (HasA) {
            // Per coefficient, all W lanes update together. The slot order matches `channel`, so
            // each lane reads its old value before it is overwritten.
            for (size_t i = 1; i + 1 < na; ++i) {
                const T ai = a[i];
                for (size_t w = 0; w < W; ++w) zaw[(i - 1) * W + w] = ai * s[w] + zaw[i * W + w];
            }
            for (size_t w = 0; w < W; ++w) zaw[(na - 2) * W + w] = a[na - 1] * s[w];
        }
        if constexpr (HasB) {
            for (size_t i = 1; i + 1 < nb; ++i) {
                const T bi = b[i];
                for (size_t w = 0; w < W; ++w) zbw[(i - 1) * W + w] = bi * s[w] + zbw[i * W + w];
            }
            for (size_t w = 0; w < W; ++w) zbw[(nb - 2) * W + w] = b[nb - 1] * s[w];
        }
    }
    // Copies the final partial sums back to each channel's own state column, so the next block or
    // call finds them in the original layout.
    for (size_t i = 0; i + 1 < nb; ++i)
        for (size_t w = 0; w < W; ++w) zb[w * rowsB + i] = zbw[i * W + w];
    for (size_t i = 0; i + 1 < na; ++i)
        for (size_t w = 0; w < W; ++w) za[w * rowsA + i] = zaw[i * W + w];
}

template <class O, class S, class C, class I>
void filter(O* y, S* zb, S* za, const C* b, const C* a, const I* x, O /*s*/, O /*s*/, O /*tmp*/,
            O /*tmp*/, const C g, const bool scaling, const size_t nb, const size_t na,
            const size_t R, const size_t K, const size_t rowsB, const size_t rowsA) {
    size_t ch = 0;
    if constexpr (!fl::isComplexType<O> && !fl::isComplexType<C> && !fl::isComplexType<I>) {
        constexpr size_t W = 4;
        // The block path runs only when both state sets exist and there is at least one full group
        // of four channels. For K = 6 it handles channels 0–3; channels 4–5 fall through to the
        // per-channel loop below.
        if (K >= W && R > 0 && na > 1 && nb > 1) {
            // One pair of scratch buffers is allocated per call and reused by every block, since
            // each block reloads them from the channel states.
            host::CallVector<S> zbw((nb - 1) * W), zaw((na - 1) * W);
            for (; ch + W <= K; ch += W)
                channelBlock<W, true, true>(y + ch * R, zb + ch * rowsB, za + ch * rowsA, b, a,
                                            x + ch * R, g, scaling, nb, na, R, rowsB, rowsA,
                                            zbw.data(), zaw.data());
        }
    }
    // ch continues from where the block path stopped, or starts at 0 if that path did not run.
    for (; ch < K; ++ch) {
        O* yc = y + ch * R;
        const I* xc = x + ch * R;
        S* zbc = zb + ch * rowsB;
        S* zac = za + ch * rowsA;
        // Chooses the kernel by which state sets have slots. When na or nb is 1, that chain is
        // skipped entirely, and b[0] alone or the unfed input forms the result.
        if (na > 1 && nb > 1)
            channel<true, true>(yc, zbc, zac, b, a, xc, g, scaling, nb, na, R);
        else if (na > 1)
            channel<true, false>(yc, zbc, zac, b, a, xc, g, scaling, nb, na, R);
        else if (nb > 1)
            channel<false, true>(yc, zbc, zac, b, a, xc, g, scaling, nb, na, R);
        else
            channel<false, false>(yc, zbc, zac, b, a, xc, g, scaling, nb, na, R);
    }
}

template <class O, class S, class C, class I>
void filterloop(O* y, S* zb, S* za, const C* b, const C* a, const I* x, const size_t& nb,
                const size_t& na, const size_t& R, const size_t& rowsB, const size_t& rowsA,
                const size_t& K) {
    // The reciprocal of a[0] is computed once per call and shared by every channel.
    const C g = fl::reciprocal(a[0]);
    const bool scaling = fl::scalingOn(g);
    O s = O();
    // The four O arguments after x are ignored by `filter`.
    filter(y, zb, za, b, a, x, s, s, O(), O(), g, scaling, nb, na, R, K, rowsB, rowsA);
}

template <typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 5);
    const vxArray* b = prhs[0];
    const vxArray* a = prhs[1];
    const vxArray* X = prhs[2];
    const vxArray* Zib = prhs[3];
    const vxArray* Zia = prhs[4];
    for (const vxArray* arr : {b, a, X, Zib, Zia})
        fl::requireClass(arr, cls, "Coefficients, X and the states");
    fl::requireElements(b, 1, "b");
    fl::requireElements(a, 1, "a");
    const size_t nb = vxGetNumberOfElements(b);
    const size_t na = vxGetNumberOfElements(a);
    const size_t R = vxGetM(X);
    const size_t K = vxGetN(X);
    // The required state row count is nb-1 only when X has rows. With R = 0 it is 0.
    fl::requireStates(Zib, K, R > 0 ? nb - 1 : 0, "Zib");
    fl::requireStates(Zia, K, R > 0 ? na - 1 : 0, "Zia");

    const int coeffsComplex = fl::anyComplex({b, a});
    const int statesComplex = fl::anyComplex({Zib, Zia});
    flcontARMA<T> cont(b, Zib, plhs[1], X, cls, coeffsComplex, statesComplex, a, Zia, plhs[2]);
    // The column strides come from the container, not from nb-1 and na-1.
    const size_t rowsB = cont.stateRows, rowsA = cont.stateRows2;
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        using S = typename In::State;
        using C = typename In::Coef;
        filterloop<typename In::Out, S, C, typename In::Input>(
            cont.template output<typename In::Out>(), cont.template states<S>(),
            cont.template states2<S>(), cont.template coeffs<C>(), cont.template coeffs2<C>(),
            cont.template input<typename In::Input>(), nb, na, R, rowsB, rowsA, K);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
    plhs[2] = cont.getcpp2matZ2(cls);
}

}  // namespace

XTN_EXPORT void xtnFunction(int nlhs, vxArray* plhs[], int nrhs, const vxArray* prhs[]) {
    flmain<fl::Elem>(nlhs, plhs, nrhs, prhs, fl::kBuildClass, nullptr);
}
