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
#include <type_traits>

#include "flframe.h"
#include "lane_pack.h"
#include "staggered_sections.h"

namespace sos {

constexpr size_t kChunk = 64;  // samples held between sections

// Filters nch <= NP * lanes channels that lie side by side (x, y at stride
// R, states at stride 2M) through the whole cascade. The samples go in
// chunks, each chunk through one section after the other: a section then
// keeps its states in registers and the packs' independent recurrences
// overlap. Every sample still meets the same operations in the same order
// as in a sample-by-sample run; lanes beyond nch carry zeros and are dropped.
template <class Sec, class P, size_t NP, class O, class S, class C, class I>
void runBlock(O* y, S* z, S* p, const C* num, const C* den, const C* gain, const uint8_t* flags,
              const I* x, size_t M, size_t R, size_t nch) {
    constexpr size_t LP = fl::packLanes<P, O>();
    constexpr bool twoSets = Sec::kStateSets == 2;
    const size_t zs = 2 * M;
    P buf[kChunk][NP];
    for (size_t n0 = 0; n0 < R; n0 += kChunk) {
        const size_t cnt = R - n0 < kChunk ? R - n0 : kChunk;
        // The gain counter restarts at every sample, so a flag's gain is the
        // same for all samples; c counts the gains used before each point.
        size_t c = 0;
        const bool g0 = flags[0] != 0;
        const C gIn = g0 ? gain[c++] : C(1);
        for (size_t t = 0; t < cnt; ++t)
            for (size_t w = 0; w < NP; ++w)
                for (size_t i = 0; i < LP; ++i) {
                    const size_t ch = w * LP + i;
                    O v = O(0);
                    if (ch < nch) v = g0 ? O(gIn * x[ch * R + n0 + t]) : O(x[ch * R + n0 + t]);
                    fl::laneSet<O>(buf[t][w], i, v);
                }
        for (size_t m = 0; m < M; ++m) {
            const C b[3] = {num[3 * m], num[3 * m + 1], num[3 * m + 2]};
            const C a[3] = {den[3 * m], den[3 * m + 1], den[3 * m + 2]};
            P zl[NP][2], pl[NP][2];
            for (size_t w = 0; w < NP; ++w)
                for (int k = 0; k < 2; ++k)
                    for (size_t i = 0; i < LP; ++i) {
                        const size_t ch = w * LP + i;
                        fl::laneSet<O>(zl[w][k], i, ch < nch ? O(z[ch * zs + 2 * m + k]) : O(0));
                        if constexpr (twoSets)
                            fl::laneSet<O>(pl[w][k], i, ch < nch ? O(p[ch * zs + 2 * m + k]) : O(0));
                    }
            for (size_t t = 0; t < cnt; ++t) {
#pragma GCC unroll 4
                for (size_t w = 0; w < NP; ++w) buf[t][w] = Sec::run(buf[t][w], b, a, zl[w], pl[w]);
            }
            if (flags[m + 1]) {
                const C g = gain[c++];
                for (size_t t = 0; t < cnt; ++t)
                    for (size_t w = 0; w < NP; ++w) buf[t][w] = g * buf[t][w];
            }
            for (size_t w = 0; w < NP; ++w)
                for (int k = 0; k < 2; ++k)
                    for (size_t i = 0; i < LP; ++i) {
                        const size_t ch = w * LP + i;
                        if (ch >= nch) continue;
                        z[ch * zs + 2 * m + k] = fl::laneGet<O>(zl[w][k], i);
                        if constexpr (twoSets) p[ch * zs + 2 * m + k] = fl::laneGet<O>(pl[w][k], i);
                    }
        }
        for (size_t t = 0; t < cnt; ++t)
            for (size_t w = 0; w < NP; ++w)
                for (size_t i = 0; i < LP; ++i) {
                    const size_t ch = w * LP + i;
                    if (ch < nch) y[ch * R + n0 + t] = fl::laneGet<O>(buf[t][w], i);
                }
    }
}

// A section as the staggered runner sees it: coefficients b0, b1, b2, a0,
// a1, a2; states z1, z2 (and p1, p2 with two state sets).
template <class Sec>
struct StaggeredSection {
    static constexpr int kCoefs = 6;
    static constexpr int kStates = 2 * Sec::kStateSets;
    template <class V>
    static V step(const V& u, const V* c, V* s) {
        return Sec::run(u, c, c + 3, s, s + 2);
    }
};

// Real channels one by one with their sections staggered in time
// (staggered_sections.h); false when there are more sections than it takes.
template <class Sec, class T>
bool runStaggered(T* y, T* z, T* p, const T* num, const T* den, const T* gain, const uint8_t* flags, const T* x,
                  size_t M, size_t R, size_t K) {
    using Section = StaggeredSection<Sec>;
    constexpr bool twoSets = Sec::kStateSets == 2;
    staggered::Cascade<T, Section::kCoefs, Section::kStates> c;
    if (M == 0 || M > c.kMaxSections) return false;
    c.M = M;
    size_t used = 0;  // the gain counter: one scale value per nonzero flag
    c.hasGainIn = flags[0] != 0;
    if (c.hasGainIn) c.gainIn = gain[used++];
    for (size_t m = 0; m < M; ++m) {
        for (int j = 0; j < 3; ++j) {
            c.coef[m][j] = num[3 * m + j];
            c.coef[m][3 + j] = den[3 * m + j];
        }
        c.gain[m] = flags[m + 1] ? gain[used++] : T(1);
        c.anyGain = c.anyGain || flags[m + 1];
    }
    const size_t zs = 2 * M;
    for (size_t k = 0; k < K; ++k) {
        T* zk = z + k * zs;
        T* pk = p ? p + k * zs : nullptr;
        for (size_t m = 0; m < M; ++m)
            for (int j = 0; j < 2; ++j) {
                c.state[m][j] = zk[2 * m + j];
                if constexpr (twoSets) c.state[m][2 + j] = pk[2 * m + j];
            }
        staggered::runAny<Section>(c, x + k * R, y + k * R, R);
        for (size_t m = 0; m < M; ++m)
            for (int j = 0; j < 2; ++j) {
                zk[2 * m + j] = c.state[m][j];
                if constexpr (twoSets) pk[2 * m + j] = c.state[m][2 + j];
            }
    }
    return true;
}

// p is null for the one-state-set structures.
template <class Sec, class O, class S, class C, class I>
void filterloop(O* y, S* z, S* p, const C* num, const C* den, const C* gain, const uint8_t* flags,
                const I* x, const size_t& flagCount, const size_t& /*stateRows*/, const size_t& R,
                const size_t& K) {
    using P = fl::PackFor<O, S, C, I>;
    const size_t M = flagCount - 1;
    const size_t zs = 2 * M;
    constexpr size_t LP = fl::packLanes<P, O>();
    // Channels that fill a block of four packs overlap one another's
    // recurrences; fewer than one pack's worth would leave the block waiting
    // on a single chain, and go through the staggered sections instead.
    size_t packed = K;  // channels for the pack blocks
    if constexpr (LP > 1) {
        const size_t rest = K % (4 * LP), k0 = K - rest;
        if (rest > 0 && rest <= LP &&
            runStaggered<Sec>(y + k0 * R, z + k0 * zs, p ? p + k0 * zs : nullptr, num, den, gain, flags,
                              x + k0 * R, M, R, rest))
            packed = k0;
    }
    fl::forPackBlocks<LP>(packed, [&](size_t k, size_t nch, auto np) {
        runBlock<Sec, P, decltype(np)::value>(y + k * R, z + k * zs, p ? p + k * zs : nullptr, num, den, gain,
                                              flags, x + k * R, M, R, nch);
    });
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
    // Section m of channel k keeps its states at elements 2(M*k + m) and
    // 2(M*k + m) + 1: with samples to filter, each state array needs 2M rows
    // (the caller passes exactly 2M) and one column per channel.
    for (const vxArray* z : {Zi1, Zi2}) fl::requireStates(z, K, R > 0 ? 2 * M : 0, "Each state array");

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
