#!/usr/bin/python3
"""Times scipy.signal.upfirdn on the sizes of bench_multirate:
polyresample (128 taps, 1e6 x 4, p = 3, q = 2) and decimtaps (96 taps,
factor 4, 1e6 x 4), best of 7 calls, with the C library's memory settings of
the host layer (mallopt M_MMAP_THRESHOLD 32 MiB, M_TRIM_THRESHOLD 256 MiB:
outputs above the threshold are made afresh at every call on both sides,
smaller ones come back from freed memory). Prints milliseconds per call,
nanoseconds per multiply-add and 1e9 multiply-adds per second.
Run: /usr/bin/python3 bench/multirate_peer.py"""
import timeit

import numpy as np
from scipy.signal import upfirdn

from image_data import keep_freed_memory

keep_freed_memory()

ROWS, CHAN = 1_000_000, 4
rng = np.random.default_rng(1)
x = np.asfortranarray(rng.uniform(-1, 1, (ROWS, CHAN)))


def macs(lh, p, q):
    rows = ((ROWS - 1) * p + lh + q - 1) // q
    n = np.arange(rows)
    t, u = n * q // p, n * q % p
    taps = (lh - u + p - 1) // p
    newest = np.minimum(t, ROWS - 1)
    oldest = np.maximum(t - (taps - 1), 0)
    return float(np.sum(np.maximum(newest + 1 - oldest, 0))) * CHAN


for name, lh, p, q in (("polyresample 128 taps p3 q2", 128, 3, 2), ("decimtaps 96 taps factor 4", 96, 1, 4)):
    h = rng.uniform(-1, 1, lh)
    best = min(timeit.repeat(lambda: upfirdn(h, x, p, q, axis=0), number=1, repeat=7))
    ns = best * 1e9 / macs(lh, p, q)
    print(f"{name}: {best * 1e3:.1f} ms, {ns:.3f} ns per multiply-add ({1 / ns:.2f} Gmac/s)")
