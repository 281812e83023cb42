// Fixed-point arithmetic beyond 64 bits: the rules of cgrt/fxp_rt.h over
// wider integers, for the host's simulation of word lengths 65 to 128 and of
// full-precision intermediates.
//
// Numbers are signed magnitudes over a fixed number of 64-bit limbs. Limbs
// hold 320 bits, enough for the exact product of two 128-bit values (even two
// unsigned ones) and for the exact sum of two such products, so every
// intermediate is exact before its one conversion, as in fxp_rt.h. Where both
// apply (every type of at most 64 bits) the two give the same results; the
// tests hold them to that.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "cgrt/fxp_rt.h"

namespace host {
namespace fxp {

// An unsigned integer of N 64-bit limbs, least significant first, with
// modular arithmetic.
template <int N>
struct UInt {
    static constexpr int kBits = 64 * N;
    uint64_t w[N];

    static UInt zero() {
        UInt r;
        for (int i = 0; i < N; ++i) r.w[i] = 0;
        return r;
    }
    static UInt from(fxp_u128 v) {
        UInt r = zero();
        r.w[0] = static_cast<uint64_t>(v);
        if (N > 1) r.w[1] = static_cast<uint64_t>(v >> 64);
        return r;
    }
    static UInt pow2(int k) {  // k < kBits
        UInt r = zero();
        r.w[k / 64] = uint64_t(1) << (k % 64);
        return r;
    }
    bool isZero() const {
        for (int i = 0; i < N; ++i)
            if (w[i]) return false;
        return true;
    }
    int bitLength() const {
        for (int i = N - 1; i >= 0; --i)
            if (w[i]) return 64 * i + 64 - __builtin_clzll(w[i]);
        return 0;
    }
    bool bit(int k) const { return (w[k / 64] >> (k % 64)) & 1u; }
    int compare(const UInt& o) const {
        for (int i = N - 1; i >= 0; --i)
            if (w[i] != o.w[i]) return w[i] < o.w[i] ? -1 : 1;
        return 0;
    }
    bool operator==(const UInt& o) const { return compare(o) == 0; }
    bool operator<=(const UInt& o) const { return compare(o) <= 0; }
    UInt operator+(const UInt& o) const {
        UInt r;
        unsigned carry = 0;
        for (int i = 0; i < N; ++i) {
            uint64_t s = w[i] + o.w[i];
            unsigned c1 = s < w[i];
            uint64_t t = s + carry;
            unsigned c2 = t < s;
            r.w[i] = t;
            carry = c1 | c2;
        }
        return r;
    }
    UInt operator-(const UInt& o) const {
        UInt r;
        unsigned borrow = 0;
        for (int i = 0; i < N; ++i) {
            uint64_t d = w[i] - o.w[i];
            unsigned b1 = w[i] < o.w[i];
            uint64_t t = d - borrow;
            unsigned b2 = d < borrow;
            r.w[i] = t;
            borrow = b1 | b2;
        }
        return r;
    }
    UInt operator*(const UInt& o) const {  // low kBits of the product
        UInt r = zero();
        for (int i = 0; i < N; ++i) {
            fxp_u128 carry = 0;
            for (int j = 0; i + j < N; ++j) {
                fxp_u128 t = static_cast<fxp_u128>(w[i]) * o.w[j] + r.w[i + j] + carry;
                r.w[i + j] = static_cast<uint64_t>(t);
                carry = t >> 64;
            }
        }
        return r;
    }
    UInt shr(int64_t s) const {  // s >= 0
        if (s >= kBits) return zero();
        UInt r = zero();
        int limbs = static_cast<int>(s / 64), bits = static_cast<int>(s % 64);
        for (int i = 0; i + limbs < N; ++i) {
            uint64_t lo = w[i + limbs] >> bits;
            uint64_t hi = (bits && i + limbs + 1 < N) ? w[i + limbs + 1] << (64 - bits) : 0;
            r.w[i] = lo | hi;
        }
        return r;
    }
    UInt shl(int64_t s) const {  // s >= 0, modular
        if (s >= kBits) return zero();
        UInt r = zero();
        int limbs = static_cast<int>(s / 64), bits = static_cast<int>(s % 64);
        for (int i = N - 1; i >= limbs; --i) {
            uint64_t hi = w[i - limbs] << bits;
            uint64_t lo = (bits && i - limbs - 1 >= 0) ? w[i - limbs - 1] >> (64 - bits) : 0;
            r.w[i] = hi | lo;
        }
        return r;
    }
    UInt lowBits(int k) const {  // this mod 2^k
        if (k >= kBits) return *this;
        UInt r = *this;
        for (int i = 0; i < N; ++i) {
            int lo = 64 * i;
            if (lo >= k) r.w[i] = 0;
            else if (k - lo < 64) r.w[i] &= (uint64_t(1) << (k - lo)) - 1;
        }
        return r;
    }
};

using Mag = UInt<5>;

// A signed magnitude. Zero is never negative.
struct Exact {
    bool neg = false;
    Mag mag = Mag::zero();

