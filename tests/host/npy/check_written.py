#!/usr/bin/python3
"""numpy reads what the host wrote. xtnrun echoes every array of npy_cases
(given as literals, and a large complex array numpy wrote in C order, given
as @file.npy) through the hostprobe module with --out; numpy must load each
out<K>.npy as a version 1, Fortran-order file of the host's class, with the
host's dimensions and the same bits. blockrun --out runs the test block
(output 1 = 2 x input) on frames of a single-precision matrix, and on
frames that differ in their columns: numpy must read the C-order files of
its hits, joined and one per hit. The headers of size_limits.txt at numpy's
size limit must get their verdict from numpy, and xtnrun must write what it
reads of those numpy loads as files numpy loads.
Run: check_written.py XTNRUN BLOCKRUN TEST_MODULE_DIR"""
import ast
import os
import struct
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


def check(path, want, what, fortran_order=True):
    got = np.load(path)
    problems = []
    version, fortran = header_of(path)
    if version != (1, 0) or fortran != fortran_order:
        problems.append(f"header version {version}, fortran_order {fortran}")
    if got.dtype != want.dtype or got.shape != want.shape:
        problems.append(f"{got.dtype}{got.shape}, expected {want.dtype}{want.shape}")
    elif got.tobytes(order="F") != want.tobytes(order="F"):
        problems.append("the values differ")
    for p in problems:
        print(f"{what}: {p}")
    return not problems


def run(args):
    r = subprocess.run(args, capture_output=True, text=True)
    if r.returncode != 0 or r.stdout or r.stderr:
        print(f"{os.path.basename(args[0])} exited with {r.returncode}:\n{r.stdout}{r.stderr}")
        return False
    return True


def check_blockrun(blockrun, modules, tmp):
    x = (np.arange(7 * 3 * 2, dtype=np.float32).reshape(7, 3, 2) - 20) / 4
    np.save(os.path.join(tmp, "x.npy"), x)
    out, split = os.path.join(tmp, "joined"), os.path.join(tmp, "split")
    test_block = ["--modules", modules, "testblock", "1", "2", "1", "0", "0", "1", "--"]
    if not (run([blockrun, "--out", out] + test_block + [f"frames(@{os.path.join(tmp, 'x.npy')}, 3)"]) and
            run([blockrun, "--out", split] + test_block + ["{[1 2; 3 4], [5 6; 7 8], [9; 10]}"])):
        return False
    ok = check(os.path.join(out, "out1.npy"), 2 * x, "blockrun out1", fortran_order=False)
    for step, want in ((1, [[2, 4], [6, 8]]), (2, [[10, 12], [14, 16]]), (3, [[18], [20]])):
        ok &= check(os.path.join(split, f"step{step}_out1.npy"), np.array(want, dtype=float), f"step{step}_out1",
                    fortran_order=False)
    ok &= not os.path.exists(os.path.join(split, "out1.npy"))
    return ok


def size_cases():
    """(loads, descr, shape) of each line of size_limits.txt."""
    cases = []
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "size_limits.txt")) as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                verdict, descr, shape = line.split(" ", 2)
                cases.append((verdict == "loads", descr, ast.literal_eval(shape)))
    return cases


def header_file(path, descr, fortran, shape):
    """A version 1 file of this header and no data."""
    header = repr({"descr": descr, "fortran_order": fortran, "shape": shape}).encode()
    header += b" " * (-(len(header) + 11) % 64) + b"\n"
    with open(path, "wb") as f:
        f.write(b"\x93NUMPY\x01\x00" + struct.pack("<H", len(header)) + header)


def check_size_limits(xtnrun, modules, tmp):
    ok = True
    loaded = []
    for k, (loads, descr, shape) in enumerate(size_cases()):
        for fortran in (False, True):
            path = os.path.join(tmp, f"size{k}{'f' if fortran else 'c'}.npy")
            header_file(path, descr, fortran, shape)
            try:
                with np.errstate(all="ignore"):  # numpy's element count of such a shape overflows
                    got = np.load(path)
            except ValueError:
                got = None
            if (got is not None) != loads:
                print(f"size_limits.txt: numpy {'refuses' if loads else 'loads'} {descr} {shape}")
                ok = False
            elif loads and not fortran:
                loaded.append((path, got))
    out = os.path.join(tmp, "sizes")
    args = [xtnrun, "--modules", modules, "--out", out, "--nargout", str(len(loaded)), "hostprobe", "'echo'"]
    if not run(args + ["@" + path for path, _ in loaded]):
        return False
    for k, (_, a) in enumerate(loaded):
        ok &= check(os.path.join(out, f"out{k + 1}.npy"), npy_cases.host_view(a), f"sizes out{k + 1}")
    return ok


def main(xtnrun, blockrun, modules):
    arrays = [a for _, a, _, _ in npy_cases.read_cases()]
    rng = np.random.default_rng(3)
    big = rng.standard_normal((70000, 3)) + 1j * rng.standard_normal((70000, 3))  # past 1 MiB chunks
    with tempfile.TemporaryDirectory() as tmp:
        np.save(os.path.join(tmp, "big.npy"), big)
        out = os.path.join(tmp, "out")
        args = [xtnrun, "--modules", modules, "--out", out, "--nargout", str(len(arrays) + 1), "hostprobe", "'echo'"]
        args += [npy_cases.literal(a) for a in arrays] + ["@" + os.path.join(tmp, "big.npy")]
        if not run(args):
            return 1
        ok = True
        for k, a in enumerate(arrays + [big]):
            ok &= check(os.path.join(out, f"out{k + 1}.npy"), npy_cases.host_view(a), f"out{k + 1}")
        ok &= check_blockrun(blockrun, modules, tmp)
        ok &= check_size_limits(xtnrun, modules, tmp)
    print(f"{len(arrays) + 1} arrays written by xtnrun, 4 files by blockrun, the size limits: "
          f"{'numpy read them all' if ok else 'FAILED'}")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
