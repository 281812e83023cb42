// Fixed-point arithmetic of the filter blocks' kernels on the words of the
// block's buffers, for a block that keeps no fixed-point log (min/max and
// overflow logging off): the types are taken once, at start, from the
// records the host's values would be made of (KRNDSPFixpt::narrowTypeOf,
// narrowProductTypeOf), and every operation is the fxp_rt.h function that
// those values use, so the bits are theirs. An operation that can be shown
// at start never to round and never to leave its type (a product in a type
// that holds every product of its operands' words at their full precision;
// a conversion to at least as many fraction bits that holds every value of
// its source) is done as the exact multiplication or shift that it then is.
//
// Real values of narrow types only (1 to 64 bits, not 64-bit unsigned):
// their words hold values that fit int64_t, and a real assign, add,
// subtract and product of the host's values is fxp_convert, fxp_add,
// fxp_sub and fxp_mul (fixpt.h).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cgrt/fxp_rt.h"
#include "fixpt.h"

namespace fixwords {

// The values that some words or results can take.
struct Range {
    fxp_i128 lo = 0, hi = 0;
};

inline Range rangeOf(const fxp_type& t) {
    const fxp_u128 neg = fxp_limit_mag(1, t.word_length, t.is_signed);
    return {-static_cast<fxp_i128>(neg), static_cast<fxp_i128>(fxp_limit_mag(0, t.word_length, t.is_signed))};
}

inline Range unionOf(const Range& a, const Range& b) { return {a.lo < b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi}; }

inline bool within(const Range& r, const fxp_type& t) {
    const Range tr = rangeOf(t);
    return r.lo >= tr.lo && r.hi <= tr.hi;
}

// ---- Words -----------------------------------------------------------------------------------

// How a buffer holds the words of a narrow type: a container of 1, 2, 4 or
// 8 bytes by word length, read sign- or zero-extended as the type is signed
// or not; 8-byte containers as int64_t.
enum class Box : uint8_t { Int8, Int16, Int32, Int64, Uint8, Uint16, Uint32 };

inline Box boxOf(const fxp_type& t) {
    const int32_t W = t.word_length;
    if (W > 32) return Box::Int64;
    if (W > 16) return t.is_signed ? Box::Int32 : Box::Uint32;
    if (W > 8) return t.is_signed ? Box::Int16 : Box::Uint16;
    return t.is_signed ? Box::Int8 : Box::Uint8;
}

// The values a container can hold (a buffer the block does not write may
// hold any of them).
inline Range rangeOf(Box b) {
    switch (b) {
    case Box::Int8: return {INT8_MIN, INT8_MAX};
    case Box::Int16: return {INT16_MIN, INT16_MAX};
    case Box::Int32: return {INT32_MIN, INT32_MAX};
    case Box::Int64: return {INT64_MIN, INT64_MAX};
    case Box::Uint8: return {0, UINT8_MAX};
    case Box::Uint16: return {0, UINT16_MAX};
    default: return {0, UINT32_MAX};
    }
}

// Word i of a buffer of containers T: its value, and the low bytes of bits
// stored back.
template <class T>
struct Fixed {
    static int64_t get(const void* data, int64_t i) {
        T v;
        std::memcpy(&v, static_cast<const uint8_t*>(data) + i * static_cast<int64_t>(sizeof(T)), sizeof v);
        return static_cast<int64_t>(v);
    }
    static void put(void* data, int64_t i, int64_t bits) {
        const T v = static_cast<T>(bits);
        std::memcpy(static_cast<uint8_t*>(data) + i * static_cast<int64_t>(sizeof(T)), &v, sizeof v);
    }
};

// The words of one buffer, their container chosen when read.
struct Words {
    void* data = nullptr;
    Box box = Box::Int64;