    static Exact of(fxp_i128 v) {
        Exact e;
        e.neg = v < 0;
        e.mag = Mag::from(e.neg ? fxp_u128(0) - fxp_u128(v) : fxp_u128(v));
        return e;
    }
    static Exact ofUnsigned(fxp_u128 v) {
        Exact e;
        e.mag = Mag::from(v);
        return e;
    }
    static Exact make(bool neg, const Mag& m) {
        Exact e;
        e.mag = m;
        e.neg = neg && !m.isZero();
        return e;
    }
    bool operator==(const Exact& o) const { return neg == o.neg && mag == o.mag; }
    bool operator!=(const Exact& o) const { return !(*this == o); }
    Exact operator-() const { return make(!neg, mag); }
    // The low 128 bits as two's complement (the value when it fits).
    fxp_i128 low128() const {
        fxp_u128 m = static_cast<fxp_u128>(mag.w[0]) | (static_cast<fxp_u128>(mag.w[1]) << 64);
        return static_cast<fxp_i128>(neg ? fxp_u128(0) - m : m);
    }
};

inline Exact operator+(const Exact& a, const Exact& b) {
    if (a.neg == b.neg) return Exact::make(a.neg, a.mag + b.mag);
    if (b.mag <= a.mag) return Exact::make(a.neg, a.mag - b.mag);
    return Exact::make(b.neg, b.mag - a.mag);
}
inline Exact operator-(const Exact& a, const Exact& b) { return a + (-b); }
inline Exact operator*(const Exact& a, const Exact& b) {
    return Exact::make(a.neg != b.neg, a.mag * b.mag);
}

// A destination type of up to Mag::kBits - 1 bits with its codes.
struct Type {
    int32_t W = 0;
    int32_t F = 0;
    bool isSigned = true;
    int32_t rounding = FXP_ROUND_FLOOR;
    int32_t overflow = FXP_OVERFLOW_WRAP;
};

// The wide form of a type of fxp_rt.h.
inline Type typeOf(const fxp_type& t) {
    Type w;
    w.W = t.word_length;
    w.F = t.frac_length;
    w.isSigned = t.is_signed != 0;
    w.rounding = t.rounding;
    w.overflow = t.overflow;
    return w;
}

// round((-1)^neg * mag / 2^shift) by code r, as a magnitude; shift >= 1.
inline Mag roundShift(bool neg, const Mag& mag, int64_t shift, int32_t r) {
    Mag q = mag.shr(shift);
    Mag rem = shift >= Mag::kBits ? mag : mag.lowBits(static_cast<int>(shift));
    if (rem.isZero()) return q;
    int cmp = -1;  // rem against half of 2^shift
    if (shift <= Mag::kBits) cmp = rem.compare(Mag::pow2(static_cast<int>(shift - 1)));
    bool up;
    switch (r) {
    case FXP_ROUND_ZERO: up = false; break;
    case FXP_ROUND_CEILING: up = !neg; break;
    case FXP_ROUND_NEAREST: up = cmp > 0 || (cmp == 0 && !neg); break;
    case FXP_ROUND_ROUND: up = cmp >= 0; break;
    case FXP_ROUND_CONVERGENT: up = cmp > 0 || (cmp == 0 && q.bit(0)); break;
    default: up = neg; break;  // floor, simplest
    }
    return up ? q + Mag::from(1) : q;
}

inline Mag limitMag(bool neg, const Type& t) {
    if (t.isSigned) return neg ? Mag::pow2(t.W - 1) : Mag::pow2(t.W - 1) - Mag::from(1);
    return neg ? Mag::zero() : Mag::pow2(t.W) - Mag::from(1);
}

inline Exact extreme(bool neg, const Type& t) { return Exact::make(neg, limitMag(neg, t)); }

// The low W bits of a value, read as a W-bit type.
inline Exact wrapTo(const Exact& x, const Type& t) {
    Mag bits = (x.neg ? Mag::zero() - x.mag : x.mag).lowBits(t.W);
    if (t.isSigned && bits.bit(t.W - 1)) return Exact::make(true, Mag::pow2(t.W) - bits);
    return Exact::make(false, bits);
}

// The exact value x * 2^-srcFrac in type t: the integer of t and the events.
inline Exact convert(const Exact& x, int64_t srcFrac, const Type& t, unsigned* events) {
    int64_t shift = srcFrac - t.F;
    Exact y = x;
    bool big = false;
    if (shift > 0) {
        y = Exact::make(x.neg, roundShift(x.neg, x.mag, shift, t.rounding));
    } else if (shift < 0 && !x.mag.isZero()) {
        int64_t k = -shift;
        if (k >= Mag::kBits || x.mag.bitLength() + k > Mag::kBits) big = true;
        y.mag = x.mag.shl(k);  // modular: the low bits stay right for wrapping
    }
    if (!big && y.mag <= limitMag(y.neg, t)) return y;
    if (t.overflow == FXP_OVERFLOW_SATURATE) {
        if (events) *events |= FXP_EVENT_SATURATE;
        return extreme(y.neg, t);
    }
    if (events) *events |= FXP_EVENT_WRAP;
    return wrapTo(y, t);
}

inline Exact add(const Exact& a, const Exact& b, int64_t bFrac, const Type& t, unsigned* events) {
    Exact bt = convert(b, bFrac, t, events);
    return convert(a + bt, t.F, t, events);
}

inline Exact sub(const Exact& a, const Exact& b, int64_t bFrac, const Type& t, unsigned* events) {
    Exact bt = convert(b, bFrac, t, events);
    return convert(a - bt, t.F, t, events);
}

inline Exact mul(const Exact& a, int64_t aFrac, const Exact& b, int64_t bFrac, const Type& p,
                 unsigned* events) {
    return convert(a * b, aFrac + bFrac, p, events);
}

// The complex product with the rules of fxp_cmul.
inline void cmul(const Exact& ar, const Exact& ai, int64_t aFrac, const Exact& br, const Exact& bi,
                 int64_t bFrac, const Type& p, const Type& acc, Exact* re, Exact* im, unsigned* events) {
    Exact p1 = mul(ar, aFrac, br, bFrac, p, events);
    Exact p2 = mul(ai, aFrac, bi, bFrac, p, events);
    Exact c2 = convert(p2, p.F, acc, events);
    Exact c1 = convert(p1, p.F, acc, events);
    Exact p3 = mul(ar, aFrac, bi, bFrac, p, events);
    Exact p4 = mul(ai, aFrac, br, bFrac, p, events);
    Exact c4 = convert(p4, p.F, acc, events);
    Exact c3 = convert(p3, p.F, acc, events);
    *re = convert(c1 - c2, acc.F, acc, events);
    *im = convert(c3 + c4, acc.F, acc, events);
}

inline Exact fromSplit(int kind, int neg, fxp_u128 mag, int64_t frac, const Type& t, unsigned* events) {
    if (kind == 0) return Exact();  // NaN
    if (kind == 2) {                // infinities saturate whatever the overflow code
        if (events) *events |= FXP_EVENT_SATURATE;
        return extreme(neg != 0, t);
    }
    return convert(Exact::make(neg != 0, Mag::from(mag)), frac, t, events);
}

inline Exact fromDouble(double v, const Type& t, unsigned* events) {
    int neg = 0, kind;
    fxp_u128 mag = 0;
    int64_t frac = 0;
    kind = fxp_split_double(v, &neg, &mag, &frac);
    return fromSplit(kind, neg, mag, frac, t, events);
}

inline Exact fromFloat(float v, const Type& t, unsigned* events) {
    int neg = 0, kind;
    fxp_u128 mag = 0;
    int64_t frac = 0;
    kind = fxp_split_float(v, &neg, &mag, &frac);
    return fromSplit(kind, neg, mag, frac, t, events);
}

// Floating results: the magnitude is first cut to 128 bits with a sticky
// bit (which keeps the nearest-even rounding of fxp_rt.h exact), then
// rounded there.
inline fxp_u128 stickyTo128(const Mag& m, int64_t* frac) {
    int n = m.bitLength();
    if (n <= 127) return static_cast<fxp_u128>(m.w[0]) | (static_cast<fxp_u128>(m.w[1]) << 64);
    int drop = n - 126;
    Mag kept = m.shr(drop);
    bool sticky = !m.lowBits(drop).isZero();
    *frac -= drop;
    return (static_cast<fxp_u128>(kept.w[0]) | (static_cast<fxp_u128>(kept.w[1]) << 64)) | (sticky ? 1 : 0);
}

inline double toDouble(const Exact& x, int64_t frac) {
    fxp_u128 m = stickyTo128(x.mag, &frac);
    return fxp_mag_to_double(x.neg, m, frac);
}

inline float toFloat(const Exact& x, int64_t frac) {
    fxp_u128 m = stickyTo128(x.mag, &frac);
    return fxp_mag_to_float(x.neg, m, frac);
}

// Decimal text of a value, and back (tests and diagnostics).
inline std::string toString(const Exact& x) {
    if (x.mag.isZero()) return "0";
    std::string digits;
    Mag m = x.mag;
    while (!m.isZero()) {
        // divide by 10, limb by limb from the top
        fxp_u128 rem = 0;
        for (int i = 4; i >= 0; --i) {
            fxp_u128 cur = (rem << 64) | m.w[i];
            m.w[i] = static_cast<uint64_t>(cur / 10);
            rem = cur % 10;
        }
        digits.push_back(static_cast<char>('0' + static_cast<int>(rem)));
    }
    if (x.neg) digits.push_back('-');
    return std::string(digits.rbegin(), digits.rend());
}

inline bool parse(const std::string& s, Exact* out) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    if (i == s.size()) return false;
    Mag m = Mag::zero();
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        m = m * Mag::from(10) + Mag::from(static_cast<fxp_u128>(s[i] - '0'));
    }
    *out = Exact::make(neg, m);
    return true;
}

}  // namespace fxp
}  // namespace host
