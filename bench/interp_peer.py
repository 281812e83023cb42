#!/usr/bin/python3
"""Times scipy.signal.upfirdn on the data of interp_bench (interpblock):
factor 4 with 96 taps over 4 channels and 1 channel of 1e6 samples, 8 taps
over 4 channels, 512 taps over 1 channel of 2e5 samples; x[n, c] and h[k]
from the same integer recurrence. Prints milliseconds per call, nanoseconds
per multiply-add (taps per input sample, as the block makes) and 1e9
multiply-adds per second. Run: /usr/bin/python3 bench/interp_peer.py"""
import os
import sys

import numpy as np
from scipy.signal import upfirdn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_timing import warm_best_ms  # noqa: E402

FACTOR = 4
for taps, chan, rows in ((96, 4, 1_000_000), (96, 1, 1_000_000), (8, 4, 1_000_000), (512, 1, 200_000)):
    n = np.arange(rows, dtype=np.int64)[:, None]
    c = np.arange(chan, dtype=np.int64)[None, :]
    x = np.asfortranarray(((n * 7919 + c * 104729) % 2048 - 1024) / 1024.0)
    h = ((np.arange(taps) * 613) % 2048 - 1024) / 1024.0
    ms = warm_best_ms(lambda: upfirdn(h, x, FACTOR, 1, axis=0), 5)
    macs = rows * chan * taps
    ns = ms * 1e6 / macs
    print(f"upfirdn {taps} taps up {FACTOR}, {rows:.0e} x {chan}: {ms:.1f} ms, "
          f"{ns:.3f} ns per multiply-add ({1 / ns:.2f} Gmac/s)")
