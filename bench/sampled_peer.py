"""scipy.signal peers of the sampled-response and simulation benchmarks, on
the data of bench/sampled_bench.cpp (the input element by element with the C
library's sin and cos, as the benchmark forms it). Run with /usr/bin/python3
(unset OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE for this command)."""
import math

import numpy as np
import scipy.signal as ss

from peer_timing import keep_freed_memory, warm_best_ms

keep_freed_memory()  # outputs and temporaries reused, as the host reuses its blocks

N = 100000


def formula(rows, cols, phase, scale):
    i = np.arange(rows)[:, None]
    j = np.arange(cols)[None, :]
    return scale * np.sin(0.37 * i + 1.1 * j + phase)


def inputs(n, m):
    u = np.empty((n, m))
    for j in range(m):
        u[:, j] = [math.sin(0.01 * k + j) + 0.3 * math.cos(0.37 * k) for k in range(n)]
    return u


num, den = [0.2, 0.3, 0.1], [1.0, -1.1, 0.6, -0.1, 0.02]
u2, u1 = inputs(N, 2), inputs(N, 1)[:, 0]
A, B, C, D = formula(8, 8, 0.5, 0.12), formula(8, 2, 1.5, 1.0), formula(2, 8, 2.5, 1.0), formula(2, 2, 3.5, 1.0)
sos = ss.zpk2sos([0.3, -0.5], [0.6 + 0.3j, 0.6 - 0.3j, 0.5 + 0.1j, 0.5 - 0.1j], 1.5)

rot = np.zeros((8, 8))
for b in range(4):
    c, s = np.cos(0.1 + 0.3 * b), np.sin(0.1 + 0.3 * b)
    rot[2 * b:2 * b + 2, 2 * b:2 * b + 2] = [[c, -s], [s, c]]
stateModel = ss.dlti(rot, formula(8, 1, 1.5, 1.0), formula(2, 8, 2.5, 1.0), [[0.1], [0.0]], dt=1.0)
tfModel = ss.dlti([0.2, 0.3, 0.1], [1.0, 0.0, 1.0], dt=1.0)
zpkModel = ss.dlti([0.3, -0.5], [1j, -1j, 0.5 + 0.1j, 0.5 - 0.1j], 1.5, dt=1.0)

cases = [
    ("statewalk  / dlsim (8 states, 2 in, 2 out)", lambda: ss.dlsim((A, B, C, D, 1.0), u2)),
    ("ratiowalk  / lfilter (order 4)", lambda: ss.lfilter(num, den, u1)),
    ("pzgwalk    / sosfilt (zpk2sos, 2 sections)", lambda: ss.sosfilt(sos, u1)),
    ("ratiotime  / dstep (tf, 100000 samples)", lambda: ss.dstep(tfModel, n=N)),
    ("pzgtime    / dstep (zpk, 100000 samples)", lambda: ss.dstep(zpkModel, n=N)),
    ("statetrajectory / dstep (ss, 8 states)", lambda: ss.dstep(stateModel, n=N)),
]
for name, fn in cases:
    print("%-45s %9.3f ms" % (name, warm_best_ms(fn, 5)))
