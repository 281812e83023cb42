#!/usr/bin/python3
"""Writes the fixed-point cases of the decimation block's kernel tests, with
the results of the exact model in tests/common/fxp_model.py.

    decim_fixpt_cases.py KERNEL_CASES BLOCK_CASES

KERNEL_CASES drive the step routines directly; BLOCK_CASES (every record
with the block's product lengths) drive the block through the simulator.
The block's three algorithms are modelled here sample by sample, on Python
integers: every product formed by its owner (the signed operand when the
other is unsigned, else the first: in algorithm 1 the stored sample before
the coefficient, in algorithms 2 and 3 the coefficient before the input) in
the owner's product type, or, complex by complex, with its four partial
products in the product type taken to the owner's accumulator type; every
assignment a conversion to the receiving type, every sum the receiving
type's. The cases are drawn from a fixed seed.

Format, tokens separated by white space:
  case NAME ALG D N M FI FO MULTIRATE SAMPLESET PHASE STEPS ROUNDING OVERFLOW
  type ROLE W F SIGNED COMPLEX PRODW PRODF ACCW ACCF   (ROLE in, coeff, acc, out)
  coeffs N values              (re im pairs when complex)
  ic COUNT values              (the second half of the output buffer)
  state PHASEIDX COEFFIDX TAPDELAYINDEX OUTIDX WRTBUFIDX READBUFIDX
  step INPUTS -> OUTPUTS       (M*FI inputs; W outputs, or 'none' without a read-out)
  end
"""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import fxp_model as m  # noqa: E402
from multirate_cases import rand_value, vals  # noqa: E402

rng = random.Random(20250117)


class Rec:
    """A data-attribute record: the value type, complexity, and the product
    and accumulator lengths of the products it owns."""

    def __init__(self, W, F, signed, cplx, prodW, prodF, accW, accF, r, o):
        self.t = m.Type(W, F, signed, r, o)
        self.cplx = cplx
        self.prod = m.Type(prodW, prodF, True, r, o)
        self.acc = m.Type(accW, accF, True, r, o)


def assign(dst, val, src_frac):
    """A value (re, im) of fraction length src_frac converted to rec dst."""
    re = m.convert(val[0], src_frac, dst.t)[0]
    im = m.convert(val[1], src_frac, dst.t)[0] if dst.cplx else 0
    return (re, im)


def add(dst, a, val, src_frac, src_cplx):
    re = m.add(a[0], val[0], src_frac, dst.t)[0]
    im = a[1]
    if dst.cplx and src_cplx:
        im = m.add(a[1], val[1], src_frac, dst.t)[0]
    return (re, im)


def product(first, a, second, b):
    """(value, frac, complex) of the product of a (rec first) and b (rec
    second), formed by the owner."""
    if second.t.signed and not first.t.signed:
        first, a, second, b = second, b, first, a
    P = first.prod
    if first.cplx and second.cplx:
        R = first.acc
        re, im, _ = m.cmul(a[0], a[1], first.t.F, b[0], b[1], second.t.F, P, R)
        return (re, im), R.F, True
    re = m.mul(a[0], first.t.F, b[0], second.t.F, P)[0]
    im = 0
    if first.cplx:
        im = m.mul(a[1], first.t.F, b[0], second.t.F, P)[0]
    elif second.cplx:
        im = m.mul(a[0], first.t.F, b[1], second.t.F, P)[0]
    return (re, im), P.F, first.cplx or second.cplx


