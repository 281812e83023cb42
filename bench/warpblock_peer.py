#!/usr/bin/python3
"""Peer of bench/warpblock_bench: cv2.warpAffine and cv2.warpPerspective of
the same images through the same maps, with the same interpolation and a
constant border of 0, under the same case names.

Run with Debian's python3 (python3-opencv):
    /usr/bin/python3 bench/warpblock_peer.py [--json] [--filter REGEX] [--check DIR]
Prints the best of ten calls (after an untimed one) in milliseconds,
OpenCV on one thread ("threads:1") and on its default thread count
("threads:all"). Each call writes into the same output array, as the block
writes into its output port's buffer at every step, and the C library keeps
freed memory as the host's does. The maps are given as the inverse (output pixel to input pixel,
WARP_INVERSE_MAP); both sides count pixels from 0 at their centres. The
block's polygon cases have no OpenCV counterpart and are timed on the whole
frame. The "_moving" cases take the map and the map moved by one input
column in turn, as the block's take them from its transformation port.

--check DIR compares every case's output with the benchmark's, written by
`warpblock_bench --dump=DIR` (bench/warp_check.py), before timing, and also
the benchmark's outputs on one thread and on all threads with each other
(they must be the same bits); a failed comparison ends the script with
status 1.
"""
import re
import sys

import cv2
import numpy as np

from image_data import intensity_image
from peer_timing import print_times, warm_best_ms
from warp_check import compare, load_dump, peer_arguments, peer_map

RULES = {"nearest": cv2.INTER_NEAREST, "bilinear": cv2.INTER_LINEAR, "bicubic": cv2.INTER_CUBIC}


def cases():
    """(name without the thread suffix, type, rule, affine, rows, cols, planes),
    in warpblock_bench's order."""
    out = []

    def add(single, rule, affine, rows, cols, planes, polygon=False, moving=False):
        name = (f"warpblock_{'single' if single else 'double'}_{rule}_{'affine' if affine else 'projective'}_"
                f"{rows}x{cols}x{planes}{'_polygon' if polygon else ''}{'_moving' if moving else ''}")
        out.append((name, np.float32 if single else np.float64, rule, affine, rows, cols, planes))

    for rows, cols in ((480, 640), (1080, 1920)):
        for single in (True, False):
            for affine in (True, False):
                for rule in RULES:
                    add(single, rule, affine, rows, cols, 3)
    for single in (True, False):
        for rule in RULES:
            add(single, rule, False, 1080, 1920, 1)
    add(True, "bilinear", False, 1080, 1920, 3, polygon=True)
    for rows, cols in ((480, 640), (1080, 1920)):
        for single in (True, False):
            add(single, "nearest", True, rows, cols, 3, moving=True)
    return out


def main():
    args = peer_arguments()
    default_threads = cv2.getNumThreads()
    images = {}
    times = {}
    failed = False
    for base, dtype, rule, affine, rows, cols, planes in cases():
        names = [(f"{base}/threads:1", 1), (f"{base}/threads:all", default_threads)]
        names = [(n, t) for n, t in names if re.search(args.filter, n)]
        if not names:
            continue
        key = (rows, cols, planes, dtype)
        if key not in images:
            img = intensity_image(rows, cols, planes, dtype)
            images[key] = img[:, :, 0].copy() if planes == 1 else img
        img = images[key]
        M = peer_map(affine, rows, cols)
        maps = [M]
        if base.endswith("_moving"):
            moved = M.copy()
            moved[0, 2] += 1
            maps.append(moved)
        calls = [0]
        out = np.empty_like(img)
        flags = RULES[rule] | cv2.WARP_INVERSE_MAP
        if affine:
            def warp():
                calls[0] += 1
                return cv2.warpAffine(img, maps[calls[0] % len(maps)], (cols, rows), dst=out, flags=flags,
                                      borderMode=cv2.BORDER_CONSTANT, borderValue=0)
        else:
            def warp():
                return cv2.warpPerspective(img, M, (cols, rows), dst=out, flags=flags,
                                           borderMode=cv2.BORDER_CONSTANT, borderValue=0)
        if args.check:
            cv2.setNumThreads(default_threads)
            calls[0] = -1  # the unmoved map, as at the benchmark's untimed step
            warp()
            ours = {n: load_dump(args.check, n, rows, cols, planes, dtype) for n, _ in names}
            first = next(iter(ours.values()))
            same = all(first.tobytes(order="F") == o.tobytes(order="F") for o in ours.values())
            passed, summary = compare(rule, first, out.reshape(first.shape), M, dtype == np.float32,
                                      drawn_only=base.endswith("_polygon"))
            print(f"check {base:52s} {'ok  ' if passed and same else 'FAIL'} {summary}"
                  f"{'' if same else '; the thread counts differ'}", file=sys.stderr)
            failed = failed or not (passed and same)
        for name, threads in names:
            cv2.setNumThreads(threads)
            times[name] = warm_best_ms(warp, 10)
    cv2.setNumThreads(default_threads)
    print_times(times, args.json, "opencv ", 70)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
