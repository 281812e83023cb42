#!/usr/bin/python3
"""Writes the fixed-point test tables: cases and their results computed with
the exact model in tests/common/fxp_model.py.

    fixpt_tables.py OUTPUT

One case a line, fields separated by spaces; a type is five fields
W F signed rounding overflow (a product type of word length 0 is full
precision); integers are decimal, floating values hexadecimal ('nan', 'inf').

    fromd T v          -> I ev        (double v into T)
    froms T v          -> I ev        (single v into T)
    conv  Ws Fs ss x T -> I ev        (x of type Ws Fs ss into T)
    tod   W F s x      -> d           (nearest double)
    tos   W F s x      -> f           (nearest single)
    add   T Wb Fb sb a b -> I ev      (a of T plus b)
    sub   T Wb Fb sb a b -> I ev
    mul   Wa Fa sa Wb Fb sb P a b -> I ev
    cmul  Wa Fa sa Wb Fb sb P A ar ai br bi -> re im ev
    mac   Wx Fx sx Wc Fc sc P A n x1 c1 .. xn cn -> acc accWraps accSats prodWraps prodSats

Each line ends with its results after the token '->'. The tables are drawn
from a fixed seed, so every run writes the same file.
"""

import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import fxp_model as m  # noqa: E402

WORDS = [8, 16, 33, 64, 128]
rng = random.Random(20240925)


def typ(t):
    return f"{t.W} {t.F} {int(t.signed)} {t.rounding} {t.overflow}"


def fhex(v):
    if math.isnan(v):
        return "nan"
    if math.isinf(v):
        return "inf" if v > 0 else "-inf"
    return v.hex()


def single(v):
    """v rounded to single precision (struct packing rounds to nearest)."""
    try:
        return struct.unpack("f", struct.pack("f", v))[0]
    except OverflowError:
        return math.copysign(math.inf, v)


def value(W, signed):
    """A value of a W-bit type, often at or near an extreme."""
    lo, hi = (-(1 << (W - 1)), (1 << (W - 1)) - 1) if signed else (0, (1 << W) - 1)
    pick = rng.random()
    if pick < 0.08:
        return lo
    if pick < 0.16:
        return hi
    if pick < 0.22:
        return rng.choice([0, 1, -1 if signed else 2, lo + 1, hi - 1])
    bits = rng.randint(1, W)
    v = rng.getrandbits(bits)
    if signed and rng.random() < 0.5:
        v = -v
    return max(lo, min(hi, v))