class Block:
    def __init__(self, alg, D, N, M, Fi, Fo, multirate, sample_set, phase, recs, coeffs, ic):
        self.alg, self.D, self.N, self.M, self.Fi, self.Fo = alg, D, N, M, Fi, Fo
        self.L = N // D
        self.sample_set = sample_set
        self.W = M * Fo
        self.rin, self.rc, self.racc, self.rout = recs
        self.coeffs = coeffs
        ph = phase
        while ph < 0:
            ph += D
        ph %= D
        zero = (0, 0)
        if alg == 1:
            self.taps = [zero] * (M * N)
            self.sums = [zero] * M
            self.tdi = ph
            self.phase = (D - 1 + ph) % D
            self.ci = self.phase * self.L
        else:
            self.partial = [zero] * (M * (self.L - 1)) if alg == 2 else []
            self.sums = [zero] * (M * self.L)
            self.tdi = 0
            self.phase = 0
            self.ci = 0
        self.oi = 0
        self.out_buff = [zero] * (self.W if sample_set else 2 * self.W)
        self.read = 0 if sample_set else 1
        # frame based in every case: a multirate frame set fills the first half first
        self.wrt = 0 if sample_set else (0 if multirate else 1)
        if multirate and Fi >= 2:
            for i in range(self.W):
                self.out_buff[self.W + i] = ic[0] if len(ic) == 1 else ic[i]
        self.scratch = zero

    def state(self):
        return (self.phase, self.ci, self.tdi, self.oi, self.wrt, self.read)

    def write(self, c, v, cur):
        oi, wrt = cur
        pos = c + oi if self.sample_set else c * self.Fo + oi + (self.W if wrt else 0)
        self.out_buff[pos] = assign(self.rout, v, self.racc.t.F)
        oi += 1
        if oi == self.Fo:
            oi = 0
            if not self.sample_set:
                wrt ^= 1
        return (oi, wrt)

    def input(self, frame):
        D, N, L, Fi = self.D, self.N, self.L, self.Fi
        rin, rc, racc = self.rin, self.rc, self.racc
        end = None
        for c in range(self.M):
            ph, ci, tdi, cur = self.phase, self.ci, self.tdi, (self.oi, self.wrt)
            for i in range(Fi):
                x = frame[c * Fi + i]
                if self.alg == 1:
                    self.taps[c * N + tdi] = assign(rin, x, rin.t.F)
                    q = tdi
                    for j in range(L):
                        v, f, cx = product(rin, self.taps[c * N + q], rc, self.coeffs[ci + j])
                        self.sums[c] = add(racc, self.sums[c], v, f, cx)
                        q -= D
                        if q < 0:
                            q += N
                    ci += L
                    tdi = (tdi + 1) % N
                    ph += 1
                    if ph == D:
                        cur = self.write(c, self.sums[c], cur)
                        self.sums[c] = (0, 0)
                        ph, ci = 0, 0
                else:
                    p = ph
                    for k in range(L):
                        v, f, cx = product(rc, self.coeffs[p * L + k], rin, x)
                        s = c * L + k
                        if p == D - 1:
                            self.sums[s] = assign(racc, v, f)
                        else:
                            self.sums[s] = add(racc, self.sums[s], v, f, cx)
                    ph -= 1
                    if ph == -1:
                        F = racc.t.F
                        if self.alg == 2:
                            st, su = c * (L - 1), c * L
                            self.scratch = assign(racc, self.partial[st], F)
                            self.scratch = add(racc, self.scratch, self.sums[su], F, racc.cplx)
                            cur = self.write(c, self.scratch, cur)
                            for k in range(1, L - 1):
                                self.scratch = assign(racc, self.partial[st + k], F)
                                self.scratch = add(racc, self.scratch, self.sums[su + k], F, racc.cplx)
                                self.partial[st + k - 1] = self.scratch
                            self.partial[st + L - 2] = self.sums[su + L - 1]
                        else:
                            self.scratch = self.sums[c]
                            cur = self.write(c, self.scratch, cur)
                        ph = D - 1
            end = (ph, ci, tdi, cur)
        if end:
            self.phase, self.ci, self.tdi, (self.oi, self.wrt) = end

    def read_out(self):
        base = 0 if self.sample_set else (self.W if self.read else 0)
        if not self.sample_set:
            self.read ^= 1
        return [self.out_buff[base + i] for i in range(self.W)]


def make_case(name, alg, D, N, M, Fi, Fo, multirate, phase, steps, r, o, types, block=False):
    """types: (inW, inF, inSigned, xc, coeffW, coeffF, hc, prod (W, F) of the
    input and coefficient records, accW, accF, outW, outF). A block case
    gives every record the block's product lengths (the coefficient
    record's)."""
    (inW, inF, inSigned, xc, cW, cF, hc, inProd, cProd, accW, accF, outW, outF) = types
    if block:
        inProd = cProd
    yc = xc or hc
    rin = Rec(inW, inF, inSigned, xc, inProd[0], inProd[1], accW, accF, r, o)
    rc = Rec(cW, cF, True, hc, cProd[0], cProd[1], accW, accF, r, o)
    racc = Rec(accW, accF, True, yc, cProd[0], cProd[1], accW, accF, r, o)
    rout = Rec(outW, outF, True, yc, cProd[0], cProd[1], accW, accF, r, o)
    sample_set = D >= 2 and Fi == 1
    coeffs = [rand_value(rng, rc.t, hc) for _ in range(N)]
    W = M * Fo
    # One value for every output, or one per input element (the first W are used).
    ic = [rand_value(rng, rout.t, yc) for _ in range(rng.choice([1, M * Fi]))]
    b = Block(alg, D, N, M, Fi, Fo, multirate, sample_set, phase, (rin, rc, racc, rout), coeffs, ic)
    lines = [
        f"case {name} {alg} {D} {N} {M} {Fi} {Fo} {int(multirate)} {int(sample_set)} {phase} {steps} {r} {o}",
    ]
    for role, rec in (("in", rin), ("coeff", rc), ("acc", racc), ("out", rout)):
        lines.append(
            f"type {role} {rec.t.W} {rec.t.F} {int(rec.t.signed)} {int(rec.cplx)} "
            f"{rec.prod.W} {rec.prod.F} {rec.acc.W} {rec.acc.F}"
        )
    lines.append("coeffs " + vals(coeffs, hc))
    lines.append(f"ic {len(ic)} " + vals(ic, yc))
    lines.append("state " + " ".join(str(int(v)) for v in b.state()))
    for s in range(steps):
        frame = [rand_value(rng, rin.t, xc) for _ in range(M * Fi)]
        b.input(frame)
        hit = not multirate or s % D == 0
        outs = vals(b.read_out(), yc) if hit else "none"
        lines.append(f"step {vals(frame, xc)} -> {outs}")
    lines.append("end")
    return "\n".join(lines)


