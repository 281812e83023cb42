"""numpy / scipy.signal peers of the frequency-response benchmarks, on the
data of bench/freqresp_bench.cpp (the frequencies and roots element by
element with the C library's pow and sin, as the benchmark forms them),
under the benchmark's case names.

    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/freqresp_peer.py \
        [--json] [--filter REGEX]

Prints the best of seven calls in milliseconds (bench/peer_timing.py).
freqs_zpk, abs and unwrap run on one thread, so the pzgmagphase peer is the
same on one thread (BM_pzgmagphase/1) and on all cores (BM_pzgmagphase/0);
before timing, its magnitudes and phases (modulo 2 pi) are checked against
the per-root arc tangents and distances that pzgmagphase forms."""
import math
import re
import sys

import numpy as np
import scipy.signal as ss

from peer_timing import case_arguments, keep_freed_memory, print_times, warm_best_ms


def formula(rows, cols, phase, shift):
    i = np.arange(rows)[:, None]
    j = np.arange(cols)[None, :]
    return np.sin(0.37 * i + 1.1 * j + phase) / np.sqrt(cols) - shift * np.eye(rows, cols)


def freqs(nf):
    return np.array([math.pow(10.0, -2.0 + 4.0 * k / (nf - 1)) for k in range(nf)])


def roots(count, offset):
    return np.array([complex(-(0.1 + offset + k / count), math.sin(1.3 * k + offset)) for k in range(count)])


A, B, C, D = formula(100, 100, 0.5, 3.0), formula(100, 2, 1.5, 0), formula(2, 100, 2.5, 0), formula(2, 2, 3.5, 0)
s = 1j * freqs(200)


def statefreq_peer():
    # One dense complex solve per point, batched.
    K = s[:, None, None] * np.eye(100) - A
    return D + C @ np.linalg.solve(K, np.broadcast_to(B, (len(s), 100, 2)))


A2, B2, C2, D2 = formula(200, 200, 0.5, 3.0), formula(200, 2, 1.5, 0), formula(2, 200, 2.5, 0), formula(2, 2, 3.5, 0)


def freqcore_peer():
    M = A2 - 1j * np.eye(200)
    X = np.linalg.solve(M, B2)
    W = np.linalg.solve(M.T, C2.T).T
    return D2 - C2 @ X, X, W


z, p = roots(40, 0.0), roots(50, 0.05)
w = freqs(10000)


def pzgmagphase_peer():
    _, h = ss.freqs_zpk(z, p, 2.0, worN=w)
    return np.abs(h), np.unwrap(np.angle(h))


def pzgmagphase_per_root():
    # What pzgmagphase computes in continuous time: one arc tangent (the
    # root's phase term) and one distance per root and frequency.
    zr, zi, pr, pi_ = z.real[:, None], z.imag[:, None], p.real[:, None], p.imag[:, None]
    phase = (np.arctan2(zr, w - zi) + np.pi / 2).sum(axis=0) - (np.arctan2(pr, w - pi_) + np.pi / 2).sum(axis=0)
    mag = 2.0 * np.prod(np.hypot(zr, w - zi), axis=0) / np.prod(np.hypot(pr, w - pi_), axis=0)
    return mag, phase


r, nf, nd = 12, 1000, 4
f = np.arange(nf)
H = np.stack([formula(r, r, 0.01 * k, 0) + 1j * formula(r, r, 0.5 + 0.01 * k, 0) for k in f])
sp = 1j * freqs(nf)
tau = np.array([0.1, 0.2, 0.3, 0.4])


def phaselag_peer():
    ny = nu = r - nd
    H11, H12, H21, H22 = H[:, :ny, :nu], H[:, :ny, nu:], H[:, ny:, :nu], H[:, ny:, nu:]
    K = np.exp(tau[None, :] * sp[:, None])[:, :, None] * np.eye(nd) - H22
    return H11 + H12 @ np.linalg.solve(K, H21)


def check_pzgmagphase():
    mag, phase = pzgmagphase_peer()
    mag_r, phase_r = pzgmagphase_per_root()
    turns = (phase - phase_r) / (2 * np.pi)
    if not (np.allclose(mag, mag_r, rtol=1e-10, atol=0) and np.allclose(turns, np.round(turns), rtol=0, atol=1e-9)):
        sys.exit("freqs_zpk's magnitude or phase differs from the per-root terms")


cases = {
    "BM_statefreq": statefreq_peer,                       # batched numpy.linalg.solve
    "BM_freqcore": freqcore_peer,                         # numpy.linalg.solve, X and W
    "BM_pzgfreq": lambda: ss.freqs_zpk(z, p, 2.0, worN=w),
    "BM_pzgmagphase/1": pzgmagphase_peer,                 # freqs_zpk + abs + unwrap
    "BM_pzgmagphase/0": pzgmagphase_peer,
    "BM_phaselag": phaselag_peer,                         # batched numpy.linalg.solve
}


def main():
    args = case_arguments().parse_args()
    keep_freed_memory()
    check_pzgmagphase()
    times = {name: warm_best_ms(fn, 7) for name, fn in cases.items() if re.search(args.filter, name)}
    print_times(times, args.json, width=45)
    if not args.json and re.search(args.filter, "pzgmagphase"):
        print(f"{'numpy per-root arctan2, hypot (printed only)':45s} {warm_best_ms(pzgmagphase_per_root, 7):8.3f} ms")


if __name__ == "__main__":
    main()
