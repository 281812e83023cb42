#!/usr/bin/python3
"""numpy reads what the host wrote. xtnrun echoes every array of npy_cases
(given as literals, and a large complex array numpy wrote in C order, given
as @file.npy) through the hostprobe module with --out; numpy must load each
out<K>.npy as a version 1, Fortran-order file of the host's class, with the
host's dimensions and the same bits.
Run: check_written.py XTNRUN TEST_MODULE_DIR"""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import npy_cases  # noqa: E402


def header_of(path):
    """The format version and the fortran_order flag of a file."""
    with open(path, "rb") as f:
        version = np.lib.format.read_magic(f)
        if version != (1, 0):
            return version, None
        _, fortran, _ = np.lib.format.read_array_header_1_0(f)
    return version, fortran


def check(path, want, what):
    got = np.load(path)
    problems = []
    version, fortran = header_of(path)
    if version != (1, 0) or not fortran:
        problems.append(f"header version {version}, fortran_order {fortran}")
    if got.dtype != want.dtype or got.shape != want.shape:
        problems.append(f"{got.dtype}{got.shape}, expected {want.dtype}{want.shape}")
    elif got.tobytes(order="F") != want.tobytes(order="F"):
        problems.append("the values differ")
    for p in problems:
        print(f"{what}: {p}")
    return not problems


def main(xtnrun, modules):
    arrays = [a for _, a, _, _ in npy_cases.read_cases()]
    rng = np.random.default_rng(3)
    big = rng.standard_normal((70000, 3)) + 1j * rng.standard_normal((70000, 3))  # past 1 MiB chunks
    with tempfile.TemporaryDirectory() as tmp:
        np.save(os.path.join(tmp, "big.npy"), big)
        out = os.path.join(tmp, "out")
        args = [xtnrun, "--modules", modules, "--out", out, "--nargout", str(len(arrays) + 1), "hostprobe", "'echo'"]
        args += [npy_cases.literal(a) for a in arrays] + ["@" + os.path.join(tmp, "big.npy")]
        r = subprocess.run(args, capture_output=True, text=True)
        if r.returncode != 0 or r.stdout or r.stderr:
            print(f"xtnrun exited with {r.returncode}:\n{r.stdout}{r.stderr}")
            return 1
        ok = True
        for k, a in enumerate(arrays + [big]):
            ok &= check(os.path.join(out, f"out{k + 1}.npy"), npy_cases.host_view(a), f"out{k + 1}")
    print(f"{len(arrays) + 1} arrays written by xtnrun: {'numpy read them all' if ok else 'FAILED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
