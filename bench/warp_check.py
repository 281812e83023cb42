"""Comparison of a warp benchmark's output with its OpenCV peer's, made by
the peer scripts before they time anything.

The benchmark writes each case's output (`--dump=DIR`, bench/output_dump.h)
as raw column-major elements, plane after plane. The two sides agree only
where both see the same pixels: the block draws the mapped image inside
the polygon of its rounded corners and fills everything else, OpenCV
blends the border into every pixel whose window reaches outside, so only
output pixels whose input location lies at least two pixels inside the
image are compared. There, by rule:
- nearest: the same pixel is taken, except at locations within the two
  sides' rounding errors of a half;
- bilinear: OpenCV rounds the location to 1/32 of a pixel, which moves a
  value by up to 1/64 of the neighbouring differences along each axis;
- bicubic: OpenCV's kernel has a = -0.75, the block's a = -0.5: the mean
  difference stays below 1/40 of the range (an image mapped one pixel off
  differs by about a third of it).
The block's single-precision runs accumulate the per-row step of a column
in single precision, which moves a location by up to a few hundredths of a
pixel over 1080 rows; the bounds allow for it.
"""
import os
import re

import numpy as np

from image_data import keep_freed_memory
from peer_timing import case_arguments

RANGE = 255.0


def peer_arguments():
    """The options of a warp peer script (case_arguments and --check DIR),
    parsed, with freed memory kept for reuse as the host keeps it."""
    ap = case_arguments()
    ap.add_argument("--check", metavar="DIR", help="compare with the benchmark's outputs in DIR first")
    args = ap.parse_args()
    keep_freed_memory()
    return args


def peer_map(affine, rows, cols):
    """The peers' map from output (x, y) to input (x, y), the same values as
    bench/warpblock_scene.h's peerMap: 2 x 3 when affine, else 3 x 3."""
    if not affine:
        return np.array([[1.02, 0.05, -20.0], [0.03, 0.98, 15.0], [2e-5, 1e-5, 1.0]])
    cx, cy = (cols - 1) / 2.0, (rows - 1) / 2.0
    return np.array([[1.0397314, 0.1592651, cx - (1.0397314 * cx + 0.1592651 * cy)],
                     [-0.1208437, 1.0291523, cy - (-0.1208437 * cx + 1.0291523 * cy)]])


def dump_file(folder, name):
    return os.path.join(folder, re.sub(r"[^A-Za-z0-9._-]", "_", name) + ".bin")


def load_dump(folder, name, rows, cols, planes, dtype):
    """The benchmark's output of case `name`, indexed [row, column, plane]."""
    flat = np.fromfile(dump_file(folder, name), dtype=dtype)
    if flat.size != rows * cols * planes:
        raise ValueError(f"{name}: {flat.size} elements written, {rows * cols * planes} expected")
    return flat.reshape((rows, cols, planes), order="F")


def locations(M, rows, cols):
    """Input (x, y) of every output pixel under the map M (output (x, y) to
    input (x, y), 2 x 3 or 3 x 3), in double."""
    y, x = np.mgrid[0:rows, 0:cols].astype(np.float64)
    w = M[2, 0] * x + M[2, 1] * y + M[2, 2] if M.shape[0] == 3 else 1.0
    return (M[0, 0] * x + M[0, 1] * y + M[0, 2]) / w, (M[1, 0] * x + M[1, 1] * y + M[1, 2]) / w


def compare(rule, ours, peer, M, single, drawn_only=False, slack=None):
    """(passed, one-line summary) of the block's output against the peer's,
    both [row, column, plane]. drawn_only: compare only the pixels the
    block did not fill with 0 (a region of interest); slack: how far the
    block's locations may stray, in pixels, when more than its rounding."""
    rows, cols = ours.shape[:2]
    u, v = locations(M, rows, cols)
    mask = (u >= 2) & (u <= cols - 3) & (v >= 2) & (v <= rows - 3)
    if drawn_only:
        mask &= np.any(ours != 0, axis=2)
    a = ours[mask].astype(np.float64)
    b = peer.reshape(ours.shape)[mask].astype(np.float64)
    d = np.abs(a - b)
    equal = float(np.mean(d == 0)) if d.size else 1.0
    worst = float(d.max()) if d.size else 0.0
    mean = float(d.mean()) if d.size else 0.0
    # How far a location may stray: OpenCV's fixed-point step, and the
    # block's single-precision sums along a column of up to 1080 rows.
    if slack is None:
        slack = 2.0 ** -4 if single else 2.0 ** -9
    if rule == "nearest":
        half = np.minimum(np.abs(u - np.floor(u) - 0.5), np.abs(v - np.floor(v) - 0.5))[mask]
        passed = bool(np.all(half[np.any(d > 0, axis=1)] <= slack))
    elif rule == "bilinear":
        passed = worst <= 2 * RANGE * (1 / 64 + slack) and mean <= RANGE / 128
    else:
        passed = mean <= RANGE / 40
    summary = (f"{mask.mean() * 100:5.1f} % of the pixels compared: {equal * 100:7.3f} % equal, "
               f"largest difference {worst:.3g}, mean {mean:.3g}")
    return passed, summary
