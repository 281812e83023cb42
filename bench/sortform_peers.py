#!/usr/bin/python3
"""Peers of bench/sortform_bench: the same medians with OpenCV, on the same
images (bench/image_data.py) and under the same case names.

Run with Debian's python3 (python3-opencv):
    /usr/bin/python3 bench/sortform_peers.py [--json] [--filter REGEX]
Prints the best of several calls in milliseconds, OpenCV on one thread and
on its default thread count. cv2.medianBlur pads the border itself and
creates its output, as the benchmark's clock does on its side. OpenCV takes
float32 only up to 5 x 5 and no double, so the double cases have no peer.
"""
import re

import cv2

from image_data import bytes_image, keep_freed_memory, unit_image
from peer_timing import case_arguments, print_times, warm_best_ms

CASES = [("uint8", 2048, d) for d in (3, 5, 7, 9, 15, 21, 31)] + [("single", 2048, 5)]


def main():
    args = case_arguments().parse_args()
    keep_freed_memory()
    images = {}
    default_threads = cv2.getNumThreads()
    times = {}
    for cls, n, d in CASES:
        for threads, label in ((1, "1"), (default_threads, "all")):
            name = f"median_{cls}_{d}x{d}_{n}/threads:{label}"
            if not re.search(args.filter, name):
                continue
            if (cls, n) not in images:
                images[(cls, n)] = bytes_image(n, n) if cls == "uint8" else unit_image(n, n).astype("float32")
            img = images[(cls, n)]
            cv2.setNumThreads(threads)
            times[name] = warm_best_ms(lambda: cv2.medianBlur(img, d), 7)
    cv2.setNumThreads(default_threads)
    print_times(times, args.json, "opencv medianBlur ", 60)


if __name__ == "__main__":
    main()
