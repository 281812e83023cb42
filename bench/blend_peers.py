#!/usr/bin/python3
"""Peers of bench/blend_bench: the same channel mixes and weighted sums with
OpenCV (and numpy, printed only), on the same data and under the benchmark's
case names (argument: OpenCV's thread count, 0 = its default).

Run with Debian's python3 (python3-numpy, python3-opencv):
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/blend_peers.py \
        [--json] [--filter REGEX] [--numpy]
Prints the best of ten calls in milliseconds (bench/peer_timing.py). Each
OpenCV call writes into an output array made once outside the clock, as the
host hands chanmix a freed block of the same size back.

Same data as the C++ benchmark (bench/lcg_data.py; pixel p of channel c is
element p + c * 4096^2 of the sequence, the three blended images start at
2^32, 2 * 2^32 and 3 * 2^32): a 4096 x 4096 x 3 image; chanmix through the
3 x 3 matrix M below with offsets (0, 128, 128), cv2.transform's
orientation (row j: the weights of output channel j; chanmix is given M
transposed), uint8 to uint8 (rounded and saturated) and double to double.
Before timing, cv2.transform's output is checked against the double sums
((0 + x0 m0) + x1 m1) + x2 m2 + offset that chanmix forms and the benchmark
checks chanmix's output against: uint8 every byte equal, double within
1e-12 relative. blendsum of three 4096 x 4096 x 3 uint8 images with
coefficients 0.25, 0.5, 0.25 and constant 3: OpenCV has no three-term
weighted sum, and two cv2.addWeighted calls round to uint8 in between, so
that case is a speed reference, not the same output.
"""
import argparse
import os
import re
import subprocess
import sys

import numpy as np

from lcg_data import bytes_, uniforms
from peer_timing import case_arguments, keep_freed_memory, print_times, warm_best_ms

M = np.array([[0.299, 0.587, 0.114],
              [-0.169, -0.331, 0.5],
              [0.5, -0.419, -0.081]])  # row j: weights of output channel j
OFF = np.array([0.0, 128.0, 128.0])
K = (0.25, 0.5, 0.25, 3.0)
SIDE, CHANNELS = 4096, 3


def image(elements, first):
    """SIDE x SIDE x CHANNELS from the sequence: channel c holds elements
    first + c * SIDE^2 onwards, pixels in row-major order."""
    img = np.empty((SIDE, SIDE, CHANNELS), dtype=elements(1, 0).dtype)
    for c in range(CHANNELS):
        img[:, :, c] = elements(SIDE * SIDE, first + c * SIDE * SIDE).reshape(SIDE, SIDE)
    return img


def double_sums(img):
    """The sums chanmix forms, in its order, as doubles."""
    x = img.reshape(-1, CHANNELS).astype(np.float64)
    s = np.zeros((x.shape[0], CHANNELS))
    for j in range(CHANNELS):
        acc = np.zeros(x.shape[0])
        for k in range(CHANNELS):
            acc = acc + x[:, k] * M[j, k]
        s[:, j] = acc + OFF[j]
    return s


def to_uint8(s):
    # NaN to 0, clamp, halves away from zero.
    s = np.nan_to_num(s, nan=0.0)
    np.clip(s, 0, 255, out=s)
    return np.trunc(s + 0.5).astype(np.uint8)


def check(name, got, want):
    got = got.reshape(want.shape)
    if want.dtype == np.uint8:
        ok = np.array_equal(got, want)
    else:
        ok = np.all(np.abs(got - want) <= 1e-12 * np.abs(want))
    if not ok:
        sys.exit(f"{name}: cv2.transform differs from chanmix's double sums")


def opencv_times(flt):
    import cv2
    u8, f64 = image(bytes_, 0), image(lambda n, first: 127.5 * (uniforms(n, first) + 1.0), 0)
    imgs = [image(bytes_, (i + 1) << 32) for i in range(3)]
    mo = np.hstack([M, OFF[:, None]])  # 3 x 4: matrix and offsets
    out_u8, out_f64, out_blend, tmp = (np.empty_like(u8), np.empty_like(f64), np.empty_like(u8),
                                       np.empty_like(u8))
    sums_u8, sums_f64 = double_sums(u8), double_sums(f64)
    check("uint8", cv2.transform(u8, mo, dst=out_u8), to_uint8(sums_u8.copy()))
    check("double", cv2.transform(f64, mo, dst=out_f64), sums_f64)

    def blend3():
        cv2.addWeighted(imgs[0], K[0], imgs[1], K[1], 0.0, dst=tmp)
        return cv2.addWeighted(tmp, 1.0, imgs[2], K[2], K[3], dst=out_blend)

    cases = {
        "BM_Chanmix_uint8_to_uint8": lambda: cv2.transform(u8, mo, dst=out_u8),
        "BM_Chanmix_double_to_double": lambda: cv2.transform(f64, mo, dst=out_f64),
        "BM_Blendsum_3x_uint8": blend3,
    }
    default_threads = cv2.getNumThreads()
    times = {}
    for threads, arg in ((1, 1), (default_threads, 0)):
        cv2.setNumThreads(threads)
        for case, fn in cases.items():
            name = f"{case}/{arg}"
            if re.search(flt, name):
                times[name] = warm_best_ms(fn, 10)
    cv2.setNumThreads(default_threads)
    return times


def numpy_rows():
    u8, f64 = image(bytes_, 0), image(lambda n, first: 127.5 * (uniforms(n, first) + 1.0), 0)
    imgs = [image(bytes_, (i + 1) << 32) for i in range(3)]
    mt = M.T.copy()
    return [
        ("numpy chanmix uint8->uint8", warm_best_ms(lambda: to_uint8(u8.reshape(-1, 3) @ mt + OFF), 3)),
        ("numpy chanmix double->double", warm_best_ms(lambda: f64.reshape(-1, 3) @ mt + OFF, 3)),
        ("numpy blendsum 3x uint8",
         warm_best_ms(lambda: to_uint8(imgs[0] * K[0] + imgs[1] * K[1] + imgs[2] * K[2] + K[3]), 3)),
    ]


def main():
    ap = case_arguments()
    ap.add_argument("--numpy", action="store_true", help="time numpy too (printed only)")
    ap.add_argument("--numpy-only", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    keep_freed_memory()
    if args.numpy_only:
        for name, ms in numpy_rows():
            print(f"{name:58s} {ms:9.2f} ms (one BLAS thread)")
        return
    print_times(opencv_times(args.filter), args.json, "opencv ")
    if args.numpy and not args.json:
        # numpy's element-wise work is single-threaded; its matrix product
        # runs on one BLAS thread here.
        env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
        sys.stdout.flush()
        subprocess.run([sys.executable, __file__, "--numpy-only"], env=env, check=True)


if __name__ == "__main__":
    main()
