#!/usr/bin/python3
"""Times scipy.signal.lfilter on the data of bench_filters.cpp: 1e6 samples
of one and of eight channels filtered along the columns, an order-8 IIR
(b = 1/9 each, a = (1 - 0.5 z^-1)^8) and a 64-tap FIR (normalised Hann
window, a = 1), each with and without initial states.

Run with Debian's interpreter: /usr/bin/python3 bench/lfilter_peer.py
(unset OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE for this command).
Prints the best of ten calls in milliseconds, the benchmark's statistic
(bench/best_of.h).
"""
import numpy as np
from scipy.signal import lfilter
from scipy.special import comb

from lcg_data import columns
from peer_timing import keep_freed_memory, warm_best_ms

ROWS = 1_000_000


def main():
    keep_freed_memory()  # outputs reused, as the host reuses its blocks
    b_iir = np.full(9, 1.0 / 9.0)
    a_iir = np.array([comb(8, k) * (-0.5) ** k for k in range(9)])
    k = np.arange(64)
    b_fir = 0.5 - 0.5 * np.cos(2 * np.pi * (k + 1) / 65.0)
    b_fir /= b_fir.sum()
    for channels in (1, 8):
        x = columns(ROWS, channels)
        shape = (channels,) if channels > 1 else ()
        zi_iir = np.zeros((8,) + shape)
        zi_fir = np.zeros((63,) + shape)
        cases = {
            "lfilter order-8 IIR": lambda: lfilter(b_iir, a_iir, x, axis=0),
            "lfilter order-8 IIR with zi": lambda: lfilter(b_iir, a_iir, x, axis=0, zi=zi_iir),
            "lfilter 64-tap FIR (a = 1)": lambda: lfilter(b_fir, 1.0, x, axis=0),
            "lfilter 64-tap FIR (a = 1) with zi": lambda: lfilter(b_fir, 1.0, x, axis=0, zi=zi_fir),
        }
        label = f" ({channels} channel{'s' if channels > 1 else ''})"
        for name, fn in cases.items():
            print(f"{name + label:48s} {warm_best_ms(fn, 10):10.1f} ms")


if __name__ == "__main__":
    main()