    int64_t get(int64_t i) const {
        switch (box) {
        case Box::Int8: return Fixed<int8_t>::get(data, i);
        case Box::Int16: return Fixed<int16_t>::get(data, i);
        case Box::Int32: return Fixed<int32_t>::get(data, i);
        case Box::Int64: return Fixed<int64_t>::get(data, i);
        case Box::Uint8: return Fixed<uint8_t>::get(data, i);
        case Box::Uint16: return Fixed<uint16_t>::get(data, i);
        default: return Fixed<uint32_t>::get(data, i);
        }
    }
    void put(int64_t i, int64_t bits) const {
        switch (box) {
        case Box::Int8: Fixed<int8_t>::put(data, i, bits); break;
        case Box::Int16: Fixed<int16_t>::put(data, i, bits); break;
        case Box::Int32: Fixed<int32_t>::put(data, i, bits); break;
        case Box::Int64: Fixed<int64_t>::put(data, i, bits); break;
        case Box::Uint8: Fixed<uint8_t>::put(data, i, bits); break;
        case Box::Uint16: Fixed<uint16_t>::put(data, i, bits); break;
        default: Fixed<uint32_t>::put(data, i, bits); break;
        }
    }
};

// Reads and writes the words of a Words whose container is known at
// compile time (T), or chosen at each access (T = Words).
template <class T>
struct Access {
    void* data;
    explicit Access(const Words& w) : data(w.data) {}
    int64_t operator[](int64_t i) const { return Fixed<T>::get(data, i); }
    void put(int64_t i, int64_t bits) const { Fixed<T>::put(data, i, bits); }
};
template <>
struct Access<Words> {
    Words w;
    explicit Access(const Words& words) : w(words) {}
    int64_t operator[](int64_t i) const { return w.get(i); }
    void put(int64_t i, int64_t bits) const { w.put(i, bits); }
};

// Calls f(tag), tag a null T* for the signed containers int8_t to int64_t
// and a null Words* for the others: f is instantiated for five containers.
template <class F>
decltype(auto) withAccess(Box b, F&& f) {
    switch (b) {
    case Box::Int8: return f(static_cast<int8_t*>(nullptr));
    case Box::Int16: return f(static_cast<int16_t*>(nullptr));
    case Box::Int32: return f(static_cast<int32_t*>(nullptr));
    case Box::Int64: return f(static_cast<int64_t*>(nullptr));
    default: return f(static_cast<Words*>(nullptr));
    }
}

// withAccess for two containers: f(tagA, tagB), instantiated for 25 pairs.
template <class F>
decltype(auto) withAccess(Box a, Box b, F&& f) {
    return withAccess(a, [&](auto* tagA) { return withAccess(b, [&](auto* tagB) { return f(tagA, tagB); }); });
}
// The container type a tag stands for.
template <class Tag>
using ContainerOf = std::remove_pointer_t<Tag>;

// ---- Operations --------------------------------------------------------------------------------

// x * 2^k for a k the value is known to keep its bits under.
inline int64_t shiftLeft(int64_t x, int32_t k) { return static_cast<int64_t>(static_cast<uint64_t>(x) << k); }

// A value v of t's fraction length kept in t: itself when it fits, else
// saturated or wrapped by t's overflow code (fxp_convert's last step).
inline int64_t keepIn(int64_t v, const fxp_type& t) {
    if (__builtin_expect(fxp_fits(v, &t), 1)) return v;
    return t.overflow == FXP_OVERFLOW_SATURATE ? fxp_saturate(v, t.word_length, t.is_signed)
                                               : fxp_wrap(v, t.word_length, t.is_signed);
}

// Conversion into type `to` of values of fraction length `from` lying in
// `src`: fxp_convert, in the steps it takes for such values without its
// out-of-line call: to more fraction bits the left shift (exact when every
// such value keeps its bits in the type), to fewer fxp_rt.h's rounding
// shift, then saturation or wrapping where the result leaves the type.
struct Convert {
    enum Kind : uint8_t { kExact, kLeft, kRound, kGeneral };
    fxp_type to{};
    int64_t from = 0;   // a sum of two fraction lengths need not fit 32 bits
    int32_t shift = 0;  // left (kExact, kLeft) or right (kRound)
    Kind kind = kGeneral;
    Range result;  // the values it gives

