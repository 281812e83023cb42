#!/usr/bin/python3
"""Peers of bench/distance_bench: Euclidean distance transforms of a
2048 x 2048 random mask (10% features) with SciPy and OpenCV.

Run with Debian's python3 (python3-scipy, python3-opencv):
    /usr/bin/python3 bench/distance_peers.py
Prints the best of several runs in milliseconds. Both peers measure the
distance to the nearest zero, so they are given the complement of the mask
(features are zeros). SciPy runs single-threaded; OpenCV on its default
thread count and on one thread. OpenCV's precise mode is exact only without
labels: its labelled transform with the same settings gives approximate
distances (errors of about 0.2 on a random mask), so it is a speed reference
for distmapfast, not an equal.
"""
import cv2
import numpy as np
import scipy.ndimage as ndi

from peer_timing import best_ms


def main():
    rng = np.random.default_rng(1)
    mask = rng.random((2048, 2048)) < 0.1
    background = ~mask                       # nonzero where the distance is wanted
    src = background.astype(np.uint8)        # OpenCV: zeros are the features
    rows = [
        ("scipy distance_transform_edt", best_ms(lambda: ndi.distance_transform_edt(background), 3)),
        ("scipy distance_transform_edt, return_indices",
         best_ms(lambda: ndi.distance_transform_edt(background, return_indices=True), 3)),
    ]
    default_threads = cv2.getNumThreads()
    for threads in (default_threads, 1):
        cv2.setNumThreads(threads)
        rows.append((f"opencv distanceTransform L2 precise ({threads} threads)",
                     best_ms(lambda: cv2.distanceTransform(src, cv2.DIST_L2, cv2.DIST_MASK_PRECISE), 10)))
        try:
            rows.append((f"opencv distanceTransformWithLabels L2 precise ({threads} threads)",
                         best_ms(lambda: cv2.distanceTransformWithLabels(
                             src, cv2.DIST_L2, cv2.DIST_MASK_PRECISE, labelType=cv2.DIST_LABEL_PIXEL), 10)))
        except cv2.error as e:
            rows.append((f"opencv distanceTransformWithLabels L2 precise ({threads} threads): "
                         f"not available ({str(e).strip().splitlines()[-1]})", float("nan")))
    cv2.setNumThreads(default_threads)
    for name, ms in rows:
        print(f"{name:62s} {ms:9.2f} ms")


if __name__ == "__main__":
    main()
