/*
 * Fixed-point arithmetic for word lengths up to 64 bits.
 *
 * A fixed-point value is an integer I standing for I * 2^-F, stored in W bits,
 * signed or not. Every result here is the exact value of the operation,
 * rescaled to the destination's fraction length (left shifts exact, right
 * shifts rounded by the destination's rounding code) and then saturated or
 * wrapped to its word length. Products and sums are exact before that one
 * conversion. From floating point, NaN gives 0, infinities saturate, finite
 * values are taken as the exact dyadic numbers they are; to floating point
 * the exact value is rounded to nearest, ties to even.
 *
 * The block simulations and the C code generated from them both use these
 * functions, so the two give the same bits. Values wider than 64 bits are
 * simulated by the host's wide path, which follows the same rules.
 *
 * Values are passed as fxp_i128 (any 64-bit signed or unsigned value fits) and
 * returned as int64_t container bits: sign-extended for signed types,
 * zero-extended for unsigned ones (a 64-bit unsigned result keeps its bits).
 * fxp_value() turns such bits back into the value.
 *
 * Plain C99 plus GCC's 128-bit integers, header only, static inline.
 */
#ifndef CGRT_FXP_RT_H
#define CGRT_FXP_RT_H

#include <math.h>
#include <stdint.h>

__extension__ typedef __int128 fxp_i128;
__extension__ typedef unsigned __int128 fxp_u128;

/* Rounding codes: how a right shift (a division by 2^s) rounds. */
enum {
    FXP_ROUND_ZERO = 0,       /* toward zero */
    FXP_ROUND_NEAREST = 1,    /* nearest, ties toward +infinity */
    FXP_ROUND_CEILING = 2,    /* toward +infinity */
    FXP_ROUND_FLOOR = 3,      /* toward -infinity */
    FXP_ROUND_SIMPLEST = 4,   /* taken as floor */
    FXP_ROUND_ROUND = 5,      /* nearest, ties away from zero */
    FXP_ROUND_CONVERGENT = 6  /* nearest, ties to even */
};

/* Overflow codes. */
enum {
    FXP_OVERFLOW_WRAP = 0,    /* keep the low W bits */
    FXP_OVERFLOW_SATURATE = 1 /* clamp to the type's range */
};

/* Bits reported through an events pointer when a conversion leaves the range. */
#define FXP_EVENT_WRAP 1u
#define FXP_EVENT_SATURATE 2u

/* A destination: its type and the codes its conversions use. */
typedef struct fxp_type {
    int32_t word_length; /* W, 1 to 64 */
    int32_t frac_length; /* F */
    int32_t is_signed;
    int32_t rounding;    /* FXP_ROUND_* */
    int32_t overflow;    /* FXP_OVERFLOW_* */
} fxp_type;

/* Shifts beyond this many bits behave like this many (every 128-bit
   magnitude is below half of it), so exponent arithmetic stays small. */
#define FXP_SHIFT_CAP 129

static inline int fxp_bit_length(fxp_u128 m)
{
    uint64_t hi = (uint64_t)(m >> 64), lo = (uint64_t)m;
    if (hi) return 128 - __builtin_clzll(hi);
    if (lo) return 64 - __builtin_clzll(lo);
    return 0;
}

/* The value of container bits returned by the functions below. */
static inline fxp_i128 fxp_value(int64_t bits, const fxp_type* t)
{
    return t->is_signed ? (fxp_i128)bits : (fxp_i128)(uint64_t)bits;
}

/*
 * Rounding shift on a signed magnitude: returns the magnitude of
 * round((-1)^neg * mag / 2^shift) by code r; the sign stays neg. shift >= 1.
 * Floor and ceiling round the magnitude up for one sign and down for the
 * other; an unknown code rounds like floor.
 */