    Convert() = default;
    Convert(const fxp_type& dst, int64_t srcFrac, const Range& src) : to(dst), from(srcFrac) {
        const int64_t k = dst.frac_length - srcFrac;
        result = rangeOf(dst);
        if (k >= 0 && k <= 62) {
            const Range shifted = {src.lo * (fxp_i128(1) << k), src.hi * (fxp_i128(1) << k)};
            shift = static_cast<int32_t>(k);
            if (within(shifted, dst)) {
                kind = kExact;
                result = shifted;
            } else if (shifted.lo >= INT64_MIN && shifted.hi <= INT64_MAX) {
                kind = kLeft;
            }
        } else if (k < 0 && k >= -FXP_SHIFT_CAP) {
            kind = kRound;
            shift = static_cast<int32_t>(-k);
        }
    }
    bool exact() const { return kind == kExact; }
    __attribute__((always_inline)) int64_t operator()(int64_t x) const {
        switch (kind) {
        case kExact: return shiftLeft(x, shift);
        case kLeft: return keepIn(shiftLeft(x, shift), to);
        // |x| / 2^shift rounded is at most 2^62: an int64_t.
        case kRound: return keepIn(static_cast<int64_t>(fxp_shift_right_round(x, shift, to.rounding)), to);
        default: return convertOutOfLine(x);
        }
    }
    __attribute__((noinline)) int64_t convertOutOfLine(int64_t x) const { return fxp_convert(x, from, &to, nullptr); }
};

// The product of values a and b (fraction lengths fa and fb, lying in ra and
// rb) in the product type P: fxp_mul, which converts the exact product to P;
// when every such product fits int64_t, that conversion (`toP`) of the
// plain product.
struct Multiply {
    fxp_type P{};
    int32_t fa = 0, fb = 0;
    bool plain = false;
    Convert toP;
    Range result;

    Multiply() = default;
    Multiply(const fxp_type& prod, int32_t fracA, const Range& ra, int32_t fracB, const Range& rb)
        : P(prod), fa(fracA), fb(fracB) {
        // Corner products of 64-bit values fit 128 bits.
        const fxp_i128 c[4] = {ra.lo * rb.lo, ra.lo * rb.hi, ra.hi * rb.lo, ra.hi * rb.hi};
        Range r = {c[0], c[0]};
        for (fxp_i128 v : c) {
            if (v < r.lo) r.lo = v;
            if (v > r.hi) r.hi = v;
        }
        plain = r.lo >= INT64_MIN && r.hi <= INT64_MAX;
        toP = Convert(prod, int64_t(fracA) + fracB, r);
        result = plain ? toP.result : rangeOf(prod);
    }
    // The product is the plain one, shifted left by toP.shift.
    bool exact() const { return plain && toP.exact(); }
    __attribute__((always_inline)) int64_t operator()(int64_t a, int64_t b) const {
        return plain ? toP(a * b) : fxp_mul(a, fa, b, fb, &P, nullptr);
    }
};

// a += b and a -= b of a value a of type `in.to`, b of fraction length
// `in.from` lying in the range `in` was made for: fxp_add and fxp_sub, which
// convert b to the type and keep the exact sum in it.
struct Accumulate {
    Convert in;  // b into a's type

    Accumulate() = default;
    Accumulate(const fxp_type& t, int64_t fracB, const Range& rb) : in(t, fracB, rb) {}
    __attribute__((always_inline)) int64_t add(int64_t a, int64_t b) const {
        int64_t s;
        if (!__builtin_add_overflow(a, in(b), &s)) return keepIn(s, in.to);
        return addOutOfLine(a, b);
    }
    __attribute__((always_inline)) int64_t sub(int64_t a, int64_t b) const {
        int64_t s;
        if (!__builtin_sub_overflow(a, in(b), &s)) return keepIn(s, in.to);
        return subOutOfLine(a, b);
    }
    // fxp_add and fxp_sub out of line: the rare paths of the adds.
    __attribute__((noinline)) int64_t addOutOfLine(int64_t a, int64_t b) const {
        return fxp_add(a, b, in.from, &in.to, nullptr);
    }
    __attribute__((noinline)) int64_t subOutOfLine(int64_t a, int64_t b) const {
        return fxp_sub(a, b, in.from, &in.to, nullptr);
    }
};

// The accumulator values from which any n further terms in `term` (each
// added to the sum of the ones before) keep every partial sum in type t:
// lo > hi when there are none. The sums of such a run are plain int64_t
// sums, the values fxp_add gives.
struct SumStart {
    int64_t lo = 1, hi = 0;

