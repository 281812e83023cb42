#!/usr/bin/python3
"""Times scipy.signal.sosfilt on the data of biquad_bench (8 channels of 1e6
doubles through six sections, built from the same formulas): on the whole
signal at once, and frame by frame (1000 rows, final states carried into the
next call) as the block runs. Prints milliseconds per pass and nanoseconds
per section-sample.
Run: env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/biquad_peer.py"""
import os
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_timing import warm_best_ms  # noqa: E402

ROWS, CHAN, SECTIONS, FRAME = 1_000_000, 8, 6, 1000
sos = np.array([[0.3 + 0.1 * m, -0.2, 0.1, 1.0,
                 -2 * (0.5 + 0.08 * m) * np.cos(0.4 + 0.45 * m), (0.5 + 0.08 * m) ** 2]
                for m in range(SECTIONS)])
n = np.arange(ROWS)[:, None]
c = np.arange(CHAN)[None, :]
x = np.asfortranarray(0.5 * np.sin(0.001 * n * (c + 1)) + 0.4 * np.sin(0.37 * n + c))
units = ROWS * CHAN * SECTIONS


def whole():
    return signal.sosfilt(sos, x, axis=0, zi=np.zeros((SECTIONS, 2, CHAN)))


def framed():
    zi = np.zeros((SECTIONS, 2, CHAN))
    for r0 in range(0, ROWS, FRAME):
        _, zi = signal.sosfilt(sos, x[r0:r0 + FRAME], axis=0, zi=zi)


for name, fn in (("sosfilt, whole signal", whole), ("sosfilt, frames of 1000 rows", framed)):
    ms = warm_best_ms(fn, 3)
    print(f"{name}: {ms:.1f} ms, {ms * 1e6 / units:.3f} ns per section-sample")