static inline fxp_u128 fxp_round_shift_mag(int neg, fxp_u128 mag, int64_t shift, int32_t r)
{
    fxp_u128 q, rem, half;
    int cmp, up;
    if (shift > FXP_SHIFT_CAP) shift = FXP_SHIFT_CAP;
    if (shift >= 128) {
        q = 0;
        rem = mag;
        if (shift == 128) {
            half = (fxp_u128)1 << 127;
            cmp = rem > half ? 1 : (rem == half ? 0 : -1);
        } else {
            cmp = -1;
        }
    } else {
        q = mag >> shift;
        rem = mag & ((((fxp_u128)1) << shift) - 1);
        half = ((fxp_u128)1) << (shift - 1);
        cmp = rem > half ? 1 : (rem == half ? 0 : -1);
    }
    if (rem == 0) return q;
    switch (r) {
    case FXP_ROUND_ZERO: up = 0; break;
    case FXP_ROUND_CEILING: up = !neg; break;
    case FXP_ROUND_NEAREST: up = cmp > 0 || (cmp == 0 && !neg); break;
    case FXP_ROUND_ROUND: up = cmp >= 0; break;
    case FXP_ROUND_CONVERGENT: up = cmp > 0 || (cmp == 0 && (int)(q & 1)); break;
    default: up = neg; break; /* floor, simplest */
    }
    return q + (fxp_u128)up;
}

/* Low W bits of (-1)^neg * mag as container bits of a W-bit type. */
static inline int64_t fxp_wrap_mag(int neg, fxp_u128 mag, int32_t W, int32_t is_signed)
{
    uint64_t low = (uint64_t)(neg ? (fxp_u128)0 - mag : mag);
    if (W < 64) {
        uint64_t mask = (((uint64_t)1) << W) - 1;
        low &= mask;
        if (is_signed && ((low >> (W - 1)) & 1u)) low |= ~mask;
    }
    return (int64_t)low;
}

/* The largest magnitude a W-bit type holds on the given side of zero. */
static inline fxp_u128 fxp_limit_mag(int neg, int32_t W, int32_t is_signed)
{
    if (is_signed) return neg ? ((fxp_u128)1 << (W - 1)) : ((fxp_u128)1 << (W - 1)) - 1;
    return neg ? 0 : ((fxp_u128)1 << W) - 1;
}

/* The extreme of a W-bit type on the given side, as container bits. */
static inline int64_t fxp_extreme(int neg, int32_t W, int32_t is_signed)
{
    fxp_u128 lim = fxp_limit_mag(neg, W, is_signed);
    return neg ? (int64_t)((uint64_t)0 - (uint64_t)lim) : (int64_t)(uint64_t)lim;
}

/*
 * The core conversion: the exact value (-1)^neg * mag * 2^-src_frac into type
 * t. Out of line: the functions below reach it only to rescale or to leave
 * the range, and keep their common case small.
 */
static __attribute__((noinline, unused)) int64_t fxp_convert_mag(int neg, fxp_u128 mag, int64_t src_frac,
                                                        const fxp_type* t, unsigned* events)
{
    int64_t shift = src_frac - (int64_t)t->frac_length;
    int big = 0;
    if (shift > 0) {
        mag = fxp_round_shift_mag(neg, mag, shift, t->rounding);
    } else if (shift < 0 && mag != 0) {
        int64_t k = -shift;
        if (k >= 128) {
            big = 1;
            mag = 0; /* the low 128 bits of mag * 2^k */
        } else {
            if ((mag >> (128 - k)) != 0) big = 1;
            mag <<= k;
        }
    }
    if (!big && mag <= fxp_limit_mag(neg, t->word_length, t->is_signed))
        return neg ? (int64_t)((uint64_t)0 - (uint64_t)mag) : (int64_t)(uint64_t)mag;
    if (t->overflow == FXP_OVERFLOW_SATURATE) {
        if (events) *events |= FXP_EVENT_SATURATE;
        return fxp_extreme(neg, t->word_length, t->is_signed);
    }
    if (events) *events |= FXP_EVENT_WRAP;
    return fxp_wrap_mag(neg, mag, t->word_length, t->is_signed);
}

