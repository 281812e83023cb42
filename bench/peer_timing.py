"""Timing shared by the python peer scripts under bench/: the best of several
single calls, in milliseconds, like the benchmarks' real time (each
benchmark case is the best of ten single calls, bench/best_of.h), the
C library's memory settings that let a peer reuse freed memory as the host
layer reuses it, and the check of a peer's output against the one a block
benchmark wrote."""
import argparse
import ctypes
import json
import os
import time
import timeit

_M_TRIM_THRESHOLD = -1
_M_MMAP_THRESHOLD = -3
_M_MMAP_MAX = -4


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


def keep_freed_memory():
    """Keeps the memory the C library frees for reuse instead of giving it
    back to the system, as the host layer does for the modules: there, blocks
    of 4 MiB and more are kept mappings handed back for a block of the same
    size, and the heap keeps up to 256 MiB of freed memory. Here every block
    comes from the heap (no mmap, whatever its size) and freed memory is
    never trimmed, so that a peer calling again on arrays of the same size
    neither maps nor faults in its outputs and temporaries afresh."""
    libc = ctypes.CDLL("libc.so.6")
    libc.mallopt(_M_MMAP_MAX, 0)
    libc.mallopt(_M_TRIM_THRESHOLD, 1 << 30)


def check_block_output(case, got, rtol):
    """Compares a peer's output with the one the block benchmark wrote for
    `case` ($CALVORA_BENCH_OUTPUTS/<case>.bin, doubles, column-major), when
    the variable is set: every element within rtol times the largest
    magnitude. Raises SystemExit when they differ or the file is missing."""
    folder = os.environ.get("CALVORA_BENCH_OUTPUTS")
    if not folder:
        return
    import numpy as np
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


def case_arguments():
    """The options of the peer scripts that bench/images_side_by_side.py
    runs: --json (print {case: ms}) and --filter (a regular expression the
    case names must match); a script adds its own."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--json", action="store_true", help="print {case: ms} as JSON")
    ap.add_argument("--filter", default="", help="regular expression the case names must match")
    return ap


def print_times(times, as_json, prefix="", width=58, line=None):
    """{case: ms} as JSON, or a line a case: line(case, ms) when given."""
    if as_json:
        print(json.dumps(times))
        return
    for name, ms in times.items():
        print(line(name, ms) if line else f"{prefix + name:{width}s} {ms:9.2f} ms")
