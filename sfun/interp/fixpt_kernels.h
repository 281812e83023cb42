// The element operations of the interpolation step (kernels.h) on the
// host's fixed-point values. Each product of a stored sample and a
// coefficient is formed by the owner of the pair (KRNDSPFixpt::formProduct
// with the sample first: the sample's value owns it unless the samples are
// unsigned and the coefficients signed) in the owner's product type; the
// products of one output are summed in the accumulator's type, and the only
// conversion to the output type is the write of the finished sum. The host
// converts on every assign and add with the receiving value's rounding and
// overflow codes.
//
// In a floating block (input port 0 floating, min/max logging on) the same
// values hold the block's floating type and give the bits of FloatArith.
#pragma once

#include <cstdint>

#include "fixpt.h"
#include "interp/kernels.h"

namespace interp {

struct FixptArith {
    using Value = KRNDSPFixpt::Fixpt;
    Value* in = nullptr;
    Value* coeff = nullptr;
    Value* out = nullptr;
    Value* taps = nullptr;
    Value* acc = nullptr;  // one element

    // Element e selected (a complex value counts two words per element).
    static Value& at(Value* v, int32_t e) {
        v->select(v->isComplex() ? 2 * e : e);
        return *v;
    }
    // The accumulator back to zero: through the signed setters when it is
    // signed, the unsigned ones otherwise; both parts when complex.
    void clearAcc() {
        Value& a = at(acc, 0);
        if (a.isSigned()) {
            a.setRealFromInt32(0);
            if (a.isComplex()) a.setImagFromInt32(0);
        } else {
            a.setRealFromUInt32(0);
            if (a.isComplex()) a.setImagFromUInt32(0);
        }
    }

    void beginStep() { clearAcc(); }
    void storeTap(int32_t tap, int32_t i) { at(taps, tap).assign(at(in, i)); }
    void zeroPhases(int32_t pos, int32_t n) {
        for (int32_t m = 0; m < n; ++m) at(out, pos + m).assign(at(acc, 0));
    }
    void term(int32_t line, int32_t slot, int32_t coeffIndex) {
        at(coeff, coeffIndex);
        Value& p = KRNDSPFixpt::formProduct(at(taps, line + slot), *coeff);
        at(acc, 0).add(p);
    }
    // Phase by phase, each sum in the order of the taps.
    __attribute__((flatten)) void phases(const UpFIRSizes& z, int32_t line, int32_t k, int32_t pos) {
        const int32_t P = z.polyphaseFiltLen, L = z.iFactor;
        for (int32_t m = 0; m < L; ++m) {
            int32_t j = m * P;
            for (int32_t s = k; s >= 0; --s) term(line, s, j++);
            for (int32_t s = P - 1; s > k; --s) term(line, s, j++);
            at(out, pos + m).assign(at(acc, 0));
            clearAcc();
        }
    }
};

}  // namespace interp