/* Whether v is a value of a type of t's word length and signedness. */
static inline int fxp_fits(int64_t v, const fxp_type* t)
{
    int32_t W = t->word_length;
    if (t->is_signed) {
        int sh = 64 - W; /* v fits when sign-extending its low W bits gives v back */
        return (int64_t)((uint64_t)v << sh) >> sh == v;
    }
    return v >= 0 && (W >= 64 || (v >> W) == 0);
}

/* x * 2^-src_frac into type t. */
static inline int64_t fxp_convert(fxp_i128 x, int64_t src_frac, const fxp_type* t, unsigned* events)
{
    int neg;
    fxp_u128 mag;
    /* the common case: no rescaling, in range */
    if (src_frac == t->frac_length && x == (int64_t)x && fxp_fits((int64_t)x, t)) return (int64_t)x;
    neg = x < 0;
    mag = neg ? (fxp_u128)0 - (fxp_u128)x : (fxp_u128)x;
    return fxp_convert_mag(neg, mag, src_frac, t, events);
}

/* x / 2^shift rounded by code r (shift >= 0): the rounding shift on its own. */
static inline fxp_i128 fxp_shift_right_round(fxp_i128 x, int64_t shift, int32_t r)
{
    int neg = x < 0;
    fxp_u128 mag = neg ? (fxp_u128)0 - (fxp_u128)x : (fxp_u128)x;
    if (shift <= 0) return x;
    mag = fxp_round_shift_mag(neg, mag, shift, r);
    return neg ? -(fxp_i128)mag : (fxp_i128)mag;
}

/* x (|x| < 2^127) kept in W bits: wrapped, or saturated. */
static inline int64_t fxp_wrap(fxp_i128 x, int32_t W, int32_t is_signed)
{
    int neg = x < 0;
    return fxp_wrap_mag(neg, neg ? (fxp_u128)0 - (fxp_u128)x : (fxp_u128)x, W, is_signed);
}

static inline int64_t fxp_saturate(fxp_i128 x, int32_t W, int32_t is_signed)
{
    int neg = x < 0;
    fxp_u128 mag = neg ? (fxp_u128)0 - (fxp_u128)x : (fxp_u128)x;
    if (mag > fxp_limit_mag(neg, W, is_signed)) return fxp_extreme(neg, W, is_signed);
    return (int64_t)x;
}

/* The value of container bits of type t, when it fits int64_t (all but
   unsigned 64-bit values of 2^63 and more). */
static inline int fxp_value64(int64_t bits, const fxp_type* t, int64_t* v)
{
    *v = bits;
    return t->is_signed || bits >= 0;
}

/* a + b: a is a value of type t, b has fraction length b_frac; b is first
   converted to t, then the exact sum is kept in t's word length. */
static inline int64_t fxp_add(fxp_i128 a, fxp_i128 b, int64_t b_frac, const fxp_type* t, unsigned* events)
{
    int64_t bt = fxp_convert(b, b_frac, t, events), bv, s;
    if (a == (int64_t)a && fxp_value64(bt, t, &bv) && !__builtin_add_overflow((int64_t)a, bv, &s))
        return fxp_convert(s, t->frac_length, t, events);
    return fxp_convert(a + fxp_value(bt, t), t->frac_length, t, events);
}

/* a - b, as fxp_add. */
static inline int64_t fxp_sub(fxp_i128 a, fxp_i128 b, int64_t b_frac, const fxp_type* t, unsigned* events)
{
    int64_t bt = fxp_convert(b, b_frac, t, events), bv, s;
    if (a == (int64_t)a && fxp_value64(bt, t, &bv) && !__builtin_sub_overflow((int64_t)a, bv, &s))
        return fxp_convert(s, t->frac_length, t, events);
    return fxp_convert(a - fxp_value(bt, t), t->frac_length, t, events);
}

