#!/usr/bin/python3
"""Peer of bench/interp_bench: scipy.signal.upfirdn interpolating the block's
data by 4 (96 and 8 taps on 4 channels and on 1 of 1e6 samples, 512 taps on 1
channel of 2e5; x[n, c] and h[k] from the same integer recurrence), its
output made afresh into reused memory at every call. The output is checked
against the block's when the benchmark wrote it ($CALVORA_BENCH_OUTPUTS).
Prints the best of 10 calls in milliseconds, nanoseconds per multiply-add
(taps per input sample, as the block makes) and 1e9 multiply-adds per
second, or {case: ms} as JSON under the benchmark's case names.
Run: /usr/bin/python3 bench/interp_peer.py [--json] [--filter RE]"""
import os
import re
import sys

import numpy as np
from scipy.signal import upfirdn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_timing import case_arguments, check_block_output, keep_freed_memory, print_times, warm_best_ms  # noqa: E402

FACTOR = 4
CASES = ((96, 4, 1_000_000), (8, 4, 1_000_000), (96, 1, 1_000_000), (8, 1, 1_000_000), (512, 1, 200_000))


def main():
    args = case_arguments().parse_args()
    keep_freed_memory()
    times = {}
    macs = {}
    for taps, channels, rows in CASES:
        name = f"interpblock_double_{taps}taps/channels:{channels}"
        if not re.search(args.filter, name):
            continue
        n = np.arange(rows, dtype=np.int64)[:, None]
        c = np.arange(channels, dtype=np.int64)[None, :]
        x = np.asfortranarray(((n * 7919 + c * 104729) % 2048 - 1024) / 1024.0)
        if channels == 1:
            x = x[:, 0].copy()
        h = ((np.arange(taps) * 613) % 2048 - 1024) / 1024.0
        check_block_output(name, upfirdn(h, x, FACTOR, 1, axis=0)[:rows * FACTOR], 1e-12)
        times[name] = warm_best_ms(lambda: upfirdn(h, x, FACTOR, 1, axis=0), 10)
        macs[name] = rows * channels * taps

    def line(name, ms):
        ns = ms * 1e6 / macs[name]
        return f"upfirdn {name}: {ms:.1f} ms, {ns:.3f} ns per multiply-add ({1 / ns:.2f} Gmac/s)"
    print_times(times, args.json, line=line)


if __name__ == "__main__":
    main()
