#!/usr/bin/python3
"""Writes the .npy fixtures of the reader's tests with numpy (run with
/usr/bin/python3 and python3-numpy; the files are committed):

  <name>.npy      written by numpy: every little-endian class the host reads,
                  C and Fortran order, version 1 and 2 headers, 0-d, 1-d,
                  empty and 3-D arrays, and dtypes the host refuses
  expected.txt    one line per file: "<name> <literal>" with the array the host
                  must read, in the literal notation (exact texts of every
                  value, column-major), or "<name> !<words>" with words of the
                  reason it must give for refusing the file

npy_cases.py holds the arrays, shared with the check of the writer."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import npy_cases  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def save(name, array, version=None, order="C"):
    array = np.asfortranarray(array) if order == "F" else np.ascontiguousarray(array)
    with open(os.path.join(HERE, name + ".npy"), "wb") as f:
        if version is None:
            np.lib.format.write_array(f, array, allow_pickle=True)
        else:
            np.lib.format.write_array(f, array, version=version)


def main():
    lines = []
    for name, array, order, version in npy_cases.read_cases():
        save(name, array, version, order)
        lines.append(f"{name} {npy_cases.literal(array)}")
    for name, array, reason in npy_cases.refused_cases():
        save(name, array)
        lines.append(f"{name} !{reason}")
    with open(os.path.join(HERE, "expected.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
