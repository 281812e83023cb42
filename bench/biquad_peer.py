#!/usr/bin/python3
"""Peer of bench/biquad_bench: scipy.signal.sosfilt on the whole signal of the
block's cascade (six sections, 1e6 doubles a channel, 8 channels and 1, from
the same formulas), its output made afresh into reused memory at every call.
Checks its output against the block's when the benchmark wrote it
($CALVORA_BENCH_OUTPUTS), then prints the best of 10 calls in milliseconds
and nanoseconds per section-sample, or {case: ms} as JSON under the
benchmark's case names.
Run: env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/biquad_peer.py [--json] [--filter RE]"""
import os
import re
import sys

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peer_timing import case_arguments, check_block_output, keep_freed_memory, print_times, warm_best_ms  # noqa: E402

ROWS, SECTIONS = 1_000_000, 6
sos = np.array([[0.3 + 0.1 * m, -0.2, 0.1, 1.0,
                 -2 * (0.5 + 0.08 * m) * np.cos(0.4 + 0.45 * m), (0.5 + 0.08 * m) ** 2]
                for m in range(SECTIONS)])


def signal_of(channels):
    n = np.arange(ROWS)[:, None]
    c = np.arange(channels)[None, :]
    x = np.asfortranarray(0.5 * np.sin(0.001 * n * (c + 1)) + 0.4 * np.sin(0.37 * n + c))
    return x[:, 0].copy() if channels == 1 else x


def main():
    args = case_arguments().parse_args()
    keep_freed_memory()
    times = {}
    for channels in (8, 1):
        name = f"cascadeblock_df2t_double/channels:{channels}"
        if not re.search(args.filter, name):
            continue
        x = signal_of(channels)
        check_block_output(name, signal.sosfilt(sos, x, axis=0), 1e-12)
        times[name] = warm_best_ms(lambda: signal.sosfilt(sos, x, axis=0), 10)
    print_times(times, args.json, line=lambda name, ms: f"sosfilt {name}: {ms:.1f} ms, "
                f"{ms * 1e6 / (ROWS * int(name.rsplit(':', 1)[1]) * SECTIONS):.3f} ns per section-sample")


if __name__ == "__main__":
    main()