/* The exact product of two values of at most 64 bits, converted to the
   product type p. */
static inline int64_t fxp_mul(fxp_i128 a, int64_t a_frac, fxp_i128 b, int64_t b_frac, const fxp_type* p,
                              unsigned* events)
{
    int neg;
    uint64_t ma, mb;
    fxp_u128 mag;
    if (a == (int64_t)a && b == (int64_t)b) { /* no unsigned value of 64 bits: one signed multiply */
        int64_t p64;
        if (!__builtin_mul_overflow((int64_t)a, (int64_t)b, &p64)) return fxp_convert(p64, a_frac + b_frac, p, events);
        return fxp_convert((fxp_i128)(int64_t)a * (int64_t)b, a_frac + b_frac, p, events);
    }
    neg = (a < 0) != (b < 0);
    ma = (uint64_t)(a < 0 ? (fxp_u128)0 - (fxp_u128)a : (fxp_u128)a);
    mb = (uint64_t)(b < 0 ? (fxp_u128)0 - (fxp_u128)b : (fxp_u128)b);
    mag = (fxp_u128)ma * mb;
    return fxp_convert_mag(neg && mag != 0, mag, a_frac + b_frac, p, events);
}

/*
 * The complex product (ar + i ai)(br + i bi): the four partial products are
 * each converted to the product type p and then to the accumulator type acc;
 * the real part is c1 - c2 and the imaginary part c3 + c4, formed exactly and
 * kept in acc's word length.
 */
static inline void fxp_cmul(fxp_i128 ar, fxp_i128 ai, int64_t a_frac, fxp_i128 br, fxp_i128 bi,
                            int64_t b_frac, const fxp_type* p, const fxp_type* acc, int64_t* re,
                            int64_t* im, unsigned* events)
{
    fxp_i128 p1 = fxp_value(fxp_mul(ar, a_frac, br, b_frac, p, events), p);
    fxp_i128 p2 = fxp_value(fxp_mul(ai, a_frac, bi, b_frac, p, events), p);
    fxp_i128 c2 = fxp_value(fxp_convert(p2, p->frac_length, acc, events), acc);
    fxp_i128 c1 = fxp_value(fxp_convert(p1, p->frac_length, acc, events), acc);
    fxp_i128 p3 = fxp_value(fxp_mul(ar, a_frac, bi, b_frac, p, events), p);
    fxp_i128 p4 = fxp_value(fxp_mul(ai, a_frac, br, b_frac, p, events), p);
    fxp_i128 c4 = fxp_value(fxp_convert(p4, p->frac_length, acc, events), acc);
    fxp_i128 c3 = fxp_value(fxp_convert(p3, p->frac_length, acc, events), acc);
    *re = fxp_convert(c1 - c2, acc->frac_length, acc, events);
    *im = fxp_convert(c3 + c4, acc->frac_length, acc, events);
}

/* A finite or infinite floating value as a signed magnitude: v = (-1)^neg *
   mag * 2^-frac with mant_bits of mantissa. Returns 0 for NaN, 2 for an
   infinity, 1 otherwise. */
static inline int fxp_split_double(double v, int* neg, fxp_u128* mag, int64_t* frac)
{
    int e;
    double m;
    if (v != v) return 0;
    *neg = v < 0;
    if (isinf(v)) return 2;
    m = frexp(v < 0 ? -v : v, &e); /* v = m * 2^e, m in [0.5, 1) */
    *mag = (fxp_u128)(uint64_t)ldexp(m, 53);
    *frac = 53 - (int64_t)e;
    return 1;
}

static inline int fxp_split_float(float v, int* neg, fxp_u128* mag, int64_t* frac)
{
    int e;
    float m;
    if (v != v) return 0;
    *neg = v < 0;
    if (isinf(v)) return 2;
    m = frexpf(v < 0 ? -v : v, &e);
    *mag = (fxp_u128)(uint32_t)ldexpf(m, 24);
    *frac = 24 - (int64_t)e;
    return 1;
}

