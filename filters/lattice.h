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
//       template <int W, class O, class S, class C, class I>
//       static void block(O* y, S* z, const C* k, const C* k2, const I* x,
//                         size_t M, size_t R, size_t S_);
//   };
// which filters W adjacent channels (x, y at stride R, z at stride S_) for
// M >= 1; channels are independent, so running them side by side leaves
// each channel's order of operations as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "flframe.h"

namespace lattice {

template <class O>
constexpr int lanes() {
    return fl::isComplexType<O> ? 2 : 4;
}

// Runs the channels in blocks of lanes<O>() and then one by one.
template <class O, class Block>
void forChannelBlocks(size_t K, Block&& block) {
    constexpr int W = lanes<O>();
    size_t k = 0;
    for (; k + W <= K; k += W) block(k, std::integral_constant<int, W>{});
    for (; k < K; ++k) block(k, std::integral_constant<int, 1>{});
}

template <class Lat, class O, class S, class C, class I>
void filterloop(O* y, S* z, const C* k, const C* k2, const I* x, const size_t& M, const size_t& R,
                const size_t& S_, const size_t& K) {
    if (M == 0) {
        // No stages: the output is the input and the states are untouched.
        for (size_t i = 0; i < R * K; ++i) y[i] = O(x[i]);
        return;
    }
    forChannelBlocks<O>(K, [&](size_t ch, auto w) {
        Lat::template block<decltype(w)::value>(y + ch * R, z + ch * S_, k, k2, x + ch * R, M, R, S_);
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
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        using C = typename In::Coef;
        filterloop<Lat>(cont.template output<typename In::Out>(),
                        cont.template states<typename In::State>(), cont.template coeffs<C>(),
                        cont.template coeffs2<C>(), cont.template input<typename In::Input>(), M,
                        cont.rows, cont.stateRows, cont.channels);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
}

// Step 2 of the all-pole lattice for stages M-1 .. 1 on W channels: the
// forward value d descends and each stage's backward value is renewed.
template <int W, class O, class S, class C>
inline void poleStages(O (&d)[W], S* z, const C* k, const C* k2, size_t M, size_t S_) {
    for (size_t m = M - 1; m >= 1; --m)
        for (int j = 0; j < W; ++j) {
            S* zj = z + j * S_;
            d[j] = d[j] - k[m - 1] * zj[m - 1];
            zj[m] = zj[m - 1] + d[j] * k2[m - 1];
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
