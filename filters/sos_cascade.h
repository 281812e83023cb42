// Cascades of second-order sections on the filter frame: the channel loop
// with its section gains, and the entry shared by the four section
// structures. Each structure supplies a Section type:
//
//   struct Section {
//       static constexpr int kStateSets = 1 or 2;
//       template <class O, class S, class C>
//       static O run(const O& u, const C* b, const C* a, S* z, S* p);
//   };
//
// run() takes the section input u, its coefficients b[0..2] (numerator) and
// a[0..2] (a[0] is a multiplier, never a divisor), its two values z[0..1] of
// the first state array and p[0..1] of the second (null with one state set),
// updates them and returns the section output.
//
// Layout: M sections; flag array of M+1 uint8 rows (flag 0 scales the
// cascade input, flag m+1 the output of section m); a gain is read for each
// nonzero flag, in order, from the scale values; section m of channel k
// keeps its states at rows 2m, 2m+1 of column k of each state array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "flframe.h"

namespace sos {

// Columns that run side by side. Each channel's arithmetic stays in the
// order the structure fixes; the independent channels overlap the
// sections' feedback latency.
template <class O>
constexpr int lanes() {
    return fl::isComplexType<O> ? 2 : 4;
}

template <class Sec, int W, class O, class S, class C, class I>
void runBlock(O* y, S* z, S* p, const C* num, const C* den, const C* gain, const uint8_t* flags,
              const I* x, size_t M, size_t R) {
    const size_t zs = 2 * M;  // state stride between channels
    for (size_t n = 0; n < R; ++n) {
        O u[W];
        // The gain counter restarts at every sample, so every sample uses the
        // same gain for the same flag.
        size_t c = 0;
        if (flags[0]) {
            const C g = gain[c++];
            for (int j = 0; j < W; ++j) u[j] = O(g * x[j * R + n]);
        } else {
            for (int j = 0; j < W; ++j) u[j] = O(x[j * R + n]);
        }
        for (size_t m = 0; m < M; ++m) {
            const C* b = num + 3 * m;
            const C* a = den + 3 * m;
            for (int j = 0; j < W; ++j) {
                S* zj = z + j * zs + 2 * m;
                S* pj = p ? p + j * zs + 2 * m : nullptr;
                u[j] = Sec::run(u[j], b, a, zj, pj);
            }
            if (flags[m + 1]) {
                const C g = gain[c++];
                for (int j = 0; j < W; ++j) u[j] = g * u[j];
            }
        }
        for (int j = 0; j < W; ++j) y[j * R + n] = u[j];
    }
}

// Channels outer, samples inner. p is null for the one-state-set structures.
template <class Sec, class O, class S, class C, class I>
void filterloop(O* y, S* z, S* p, const C* num, const C* den, const C* gain, const uint8_t* flags,
                const I* x, const size_t& flagCount, const size_t& /*stateRows*/, const size_t& R,
                const size_t& K) {
    const size_t M = flagCount - 1;
    constexpr int W = lanes<O>();
    const size_t zs = 2 * M;
    size_t k = 0;
    for (; k + W <= K; k += W)
        runBlock<Sec, W>(y + k * R, z + k * zs, p ? p + k * zs : nullptr, num, den, gain, flags,
                         x + k * R, M, R);
    for (; k < K; ++k)
        runBlock<Sec, 1>(y + k * R, z + k * zs, p ? p + k * zs : nullptr, num, den, gain, flags,
                         x + k * R, M, R);
}

// Inputs: num, den, scale values, flags, X, Zi1 [, Zi2]. Outputs: Y, Zf1 [, Zf2].
template <class Sec, typename T>
void flmain(int /*nlhs*/, vxArray* plhs[], int nrhs, const vxArray* prhs[], vxClassID cls, T*) {
    constexpr bool twoSets = Sec::kStateSets == 2;
    fl::requireInputs(nrhs, twoSets ? 7 : 6);
    const vxArray* num = prhs[0];
    const vxArray* den = prhs[1];
    const vxArray* scale = prhs[2];
    const vxArray* flagArray = prhs[3];
    const vxArray* X = prhs[4];
    const vxArray* Zi1 = prhs[5];
    const vxArray* Zi2 = twoSets ? prhs[6] : Zi1;
    for (const vxArray* arr : {num, den, scale, X, Zi1, Zi2})
        fl::requireClass(arr, cls, "Coefficients, scale values, X and states");
    if (flagArray->classID != vxUINT8_CLASS || vxGetM(flagArray) < 1 ||
        vxGetNumberOfElements(flagArray) < vxGetM(flagArray))
        xtnErrMsgIdAndTxt(fl::kArgumentError, "The section flags must be a non-empty uint8 column.");

    const size_t flagCount = vxGetM(flagArray);
    const size_t M = flagCount - 1;
    const uint8_t* flags = static_cast<const uint8_t*>(flagArray->pr);
    size_t gains = 0;
    for (size_t i = 0; i < flagCount; ++i) gains += flags[i] != 0;
    fl::requireElements(num, 3 * M, "The numerator coefficients");
    fl::requireElements(den, 3 * M, "The denominator coefficients");
    fl::requireElements(scale, gains, "The scale values");
    const size_t R = vxGetM(X);
    const size_t K = vxGetN(X);
    // With samples to filter every state column must hold exactly the 2M
    // section states; otherwise the states only pass through.
    const size_t stateRows = 2 * M;
    for (const vxArray* z : {Zi1, Zi2}) {
        if (R > 0)
            fl::requireStateRows(z, K, stateRows, "Each state array");
        else
            fl::requireStates(z, K, 0, "Each state array");
    }

    const int coeffsComplex = fl::anyComplex({num, den, scale});
    const int statesComplex = fl::anyComplex({Zi1, Zi2});
    flcontARMASOS<T> cont(scale, flagArray, num, Zi1, plhs[1], X, cls, coeffsComplex, statesComplex,
                          den, Zi2, twoSets ? plhs[2] : plhs[1]);
    fl::dispatch(cont, [&](auto inst) {
        using In = decltype(inst);
        using S = typename In::State;
        using C = typename In::Coef;
        filterloop<Sec>(cont.template output<typename In::Out>(), cont.template states<S>(),
                        twoSets ? cont.template states2<S>() : static_cast<S*>(nullptr),
                        cont.template coeffs<C>(), cont.template coeffs2<C>(),
                        cont.template scales<C>(), cont.flags, cont.template input<typename In::Input>(),
                        cont.flagCount, cont.stateRows, cont.rows, cont.channels);
    });
    plhs[0] = cont.getcpp2matY(cls);
    plhs[1] = cont.getcpp2matZ1(cls);
    if (twoSets) plhs[2] = cont.getcpp2matZ2(cls);
}

}  // namespace sos
