// Fixed-point cascades of second-order sections on the words of the block's
// buffers, for a block that keeps no fixed-point log: the operations of the
// cascades on the host's values (fixed_cascades.h), in their order, with
// the same operands, products (the same first operands) and conversions,
// their types resolved once from the records those values are made of
// (fixpt_words.h). The one-element values (section input and output, the
// accumulators, the multiplicand, the direct form II's state-typed value)
// live in locals.
//
// Real values of narrow types only; element indices as in float_cascades.h.
#pragma once

#include <cstdint>

#include "biquad/float_cascades.h"  // Structure
#include "fixpt.h"
#include "fixpt_words.h"

namespace biquad {

// The records of a fixed-point cascade (scale values and the second state
// vector null where the block has none) and its buffers.
struct WordsCascadeSetup {
    using Record = KRNDSPFixpt::DSPDataAttributesHandle;
    Structure structure;
    const Record *in, *out, *secIn, *secOut, *numAcc, *denAcc, *num, *den, *scale, *state0, *state1, *mult;
    const void *inData, *numData, *denData, *scaleData;
    void *outData, *states0Data, *states1Data;
    int32_t numStates;  // words of each state vector
};

struct WordsCascade {
    fixwords::Value in, out, num, den, scale, z, p;  // z: the states (DF1, DF1T: zero side), p: pole side
    fxp_type secIn{}, secOut{}, numAcc{}, denAcc{}, mult{}, state{};
    bool unity = false;
    const uint8_t* scaleFlags = nullptr;
    int32_t numSections = 0, frameLength = 0, numChannels = 0;

    // Shared by the structures.
    fixwords::Multiply gIn, gSec, outG;  // g0 x input; g(j+1) x section output; section output x gM
    fixwords::Convert gInToSecIn, inToSecIn, gSecToSecIn, secOutToSecIn, outGToOut, lastToOut, inToOut, gInToOut;
    // Sections: products of a numerator or denominator coefficient (first)
    // with the value named, the conversions and accumulations of their results.
    fixwords::Multiply bIn, bZ, aP, bState, aState, bMult, aMult, aSecOut;
    fixwords::Convert bInToNum, numToDen, denToSecOut, zToZ, secInToZ, pToP, secOutToP;   // DF1
    fixwords::Convert secInToDen, inToDen, denToMult, bMultToNum, numToSecOut, zToNum, numToZ, pToDen, denToP,
        aMultToDen;                                                                       // DF1T
    fixwords::Convert denToState, bStateToNum, stateToState;                              // DF2
    fixwords::Convert stateToNum, numToState;                                             // DF2T
    fixwords::Accumulate numAddBZ, denSubAP, denSubP, numAddZ, numAddBMult, denAddAMult, denSubAState, numAddBState,
        numAddBIn, denSubASecOut;

    bool scales(int i) const { return !unity || (scaleFlags && scaleFlags[i]); }

    // Resolves the structure's operations; false when a value or a product
    // is not narrow and real (the host's values compute then).
    bool make(const WordsCascadeSetup& setup);

