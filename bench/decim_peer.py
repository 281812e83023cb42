#!/usr/bin/python3
"""Times scipy.signal.upfirdn on the data of decim_bench (decimblock): 96
taps, factor 4, 4 channels of 1e6 samples, x[n, c] and h[k] from the same
integer recurrence. Prints milliseconds per call, nanoseconds per
multiply-add (24 per input sample, as the block makes) and 1e9
multiply-adds per second. Run: /usr/bin/python3 bench/decim_peer.py"""
import os
import sys

import numpy as np
from scipy.signal import upfirdn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_timing import warm_best_ms  # noqa: E402

ROWS, CHAN, TAPS, FACTOR = 1_000_000, 4, 96, 4
n = np.arange(ROWS, dtype=np.int64)[:, None]
c = np.arange(CHAN, dtype=np.int64)[None, :]
x = np.asfortranarray(((n * 7919 + c * 104729) % 2048 - 1024) / 1024.0)
h = ((np.arange(TAPS) * 613) % 2048 - 1024) / 1024.0

ms = warm_best_ms(lambda: upfirdn(h, x, 1, FACTOR, axis=0), 7)
macs = ROWS * CHAN * TAPS / FACTOR
ns = ms * 1e6 / macs
print(f"upfirdn 96 taps factor 4, 1e6 x 4: {ms:.1f} ms, {ns:.3f} ns per multiply-add ({1 / ns:.2f} Gmac/s)")
