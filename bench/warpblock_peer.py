#!/usr/bin/python3
"""Peer of bench/warpblock_bench: cv2.warpPerspective of a 3-plane single
image through the same projective map, bilinear, with a constant border of
0, at 480 x 640, 1080 x 1920 and 2160 x 3840, on one thread and on OpenCV's
default thread count.

Run with Debian's python3 (python3-opencv):
    /usr/bin/python3 bench/warpblock_peer.py
Prints the best of several runs in milliseconds. The map is given as the
inverse (output pixel to input pixel, WARP_INVERSE_MAP); both count pixels
from 0 at their centres. OpenCV computes every output pixel, a new output
array per call; the block's region variants have no OpenCV counterpart and
are compared with the full frame.
"""
import cv2
import numpy as np

from peer_timing import warm_best_ms

M = np.array([[1.02, 0.05, -20.0], [0.03, 0.98, 15.0], [2e-5, 1e-5, 1.0]])
SIZES = [(480, 640), (1080, 1920), (2160, 3840)]


def main():
    rng = np.random.default_rng(1)
    default_threads = cv2.getNumThreads()
    for rows, cols in SIZES:
        img = (rng.random((rows, cols, 3)) * 255).astype(np.float32)

        def warp():
            return cv2.warpPerspective(img, M, (cols, rows), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                                       borderMode=cv2.BORDER_CONSTANT, borderValue=(0, 0, 0))

        for threads in (1, default_threads):
            cv2.setNumThreads(threads)
            ms = warm_best_ms(warp, 10)
            print(f"opencv warpPerspective single bilinear {rows}x{cols} ({threads} threads) {ms:9.2f} ms")
    cv2.setNumThreads(default_threads)


if __name__ == "__main__":
    main()
