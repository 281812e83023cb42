#!/usr/bin/python3
"""Writes the fixed-point biquad cases: random cascades and the outputs and
final states that the exact model (tests/common/fxp_model.py) gives for them,
step by step in the order the block's fixed-point kernels use.

    biquad_fixpt_cases.py OUTPUT

Every structure (0 DF1, 1 DF1T, 2 DF2, 3 DF2T) with every scale pattern
(scale values applied; unity with no flags; unity with mixed flags; unity with
all flags 0), every complexity (input, coefficients), both overflow codes and
all seven rounding codes, plus empty cascades. One case is a block of lines:

    case ID STRUCTURE M N L FRAMES ROUNDING OVERFLOW UNITY FLAGS
    flags f0 .. fM                          (when FLAGS is 1)
    type NAME W F COMPLEX PRODW PRODF ACCW ACCF
    data NAME v ...                         (stored integers, complex as pairs)
    expect NAME v ...
    end

Types are signed. Names: in out num den g z p sin sout nacc dacc mult (z and
p the state vectors: zero side and pole side of the direct forms I, z alone
in the others). 'data in' holds all frames one after the other; 'data z' and
'data p' the initial states; 'expect out' all output frames, 'expect z',
'expect p' the final states. The cases come from a fixed seed.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import fxp_model as m  # noqa: E402

rng = random.Random(34)
DF1, DF1T, DF2, DF2T = range(4)


class Val:
    """A value object: words (complex as pairs), its type, complexity and the
    product and accumulator lengths of the products it owns."""

    def __init__(self, W, F, cplx, rnd, ovf, prod=(0, 0), acc=(0, 0), n=1, words=None):
        self.t = m.Type(W, F, True, rnd, ovf)
        self.c = cplx
        self.prod, self.acc = prod, acc
        self.words = list(words) if words is not None else [0] * (n * (2 if cplx else 1))
        self.cur = 0

    def at(self, i):
        self.cur = 2 * i if self.c else i
        return self

    def get(self):
        """The current element as (re, im or None, frac)."""
        re = self.words[self.cur]
        im = self.words[self.cur + 1] if self.c else None
        return re, im, self.t.F

    def assign(self, src):
        re, im, f = src.get() if isinstance(src, Val) else src
        self.words[self.cur] = m.convert(re, f, self.t)[0]
        if self.c:
            self.words[self.cur + 1] = m.convert(im, f, self.t)[0] if im is not None else 0

    def _combine(self, src, sign):
        re, im, f = src.get() if isinstance(src, Val) else src
        op = m.add if sign > 0 else m.sub
        self.words[self.cur] = op(self.words[self.cur], re, f, self.t)[0]
        if self.c and im is not None:
            self.words[self.cur + 1] = op(self.words[self.cur + 1], im, f, self.t)[0]

    def add(self, src):
        self._combine(src, 1)

    def sub(self, src):
        self._combine(src, -1)


def product(owner, other):
    """owner * other (current elements) by the owner's product lengths, full
    precision where they are 0; complex by complex through the owner's
    accumulator lengths. Returns (re, im or None, frac)."""
    ar, ai, af = owner.get()
    br, bi, bf = other.get()
    pw, pf = owner.prod
    if pw == 0:
        pw, pf = owner.t.W + other.t.W, owner.t.F + other.t.F
    P = m.Type(pw, pf, True, owner.t.rounding, owner.t.overflow)
    if ai is not None and bi is not None:
        aw, acf = owner.acc
        R = m.Type(aw, acf, True, owner.t.rounding, owner.t.overflow) if aw else m.Type(pw + 1, pf, True, owner.t.rounding, owner.t.overflow)
        re, im, _ = m.cmul(ar, ai, af, br, bi, bf, P, R)
        return re, im, R.F
    re = m.mul(ar, af, br, bf, P)[0]
    im = None
    if ai is not None:
        im = m.mul(ai, af, br, bf, P)[0]
    elif bi is not None:
        im = m.mul(ar, af, bi, bf, P)[0]
    return re, im, P.F


def run_case(st, M, N, L, v, scales):
    """One output call over the current input frame."""
    g, inp, out = v["g"], v["in"], v["out"]
    num, den, z, p = v["num"], v["den"], v["z"], v.get("p")
    sIn, sOut, nAcc, dAcc = v["sin"], v["sout"], v["nacc"], v["dacc"]
    for c in range(N):
        for k in range(L):
            e = c * L + k
            if M == 0:
                out.at(e)
                out.assign(product(g.at(0), inp.at(e)) if scales(0) else inp.at(e))
                continue
            if st in (DF1, DF2T):
                sIn.assign(product(g.at(0), inp.at(e)) if scales(0) else inp.at(e))
            elif scales(0):
                sIn.assign(product(g.at(0), inp.at(e)))
            for j in range(M):
                s = 2 * M * c + 2 * j
                if st == DF1:
                    nAcc.assign(product(num.at(3 * j), sIn))
                    nAcc.add(product(num.at(3 * j + 1), z.at(s)))
                    nAcc.add(product(num.at(3 * j + 2), z.at(s + 1)))
                    dAcc.assign(nAcc)
                    dAcc.sub(product(den.at(2 * j), p.at(s)))
                    dAcc.sub(product(den.at(2 * j + 1), p.at(s + 1)))
                    sOut.assign(dAcc)
                    z1, p1 = z.at(s).get(), p.at(s).get()
                    z.at(s + 1).assign(z1)
                    z.at(s).assign(sIn)
                    p.at(s + 1).assign(p1)
                    p.at(s).assign(sOut)
                    sIn.assign(product(g.at(j + 1), sOut) if scales(j + 1) else sOut)
                elif st == DF1T:
                    x = sIn if scales(j) else (inp.at(e) if j == 0 else nAcc)
                    dAcc.assign(x)
                    dAcc.sub(p.at(s))
                    mult = v["mult"]
                    mult.assign(dAcc)
                    nAcc.assign(product(num.at(3 * j), mult))
                    nAcc.add(z.at(s))
                    if scales(j + 1):
                        sOut.assign(nAcc)
                        sIn.assign(product(g.at(j + 1), sOut))
                    nAcc2 = v["nacc2"]
                    nAcc2.assign(z.at(s + 1))
                    nAcc2.add(product(num.at(3 * j + 1), mult))
                    z.at(s).assign(nAcc2)
                    nAcc2.assign(product(num.at(3 * j + 2), mult))
                    z.at(s + 1).assign(nAcc2)
                    dAcc.assign(p.at(s + 1))
                    dAcc.add(product(den.at(2 * j), mult))
                    p.at(s).assign(dAcc)
                    dAcc.assign(product(den.at(2 * j + 1), mult))
                    p.at(s + 1).assign(dAcc)
                elif st == DF2:
                    x = sIn if scales(j) else (inp.at(e) if j == 0 else nAcc)
                    dAcc.assign(x)
                    dAcc.sub(product(den.at(2 * j), z.at(s)))
                    dAcc.sub(product(den.at(2 * j + 1), z.at(s + 1)))
                    tmp = v["tmp"]
                    tmp.assign(dAcc)
                    nAcc.assign(product(num.at(3 * j), tmp))
                    nAcc.add(product(num.at(3 * j + 1), z.at(s)))
                    nAcc.add(product(num.at(3 * j + 2), z.at(s + 1)))
                    w1 = z.at(s).get()
                    z.at(s + 1).assign(w1)
                    z.at(s).assign(tmp)
                    if scales(j + 1):
                        sOut.assign(nAcc)
                        sIn.assign(product(g.at(j + 1), sOut))
                else:
                    nAcc.assign(z.at(s))
                    nAcc.add(product(num.at(3 * j), sIn))
                    sOut.assign(nAcc)
                    nAcc.assign(z.at(s + 1))
                    nAcc.add(product(num.at(3 * j + 1), sIn))
                    dAcc.assign(nAcc)
                    dAcc.sub(product(den.at(2 * j), sOut))
                    z.at(s).assign(dAcc)
                    nAcc.assign(product(num.at(3 * j + 2), sIn))
                    dAcc.assign(nAcc)
                    dAcc.sub(product(den.at(2 * j + 1), sOut))
                    z.at(s + 1).assign(dAcc)
                    sIn.assign(product(g.at(j + 1), sOut) if scales(j + 1) else sOut)
            last = sOut if st in (DF1, DF2T) else nAcc
            out.at(e)
            out.assign(product(sOut, g.at(M)) if scales(M) else last)


def stored(W, F, x):
    """x quantised to (W, F), nearest, saturated."""
    return m.from_float(x, m.Type(W, F, True, m.ROUND, m.SATURATE))[0]


def random_ints(W, n, span=0.7):
    hi = int(((1 << (W - 1)) - 1) * span)
    return [rng.randint(-hi, hi) for _ in range(n)]


def make_case(cid, st, pattern, ci, cc, ovf, rnd, M=None):
    M = rng.randint(1, 3) if M is None else M
    N, L, frames = rng.randint(1, 2), rng.choice([1, 3]), 2
    co = ci or cc
    unity = pattern != "apply"
    flags = None
    if pattern == "mixed":
        flags = [rng.randint(0, 1) for _ in range(M + 1)]
        if M >= 1:
            flags[rng.randint(0, M)] ^= 1  # some 0 and some 1 where possible
    elif pattern == "zeros":
        flags = [0] * (M + 1)
    scales = (lambda i: (not unity) or (flags is not None and flags[i] != 0))

    Win, Fin = rng.choice([(8, 6), (12, 9), (16, 12)])
    Wc, Fn, Fd, Fg = 16, rng.choice([13, 14]), 14, 14
    Wp = rng.choice([24, 32])
    Fpn, Fpd = rng.randint(Fin + Fn - 8, Fin + Fn), rng.randint(Fin + Fd - 8, Fin + Fd)
    Wa = rng.choice([20, 28, 40])
    Fan, Fad = rng.randint(Fpn - 6, Fpn), rng.randint(Fpd - 6, Fpd)
    Wsi, Fsi = rng.choice([(16, 12), (18, 13)])
    Wso, Fso = rng.choice([(16, 11), (20, 14)])
    Ws, Fs, Fs2 = rng.choice([(16, 12), (24, 16), (32, 20)]) + (rng.randint(8, 14),)
    Wo, Fo = 16, rng.choice([10, 12])
    Wm, Fm = rng.choice([(18, 13), (16, 11)])
    if st != DF1T:
        Fs2 = Fs
    if st == DF1:  # zero-side states hold section inputs, pole-side section outputs
        (Ws, Fs), (Ws2, Fs2) = (Wsi, Fsi), (Wso, Fso)
    else:
        Ws2 = Ws

    # Stable sections (poles inside 0.95), quantised.
    nums, dens = [], []
    for _ in range(M):
        r, th = 0.3 + 0.6 * rng.random(), 3.0 * rng.random()
        for _ in range(3):
            b = [rng.uniform(-0.9, 0.9), rng.uniform(-0.5, 0.5)]
            nums += [stored(Wc, Fn, b[0])] + ([stored(Wc, Fn, b[1])] if cc else [])
        a = [-2 * r * (0.8 if cc else 1.0) * math.cos(th), r * r]
        for aj in a:
            dens += [stored(Wc, Fd, aj)] + ([stored(Wc, Fd, rng.uniform(-0.2, 0.2))] if cc else [])
    # With flags, a scale value is 1 exactly where its flag is 0, as the
    # block's dialog makes them (the kernels never read a skipped one).
    gs = []
    for i in range(M + 1):
        if flags is not None:
            g = 1.0 if flags[i] == 0 else rng.choice([0.75, 1.5, -0.5, 1.25])
        else:
            g = rng.choice([1.0, 0.75, 1.5, -0.5, 1.25])
        gs.append(stored(Wc, Fg, g))

    T = {}
    T["in"] = (Win, Fin, ci, 0, 0, 0, 0)
    T["out"] = (Wo, Fo, co, 0, 0, 0, 0)
    T["num"] = (Wc, Fn, cc, Wp, Fpn, Wa, Fan)
    T["den"] = (Wc, Fd, cc, Wp, Fpd, Wa, Fad)
    T["g"] = (Wc, Fg, False, Wsi, Fsi, Wa, Fan)
    T["z"] = (Ws, Fs, co, 0, 0, 0, 0)
    if st in (DF1, DF1T):
        T["p"] = (Ws2, Fs2, co, 0, 0, 0, 0)
    T["sin"] = (Wsi, Fsi, co, Wp, Fpn, Wa, Fan)
    T["sout"] = (Wso, Fso, co, Wo, Fo, Wa, Fan)
    T["nacc"] = (Wa, Fan, co, Wp, Fpn, Wa, Fan)
    T["dacc"] = (Wa, Fad, co, Wp, Fpd, Wa, Fad)
    if st == DF1T:
        T["mult"] = (Wm, Fm, co, 0, 0, 0, 0)

    width = L * N * (2 if ci else 1)
    frames_in = random_ints(Win, width * frames)
    states = 2 * M * N * (2 if co else 1)
    data = {"in": frames_in, "num": nums, "den": dens, "g": gs,
            "z": random_ints(T["z"][0], states, 0.05)}
    if "p" in T:
        data["p"] = random_ints(T["p"][0], states, 0.05)

    v = {}
    for name, (W, F, cplx, pw, pf, aw, af) in T.items():
        v[name] = Val(W, F, cplx, rnd, ovf, (pw, pf), (aw, af))
    for name in ("num", "den", "g", "z", "p"):
        if name in v:
            v[name].words = list(data[name])
    if st == DF1T:
        v["nacc2"] = Val(*T["nacc"][:2], co, rnd, ovf, T["nacc"][3:5], T["nacc"][5:7])
    if st == DF2:
        v["tmp"] = Val(Ws, Fs, co, rnd, ovf)
    v["out"].words = [0] * (L * N * (2 if co else 1))

    outs = []
    for f in range(frames):
        v["in"].words = frames_in[f * width:(f + 1) * width]
        run_case(st, M, N, L, v, scales)
        outs += v["out"].words

    lines = [f"case {cid} {st} {M} {N} {L} {frames} {rnd} {ovf} {int(unity)} {int(flags is not None)}"]
    if flags is not None:
        lines.append("flags " + " ".join(map(str, flags)))
    for name, t in T.items():
        lines.append(f"type {name} " + " ".join(str(int(x)) for x in t))
    for name, vals in data.items():
        lines.append(f"data {name} " + " ".join(map(str, vals)))
    lines.append("expect out " + " ".join(map(str, outs)))
    lines.append("expect z " + " ".join(map(str, v["z"].words)))
    if "p" in v:
        lines.append("expect p " + " ".join(map(str, v["p"].words)))
    lines.append("end")
    return "\n".join(lines)


def main():
    cases = []
    cid = 0
    for st in range(4):
        for pattern in ("apply", "unity", "mixed", "zeros"):
            for ci, cc in ((False, False), (True, False), (False, True), (True, True)):
                for ovf in (m.WRAP, m.SATURATE):
                    for rnd in range(7):
                        cases.append(make_case(cid, st, pattern, ci, cc, ovf, rnd))
                        cid += 1
        for pattern in ("apply", "unity"):
            cases.append(make_case(cid, st, pattern, True, False, m.SATURATE, m.CONVERGENT, M=0))
            cid += 1
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(cases) + "\n")


if __name__ == "__main__":
    main()
