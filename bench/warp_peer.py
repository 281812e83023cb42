#!/usr/bin/python3
"""Peer of bench/warp_bench: cv2.warpPerspective of a 1920 x 1080 x 3 single
image through the same projective map, nearest, bilinear and bicubic, with a
constant border of 0.

Run with Debian's python3 (python3-opencv):
    /usr/bin/python3 bench/warp_peer.py
Prints the best of several runs in milliseconds, on OpenCV's default thread
count and on one thread. The map is given as the inverse (output pixel to
input pixel, WARP_INVERSE_MAP), as warp_bench's column runs use it; both count
pixels from 0 at their centres. OpenCV stores the image interleaved and rounds
its interpolation weights to fixed-point table entries, so its results agree
with the block's only loosely; the script prints the largest difference to a
plain bilinear evaluation in double at a sample of pixels as a check.
"""
import cv2
import numpy as np

from peer_timing import warm_best_ms

M = np.array([[1.02, 0.05, -20.0], [0.03, 0.98, 15.0], [2e-5, 1e-5, 1.0]])
ROWS, COLS = 1080, 1920


def bilinear_at(img, x, y):
    x0, y0 = int(np.floor(x)), int(np.floor(y))
    fx, fy = x - x0, y - y0
    p = img[y0:y0 + 2, x0:x0 + 2].astype(np.float64)
    return ((1 - fy) * ((1 - fx) * p[0, 0] + fx * p[0, 1]) + fy * ((1 - fx) * p[1, 0] + fx * p[1, 1]))


def main():
    rng = np.random.default_rng(1)
    img = (rng.random((ROWS, COLS, 3)) * 255).astype(np.float32)
    flags = {"nearest": cv2.INTER_NEAREST, "bilinear": cv2.INTER_LINEAR, "bicubic": cv2.INTER_CUBIC}

    def warp(interp):
        return cv2.warpPerspective(img, M, (COLS, ROWS), flags=flags[interp] | cv2.WARP_INVERSE_MAP,
                                   borderMode=cv2.BORDER_CONSTANT, borderValue=(0, 0, 0))

    out = warp("bilinear")
    worst = 0.0
    for _ in range(200):
        c, r = rng.integers(50, COLS - 50), rng.integers(50, ROWS - 50)
        w = M[2] @ [c, r, 1]
        x, y = (M[0] @ [c, r, 1]) / w, (M[1] @ [c, r, 1]) / w
        if 0 <= x < COLS - 1 and 0 <= y < ROWS - 1:
            worst = max(worst, float(np.max(np.abs(out[r, c] - bilinear_at(img, x, y)))))
    print(f"largest bilinear difference to double at 200 pixels: {worst:.3g} (values 0..255)")

    default_threads = cv2.getNumThreads()
    for threads in (1, default_threads):
        cv2.setNumThreads(threads)
        for interp in flags:
            ms = warm_best_ms(lambda: warp(interp), 10)
            print(f"opencv warpPerspective single {interp:8s} ({threads} threads) {ms:9.2f} ms")
    cv2.setNumThreads(default_threads)


if __name__ == "__main__":
    main()
