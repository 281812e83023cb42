// The element operations of the decimation step routines (kernels.h) on the
// words of a fixed-point block's buffers, for a block that keeps no
// fixed-point log: the operations of FixptArith (fixpt_kernels.h), with the
// same operands, products and conversions, their types resolved once from
// the records the host's values are made of (fixpt_words.h).
//
// Algorithm 1 runs a sample's L products at once (kTapRow) with the sum held
// in a register, and algorithms 2 and 3 a sample's row of partial sums; the
// containers of the two buffers that such a loop reads (taps and
// coefficients; coefficients and partial sums) are fixed at compile time,
// chosen at start among the signed ones (any other container is read
// through a run-time choice).
#pragma once

#include <cstdint>

#include "decim/kernels.h"
#include "fixpt.h"
#include "fixpt_words.h"

namespace decim {

// The records and buffers a fixed-point decimation object computes with.
struct WordsSetup {
    fixwords::FirRecords rec;
    const void* inData;
    const void* coeffData;
    void* outBuffData;
    void* tapsData;     // algorithm 1
    void* partialData;  // algorithm 2
    void* sumsData;
    void* outData;
    int algorithm;
    int32_t decimFactor;      // D
    int32_t polyphaseLength;  // L
    int32_t numSums;          // words of Sums
    int32_t numStates;        // words of StatesBuff
};

struct WordsArith {
    static constexpr bool kBulkTapDelay = false;
    static constexpr bool kGroupProducts = false;
    static constexpr bool kTapRow = true;
    static constexpr bool kCarryStates = true;
    void groupProducts(int32_t, int32_t, int32_t, int32_t) {}

    fixwords::Value in, coeff, outBuff, taps, partial, sums, out;
    int64_t scratch = 0;  // the accumulator scratch value of algorithms 2 and 3

    fixwords::Convert inToTap;          // taps = in
    fixwords::Multiply tapProduct;      // algorithm 1: tap (first) times coefficient
    fixwords::Accumulate tapSum;        // Sums += tap product
    fixwords::Multiply rowProduct;      // algorithms 2, 3: coefficient (first) times input
    fixwords::Convert rowFirst;         // Sums = product
    fixwords::Accumulate rowSum;        // Sums += product
    fixwords::Convert accToAcc;         // between Sums, the carried states and the scratch value
    fixwords::Accumulate accSum;        // scratch += Sums
    fixwords::Convert accToOut;         // OutBuff = Sums or scratch
    fixwords::Convert outToOut;         // output = OutBuff
    // Algorithm 1: the sums from which a sample's L exact products cannot
    // leave the accumulator type; algorithms 2 and 3: whether the D exact
    // products of a group never can (the partial sums start at zero).
    fixwords::SumStart tapRowStart;
    bool plainRows = false;

    // Sums[s] after the L products of one sample (algorithm 1).
    int64_t (*tapRowFn)(const WordsArith&, int64_t acc, int32_t line, int32_t t, int32_t k, const FirDnSizes& z) =
        nullptr;
    // The partial sums s .. s + n - 1 after one input sample x (algorithms 2 and 3).
    void (*productRowFn)(const WordsArith&, int32_t s, int32_t k, int64_t x, int32_t n, bool first) = nullptr;
    // The carried states after a group (algorithm 2).
    void (*carryFn)(WordsArith&, int32_t state, int32_t s, int32_t L) = nullptr;

    // Resolves every operation of the setup's algorithm; false when a value
    // or a product is not narrow and real (the host's values compute then).
    static bool make(const WordsSetup& setup, WordsArith* a);