def random_types(xc, hc, wide=False, narrow=False):
    inSigned = rng.random() < 0.7 or xc  # an unsigned input is real
    inW = rng.choice([8, 12, 16]) if not narrow else rng.choice([4, 6])
    inF = rng.choice([0, inW // 2, inW - 1, inW + 2, -2])
    cW = rng.choice([8, 16]) if not narrow else 5
    cF = rng.choice([cW - 1, cW - 2, cW + 3, 2])
    full = inW + cW

    def prod():
        if wide:
            return (rng.choice([40, 70]), inF + cF - rng.choice([0, 3]))
        W = rng.choice([full, full - 6, 10]) if not narrow else rng.choice([7, 9])
        return (W, inF + cF - rng.choice([0, 2, 5, -1]))

    inProd, cProd = prod(), prod()
    if wide:
        accW, accF = rng.choice([66, 80]), cProd[1] - rng.choice([0, 4])
    else:
        accW = rng.choice([full + 4, 20, 14]) if not narrow else rng.choice([8, 10])
        accF = cProd[1] - rng.choice([0, 1, 3, 7])
    outW = rng.choice([16, 10, 24]) if not narrow else 6
    outF = accF - rng.choice([0, 2, 6])
    return (inW, inF, inSigned, xc, cW, cF, hc, inProd, cProd, accW, accF, outW, outF)


LAYOUTS = [
    # Fi, Fo, multirate (Fi per group count for single rate)
    ("single", None, None, False),
    ("multirate", 5, 5, True),
    ("sample", 1, 1, True),
]
PAIRS = [(1, 3, 9), (1, 3, 7), (1, 1, 4), (2, 3, 9), (2, 2, 4), (2, 3, 7), (3, 3, 3), (3, 4, 5)]


def main():
    cases = []
    n = 0
    for alg, D, N in PAIRS:
        for lname, Fi, Fo, multirate in LAYOUTS:
            if lname == "single":
                Fi, Fo = 2 * D, 2
            elif D == 1:
                continue
            phases = [0, 1, -1] if alg == 1 else [0]
            for phase in phases:
                for xc, hc in ((False, False), (True, False), (False, True), (True, True)):
                    for flavour in ("plain", "narrow", "wide"):
                        if flavour != "plain" and rng.random() < 0.5:
                            continue
                        r = rng.randrange(7)
                        o = rng.randrange(2)
                        types = random_types(xc, hc, wide=flavour == "wide", narrow=flavour == "narrow")
                        steps = 3 * D + 2 if Fi == 1 else 2 * D + 2
                        name = f"c{n}_alg{alg}_D{D}_N{N}_{lname}_ph{phase}_{int(xc)}{int(hc)}_{flavour}"
                        cases.append(make_case(name, alg, D, N, 2, Fi, Fo, multirate, phase, steps, r, o, types))
                        n += 1
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(cases) + "\n")

    # Cases for the block itself, run through the simulator with the same
    # lengths set in its dialog: one rate, multirate frames and the sample
    # set, each algorithm, real and complex, wrapping and saturating.
    blocks = []
    for k, (alg, D, N, lname, phase, xc, hc) in enumerate([
        (1, 3, 9, "single", 1, False, False),
        (1, 3, 7, "multirate", 0, True, False),
        (1, 4, 8, "sample", -1, False, True),
        (1, 2, 6, "single", 0, True, True),
        (2, 3, 9, "single", 0, False, False),
        (2, 2, 4, "multirate", 0, False, True),
        (2, 3, 6, "sample", 0, True, True),
        (3, 3, 3, "single", 0, True, False),
        (3, 4, 5, "sample", 0, False, False),
        (1, 3, 9, "single", 0, False, False),
        (2, 3, 9, "multirate", 0, False, False),
        (1, 2, 4, "multirate", 1, False, False),
    ]):
        Fi, Fo, multirate = {"single": (2 * D, 2, False), "multirate": (4, 4, True), "sample": (1, 1, True)}[lname]
        flavour = ("plain", "narrow", "wide")[k % 3]
        types = random_types(xc, hc, wide=flavour == "wide", narrow=flavour == "narrow")
        steps = 3 * D + 2 if Fi == 1 else 2 * D + 2
        name = f"b{k}_alg{alg}_D{D}_N{N}_{lname}_ph{phase}_{int(xc)}{int(hc)}_{flavour}"
        blocks.append(make_case(name, alg, D, N, 2, Fi, Fo, multirate, phase, steps, k % 7, k % 2, types, block=True))
    with open(sys.argv[2], "w") as f:
        f.write("\n".join(blocks) + "\n")


if __name__ == "__main__":
    main()
