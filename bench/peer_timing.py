"""Timing shared by the python peer scripts under bench/: the best of several
single calls, in milliseconds, like the benchmarks' real time; the memory
setting that lets a peer reuse its outputs' memory as the host does; the
check of a peer's output against the one a block benchmark wrote; and the
command line of the block peers."""
import argparse
import json
import os
import re
import time
import timeit

import numpy as np


def best_ms(fn, repeat):
    """Best of `repeat` timed calls of fn, the first call included."""
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return 1000.0 * min(times)


def warm_best_ms(fn, repeat):
    """One untimed call of fn, then the best of `repeat` timed calls (timeit,
    garbage collection off while timing)."""
    fn()
    return min(timeit.repeat(fn, number=1, repeat=repeat)) * 1e3


def reuse_freed_memory():
    """Serves every allocation of the C library from its heap and keeps what
    is freed there (mallopt M_MMAP_MAX 0, M_TRIM_THRESHOLD 1 GiB), so that an
    output made afresh at every call gets the pages of the previous call's,
    as a block reuses its port buffers from step to step."""
    import ctypes
    libc = ctypes.CDLL("libc.so.6")
    libc.mallopt(-4, 0)         # M_MMAP_MAX
    libc.mallopt(-1, 1 << 30)   # M_TRIM_THRESHOLD


def check_block_output(case, got, rtol):
    """Compares a peer's output with the one the block benchmark wrote for
    `case` ($CALVORA_BENCH_OUTPUTS/<case>.bin, doubles, column-major), when
    the variable is set: every element within rtol times the largest
    magnitude. Raises SystemExit when they differ or the file is missing."""
    folder = os.environ.get("CALVORA_BENCH_OUTPUTS")
    if not folder:
        return
    path = os.path.join(folder, case.replace("/", "_").replace(":", "_") + ".bin")
    if not os.path.exists(path):
        raise SystemExit(f"{case}: the block benchmark wrote no output ({path})")
    want = np.asarray(got, dtype=np.float64).reshape(-1, order="F")
    block = np.fromfile(path, dtype=np.float64)
    if block.shape != want.shape:
        raise SystemExit(f"{case}: {block.size} block outputs, {want.size} peer outputs")
    worst = float(np.max(np.abs(block - want))) if want.size else 0.0
    scale = float(np.max(np.abs(want))) if want.size else 0.0
    if not worst <= rtol * scale:
        raise SystemExit(f"{case}: the outputs differ by {worst:g} (largest {scale:g})")


class Cases:
    """The command line of a block peer script: --json prints {case: ms}
    under the benchmark's case names, --filter RE keeps the cases whose
    names match."""

    def __init__(self):
        ap = argparse.ArgumentParser()
        ap.add_argument("--json", action="store_true", help="print {case: ms} as JSON")
        ap.add_argument("--filter", default="", help="regular expression the case names must match")
        self.args = ap.parse_args()
        self.times = {}

    def wanted(self, name):
        return re.search(self.args.filter, name) is not None

    def report(self, line):
        """Prints the times, as JSON or one line(case, ms) a case."""
        if self.args.json:
            print(json.dumps(self.times))
            return
        for name, ms in self.times.items():
            print(line(name, ms))
