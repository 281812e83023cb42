// Lattice filters on the filter frame: the entry of the four simple lattices
// (ladderpole, ladderpass, laddermax, laddermin), the lattice-ladder
// container and the entry of ladderpz.
//
// K holds the M lattice coefficients (K[m-1] multiplies the backward value
// where stage m forms the forward value), K2 the second set (K2[m-1]
// multiplies the forward value where stage m forms the backward value).
// Channel c keeps its states in column c of Zi (S rows, S being the stride).
//
// A simple lattice supplies
//   struct Lattice {
//       template <size_t NP, class P, class O, class C, class I>
//       static void block(O* y, const I* x, size_t R, size_t nch, P* z,
//                         const C* k, const C* k2, size_t M);
//   };
// which filters nch channels that lie side by side (x, y at stride R) for
// M >= 1, with the channels' states gathered into packs: z[r * NP + w] holds
// state row r of the channels of pack w (see lane_pack.h).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "flframe.h"
#include "lane_pack.h"

namespace lattice {

// Pack w of sample n of the block's input, converted to the output type
// (a real sample becomes a complex value with zero imaginary part); lanes
// beyond nch are zero.
template <class P, class O, class I>
inline P gatherInput(const I* x, size_t R, size_t n, size_t nch, size_t w) {
    constexpr size_t LP = fl::packLanes<P, O>();
    P v{};
    for (size_t i = 0; i < LP; ++i) {
        const size_t ch = w * LP + i;
        fl::laneSet<O>(v, i, ch < nch ? O(x[ch * R + n]) : O(0));
    }
    return v;
}
template <class P, class O>
inline void scatterOutput(O* y, size_t R, size_t n, size_t nch, size_t w, const P& v) {
    constexpr size_t LP = fl::packLanes<P, O>();
    for (size_t i = 0; i < LP; ++i) {
        const size_t ch = w * LP + i;
        if (ch < nch) y[ch * R + n] = fl::laneGet<O>(v, i);
    }
}

// Runs run(y, x, nch, packed states, NP) over the channels in blocks of
// packs, gathering rows 0..used-1 of each channel's states (stride S_) into
// zp (room for used * 4 packs) and scattering them back afterwards.
template <class P, class O, class S, class I, class Run>
void forStateBlocks(O* y, S* z, const I* x, size_t R, size_t S_, size_t K, size_t used, P* zp, Run&& run) {
    constexpr size_t LP = fl::packLanes<P, O>();
    fl::forPackBlocks<LP>(K, [&](size_t k, size_t nch, auto np) {
        constexpr size_t NP = decltype(np)::value;
        S* zk = z + k * S_;
        for (size_t r = 0; r < used; ++r)
            for (size_t w = 0; w < NP; ++w)
                for (size_t i = 0; i < LP; ++i) {
                    const size_t ch = w * LP + i;
                    fl::laneSet<O>(zp[r * NP + w], i, ch < nch ? O(zk[ch * S_ + r]) : O(0));
                }
        run(y + k * R, x + k * R, nch, zp, np);
        for (size_t r = 0; r < used; ++r)
            for (size_t w = 0; w < NP; ++w)
                for (size_t i = 0; i < LP; ++i) {
                    const size_t ch = w * LP + i;
                    if (ch < nch) zk[ch * S_ + r] = fl::laneGet<O>(zp[r * NP + w], i);
                }
    });
}

// Scratch for the packed states of one block: rows * 4 packs of at most 16
// bytes each, plus room to align them (packedStates) to 16 bytes whatever
// alignment the allocator gives.
inline void* packScratch(size_t rows) { return vxCalloc(std::max<size_t>(rows, 1) * 4 + 1, 16); }
template <class P>
P* packedStates(void* scratch) {
    static_assert(sizeof(P) <= 16 && alignof(P) <= 16, "a pack is at most 16 bytes");
    return reinterpret_cast<P*>((reinterpret_cast<uintptr_t>(scratch) + 15) & ~uintptr_t(15));
}

template <class Lat, class O, class S, class C, class I>
void filterloop(O* y, S* z, const C* k, const C* k2, const I* x, const size_t& M, const size_t& R,
                const size_t& S_, const size_t& K, void* scratch) {
    if (M == 0) {
        // No stages: the output is the input and the states are untouched.
        for (size_t i = 0; i < R * K; ++i) y[i] = O(x[i]);
        return;
    }
    if (R == 0) return;  // the states need not have M rows then
    using P = fl::PackFor<O, S, C, I>;
    forStateBlocks(y, z, x, R, S_, K, M, packedStates<P>(scratch),
                   [&](O* yb, const I* xb, size_t nch, P* zp, auto np) {
                       Lat::template block<decltype(np)::value>(yb, xb, R, nch, zp, k, k2, M);
                   });
}

// Inputs: K, K2, X, Zi. Outputs: Y, Zf.
template <class Lat, typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    fl::requireInputs(nrhs, 4);
    const vxArray* Kc = prhs[0];
    const vxArray* K2 = prhs[1];
    const vxArray* X = prhs[2];
    const vxArray* Zi = prhs[3];
    for (const vxArray* arr : {Kc, K2, X, Zi}) fl::requireClass(arr, cls, "K, K2, X and Zi");
    const size_t M = vxGetNumberOfElements(Kc);
    fl::requireElements(K2, M, "K2");
    const size_t R = vxGetM(X);
    fl::requireStates(Zi, vxGetN(X), R > 0 ? M : 0, "Zi");

