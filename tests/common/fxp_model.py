"""Exact model of the host's fixed-point arithmetic, in Python integers.

A fixed-point value is an integer I standing for I * 2**-F in W bits, signed
or not. Every operation computes its exact result, rescales it to the
destination's fraction length (left shifts exact, right shifts rounded by the
destination's rounding code) and then saturates or wraps it to the
destination's word length. Products and sums are exact before that one
conversion. Floating inputs: NaN gives 0, infinities saturate, finite values
are exact dyadic numbers. Floating outputs: the exact value rounded to nearest,
ties to even.

This model is written from those rules with floor division and Python's
unbounded integers, independently of the C and C++ code it checks. Block tests
import it to compute the expected outputs of fixed-point kernels.
"""

from fractions import Fraction
import math
from typing import NamedTuple

ZERO, NEAREST, CEILING, FLOOR, SIMPLEST, ROUND, CONVERGENT = range(7)
WRAP, SATURATE = 0, 1
EVENT_WRAP, EVENT_SATURATE = 1, 2


class Type(NamedTuple):
    """A destination: word length, fraction length, signedness, codes."""
    W: int
    F: int
    signed: bool
    rounding: int = FLOOR
    overflow: int = WRAP

    def lo(self):
        return -(1 << (self.W - 1)) if self.signed else 0

    def hi(self):
        return (1 << (self.W - 1)) - 1 if self.signed else (1 << self.W) - 1


def div_pow2(x, s, r):
    """x / 2**s rounded to an integer by rounding code r (s may be <= 0)."""
    if s <= 0:
        return x << -s
    q, rem = divmod(x, 1 << s)  # q = floor(x / 2**s), 0 <= rem < 2**s
    if rem == 0:
        return q
    twice = 2 * rem             # compared with 2**s: below, at or above half
    above = twice > (1 << s)
    tie = twice == (1 << s)
    if r == ZERO:
        return q + 1 if x < 0 else q
    if r == CEILING:
        return q + 1
    if r == NEAREST:
        return q + 1 if (above or tie) else q
    if r == ROUND:
        if tie:
            return q + 1 if x > 0 else q
        return q + 1 if above else q
    if r == CONVERGENT:
        if tie:
            return q + 1 if q % 2 else q
        return q + 1 if above else q
    return q                    # FLOOR, SIMPLEST


def fit(y, t):
    """An integer already at t's fraction length, kept in t's word length."""
    if t.lo() <= y <= t.hi():
        return y, 0
    if t.overflow == SATURATE:
        return (t.hi() if y > t.hi() else t.lo()), EVENT_SATURATE
    y %= 1 << t.W
    if t.signed and y > t.hi():
        y -= 1 << t.W
    return y, EVENT_WRAP


def convert(x, src_frac, t):
    """The exact value x * 2**-src_frac in type t: (integer, events)."""
    return fit(div_pow2(x, src_frac - t.F, t.rounding), t)


def dyadic(v):
    """A finite float as (x, frac) with v == x * 2**-frac exactly."""
    f = Fraction(v)
    den = f.denominator
    return f.numerator, den.bit_length() - 1


def from_float(v, t):
    if math.isnan(v):
        return 0, 0
    if math.isinf(v):
        return (t.hi() if v > 0 else t.lo()), EVENT_SATURATE
    x, frac = dyadic(v)
    return convert(x, frac, t)


def add(a, b, b_frac, t):
    """a (in t) + b: b converted to t, then the exact sum kept in t."""
    bt, e1 = convert(b, b_frac, t)
    s, e2 = fit(a + bt, t)
    return s, e1 | e2


def sub(a, b, b_frac, t):
    bt, e1 = convert(b, b_frac, t)
    s, e2 = fit(a - bt, t)
    return s, e1 | e2


def mul(a, a_frac, b, b_frac, p):
    """The exact product converted to the product type p."""
    return convert(a * b, a_frac + b_frac, p)


def cmul(ar, ai, a_frac, br, bi, b_frac, p, acc):
    """Complex product: partial products to p, then to acc; re = c1 - c2,
    im = c3 + c4 kept in acc. Returns (re, im, events)."""
    ev = 0
    c = []
    for x, y in ((ar, br), (ai, bi), (ar, bi), (ai, br)):
        pr, e = mul(x, a_frac, y, b_frac, p)
        ev |= e
        ca, e = convert(pr, p.F, acc)
        ev |= e
        c.append(ca)
    re, e = fit(c[0] - c[1], acc)
    ev |= e
    im, e = fit(c[2] + c[3], acc)
    ev |= e
    return re, im, ev


def _round_binary(x, frac, precision, emin, emax):
    """x * 2**-frac rounded to nearest-even in a binary format with
    `precision` significant bits, normal exponents emin..emax; returns a
    Python float (exact for both formats) or an infinity."""
    if x == 0:
        return 0.0
    neg = x < 0
    m = -x if neg else x
    value = Fraction(m, 1) / Fraction(2) ** frac if frac >= 0 else Fraction(m * 2 ** -frac)
    # exponent of the leading bit: 2**e <= value < 2**(e+1)
    e = m.bit_length() - 1 - frac
    lsb = max(e, emin) - (precision - 1)     # weight of the last kept bit
    scaled = value / Fraction(2) ** lsb if lsb >= 0 else value * 2 ** -lsb
    k = math.floor(scaled)
    rest = scaled - k
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and k % 2 == 1):
        k += 1
    if k == 0:
        return -0.0 if neg else 0.0
    if k.bit_length() - 1 + lsb > emax:
        return -math.inf if neg else math.inf
    out = math.ldexp(float(k), lsb)
    return -out if neg else out


def to_double(x, frac):
    return _round_binary(x, frac, 53, -1022, 1023)


def to_single(x, frac):
    """The nearest single-precision value, returned as the float holding it."""
    return _round_binary(x, frac, 24, -126, 127)