    template <Structure St>
    void run();

private:
    int64_t scaleInput(int64_t e) const { return gInToSecIn(gIn(scale.get(0), in.get(e))); }
    void writeOutput(int64_t e, int64_t sOut, int64_t last) const {
        const int M = numSections;
        out.put(e, scales(M) ? outGToOut(outG(sOut, scale.get(M))) : lastToOut(last));
    }
    void passThrough(int64_t e) const {
        out.put(e, scales(0) ? gInToOut(gIn(scale.get(0), in.get(e))) : inToOut(in.get(e)));
    }
    // The input of section j of the direct forms I transposed and II into
    // the denominator accumulator: the section input when S(j), else the
    // input sample (j = 0) or the previous section's sum, which a skipped
    // scale value passes on as it is, not converted to the section types.
    int64_t sectionInputToDen(int j, int64_t e, int64_t sIn, int64_t nAcc) const {
        return scales(j) ? secInToDen(sIn) : j == 0 ? inToDen(in.get(e)) : numToDen(nAcc);
    }
    void sampleDF1(int32_t c, int64_t e) const;
    void sampleDF1T(int32_t c, int64_t e) const;
    void sampleDF2(int32_t c, int64_t e) const;
    void sampleDF2T(int32_t c, int64_t e) const;
};

inline void WordsCascade::sampleDF1(int32_t c, int64_t e) const {
    int64_t sIn = scales(0) ? scaleInput(e) : inToSecIn(in.get(e)), sOut = 0;
    for (int j = 0; j < numSections; ++j) {
        const int64_t s = 2 * int64_t(numSections) * c + 2 * j;
        int64_t nAcc = bInToNum(bIn(num.get(3 * j), sIn));
        nAcc = numAddBZ.add(nAcc, bZ(num.get(3 * j + 1), z.get(s)));
        nAcc = numAddBZ.add(nAcc, bZ(num.get(3 * j + 2), z.get(s + 1)));
        int64_t dAcc = numToDen(nAcc);
        dAcc = denSubAP.sub(dAcc, aP(den.get(2 * j), p.get(s)));
        dAcc = denSubAP.sub(dAcc, aP(den.get(2 * j + 1), p.get(s + 1)));
        sOut = denToSecOut(dAcc);
        z.put(s + 1, zToZ(z.get(s)));
        z.put(s, secInToZ(sIn));
        p.put(s + 1, pToP(p.get(s)));
        p.put(s, secOutToP(sOut));
        sIn = scales(j + 1) ? gSecToSecIn(gSec(scale.get(j + 1), sOut)) : secOutToSecIn(sOut);
    }
    writeOutput(e, sOut, sOut);
}

inline void WordsCascade::sampleDF1T(int32_t c, int64_t e) const {
    int64_t sIn = scales(0) ? scaleInput(e) : 0, sOut = 0, nAcc = 0;
    for (int j = 0; j < numSections; ++j) {
        const int64_t s = 2 * int64_t(numSections) * c + 2 * j;
        int64_t dAcc = sectionInputToDen(j, e, sIn, nAcc);
        dAcc = denSubP.sub(dAcc, p.get(s));
        const int64_t m = denToMult(dAcc);
        nAcc = bMultToNum(bMult(num.get(3 * j), m));
        nAcc = numAddZ.add(nAcc, z.get(s));
        if (scales(j + 1)) {
            sOut = numToSecOut(nAcc);
            sIn = gSecToSecIn(gSec(scale.get(j + 1), sOut));
        }
        int64_t nAcc2 = zToNum(z.get(s + 1));
        nAcc2 = numAddBMult.add(nAcc2, bMult(num.get(3 * j + 1), m));
        z.put(s, numToZ(nAcc2));
        nAcc2 = bMultToNum(bMult(num.get(3 * j + 2), m));
        z.put(s + 1, numToZ(nAcc2));
        dAcc = pToDen(p.get(s + 1));
        dAcc = denAddAMult.add(dAcc, aMult(den.get(2 * j), m));
        p.put(s, denToP(dAcc));
        dAcc = aMultToDen(aMult(den.get(2 * j + 1), m));
        p.put(s + 1, denToP(dAcc));
    }
    writeOutput(e, sOut, nAcc);
}

inline void WordsCascade::sampleDF2(int32_t c, int64_t e) const {
    int64_t sIn = scales(0) ? scaleInput(e) : 0, sOut = 0, nAcc = 0;
    for (int j = 0; j < numSections; ++j) {
        const int64_t s = 2 * int64_t(numSections) * c + 2 * j;
        int64_t dAcc = sectionInputToDen(j, e, sIn, nAcc);
        dAcc = denSubAState.sub(dAcc, aState(den.get(2 * j), z.get(s)));
        dAcc = denSubAState.sub(dAcc, aState(den.get(2 * j + 1), z.get(s + 1)));
        const int64_t tmp = denToState(dAcc);
        nAcc = bStateToNum(bState(num.get(3 * j), tmp));
        nAcc = numAddBState.add(nAcc, bState(num.get(3 * j + 1), z.get(s)));
        nAcc = numAddBState.add(nAcc, bState(num.get(3 * j + 2), z.get(s + 1)));
        z.put(s + 1, stateToState(z.get(s)));
        z.put(s, stateToState(tmp));
        if (scales(j + 1)) {
            sOut = numToSecOut(nAcc);
            sIn = gSecToSecIn(gSec(scale.get(j + 1), sOut));
        }
    }
    writeOutput(e, sOut, nAcc);
}

inline void WordsCascade::sampleDF2T(int32_t c, int64_t e) const {
    int64_t sIn = scales(0) ? scaleInput(e) : inToSecIn(in.get(e)), sOut = 0;
    for (int j = 0; j < numSections; ++j) {
        const int64_t s = 2 * int64_t(numSections) * c + 2 * j;
        int64_t nAcc = stateToNum(z.get(s));
        nAcc = numAddBIn.add(nAcc, bIn(num.get(3 * j), sIn));
        sOut = numToSecOut(nAcc);
        nAcc = stateToNum(z.get(s + 1));
        nAcc = numAddBIn.add(nAcc, bIn(num.get(3 * j + 1), sIn));
        int64_t dAcc = numToDen(nAcc);
        dAcc = denSubASecOut.sub(dAcc, aSecOut(den.get(2 * j), sOut));
        z.put(s, denToState(dAcc));
        nAcc = bInToNum(bIn(num.get(3 * j + 2), sIn));
        dAcc = numToDen(nAcc);
        dAcc = denSubASecOut.sub(dAcc, aSecOut(den.get(2 * j + 1), sOut));
        z.put(s + 1, denToState(dAcc));
        sIn = scales(j + 1) ? gSecToSecIn(gSec(scale.get(j + 1), sOut)) : secOutToSecIn(sOut);
    }
    writeOutput(e, sOut, sOut);
}

// One output call: for every channel c and sample k, element e = c*L + k
// through the cascade.
template <Structure St>
__attribute__((flatten)) void WordsCascade::run() {
    for (int32_t c = 0; c < numChannels; ++c) {
        for (int32_t n = 0; n < frameLength; ++n) {
            const int64_t e = int64_t(c) * frameLength + n;
            if (numSections == 0) passThrough(e);
            else if (St == DF1) sampleDF1(c, e);
            else if (St == DF1T) sampleDF1T(c, e);
            else if (St == DF2) sampleDF2(c, e);
            else sampleDF2T(c, e);
        }
    }
}

inline bool WordsCascade::make(const WordsCascadeSetup& f) {
    using namespace fixwords;
    Value v;
    auto typeOf = [&](const KRNDSPFixpt::DSPDataAttributesHandle* rec, fxp_type* t) {
        if (!valueOf(*rec, nullptr, &v)) return false;
        *t = v.type;
        return true;
    };
    if (!valueOf(*f.in, const_cast<void*>(f.inData), &in) || !valueOf(*f.out, f.outData, &out) ||
        !valueOf(*f.num, const_cast<void*>(f.numData), &num) || !valueOf(*f.den, const_cast<void*>(f.denData), &den) ||
        (f.scale && !valueOf(*f.scale, const_cast<void*>(f.scaleData), &scale)) ||  // coefficients are only read
        !valueOf(*f.state0, f.states0Data, &z) || (f.state1 && !valueOf(*f.state1, f.states1Data, &p)) ||
        !typeOf(f.secIn, &secIn) || !typeOf(f.secOut, &secOut) || !typeOf(f.numAcc, &numAcc) ||
        !typeOf(f.denAcc, &denAcc) || (f.mult && !typeOf(f.mult, &mult)))
        return false;
    keptByKernel(z, f.numStates);
    if (f.state1) keptByKernel(p, f.numStates);
    state = z.type;
    // The products, each of its first operand's record with its second's;
    // section input, section output, accumulators, multiplicand and the
    // state-typed value are one-element values of their records.
    bool ok = true;
    auto product = [&](const KRNDSPFixpt::DSPDataAttributesHandle* ra, const Source& a,
                       const KRNDSPFixpt::DSPDataAttributesHandle* rb, const Source& b) {
        fxp_type P;
        if (!KRNDSPFixpt::narrowProductTypeOf(*ra, *rb, &P)) {
            ok = false;
            return Multiply();
        }
        return Multiply(P, a.frac, a.range, b.frac, b.range);
    };
    const Source sIn = sourceOf(secIn), sOut = sourceOf(secOut), nAcc = sourceOf(numAcc), dAcc = sourceOf(denAcc);
    const Source x = sourceOf(in), zs = sourceOf(z), ps = sourceOf(p);
    if (f.scale) {
        const Source g = sourceOf(scale);
        gIn = product(f.scale, g, f.in, x);
        gSec = product(f.scale, g, f.secOut, sOut);
        outG = product(f.secOut, sOut, f.scale, g);
        gInToSecIn = assignOf(secIn, sourceOf(gIn));
        gSecToSecIn = assignOf(secIn, sourceOf(gSec));
        outGToOut = assignOf(out.type, sourceOf(outG));
        gInToOut = assignOf(out.type, sourceOf(gIn));
    }
    inToSecIn = assignOf(secIn, x);
    secOutToSecIn = assignOf(secIn, sOut);
    inToOut = assignOf(out.type, x);
    numToDen = assignOf(denAcc, nAcc);
    numToSecOut = assignOf(secOut, nAcc);
    switch (f.structure) {
    case DF1:
        lastToOut = assignOf(out.type, sOut);
        bIn = product(f.num, sourceOf(num), f.secIn, sIn);
        bZ = product(f.num, sourceOf(num), f.state0, zs);
        aP = product(f.den, sourceOf(den), f.state1, ps);
        bInToNum = assignOf(numAcc, sourceOf(bIn));
        numAddBZ = accumulateOf(numAcc, sourceOf(bZ));
        denSubAP = accumulateOf(denAcc, sourceOf(aP));
        denToSecOut = assignOf(secOut, dAcc);
        zToZ = assignOf(z.type, zs);
        secInToZ = assignOf(z.type, sIn);
        pToP = assignOf(p.type, ps);
        secOutToP = assignOf(p.type, sOut);
        break;
    case DF1T: {
        lastToOut = assignOf(out.type, nAcc);
        const Source m = sourceOf(mult);
        bMult = product(f.num, sourceOf(num), f.mult, m);
        aMult = product(f.den, sourceOf(den), f.mult, m);
        secInToDen = assignOf(denAcc, sIn);
        inToDen = assignOf(denAcc, x);
        denSubP = accumulateOf(denAcc, ps);
        denToMult = assignOf(mult, dAcc);
        bMultToNum = assignOf(numAcc, sourceOf(bMult));
        numAddZ = accumulateOf(numAcc, zs);
        zToNum = assignOf(numAcc, zs);
        numAddBMult = accumulateOf(numAcc, sourceOf(bMult));
        numToZ = assignOf(z.type, nAcc);
        pToDen = assignOf(denAcc, ps);
        denAddAMult = accumulateOf(denAcc, sourceOf(aMult));
        denToP = assignOf(p.type, dAcc);
        aMultToDen = assignOf(denAcc, sourceOf(aMult));
        break;
    }
    case DF2: {
        lastToOut = assignOf(out.type, nAcc);
        // The state-typed value and the states share the states' record.
        const Source st = {zs.frac, unionOf(zs.range, rangeOf(state))};
        aState = product(f.den, sourceOf(den), f.state0, st);
        bState = product(f.num, sourceOf(num), f.state0, st);
        secInToDen = assignOf(denAcc, sIn);
        inToDen = assignOf(denAcc, x);
        denSubAState = accumulateOf(denAcc, sourceOf(aState));
        denToState = assignOf(state, dAcc);
        bStateToNum = assignOf(numAcc, sourceOf(bState));
        numAddBState = accumulateOf(numAcc, sourceOf(bState));
        stateToState = assignOf(state, st);
        break;
    }
    default:
        lastToOut = assignOf(out.type, sOut);
        bIn = product(f.num, sourceOf(num), f.secIn, sIn);
        aSecOut = product(f.den, sourceOf(den), f.secOut, sOut);
        stateToNum = assignOf(numAcc, zs);
        numAddBIn = accumulateOf(numAcc, sourceOf(bIn));
        denSubASecOut = accumulateOf(denAcc, sourceOf(aSecOut));
        denToState = assignOf(z.type, dAcc);
        bInToNum = assignOf(numAcc, sourceOf(bIn));
        break;
    }
    return ok;
}

}  // namespace biquad