def frac_choices(W):
    return sorted({0, W - 1, W // 2, -3, W + 5})


def random_type(words=WORDS, frac_span=None, rounding=None, overflow=None, signed=None):
    W = rng.choice(words) if rng.random() < 0.8 else rng.randint(2, 128)
    F = rng.randint(-8, W + 8) if frac_span is None else rng.randint(*frac_span)
    s = rng.random() < 0.7 if signed is None else signed
    r = rng.randrange(7) if rounding is None else rounding
    o = rng.randrange(2) if overflow is None else overflow
    return m.Type(W, F, s, r, o)


def doubles_for(t):
    """Conversion inputs for type t: halves, half an LSB either side, the
    extremes and just past them, specials, and random values."""
    lsb = 2.0 ** -t.F if -1000 < t.F < 1000 else None
    out = [math.nan, math.inf, -math.inf, 0.0, -0.0, 1e300, -1e300, 5e-324, -5e-324]
    if lsb is None:
        return out
    halves = [0, 1, 2, -1, -2, -3, rng.randint(-1000, 1000)]
    out += [(k + 0.5) * lsb for k in halves]
    half = 0.5 * lsb
    for h in (half, -half):
        out += [h, math.nextafter(h, math.inf), math.nextafter(h, -math.inf)]
    for ext in (t.hi(), t.lo()):
        for d in (0, 1, -1, 0.5, -0.5):
            out.append(float((ext + d)) * lsb)
    span = 2.0 ** (t.W - t.F)
    for _ in range(6):
        out.append(rng.uniform(-1.2, 1.2) * span)
    for _ in range(3):
        out.append(rng.uniform(-4, 4) * lsb)
    return out


def write_conversions(out):
    for W in WORDS:
        for signed in (True, False):
            for F in frac_choices(W):
                for r in range(7):
                    for o in range(2):
                        t = m.Type(W, F, signed, r, o)
                        for v in doubles_for(t):
                            I, ev = m.from_float(v, t)
                            out.append(f"fromd {typ(t)} {fhex(v)} -> {I} {ev}")
                        for v in doubles_for(t)[::3]:
                            s = single(v)
                            I, ev = m.from_float(s, t)
                            out.append(f"froms {typ(t)} {fhex(s)} -> {I} {ev}")
    for _ in range(4000):
        Ws = rng.choice(WORDS)
        ss = rng.random() < 0.6
        Fs = rng.randint(-10, Ws + 10)
        x = value(Ws, ss)
        t = random_type(frac_span=(Fs - 70, Fs + 70))
        I, ev = m.convert(x, Fs, t)
        out.append(f"conv {Ws} {Fs} {int(ss)} {x} {typ(t)} -> {I} {ev}")


def write_to_floating(out):
    for _ in range(3000):
        W = rng.choice(WORDS)
        s = rng.random() < 0.6
        F = rng.randint(-40, W + 40) if rng.random() < 0.8 else rng.randint(-1200, 1200)
        x = value(W, s)
        out.append(f"tod {W} {F} {int(s)} {x} -> {fhex(m.to_double(x, F))}")
        out.append(f"tos {W} {F} {int(s)} {x} -> {fhex(m.to_single(x, F))}")
    # ties at the last bit of a double and of a single
    for W in (64, 128):
        for k in range(40):
            x = (1 << 53) + 2 * k + 1 if k % 2 else (1 << 60) + (1 << 6) * (2 * k + 1)
            for s in (-1, 1):
                F = rng.randint(-20, 80)
                out.append(f"tod {W} {F} 1 {s * x} -> {fhex(m.to_double(s * x, F))}")
                out.append(f"tos {W} {F} 1 {s * x} -> {fhex(m.to_single(s * x, F))}")


def write_sums(out):
    for op in ("add", "sub"):
        for _ in range(3000):
            t = random_type()
            Wb = rng.choice(WORDS)
            Fb = rng.randint(t.F - 40, t.F + 40)
            sb = rng.random() < 0.7
            a = value(t.W, t.signed)
            b = value(Wb, sb)
            I, ev = (m.add if op == "add" else m.sub)(a, b, Fb, t)
            out.append(f"{op} {typ(t)} {Wb} {Fb} {int(sb)} {a} {b} -> {I} {ev}")


def operand_types():
    Wa, Wb = rng.choice(WORDS), rng.choice(WORDS)
    return (Wa, rng.randint(-5, Wa + 5), rng.random() < 0.7), (Wb, rng.randint(-5, Wb + 5), rng.random() < 0.7)


def full_product_type(a, b, r, o):
    Wa, Fa, sa = a
    Wb, Fb, sb = b
    return m.Type(0, Fa + Fb, True, r, o)


def product(x, a, y, b, p):
    """Product into p; word length 0 is full precision (exact)."""
    if p.W == 0:
        return x * y, 0
    return m.mul(x, a[1], y, b[1], p)


def write_products(out):
    for _ in range(5000):
        a, b = operand_types()
        full = rng.random() < 0.1
        if full:
            p = full_product_type(a, b, rng.randrange(7), rng.randrange(2))
        else:
            p = random_type(frac_span=(a[1] + b[1] - 30, a[1] + b[1] + 6), signed=True)
        x, y = value(a[0], a[2]), value(b[0], b[2])
        I, ev = product(x, a, y, b, p)
        out.append(f"mul {a[0]} {a[1]} {int(a[2])} {b[0]} {b[1]} {int(b[2])} {typ(p)} {x} {y} -> {I} {ev}")
    for _ in range(3000):
        a, b = operand_types()
        p = random_type(frac_span=(a[1] + b[1] - 30, a[1] + b[1] + 4), signed=True)
        acc = random_type(frac_span=(p.F - 6, p.F + 2), signed=True, rounding=p.rounding, overflow=p.overflow)
        xr, xi = value(a[0], a[2]), value(a[0], a[2])
        yr, yi = value(b[0], b[2]), value(b[0], b[2])
        re, im, ev = m.cmul(xr, xi, a[1], yr, yi, b[1], p, acc)
        out.append(f"cmul {a[0]} {a[1]} {int(a[2])} {b[0]} {b[1]} {int(b[2])} {typ(p)} {typ(acc)} "
                   f"{xr} {xi} {yr} {yi} -> {re} {im} {ev}")


def write_macs(out):
    """Multiply-accumulate runs: products into P (the owner x's record),
    each added into the accumulator A, as the block kernels do."""
    for _ in range(1500):
        Wx = rng.choice([8, 16, 16, 33, 64, 128])
        Wc = rng.choice([8, 16, 16, 33, 64, 128])
        x_t = (Wx, rng.randint(0, Wx), rng.random() < 0.8)
        c_t = (Wc, rng.randint(0, Wc), True)
        r, o = rng.randrange(7), rng.randrange(2)
        pw = min(x_t[0] + c_t[0], 128) if rng.random() < 0.5 else rng.choice(WORDS)
        p = m.Type(pw, x_t[1] + c_t[1] - rng.randint(0, 8), True, r, o)
        acc = m.Type(rng.choice([p.W, min(p.W + 4, 128), 16, 40]), p.F - rng.randint(0, 4), True, r, o)
        n = rng.randint(1, 12)
        terms = [(value(x_t[0], x_t[2]), value(c_t[0], True)) for _ in range(n)]
        total, aw, asat, pw_, psat = 0, 0, 0, 0, 0
        for x, c in terms:
            pr, e = m.mul(x, x_t[1], c, c_t[1], p)
            pw_ += bool(e & m.EVENT_WRAP)
            psat += bool(e & m.EVENT_SATURATE)
            total, e = m.add(total, pr, p.F, acc)
            aw += bool(e & m.EVENT_WRAP)
            asat += bool(e & m.EVENT_SATURATE)
        flat = " ".join(f"{x} {c}" for x, c in terms)
        out.append(f"mac {x_t[0]} {x_t[1]} {int(x_t[2])} {c_t[0]} {c_t[1]} 1 {typ(p)} {typ(acc)} {n} {flat} "
                   f"-> {total} {aw} {asat} {pw_} {psat}")


def main():
    out = []
    write_conversions(out)
    write_to_floating(out)
    write_sums(out)
    write_products(out)
    write_macs(out)
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
