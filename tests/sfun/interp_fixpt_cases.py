#!/usr/bin/python3
"""Writes the fixed-point cases of the interpolation block's tests, with the
results of the exact model in tests/common/fxp_model.py.

    interp_fixpt_cases.py CASES

The block's step is modelled here sample by sample, on Python integers:
every input sample stored in the input's type; every output of phase m the
sum, from zero, of the products of tap j (j samples older than the newest)
and coefficient m*P + j in the order of j, each product formed by its owner
(the coefficient when the samples are unsigned and the coefficients signed,
else the sample) in the owner's product type, or, complex by complex, with
its four partial products in the product type taken to the owner's
accumulator type; each sum kept in the accumulator type, and the finished
sum converted to the output type. Every record carries the block's product
and accumulator lengths. The cases are drawn from a fixed seed.

Format, tokens separated by white space:
  case NAME L N M FI MULTIRATE FRAMEBASED STEPS ROUNDING OVERFLOW
  type ROLE W F SIGNED COMPLEX      (ROLE in, coeff, prod, acc, out)
  coeffs N values                   (re im pairs when complex)
  ic COUNT values                   (output type)
  step INPUTS -> OUTPUTS            (M*FI inputs; the M*FI*L outputs of the
                                     frame, channel by channel, sample by
                                     sample, phase by phase)
  end
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import fxp_model as m  # noqa: E402
from multirate_cases import rand_value, vals  # noqa: E402

rng = random.Random(20251217)


def assign(t, cplx, val, src_frac):
    re = m.convert(val[0], src_frac, t)[0]
    im = m.convert(val[1], src_frac, t)[0] if cplx else 0
    return (re, im)


def add(t, cplx, a, val, src_frac, src_cplx):
    re = m.add(a[0], val[0], src_frac, t)[0]
    im = a[1]
    if cplx and src_cplx:
        im = m.add(a[1], val[1], src_frac, t)[0]
    return (re, im)


class Role:
    def __init__(self, t, cplx):
        self.t, self.cplx = t, cplx


def product(x_role, x, c_role, c, prod, acc):
    """(value, frac, complex) of tap x times coefficient c, by the owner."""
    first, a, second, b = x_role, x, c_role, c
    if second.t.signed and not first.t.signed:
        first, a, second, b = second, b, first, a
    if first.cplx and second.cplx:
        re, im, _ = m.cmul(a[0], a[1], first.t.F, b[0], b[1], second.t.F, prod, acc)
        return (re, im), acc.F, True
    re = m.mul(a[0], first.t.F, b[0], second.t.F, prod)[0]
    im = 0
    if first.cplx:
        im = m.mul(a[1], first.t.F, b[0], second.t.F, prod)[0]
    elif second.cplx:
        im = m.mul(a[0], first.t.F, b[1], second.t.F, prod)[0]
    return (re, im), prod.F, first.cplx or second.cplx


def interpolate(frame, past, coeffs, L, P, M, Fi, rin, rc, prod, racc, rout):
    """One input frame: updates past (per channel, newest first) and answers
    the frame's outputs channel by channel."""
    out = []
    for c in range(M):
        for i in range(Fi):
            if P:
                past[c].insert(0, assign(rin.t, rin.cplx, frame[c * Fi + i], rin.t.F))
                past[c].pop()
            for ph in range(L):
                acc = (0, 0)
                for j in range(P):
                    v, f, cx = product(rin, past[c][j], rc, coeffs[ph * P + j], prod, racc.t)
                    acc = add(racc.t, racc.cplx, acc, v, f, cx)
                out.append(assign(rout.t, rout.cplx, acc, racc.t.F))
    return out


