"""scipy.linalg peers of the axbsolve / gramsolve benchmarks (n = 200), on
the matrices of bench/lyapunov_bench.cpp. Run with /usr/bin/python3."""
import numpy as np
import scipy.linalg as sl

from peer_timing import keep_freed_memory, warm_best_ms

keep_freed_memory()  # outputs and temporaries reused, as the host reuses its blocks

N = 200


def formula(n, phase, shift):
    i = np.arange(n)[:, None]
    j = np.arange(n)[None, :]
    return np.sin(0.37 * i + 1.1 * j + phase) / np.sqrt(n) - shift * np.eye(n)


def symmetric(m):
    return np.triu(m) + np.triu(m, 1).T


A, B, C = formula(N, 0.5, 3.0), formula(N, 1.5, 2.0), formula(N, 2.5, 0.0)
Ac = A + 1j * formula(N, 0.7, 0.0)
Bc = B + 1j * formula(N, 1.7, 0.0)
Cc = C + 1j * formula(N, 2.7, 0.0)
Q = symmetric(C)

cases = {
    "axbsolve_real/C  (solve_sylvester)": lambda: sl.solve_sylvester(A, B, C),
    "axbsolve_complex (solve_sylvester)": lambda: sl.solve_sylvester(Ac, Bc, Cc),
    "gramsolve_real/C (solve_continuous_lyapunov)": lambda: sl.solve_continuous_lyapunov(A, Q),
    "gramsolve_real/D (solve_discrete_lyapunov)": lambda: sl.solve_discrete_lyapunov(A / 4.0, -Q),
    "gramsolve_complex (solve_continuous_lyapunov)": lambda: sl.solve_continuous_lyapunov(Ac, Q),
}
for name, fn in cases.items():
    print(f"{name:48s} {warm_best_ms(fn, 7):8.2f} ms")
