#!/usr/bin/python3
"""Peer of bench/decim_bench: scipy.signal.upfirdn decimating the block's data
(96 taps, factor 4, 1e6 samples a channel, 4 channels and 1; x[n, c] and h[k]
from the same integer recurrence), its output made afresh into reused memory
at every call. The block gets h in its own coefficient layout for either
algorithm, so both cases compute upfirdn's filter; the output is checked
against the block's when the benchmark wrote it ($CALVORA_BENCH_OUTPUTS).
Prints the best of 10 calls in milliseconds, nanoseconds per multiply-add (24
per input sample, as the block makes) and 1e9 multiply-adds per second, or
{case: ms} as JSON under the benchmark's case names.
Run: /usr/bin/python3 bench/decim_peer.py [--json] [--filter RE]"""
import os
import re
import sys

import numpy as np
from scipy.signal import upfirdn

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_timing import case_arguments, check_block_output, keep_freed_memory, print_times, warm_best_ms  # noqa: E402

ROWS, TAPS, FACTOR = 1_000_000, 96, 4
h = ((np.arange(TAPS) * 613) % 2048 - 1024) / 1024.0


def signal_of(channels):
    n = np.arange(ROWS, dtype=np.int64)[:, None]
    c = np.arange(channels, dtype=np.int64)[None, :]
    x = np.asfortranarray(((n * 7919 + c * 104729) % 2048 - 1024) / 1024.0)
    return x[:, 0].copy() if channels == 1 else x


def main():
    args = case_arguments().parse_args()
    keep_freed_memory()
    times = {}
    for channels in (4, 1):
        names = [f"decimblock_double_{alg}/channels:{channels}" for alg in ("tapdelay", "partialsums")]
        names = [n for n in names if re.search(args.filter, n)]
        if not names:
            continue
        x = signal_of(channels)
        y = upfirdn(h, x, 1, FACTOR, axis=0)[:ROWS // FACTOR]
        for name in names:
            check_block_output(name, y, 1e-12)
        ms = warm_best_ms(lambda: upfirdn(h, x, 1, FACTOR, axis=0), 10)
        for name in names:
            times[name] = ms

    def line(name, ms):
        ns = ms * 1e6 / (ROWS * int(name.rsplit(":", 1)[1]) * TAPS / FACTOR)
        return f"upfirdn {name}: {ms:.1f} ms, {ns:.3f} ns per multiply-add ({1 / ns:.2f} Gmac/s)"
    print_times(times, args.json, line=line)


if __name__ == "__main__":
    main()
