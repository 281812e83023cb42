// Fixed-point cascades of second-order sections in the four direct forms,
// on the host's value objects (KRNDSPFixpt::Fixpt, the template argument V).
//
// Every value the arithmetic touches is a value object made at simulation
// start from its data-attribute record: views over the block's signals,
// coefficients and states, and one-element values of their own for the
// section input and output, the accumulators, the multiplicand (DF1T) and a
// state-typed scratch value (DF2). Every intermediate result is written into
// a value of its own type, where the host converts it with that value's
// rounding and overflow codes, so the order of the operations, their
// operands and which operand forms each product (KRNDSPFixpt::formProduct:
// the coefficient or scale value first, the section output first in the
// output step) decide the result bit for bit.
//
// In a floating block (input port 0 floating, min/max logging on) the same
// values hold the block's floating type and the kernels give the bits of the
// floating cascades of float_cascades.h: the operations pair up one for one
// (a sum of two terms in the other order is the same sum).
//
// Element indices as in float_cascades.h; a value object counts a complex
// element as two words, so element i of a complex value is selected as 2i.
#pragma once

#include <cstdint>

#include "biquad/float_cascades.h"  // Structure

namespace biquad {

template <typename V>
struct FixptCascade {
    V* input = nullptr;
    V* numerator = nullptr;
    V* denominator = nullptr;
    V* scaleValues = nullptr;   // null without a scale-value port
    V* states0 = nullptr;       // zero-side states (DF1, DF1T) or the states (DF2, DF2T)
    V* states0Second = nullptr; // a second view of states0 (DF1, DF2)
    V* states1 = nullptr;       // pole-side states (DF1, DF1T)
    V* states1Second = nullptr; // a second view of states1 (DF1)
    V* output = nullptr;
    V* sectionIn = nullptr;
    V* sectionOut = nullptr;
    V* numAcc = nullptr;
    V* numAcc2 = nullptr;       // DF1T
    V* denAcc = nullptr;
    V* multiplicand = nullptr;  // DF1T
    V* scratch = nullptr;       // DF2: element 0 in the states' type
    bool unity = false;
    const uint8_t* scaleFlags = nullptr;  // M + 1 bytes, or null
    int32_t numSections = 0;              // M
    int32_t frameLength = 0;              // L
    int32_t numChannels = 0;              // N

