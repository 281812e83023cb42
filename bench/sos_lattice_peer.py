#!/usr/bin/python3
"""Times the scipy peers of sos_lattice_bench on the same sizes (1e6 x 8
doubles): sosfilt through six sections, and lfilter with the direct-form
equivalents of a 10-stage all-pole lattice (1/A) and lattice-ladder (B/A),
each returning final states as the modules do. Prints milliseconds per call
and nanoseconds per section-sample (sosfilt) or per sample (lfilter).
Run: env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/sos_lattice_peer.py"""
import timeit

import numpy as np
from scipy import signal

ROWS, CHAN, SECTIONS, STAGES = 1_000_000, 8, 6, 10
rng = np.random.default_rng(1)
x = np.asfortranarray(rng.uniform(-1, 1, (ROWS, CHAN)))


def best(fn):
    return min(timeit.repeat(fn, number=1, repeat=5))


sos = np.zeros((SECTIONS, 6))
for m in range(SECTIONS):
    r, th = 0.5 + 0.4 * rng.random(), 3.0 * rng.random()
    sos[m] = [*rng.uniform(-1, 1, 3), 1.0, -2 * r * np.cos(th), r * r]
zi = np.zeros((SECTIONS, 2, CHAN))
t = best(lambda: signal.sosfilt(sos, x, axis=0, zi=zi))
print(f"sosfilt, {SECTIONS} sections: {t * 1e3:.1f} ms, {t * 1e9 / (ROWS * CHAN * SECTIONS):.3f} ns per section-sample")

# Step-up recursion: reflection coefficients to A(z), B(z) its reversal.
k = rng.uniform(-0.9, 0.9, STAGES)
a = np.array([1.0])
for km in k:
    a = np.concatenate([a, [0.0]]) + km * np.concatenate([[0.0], a[::-1]])
v = rng.uniform(-1, 1, STAGES + 1)
b = np.zeros(STAGES + 1)
am = np.array([1.0])
for m in range(STAGES + 1):
    if m > 0:
        am = np.concatenate([am, [0.0]]) + k[m - 1] * np.concatenate([[0.0], am[::-1]])
    b[: m + 1] += v[m] * am[::-1]
for name, num in (("ladderpole peer lfilter(1, A)", [1.0]), ("ladderpz peer lfilter(B, A)", b)):
    zi = np.zeros((STAGES, CHAN))
    t = best(lambda: signal.lfilter(num, a, x, axis=0, zi=zi))
    print(f"{name}, order {STAGES}: {t * 1e3:.1f} ms, {t * 1e9 / (ROWS * CHAN):.3f} ns per sample")