    const int coeffsComplex = fl::isComplexArray(Kc);
    const int statesComplex = fl::isComplexArray(Zi);
    flcontARMA<T> cont(Kc, Zi, plhs[1], X, cls, coeffsComplex, statesComplex, K2, Zi, plhs[1]);
    void* scratch = packScratch(M);
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        using C = typename In::Coef;
        filterloop<Lat>(cont.template output<typename In::Out>(),
                        cont.template states<typename In::State>(), cont.template coeffs<C>(),
                        cont.template coeffs2<C>(), cont.template input<typename In::Input>(), M,
                        cont.rows, cont.stateRows, cont.channels, scratch);
    });
    vxFree(scratch);
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
}

// Step 2 of the all-pole lattice for stages M-1 .. 1 on NP packs: the
// forward value d descends and each stage's backward value is renewed.
template <size_t NP, class P, class C>
inline void poleStages(P (&d)[NP], P* z, const C* k, const C* k2, size_t M) {
    for (size_t m = M - 1; m >= 1; --m) {
        const C km = k[m - 1], k2m = k2[m - 1];
        P* lo = z + (m - 1) * NP;
        P* hi = z + m * NP;
#pragma GCC unroll 4
        for (size_t w = 0; w < NP; ++w) {
            d[w] = d[w] - km * lo[w];
            hi[w] = lo[w] + d[w] * k2m;
        }
    }
}

}  // namespace lattice

// The lattice-ladder container: flcontARMA plus the ladder coefficients V
// (L = columns of V), an interleaved copy when the coefficients are complex,
// else V's real data in place.
template <typename T>
class flcontLatticeARMA : public flcontARMA<T> {
public:
    using Base = flcontARMA<T>;
    using Cx = std::complex<T>;

    flcontLatticeARMA(const vxArray* ladder, const vxArray* coeffs, const vxArray* states,
                      vxArray* ignored, const vxArray* x, vxClassID cls, int coeffsComplex,
                      int statesComplex, const vxArray* coeffs2, const vxArray* states2,
                      vxArray* ignored2)
        : Base(coeffs, states, ignored, x, cls, coeffsComplex, statesComplex, coeffs2, states2,
               ignored2) {
        ladderLength = vxGetN(ladder);
        if (coeffsComplex)
            cLadder = mat2cpp<T>(ladder, ladderLength, 1);
        else
            rLadder = static_cast<const T*>(ladder->pr);
    }
    ~flcontLatticeARMA() { vxFree(cLadder); }

    template <class C>
    const C* ladder() const {
        if constexpr (fl::isComplexType<C>) return cLadder; else return rLadder;
    }

    Cx* cLadder = nullptr;
    const T* rLadder = nullptr;
    size_t ladderLength = 0;  // L
};
