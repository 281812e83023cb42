#!/usr/bin/python3
"""Peers of bench/sortform_bench: the same medians with OpenCV and SciPy.

Run with Debian's python3 (python3-opencv, python3-scipy):
    /usr/bin/python3 bench/sortform_peers.py
Prints the best of several runs in milliseconds, with OpenCV on its default
thread count and on one thread. OpenCV's 5 x 5 median has no double form, so
it runs on float32 data of the same size.
"""
import cv2
import numpy as np
import scipy.ndimage as ndi

from peer_timing import best_ms


def main():
    rng = np.random.default_rng(1)
    u8 = rng.integers(0, 256, size=(2048, 2048), dtype=np.uint8)
    f64 = rng.random((2048, 2048))
    f32 = f64.astype(np.float32)
    default_threads = cv2.getNumThreads()
    rows = []
    for threads in (default_threads, 1):
        cv2.setNumThreads(threads)
        rows.append((f"opencv medianBlur 15x15 uint8 ({threads} threads)",
                     best_ms(lambda: cv2.medianBlur(u8, 15), 10)))
        rows.append((f"opencv medianBlur 5x5 float32 ({threads} threads)",
                     best_ms(lambda: cv2.medianBlur(f32, 5), 10)))
    cv2.setNumThreads(default_threads)
    rows.append(("scipy median_filter 15x15 uint8", best_ms(lambda: ndi.median_filter(u8, size=15), 2)))
    rows.append(("scipy median_filter 5x5 double", best_ms(lambda: ndi.median_filter(f64, size=5), 2)))
    for name, ms in rows:
        print(f"{name:50s} {ms:10.2f} ms")


if __name__ == "__main__":
    main()