    void storeTap(int32_t tap, int32_t i) { taps.put(tap, inToTap(in.get(i))); }
    void tapRow(int32_t s, int32_t line, int32_t t, int32_t k, const FirDnSizes& z) {
        sums.put(s, tapRowFn(*this, sums.get(s), line, t, k, z));
    }
    void macTap(int32_t s, int32_t tap, int32_t k) {
        sums.put(s, tapSum.add(sums.get(s), tapProduct(taps.get(tap), coeff.get(k))));
    }
    void emitSum(int32_t s, int32_t pos) {
        outBuff.put(pos, accToOut(sums.get(s)));
        sums.put(s, 0);
    }
    void productRow(int32_t s, int32_t k, int32_t i, int32_t n, bool first) {
        productRowFn(*this, s, k, in.get(i), n, first);
    }
    void scratchFromStateAndSum(int32_t state, int32_t s) {
        scratch = accSum.add(accToAcc(partial.get(state)), sums.get(s));
    }
    void scratchFromSum(int32_t s) { scratch = accToAcc(sums.get(s)); }
    void emitScratch(int32_t pos) { outBuff.put(pos, accToOut(scratch)); }
    void stateFromScratch(int32_t state) { partial.put(state, accToAcc(scratch)); }
    void stateFromSum(int32_t state, int32_t s) { partial.put(state, accToAcc(sums.get(s))); }
    void carryStates(int32_t state, int32_t s, int32_t L) { carryFn(*this, state, s, L); }
    void readOut(int32_t base, int32_t n) {
        for (int32_t i = 0; i < n; ++i) out.put(i, outToOut(outBuff.get(base + i)));
    }
};

namespace detail {

// Flattened: the fxp_rt.h functions' common paths stay in the loop, their
// rare paths (rescaling, overflow) out of line.
template <class TapT, class CoefT>
__attribute__((flatten)) int64_t tapRowSum(const WordsArith& a, int64_t acc, int32_t line, int32_t t, int32_t k,
                                           const FirDnSizes& z) {
    const fixwords::Access<TapT> taps(a.taps.words);
    const fixwords::Access<CoefT> coeff(a.coeff.words);
    const bool exact = a.tapProduct.exact() && a.tapSum.in.exact();
    if (exact && a.tapRowStart.holds(acc)) {
        const int32_t shift = a.tapProduct.toP.shift + a.tapSum.in.shift;
        forEachTap(t, z, [&](int32_t j, int32_t q) {
            acc += fixwords::shiftLeft(taps[line + q] * coeff[k + j], shift);
        });
    } else if (exact) {
        const fixwords::ExactAdd add(a.tapSum);
        const int32_t shift = a.tapProduct.toP.shift;
        forEachTap(t, z, [&](int32_t j, int32_t q) {
            acc = add(acc, fixwords::shiftLeft(taps[line + q] * coeff[k + j], shift));
        });
    } else {
        forEachTap(t, z, [&](int32_t j, int32_t q) {
            acc = a.tapSum.add(acc, a.tapProduct(taps[line + q], coeff[k + j]));
        });
    }
    return acc;
}

template <class CoefT, class SumT>
__attribute__((flatten)) void productRowSums(const WordsArith& a, int32_t s, int32_t k, int64_t x, int32_t n,
                                             bool first) {
    const fixwords::Access<CoefT> coeff(a.coeff.words);
    const fixwords::Access<SumT> sums(a.sums.words);
    if (a.plainRows) {
        const int32_t shift = a.rowProduct.toP.shift + a.rowFirst.shift;
        if (first) {
            for (int32_t m = 0; m < n; ++m) sums.put(s + m, fixwords::shiftLeft(coeff[k + m] * x, shift));
        } else {
            for (int32_t m = 0; m < n; ++m) sums.put(s + m, sums[s + m] + fixwords::shiftLeft(coeff[k + m] * x, shift));
        }
    } else {
        for (int32_t m = 0; m < n; ++m) {
            const int64_t p = a.rowProduct(coeff[k + m], x);
            sums.put(s + m, first ? a.rowFirst(p) : a.rowSum.add(sums[s + m], p));
        }
    }
}

// The operations of inputPartialSums' carry, in its order.
template <class AccT>
__attribute__((flatten)) void carryRow(WordsArith& a, int32_t state, int32_t s, int32_t L) {
    const fixwords::Access<AccT> partial(a.partial.words);
    const fixwords::Access<AccT> sums(a.sums.words);
    if (a.accToAcc.exact() && a.accToAcc.shift == 0 && a.accSum.in.exact()) {
        // The copies between accumulator values keep every bit.
        const fixwords::ExactAdd add(a.accSum);
        for (int32_t k = 1; k <= L - 2; ++k)
            partial.put(state + k - 1, a.scratch = add(partial[state + k], sums[s + k]));
        partial.put(state + L - 2, sums[s + L - 1]);
        return;
    }
    for (int32_t k = 1; k <= L - 2; ++k) {
        a.scratch = a.accSum.add(a.accToAcc(partial[state + k]), sums[s + k]);
        partial.put(state + k - 1, a.accToAcc(a.scratch));
    }
    partial.put(state + L - 2, a.accToAcc(sums[s + L - 1]));
}

}  // namespace detail

inline bool WordsArith::make(const WordsSetup& setup, WordsArith* a) {
    using fixwords::valueOf;
    if (!valueOf(*setup.rec.in, const_cast<void*>(setup.inData), &a->in) ||
        !valueOf(*setup.rec.coeff, const_cast<void*>(setup.coeffData), &a->coeff) ||  // only read
        !valueOf(*setup.rec.acc, setup.sumsData, &a->sums) ||
        !valueOf(*setup.rec.out, setup.outBuffData, &a->outBuff) ||
        !valueOf(*setup.rec.out, setup.outData, &a->out))
        return false;
    fixwords::keptByKernel(a->sums, setup.numSums);
    fixwords::Source acc = fixwords::sourceOf(a->sums);  // Sums, the carried states and the scratch value
    if (setup.algorithm == 2) {
        valueOf(*setup.rec.acc, setup.partialData, &a->partial);
        fixwords::keptByKernel(a->partial, setup.numStates);
        acc.range = fixwords::unionOf(acc.range, a->partial.range);
    }
    a->accToAcc = fixwords::assignOf(a->sums.type, acc);
    a->accSum = fixwords::accumulateOf(a->sums.type, acc);
    a->accToOut = fixwords::assignOf(a->out.type, acc);
    a->outToOut = fixwords::assignOf(a->out.type, fixwords::sourceOf(a->outBuff));
    if (setup.algorithm == 1) {
        valueOf(*setup.rec.in, setup.tapsData, &a->taps);
        fixwords::keptByKernel(a->taps, setup.numStates);
        a->inToTap = fixwords::assignOf(a->in.type, fixwords::sourceOf(a->in));
        if (!fixwords::productOf(*setup.rec.in, a->taps, *setup.rec.coeff, a->coeff, &a->tapProduct)) return false;
        a->tapSum = fixwords::accumulateOf(a->sums.type, fixwords::sourceOf(a->tapProduct));
        a->tapRowStart = fixwords::SumStart(a->sums.type, a->tapSum.in.result, setup.polyphaseLength);
        a->tapRowFn = fixwords::withAccess(a->taps.words.box, a->coeff.words.box, [](auto* tap, auto* coeff) {
            return &detail::tapRowSum<fixwords::ContainerOf<decltype(tap)>, fixwords::ContainerOf<decltype(coeff)>>;
        });
    } else {
        if (!fixwords::productOf(*setup.rec.coeff, a->coeff, *setup.rec.in, a->in, &a->rowProduct)) return false;
        a->rowFirst = fixwords::assignOf(a->sums.type, fixwords::sourceOf(a->rowProduct));
        a->rowSum = fixwords::accumulateOf(a->sums.type, fixwords::sourceOf(a->rowProduct));
        bool zero = true;
        for (int32_t i = 0; i < setup.numSums && zero; ++i) zero = a->sums.get(i) == 0;
        a->plainRows = zero && a->rowProduct.exact() && a->rowFirst.exact() && a->rowSum.in.exact() &&
                       fixwords::SumStart(a->sums.type, a->rowSum.in.result, setup.decimFactor).holds(0);
        a->productRowFn = fixwords::withAccess(a->coeff.words.box, a->sums.words.box, [](auto* coeff, auto* sum) {
            using fixwords::ContainerOf;
            return &detail::productRowSums<ContainerOf<decltype(coeff)>, ContainerOf<decltype(sum)>>;
        });
        a->carryFn = fixwords::withAccess(a->sums.words.box, [](auto* acc) {
            return &detail::carryRow<fixwords::ContainerOf<decltype(acc)>>;
        });
    }
    return true;
}

}  // namespace decim
