// The element operations of the decimation step routines (kernels.h) on the
// host's fixed-point values. Each product is formed by the owner of the pair
// (KRNDSPFixpt::formProduct: in algorithm 1 the stored sample is the first
// operand and the coefficient the second, in algorithms 2 and 3 the
// coefficient first and the input sample second) in the owner's product
// type; every sum is kept in the accumulator type of the receiving value,
// and the only conversion to the output type is the write into the output
// buffer. The host converts on every assign and add with the receiving
// value's rounding and overflow codes.
//
// In a floating block (input port 0 floating, min/max logging on) the same
// values hold the block's floating type and give the bits of FloatArith.
#pragma once

#include <cstdint>

#include "decim/kernels.h"
#include "fixpt.h"

namespace decim {

struct FixptArith {
    using Value = KRNDSPFixpt::Fixpt;
    Value* in = nullptr;
    Value* coeff = nullptr;
    Value* outBuff = nullptr;
    Value* taps = nullptr;     // algorithm 1
    Value* partial = nullptr;  // algorithm 2
    Value* sums = nullptr;
    Value* scratch = nullptr;  // algorithms 2 and 3
    Value* out = nullptr;

    // Sample by sample only.
    static constexpr bool kBulkTapDelay = false;
    static constexpr bool kGroupProducts = false;
    static constexpr bool kTapRow = false;
    static constexpr bool kCarryStates = false;
    void groupProducts(int32_t, int32_t, int32_t, int32_t) {}

    // Element e selected (a complex value counts two words per element).
    static Value& at(Value* v, int32_t e) {
        v->select(v->isComplex() ? 2 * e : e);
        return *v;
    }
    // Clears the current element, both parts of a complex one.
    static void clear(Value& v) {
        if (v.hasPrecedence()) {
            v.clearRealPartPrecedence();
            if (v.isComplex()) v.clearImagPartPrecedence();
        } else {
            v.clearRealPart();
            if (v.isComplex()) v.clearImagPart();
        }
    }

    void storeTap(int32_t tap, int32_t i) { at(taps, tap).assign(at(in, i)); }
    void macTap(int32_t s, int32_t tap, int32_t k) {
        Value& p = KRNDSPFixpt::formProduct(at(taps, tap), at(coeff, k));
        at(sums, s).add(p);
    }
    void emitSum(int32_t s, int32_t pos) {
        at(outBuff, pos).assign(at(sums, s));
        clear(*sums);
    }
    // Flattened: the value operations' inline paths stay in the row's loop.
    __attribute__((flatten)) void productRow(int32_t s, int32_t k, int32_t i, int32_t n, bool first) {
        for (int32_t m = 0; m < n; ++m) {
            Value& p = KRNDSPFixpt::formProduct(at(coeff, k + m), at(in, i));
            Value& dst = at(sums, s + m);
            if (first) dst.assign(p);
            else dst.add(p);
        }
    }
    void scratchFromStateAndSum(int32_t state, int32_t s) {
        at(scratch, 0).assign(at(partial, state));
        scratch->add(at(sums, s));
    }
    void scratchFromSum(int32_t s) { at(scratch, 0).assign(at(sums, s)); }
    void emitScratch(int32_t pos) { at(outBuff, pos).assign(at(scratch, 0)); }
    void stateFromScratch(int32_t state) { at(partial, state).assign(at(scratch, 0)); }
    void stateFromSum(int32_t state, int32_t s) { at(partial, state).assign(at(sums, s)); }
    void readOut(int32_t base, int32_t n) {
        for (int32_t i = 0; i < n; ++i) at(out, i).assign(at(outBuff, base + i));
    }
};

}  // namespace decim