static inline int64_t fxp_from_split(int kind, int neg, fxp_u128 mag, int64_t frac, const fxp_type* t,
                                     unsigned* events)
{
    if (kind == 0) return 0; /* NaN */
    if (kind == 2) {         /* infinities saturate whatever the overflow code */
        if (events) *events |= FXP_EVENT_SATURATE;
        return fxp_extreme(neg, t->word_length, t->is_signed);
    }
    return fxp_convert_mag(neg && mag != 0, mag, frac, t, events);
}

static inline int64_t fxp_from_double(double v, const fxp_type* t, unsigned* events)
{
    int neg = 0;
    fxp_u128 mag = 0;
    int64_t frac = 0;
    int kind = fxp_split_double(v, &neg, &mag, &frac);
    return fxp_from_split(kind, neg, mag, frac, t, events);
}

static inline int64_t fxp_from_float(float v, const fxp_type* t, unsigned* events)
{
    int neg = 0;
    fxp_u128 mag = 0;
    int64_t frac = 0;
    int kind = fxp_split_float(v, &neg, &mag, &frac);
    return fxp_from_split(kind, neg, mag, frac, t, events);
}

/*
 * (-1)^neg * mag * 2^-frac rounded once to a binary floating format of
 * `precision` mantissa bits whose smallest normal exponent is emin (the
 * position of the leading bit); results below it lose bits as subnormals.
 * Returns the rounded magnitude m and the exponent x with value m * 2^x,
 * m < 2^precision (or exactly 2^precision after a carry).
 */
static inline fxp_u128 fxp_round_to_precision(fxp_u128 mag, int64_t frac, int precision, int emin, int64_t* x)
{
    int n = fxp_bit_length(mag);
    int64_t top = (int64_t)n - 1 - frac; /* exponent of the leading bit */
    int64_t keep = precision;
    int64_t shift;
    if (top < emin) keep = precision - (emin - top);
    if (keep < 0) { /* below half the smallest subnormal */
        *x = 0;
        return 0;
    }
    shift = (int64_t)n - keep;
    if (shift > 0) {
        mag = fxp_round_shift_mag(0, mag, shift, FXP_ROUND_CONVERGENT);
    } else {
        shift = 0;
    }
    *x = shift - frac;
    return mag;
}

/* Exponents are clamped well beyond every finite result, so ldexp sees ints. */
static inline int fxp_clamp_exponent(int64_t x)
{
    return x > 4000 ? 4000 : (x < -4000 ? -4000 : (int)x);
}

static inline double fxp_mag_to_double(int neg, fxp_u128 mag, int64_t frac)
{
    int64_t x;
    double d;
    if (mag == 0) return 0.0;
    mag = fxp_round_to_precision(mag, frac, 53, -1022, &x);
    d = ldexp((double)(uint64_t)mag, fxp_clamp_exponent(x));
    return neg ? -d : d;
}

static inline float fxp_mag_to_float(int neg, fxp_u128 mag, int64_t frac)
{
    int64_t x;
    float f;
    if (mag == 0) return 0.0f;
    mag = fxp_round_to_precision(mag, frac, 24, -126, &x);
    f = ldexpf((float)(uint32_t)mag, fxp_clamp_exponent(x));
    return neg ? -f : f;
}

/* x * 2^-frac as the nearest double or float (ties to even). */
static inline double fxp_to_double(fxp_i128 x, int64_t frac)
{
    int neg = x < 0;
    return fxp_mag_to_double(neg, neg ? (fxp_u128)0 - (fxp_u128)x : (fxp_u128)x, frac);
}

static inline float fxp_to_float(fxp_i128 x, int64_t frac)
{
    int neg = x < 0;
    return fxp_mag_to_float(neg, neg ? (fxp_u128)0 - (fxp_u128)x : (fxp_u128)x, frac);
}

#endif /* CGRT_FXP_RT_H */