    SumStart() = default;
    SumStart(const fxp_type& t, const Range& term, int64_t n) {
        const Range tr = rangeOf(t);
        const fxp_i128 down = term.lo < 0 ? term.lo : 0, up = term.hi > 0 ? term.hi : 0;
        const fxp_i128 l = tr.lo - n * down, h = tr.hi - n * up;
        if (l > h) return;
        lo = l < INT64_MIN ? INT64_MIN : static_cast<int64_t>(l);
        hi = h > INT64_MAX ? INT64_MAX : static_cast<int64_t>(h);
    }
    bool holds(int64_t a) const { return a >= lo && a <= hi; }
};

// Accumulate::add for an exact `in`, its type and shift held by value so
// that a loop keeps them in registers.
struct ExactAdd {
    const Accumulate* acc;
    fxp_type t;
    int32_t shift;

    explicit ExactAdd(const Accumulate& a) : acc(&a), t(a.in.to), shift(a.in.shift) {}
    int64_t operator()(int64_t a, int64_t b) const {
        int64_t s;
        if (__builtin_expect(!__builtin_add_overflow(a, shiftLeft(b, shift), &s), 1)) return keepIn(s, t);
        return acc->addOutOfLine(a, b);
    }
};

// ---- Narrow real values ------------------------------------------------------------------------

// A buffer of the block as a kernel reads and writes it: its words, type and
// the values its containers can hold.
struct Value {
    Words words;
    fxp_type type{};
    Range range;  // of the containers

    int64_t get(int64_t i) const { return words.get(i); }
    void put(int64_t i, int64_t bits) const { words.put(i, bits); }
};

// The records of a multirate FIR block's values: input (and delay line),
// coefficients, accumulator, output.
struct FirRecords {
    const KRNDSPFixpt::DSPDataAttributesHandle* in;
    const KRNDSPFixpt::DSPDataAttributesHandle* coeff;
    const KRNDSPFixpt::DSPDataAttributesHandle* acc;
    const KRNDSPFixpt::DSPDataAttributesHandle* out;
};

// The value of record rec over data (null: a value kept by the kernel in a
// local); false unless rec is narrow and real, and its block keeps no log
// (the host's values keep the logs).
inline bool valueOf(const KRNDSPFixpt::DSPDataAttributesHandle& rec, void* data, Value* v) {
    if (rec.isComplex() || rec.isMinMaxLogging() || !KRNDSPFixpt::narrowTypeOf(rec, &v->type)) return false;
    v->words.data = data;
    v->words.box = boxOf(v->type);
    v->range = rangeOf(v->words.box);
    return true;
}

// A buffer that only the kernel writes (a state or sum work vector), always
// converting into its type: when its words hold values of the type now
// (the initial conditions), they always will, and their range narrows to
// the type's.
inline void keptByKernel(Value& v, int64_t count) {
    const Range r = rangeOf(v.type);
    for (int64_t i = 0; i < count; ++i) {
        const int64_t x = v.get(i);
        if (x < r.lo || x > r.hi) return;
    }
    v.range = r;
}

// What an operation takes its operand from: the fraction length and the
// values it can have (a buffer's, a one-element value's of a type, or a
// product's).
struct Source {
    int32_t frac = 0;
    Range range;
};
inline Source sourceOf(const Value& v) { return {v.type.frac_length, v.range}; }
inline Source sourceOf(const fxp_type& t) { return {t.frac_length, rangeOf(t)}; }
inline Source sourceOf(const Multiply& m) { return {m.P.frac_length, m.result}; }

// An assign into type `to`, and an add or subtract into a value of it.
inline Convert assignOf(const fxp_type& to, const Source& s) { return Convert(to, s.frac, s.range); }
inline Accumulate accumulateOf(const fxp_type& to, const Source& s) { return Accumulate(to, s.frac, s.range); }

// The product of values a (first operand) and b of records ra and rb, by
// the host's owner rule; false when its type is not narrow.
inline bool productOf(const KRNDSPFixpt::DSPDataAttributesHandle& ra, const Value& a,
                      const KRNDSPFixpt::DSPDataAttributesHandle& rb, const Value& b, Multiply* m) {
    fxp_type P;
    if (!KRNDSPFixpt::narrowProductTypeOf(ra, rb, &P)) return false;
    *m = Multiply(P, a.type.frac_length, a.range, b.type.frac_length, b.range);
    return true;
}

}  // namespace fixwords
