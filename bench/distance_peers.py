#!/usr/bin/python3
"""Peers of bench/distance_bench: Euclidean distance transforms of the same
2048 x 2048 random mask (10% features, bench/image_data.py) with OpenCV and
SciPy, under the benchmark's case names.

Run with Debian's python3 (python3-opencv, python3-scipy):
    /usr/bin/python3 bench/distance_peers.py [--json] [--filter REGEX] [--scipy]
Prints the best of several calls in milliseconds, OpenCV on one thread and on
its default thread count. Both peers measure the distance to the nearest
zero, so they are given the complement of the mask (features are zeros),
made outside the clock. OpenCV returns distances, distmap their squares
(the case distmap_*_sqrt takes the roots after the call).
OpenCV's precise mode is exact only without labels: its labelled transform
with the same settings gives approximate distances (errors of about 0.2 on a
random mask), so it is a speed reference for distmapfast, not an equal.
SciPy (--scipy, single-threaded) is printed only, not matched to a case.
"""
import re

import cv2
import numpy as np
import scipy.ndimage as ndi

from image_data import keep_freed_memory, unit_image
from peer_timing import case_arguments, print_times, warm_best_ms

SIDE = 2048


def main():
    ap = case_arguments()
    ap.add_argument("--scipy", action="store_true", help="time SciPy too (printed only)")
    args = ap.parse_args()
    keep_freed_memory()
    mask = unit_image(SIDE, SIDE) < 0.1
    background = ~mask                       # nonzero where the distance is wanted
    src = background.astype(np.uint8)        # OpenCV: zeros are the features
    default_threads = cv2.getNumThreads()
    times = {}
    for threads, label in ((1, "1"), (default_threads, "all")):
        cv2.setNumThreads(threads)
        cases = {
            f"distmap_{SIDE}/threads:{label}":
                lambda: cv2.distanceTransform(src, cv2.DIST_L2, cv2.DIST_MASK_PRECISE),
            f"distmap_{SIDE}_sqrt/threads:{label}":
                lambda: cv2.distanceTransform(src, cv2.DIST_L2, cv2.DIST_MASK_PRECISE),
            f"distmapfast_{SIDE}_uint32/threads:{label}":
                lambda: cv2.distanceTransformWithLabels(src, cv2.DIST_L2, cv2.DIST_MASK_PRECISE,
                                                        labelType=cv2.DIST_LABEL_PIXEL),
        }
        for name, fn in cases.items():
            if re.search(args.filter, name):
                times[name] = warm_best_ms(fn, 10)
    cv2.setNumThreads(default_threads)
    print_times(times, args.json, "opencv ", 62)
    if args.scipy and not args.json:
        print(f"{'scipy distance_transform_edt':62s} "
              f"{warm_best_ms(lambda: ndi.distance_transform_edt(background), 3):9.2f} ms")
        print(f"{'scipy distance_transform_edt, return_indices':62s} "
              f"{warm_best_ms(lambda: ndi.distance_transform_edt(background, return_indices=True), 3):9.2f} ms")


if __name__ == "__main__":
    main()
