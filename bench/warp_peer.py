#!/usr/bin/python3
"""Peer of bench/warp_bench: cv2.warpPerspective of the same 1080 x 1920 x 3
image through the same projective map, nearest, bilinear and bicubic, with a
constant border of 0, under the same case names, on one thread.

Run with Debian's python3 (python3-opencv):
    /usr/bin/python3 bench/warp_peer.py [--json] [--filter REGEX] [--check DIR]
Prints the best of ten calls (after an untimed one) in milliseconds. Each
call writes into the same output array, as the benchmark's frames write
into the same output image, and the C library keeps freed memory as the
host's does. The map is
given as the inverse (output pixel to input pixel, WARP_INVERSE_MAP), as
warp_bench's column runs use it; both count pixels from 0 at their centres.
The approximated map's case is timed against the exact warp.

--check DIR compares every case's output with the benchmark's, written by
`warp_bench --dump=DIR` (bench/warp_check.py), before timing; a failed
comparison ends the script with status 1.
"""
import re
import sys

import cv2
import numpy as np

from image_data import intensity_image
from peer_timing import print_times, warm_best_ms
from warp_check import compare, load_dump, peer_arguments, peer_map

ROWS, COLS, PLANES = 1080, 1920, 3
M = peer_map(False, ROWS, COLS)
RULES = {"nearest": cv2.INTER_NEAREST, "bilinear": cv2.INTER_LINEAR, "bicubic": cv2.INTER_CUBIC}
CASES = [("single", "nearest"), ("single", "bilinear"), ("single", "bicubic"), ("single", "bilinear_approx01"),
         ("double", "nearest"), ("double", "bilinear"), ("double", "bicubic")]


def main():
    args = peer_arguments()
    default_threads = cv2.getNumThreads()
    cv2.setNumThreads(1)
    times = {}
    failed = False
    for cls, case in CASES:
        name = f"warp_{cls}_{case}/threads:1"
        if not re.search(args.filter, name):
            continue
        dtype = np.float32 if cls == "single" else np.float64
        img = intensity_image(ROWS, COLS, PLANES, dtype)
        rule = case.split("_")[0]
        out = np.empty_like(img)

        def warp():
            return cv2.warpPerspective(img, M, (COLS, ROWS), dst=out, flags=RULES[rule] | cv2.WARP_INVERSE_MAP,
                                       borderMode=cv2.BORDER_CONSTANT, borderValue=0)

        if args.check:
            warp()
            ours = load_dump(args.check, name, ROWS, COLS, PLANES, dtype)
            # The approximated map is compared with the exact warp at its
            # tolerance of 0.1 pixels, as a bilinear value moved that far.
            passed, summary = compare(rule, ours, out, M, dtype == np.float32, slack=0.1 if "approx" in case else None)
            print(f"check {name:40s} {'ok  ' if passed else 'FAIL'} {summary}", file=sys.stderr)
            failed = failed or not passed
        times[name] = warm_best_ms(warp, 10)
    cv2.setNumThreads(default_threads)
    print_times(times, args.json, "opencv warpPerspective ", 60)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