def random_lengths(signed_in, flavour):
    inW = {"plain": rng.choice([8, 12, 16]), "narrow": rng.choice([4, 6]), "wide": 16}[flavour]
    inF = rng.choice([0, inW // 2, inW - 1, inW + 2, -2])
    cW = {"plain": rng.choice([8, 16]), "narrow": 5, "wide": 16}[flavour]
    cF = rng.choice([cW - 1, cW - 2, cW + 3, 2])
    full = inW + cW
    if flavour == "wide":
        prod = (rng.choice([40, 70]), inF + cF - rng.choice([0, 3]))
        acc = (rng.choice([66, 80]), prod[1] - rng.choice([0, 4]))
    elif flavour == "narrow":
        prod = (rng.choice([7, 9]), inF + cF - rng.choice([0, 2, 5, -1]))
        acc = (rng.choice([8, 10]), prod[1] - rng.choice([0, 1, 3]))
    else:
        prod = (rng.choice([full, full - 6, 10]), inF + cF - rng.choice([0, 2, 5, -1]))
        acc = (rng.choice([full + 4, 20, 14]), prod[1] - rng.choice([0, 1, 3, 7]))
    outW = {"plain": rng.choice([16, 10, 24]), "narrow": 6, "wide": rng.choice([24, 32])}[flavour]
    out = (outW, acc[1] - rng.choice([0, 2, 6]))
    return (inW, inF), (cW, cF), prod, acc, out


def make_case(name, L, N, M, Fi, multirate, frame_based, steps, r, o, xc, hc, signed_in, flavour):
    yc = xc or hc
    (inW, inF), (cW, cF), prodL, accL, outL = random_lengths(signed_in, flavour)
    rin = Role(m.Type(inW, inF, signed_in, r, o), xc)
    rc = Role(m.Type(cW, cF, True, r, o), hc)
    prod = m.Type(prodL[0], prodL[1], True, r, o)
    racc = Role(m.Type(accL[0], accL[1], True, r, o), yc)
    rout = Role(m.Type(outL[0], outL[1], True, r, o), yc)
    P = N // L
    coeffs = [rand_value(rng, rc.t, hc) for _ in range(N)]
    ic = [rand_value(rng, rout.t, yc) for _ in range(rng.choice([1, M * Fi * L]))]
    lines = [f"case {name} {L} {N} {M} {Fi} {int(multirate)} {int(frame_based)} {steps} {r} {o}"]
    for role, t, cplx in (("in", rin.t, xc), ("coeff", rc.t, hc), ("prod", prod, yc), ("acc", racc.t, yc),
                          ("out", rout.t, yc)):
        lines.append(f"type {role} {t.W} {t.F} {int(t.signed)} {int(cplx)}")
    lines.append("coeffs " + vals(coeffs, hc))
    lines.append(f"ic {len(ic)} " + vals(ic, yc))
    past = [[(0, 0)] * P for _ in range(M)]
    for _ in range(steps):
        frame = [rand_value(rng, rin.t, xc) for _ in range(M * Fi)]
        outs = interpolate(frame, past, coeffs, L, P, M, Fi, rin, rc, prod, racc, rout)
        lines.append(f"step {vals(frame, xc)} -> {vals(outs, yc)}")
    lines.append("end")
    return "\n".join(lines)


def main():
    cases = []
    # L, N, channels, frame rows, multirate, frame based, x complex, h complex, signed input
    shapes = [
        (3, 9, 2, 2, False, True, False, False, True),
        (2, 7, 2, 3, False, True, True, False, True),
        (4, 8, 1, 2, False, True, False, True, True),
        (3, 6, 2, 2, False, True, True, True, True),
        (2, 6, 2, 2, False, True, False, False, False),  # unsigned samples: the coefficient owns the products
        (3, 12, 2, 2, True, True, False, False, True),
        (2, 6, 2, 3, True, True, True, True, True),
        (4, 4, 3, 1, True, False, False, True, True),   # sample based, P = 1
        (2, 10, 3, 1, True, False, True, False, True),
        (5, 10, 2, 1, True, False, False, False, False),
        (1, 4, 2, 3, True, True, False, False, True),   # L = 1: single rate
    ]
    for k, (L, N, M, Fi, multirate, frame_based, xc, hc, signed_in) in enumerate(shapes):
        for flavour in ("plain", "narrow", "wide"):
            r = rng.randrange(7)
            o = rng.randrange(2)
            name = f"c{k}_L{L}_N{N}_M{M}_F{Fi}_{'multi' if multirate else 'single'}_{int(xc)}{int(hc)}_{flavour}"
            cases.append(make_case(name, L, N, M, Fi, multirate, frame_based, 4, r, o, xc, hc, signed_in, flavour))
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(cases) + "\n")


if __name__ == "__main__":
    main()
