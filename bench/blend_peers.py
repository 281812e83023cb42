#!/usr/bin/python3
"""Peers of bench/blend_bench: the same channel mixes and weighted sums with
numpy and OpenCV.

Run with Debian's python3 (python3-numpy, python3-opencv):
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 bench/blend_peers.py
Prints the best of several runs in milliseconds. OpenCV runs on its default
thread count and on one thread; numpy's element-wise work is single-threaded
(its matrix product may use the BLAS threads; the script also reruns itself
with OPENBLAS_NUM_THREADS=1 for the one-thread numpy figures).

Same data as the C++ benchmark (bench/lcg_data.py; pixel p of channel c is
element p + c * 4096^2 of the sequence, the three blended images start at
2^32, 2 * 2^32 and 3 * 2^32): a 4096 x 4096 x 3 image; chanmix through a
3 x 3 matrix with offsets (0, 128, 128), uint8 to uint8 (rounded and
saturated) and double to double; blendsum of three 4096 x 4096 x 3 uint8
images with coefficients 0.25, 0.5, 0.25 and constant 3, to uint8.
"""
import os
import subprocess
import sys

import numpy as np

from lcg_data import bytes_, uniforms
from peer_timing import best_ms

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


def data():
    u8 = image(bytes_, 0)
    f64 = image(lambda n, first: 127.5 * (uniforms(n, first) + 1.0), 0)
    imgs = [image(bytes_, (i + 1) << 32) for i in range(3)]
    return u8, f64, imgs


def to_uint8(s):
    # NaN to 0, clamp, halves away from zero.
    s = np.nan_to_num(s, nan=0.0)
    np.clip(s, 0, 255, out=s)
    return np.trunc(s + 0.5).astype(np.uint8)


def numpy_rows():
    u8, f64, imgs = data()
    mt = M.T.copy()
    rows = [
        ("numpy chanmix uint8->uint8", best_ms(lambda: to_uint8(u8.reshape(-1, 3) @ mt + OFF), 3)),
        ("numpy chanmix double->double", best_ms(lambda: f64.reshape(-1, 3) @ mt + OFF, 3)),
        ("numpy blendsum 3x uint8",
         best_ms(lambda: to_uint8(imgs[0] * K[0] + imgs[1] * K[1] + imgs[2] * K[2] + K[3]), 3)),
    ]
    return rows


def opencv_rows():
    import cv2
    u8, f64, imgs = data()
    mo = np.hstack([M, OFF[:, None]])  # 3 x 4: matrix and offsets
    rows = []
    default_threads = cv2.getNumThreads()
    for threads in (default_threads, 1):
        cv2.setNumThreads(threads)
        rows.append((f"opencv transform uint8->uint8 ({threads} threads)",
                     best_ms(lambda: cv2.transform(u8, mo), 10)))
        rows.append((f"opencv transform double->double ({threads} threads)",
                     best_ms(lambda: cv2.transform(f64, mo), 10)))

        def blend3():
            t = cv2.addWeighted(imgs[0], K[0], imgs[1], K[1], 0.0)
            return cv2.addWeighted(t, 1.0, imgs[2], K[2], K[3])
        rows.append((f"opencv addWeighted x2 for 3x uint8 ({threads} threads)", best_ms(blend3, 10)))
    cv2.setNumThreads(default_threads)
    return rows


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--numpy-only":
        for name, ms in numpy_rows():
            print(f"{name:58s} {ms:9.2f} ms (one BLAS thread)")
        return
    for name, ms in opencv_rows() + numpy_rows():
        print(f"{name:58s} {ms:9.2f} ms")
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    sys.stdout.flush()
    subprocess.run([sys.executable, __file__, "--numpy-only"], env=env, check=True)


if __name__ == "__main__":
    main()
