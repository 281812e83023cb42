// The element operations of the interpolation step (kernels.h) on the words
// of a fixed-point block's buffers, for a block that keeps no fixed-point
// log: the operations of FixptArith (fixpt_kernels.h), with the same
// operands, products and conversions, their types resolved once from the
// records the host's values are made of (fixpt_words.h).
//
// The products of one output are summed in a register; the loop over them
// has the containers of the delay lines and the coefficients fixed at
// compile time, chosen at start among the signed ones (any other container
// is read through a run-time choice).
#pragma once

#include <cstdint>

#include "fixpt.h"
#include "fixpt_words.h"
#include "interp/kernels.h"

namespace interp {

// The records and buffers of a fixed-point interpolation object; null
// buffers while they do not exist yet (the types are then only checked).
struct WordsSetup {
    fixwords::FirRecords rec;
    const void* inData;
    const void* coeffData;
    void* tapsData;
    void* outData;  // the output port, or OutBuff multirate
    int32_t numTaps;
    int32_t polyphaseFiltLen;  // P
};

struct WordsArith {
    fixwords::Value in, coeff, taps, out;
    fxp_type accType{};
    fixwords::Convert inToTap;       // taps = in
    fixwords::Multiply product;      // tap (first) times coefficient
    fixwords::Accumulate sum;        // acc += product
    fixwords::Convert accToOut;      // out = acc
    bool plainSums = false;          // P exact products from zero stay in the accumulator type
    // The L outputs of one input sample.
    void (*phasesFn)(const WordsArith&, const UpFIRSizes&, int32_t line, int32_t k, int32_t pos) = nullptr;

    // Resolves every operation; false when a value or the product is not
    // narrow and real (the host's values compute then).
    static bool make(const WordsSetup& setup, WordsArith* a);

    void beginStep() {}
    void storeTap(int32_t tap, int32_t i) { taps.put(tap, inToTap(in.get(i))); }
    void zeroPhases(int32_t pos, int32_t n) {
        for (int32_t m = 0; m < n; ++m) out.put(pos + m, accToOut(0));
    }
    void phases(const UpFIRSizes& z, int32_t line, int32_t k, int32_t pos) { phasesFn(*this, z, line, k, pos); }
};

namespace detail {

// Phase by phase, each sum from zero in the order of the taps. Flattened:
// the fxp_rt.h functions' common paths stay in the loop, their rare paths
// out of line.
template <class TapT, class CoefT>
__attribute__((flatten)) void phaseSums(const WordsArith& a, const UpFIRSizes& z, int32_t line, int32_t k,
                                        int32_t pos) {
    const fixwords::Access<TapT> taps(a.taps.words);
    const fixwords::Access<CoefT> coeff(a.coeff.words);
    const int32_t P = z.polyphaseFiltLen, L = z.iFactor;
    if (a.plainSums) {
        const int32_t shift = a.product.toP.shift + a.sum.in.shift;
        for (int32_t m = 0; m < L; ++m) {
            int64_t acc = 0;
            int32_t j = m * P;
            for (int32_t s = k; s >= 0; --s) acc += fixwords::shiftLeft(taps[line + s] * coeff[j++], shift);
            for (int32_t s = P - 1; s > k; --s) acc += fixwords::shiftLeft(taps[line + s] * coeff[j++], shift);
            a.out.put(pos + m, a.accToOut(acc));
        }
    } else {
        for (int32_t m = 0; m < L; ++m) {
            int64_t acc = 0;
            int32_t j = m * P;
            for (int32_t s = k; s >= 0; --s) acc = a.sum.add(acc, a.product(taps[line + s], coeff[j++]));
            for (int32_t s = P - 1; s > k; --s) acc = a.sum.add(acc, a.product(taps[line + s], coeff[j++]));
            a.out.put(pos + m, a.accToOut(acc));
        }
    }
}

}  // namespace detail

inline bool WordsArith::make(const WordsSetup& setup, WordsArith* a) {
    using fixwords::valueOf;
    fixwords::Value acc;
    if (!valueOf(*setup.rec.in, const_cast<void*>(setup.inData), &a->in) ||
        !valueOf(*setup.rec.in, setup.tapsData, &a->taps) ||
        !valueOf(*setup.rec.coeff, const_cast<void*>(setup.coeffData), &a->coeff) ||  // only read
        !valueOf(*setup.rec.acc, nullptr, &acc) || !valueOf(*setup.rec.out, setup.outData, &a->out) ||
        !fixwords::productOf(*setup.rec.in, a->taps, *setup.rec.coeff, a->coeff, &a->product))
        return false;
    if (setup.tapsData) fixwords::keptByKernel(a->taps, setup.numTaps);
    a->accType = acc.type;
    a->inToTap = fixwords::assignOf(a->in.type, fixwords::sourceOf(a->in));
    a->product = fixwords::Multiply(a->product.P, a->taps.type.frac_length, a->taps.range, a->coeff.type.frac_length,
                                    a->coeff.range);
    a->sum = fixwords::accumulateOf(acc.type, fixwords::sourceOf(a->product));
    a->accToOut = fixwords::assignOf(a->out.type, fixwords::sourceOf(acc.type));
    a->plainSums = a->product.exact() && a->sum.in.exact() &&
                   fixwords::SumStart(acc.type, a->sum.in.result, setup.polyphaseFiltLen).holds(0);
    a->phasesFn = fixwords::withAccess(a->taps.words.box, a->coeff.words.box, [](auto* tap, auto* coeff) {
        return &detail::phaseSums<fixwords::ContainerOf<decltype(tap)>, fixwords::ContainerOf<decltype(coeff)>>;
    });
    return true;
}

}  // namespace interp