    // S(i): scale value i applies; a skipped value is never read.
    bool scales(int i) const { return !unity || (scaleFlags && scaleFlags[i]); }
    // No scale value can apply anywhere.
    bool neverScales() const
    {
        if (!unity) return false;
        if (!scaleFlags) return true;
        for (int i = 0; i <= numSections; ++i)
            if (scaleFlags[i]) return false;
        return true;
    }
};

namespace detail {

// Element i of a value, selected.
template <typename V>
inline V& at(V& v, int32_t i)
{
    v.select(v.isComplex() ? 2 * i : i);
    return v;
}

// The input sample scaled by g0 under the scale rule, written to the section
// input. Returns whether it scaled.
template <typename V>
inline void scaleInput(FixptCascade<V>& k, int32_t e)
{
    k.sectionIn->assign(formProduct(at(*k.scaleValues, 0), at(*k.input, e)));
}

// The output step: the section output times gM (section output first) when
// S(M), else `last` (the structure's last result).
template <typename V>
inline void writeOutput(FixptCascade<V>& k, int32_t e, V& last)
{
    const int M = k.numSections;
    at(*k.output, e);
    if (k.scales(M)) k.output->assign(formProduct(*k.sectionOut, at(*k.scaleValues, M)));
    else k.output->assign(last);
}

// An empty cascade outputs its input scaled by g0 under the scale rule.
template <typename V>
inline void passThrough(FixptCascade<V>& k, int32_t e)
{
    at(*k.output, e);
    if (k.scales(0)) k.output->assign(formProduct(at(*k.scaleValues, 0), at(*k.input, e)));
    else k.output->assign(at(*k.input, e));
}

template <typename V>
void sampleDF1(FixptCascade<V>& k, int32_t c, int32_t e)
{
    V &sIn = *k.sectionIn, &sOut = *k.sectionOut, &nAcc = *k.numAcc, &dAcc = *k.denAcc;
    V &num = *k.numerator, &den = *k.denominator, &z = *k.states0, &zb = *k.states0Second;
    V &p = *k.states1, &pb = *k.states1Second;
    if (k.scales(0)) scaleInput(k, e);
    else sIn.assign(at(*k.input, e));
    for (int j = 0; j < k.numSections; ++j) {
        const int32_t s = 2 * k.numSections * c + 2 * j;
        nAcc.assign(formProduct(at(num, 3 * j), sIn));
        nAcc.add(formProduct(at(num, 3 * j + 1), at(z, s)));
        nAcc.add(formProduct(at(num, 3 * j + 2), at(z, s + 1)));
        dAcc.assign(nAcc);
        dAcc.subtract(formProduct(at(den, 2 * j), at(p, s)));
        dAcc.subtract(formProduct(at(den, 2 * j + 1), at(p, s + 1)));
        sOut.assign(dAcc);
        at(z, s + 1).assign(at(zb, s));
        at(z, s).assign(sIn);
        at(p, s + 1).assign(at(pb, s));
        at(p, s).assign(sOut);
        if (k.scales(j + 1)) sIn.assign(formProduct(at(*k.scaleValues, j + 1), sOut));
        else sIn.assign(sOut);
    }
    writeOutput(k, e, sOut);
}

template <typename V>
void sampleDF1T(FixptCascade<V>& k, int32_t c, int32_t e)
{
    V &sIn = *k.sectionIn, &sOut = *k.sectionOut, &nAcc = *k.numAcc, &nAcc2 = *k.numAcc2, &dAcc = *k.denAcc;
    V &num = *k.numerator, &den = *k.denominator, &z = *k.states0, &p = *k.states1, &mult = *k.multiplicand;
    if (k.scales(0)) scaleInput(k, e);
    for (int j = 0; j < k.numSections; ++j) {
        const int32_t s = 2 * k.numSections * c + 2 * j;
        // A skipped scale value passes the previous section's sum on as it
        // is, not converted to the section output or input type.
        V& x = k.scales(j) ? sIn : j == 0 ? at(*k.input, e) : nAcc;
        dAcc.assign(x);
        dAcc.subtract(at(p, s));
        mult.assign(dAcc);
        nAcc.assign(formProduct(at(num, 3 * j), mult));
        nAcc.add(at(z, s));
        if (k.scales(j + 1)) {
            sOut.assign(nAcc);
            sIn.assign(formProduct(at(*k.scaleValues, j + 1), sOut));
        }
        nAcc2.assign(at(z, s + 1));
        nAcc2.add(formProduct(at(num, 3 * j + 1), mult));
        at(z, s).assign(nAcc2);
        nAcc2.assign(formProduct(at(num, 3 * j + 2), mult));
        at(z, s + 1).assign(nAcc2);
        dAcc.assign(at(p, s + 1));
        dAcc.add(formProduct(at(den, 2 * j), mult));
        at(p, s).assign(dAcc);
        dAcc.assign(formProduct(at(den, 2 * j + 1), mult));
        at(p, s + 1).assign(dAcc);
    }
    writeOutput(k, e, nAcc);
}

template <typename V>
void sampleDF2(FixptCascade<V>& k, int32_t c, int32_t e)
{
    V &sIn = *k.sectionIn, &sOut = *k.sectionOut, &nAcc = *k.numAcc, &dAcc = *k.denAcc, &tmp = *k.scratch;
    V &num = *k.numerator, &den = *k.denominator, &w = *k.states0, &wb = *k.states0Second;
    if (k.scales(0)) scaleInput(k, e);
    for (int j = 0; j < k.numSections; ++j) {
        const int32_t s = 2 * k.numSections * c + 2 * j;
        // As in DF1T, a skipped scale value passes the sum on unconverted.
        V& x = k.scales(j) ? sIn : j == 0 ? at(*k.input, e) : nAcc;
        dAcc.assign(x);
        dAcc.subtract(formProduct(at(den, 2 * j), at(w, s)));
        dAcc.subtract(formProduct(at(den, 2 * j + 1), at(w, s + 1)));
        tmp.assign(dAcc);
        nAcc.assign(formProduct(at(num, 3 * j), tmp));
        nAcc.add(formProduct(at(num, 3 * j + 1), at(w, s)));
        nAcc.add(formProduct(at(num, 3 * j + 2), at(w, s + 1)));
        at(w, s + 1).assign(at(wb, s));
        at(w, s).assign(tmp);
        if (k.scales(j + 1)) {
            sOut.assign(nAcc);
            sIn.assign(formProduct(at(*k.scaleValues, j + 1), sOut));
        }
    }
    writeOutput(k, e, nAcc);
}

template <typename V>
void sampleDF2T(FixptCascade<V>& k, int32_t c, int32_t e)
{
    V &sIn = *k.sectionIn, &sOut = *k.sectionOut, &nAcc = *k.numAcc, &dAcc = *k.denAcc;
    V &num = *k.numerator, &den = *k.denominator, &d = *k.states0;
    if (k.scales(0)) scaleInput(k, e);
    else sIn.assign(at(*k.input, e));
    for (int j = 0; j < k.numSections; ++j) {
        const int32_t s = 2 * k.numSections * c + 2 * j;
        nAcc.assign(at(d, s));
        nAcc.add(formProduct(at(num, 3 * j), sIn));
        sOut.assign(nAcc);
        nAcc.assign(at(d, s + 1));
        nAcc.add(formProduct(at(num, 3 * j + 1), sIn));
        dAcc.assign(nAcc);
        dAcc.subtract(formProduct(at(den, 2 * j), sOut));
        at(d, s).assign(dAcc);
        nAcc.assign(formProduct(at(num, 3 * j + 2), sIn));
        dAcc.assign(nAcc);
        dAcc.subtract(formProduct(at(den, 2 * j + 1), sOut));
        at(d, s + 1).assign(dAcc);
        if (k.scales(j + 1)) sIn.assign(formProduct(at(*k.scaleValues, j + 1), sOut));
        else sIn.assign(sOut);
    }
    writeOutput(k, e, sOut);
}

}  // namespace detail

// One output call: for every channel c and sample k, element e = c*L + k
// through the cascade. The one-element values are used at element 0.
template <Structure St, typename V>
void runFixptCascade(FixptCascade<V>& k)
{
    for (V* v : {k.sectionIn, k.sectionOut, k.numAcc, k.numAcc2, k.denAcc, k.multiplicand})
        if (v) v->select(0);
    // The scratch value has as many elements as the states (none when M = 0
    // or there are no channels).
    if (k.scratch && k.numSections > 0 && k.numChannels > 0) k.scratch->select(0);
    for (int32_t c = 0; c < k.numChannels; ++c) {
        for (int32_t n = 0; n < k.frameLength; ++n) {
            const int32_t e = c * k.frameLength + n;
            if (k.numSections == 0) detail::passThrough(k, e);
            else if (St == DF1) detail::sampleDF1(k, c, e);
            else if (St == DF1T) detail::sampleDF1T(k, c, e);
            else if (St == DF2) detail::sampleDF2(k, c, e);
            else detail::sampleDF2T(k, c, e);
        }
    }
}

// The values whose logs a cascade merges before it deletes them, in the
// order of its structure, each with its merge flag (0: only the value's
// product temporaries take part). Second views are not walked.
template <Structure St, typename V, typename F>
void forEachLoggedValue(const FixptCascade<V>& k, F&& f)
{
    f(k.input, false);
    f(k.numerator, false);
    f(k.denominator, false);
    if (!k.unity || k.scaleFlags) f(k.scaleValues, false);
    const bool sectionMerge = !k.neverScales();
    switch (St) {
    case DF1:
        f(k.states0, false), f(k.states1, false), f(k.output, true);
        f(k.sectionIn, true), f(k.sectionOut, true), f(k.numAcc, true), f(k.denAcc, true);
        break;
    case DF1T:
        f(k.sectionIn, sectionMerge), f(k.sectionOut, sectionMerge);
        f(k.states0, true), f(k.states1, true), f(k.output, true), f(k.multiplicand, true);
        f(k.numAcc, true), f(k.numAcc2, true), f(k.denAcc, true);
        break;
    case DF2:
        f(k.sectionIn, sectionMerge), f(k.sectionOut, sectionMerge);
        f(k.states0, true), f(k.output, true), f(k.scratch, true), f(k.numAcc, true), f(k.denAcc, true);
        break;
    case DF2T:
        f(k.states0, true), f(k.output, true), f(k.sectionIn, true), f(k.sectionOut, true);
        f(k.numAcc, true), f(k.denAcc, true);
        break;
    }
}

// Every value a cascade of the structure owns, in its field order (the order
// in which they are deleted); null fields included.
template <Structure St, typename V, typename F>
void forEachOwnedValue(FixptCascade<V>& k, F&& f)
{
    f(k.input), f(k.numerator), f(k.denominator), f(k.scaleValues);
    switch (St) {
    case DF1:
        f(k.states0), f(k.states0Second), f(k.states1), f(k.states1Second), f(k.output);
        f(k.sectionIn), f(k.sectionOut), f(k.numAcc), f(k.denAcc);
        break;
    case DF1T:
        f(k.states0), f(k.states1), f(k.output), f(k.multiplicand), f(k.sectionIn), f(k.sectionOut);
        f(k.numAcc), f(k.numAcc2), f(k.denAcc);
        break;
    case DF2:
        f(k.states0), f(k.states0Second), f(k.output), f(k.sectionIn), f(k.sectionOut), f(k.scratch);
        f(k.numAcc), f(k.denAcc);
        break;
    case DF2T:
        f(k.states0), f(k.output), f(k.sectionIn), f(k.sectionOut), f(k.numAcc), f(k.denAcc);
        break;
    }
}

}  // namespace biquad
