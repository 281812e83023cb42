#!/usr/bin/python3
"""Times the scipy peers of sos_lattice_bench on the same data (1e6 samples
of one and of eight channels): sosfilt through six sections, and lfilter
with the direct-form equivalents of a 10-stage all-pole lattice (1/A) and
lattice-ladder (B/A), each returning final states as the modules do.
Prints milliseconds per call and nanoseconds per section-sample (sosfilt)
or per sample (lfilter).
Run: env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/sos_lattice_peer.py"""
import math

import numpy as np
from scipy import signal

from lcg_data import columns, uniforms
from peer_timing import keep_freed_memory, warm_best_ms

keep_freed_memory()  # outputs and temporaries reused, as the host reuses its blocks

ROWS, SECTIONS, STAGES = 1_000_000, 6, 10

# The sections of sos_lattice_bench.cpp: poles r e^{+-i th} with
# r = 0.5 + 0.07 m, th = 0.3 + 0.45 m; numerators from the lcg sequence.
sos = np.zeros((SECTIONS, 6))
b = uniforms(3 * SECTIONS, 1_000_000_000)
for m in range(SECTIONS):
    r, th = 0.5 + 0.07 * m, 0.3 + 0.45 * m
    sos[m] = [*b[3 * m:3 * m + 3], 1.0, -2 * r * math.cos(th), r * r]

# Step-up recursion: reflection coefficients to A(z), B(z) its reversal.
k = 0.9 * uniforms(STAGES, 2_000_000_000)
a = np.array([1.0])
for km in k:
    a = np.concatenate([a, [0.0]]) + km * np.concatenate([[0.0], a[::-1]])
v = uniforms(STAGES + 1, 3_000_000_000)
ladder = np.zeros(STAGES + 1)
am = np.array([1.0])
for m in range(STAGES + 1):
    if m > 0:
        am = np.concatenate([am, [0.0]]) + k[m - 1] * np.concatenate([[0.0], am[::-1]])
    ladder[: m + 1] += v[m] * am[::-1]

for chan in (1, 8):
    label = f"{chan} channel{'s' if chan > 1 else ''}"
    x = columns(ROWS, chan)
    shape = (chan,) if chan > 1 else ()
    zi = np.zeros((SECTIONS, 2) + shape)
    t = warm_best_ms(lambda: signal.sosfilt(sos, x, axis=0, zi=zi), 5)
    print(f"sosfilt, {SECTIONS} sections, {label}: {t:.1f} ms, "
          f"{t * 1e6 / (ROWS * chan * SECTIONS):.3f} ns per section-sample")
    for name, num in (("ladderpole peer lfilter(1, A)", [1.0]), ("ladderpz peer lfilter(B, A)", ladder)):
        zl = np.zeros((STAGES,) + shape)
        t = warm_best_ms(lambda: signal.lfilter(num, a, x, axis=0, zi=zl), 5)
        print(f"{name}, order {STAGES}, {label}: {t:.1f} ms, {t * 1e6 / (ROWS * chan):.3f} ns per sample")
