"""Test images of the image peer scripts, made by the same generator as
bench/image_data.h: element q (column-major linear index) is splitmix64 of
q + 1, so a benchmark and its peer work on the same values. Images come back
as C-contiguous arrays indexed [row, column], the layout OpenCV and SciPy
take."""
import numpy as np


def _splitmix(count):
    with np.errstate(over="ignore"):
        z = (np.arange(1, count + 1, dtype=np.uint64) * np.uint64(0x9E3779B97F4A7C15))
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
    return z ^ (z >> np.uint64(31))


def _image(flat, rows, cols):
    return np.ascontiguousarray(flat.reshape((rows, cols), order="F"))


def bytes_image(rows, cols):
    """Uniform uint8 values."""
    return _image((_splitmix(rows * cols) >> np.uint64(56)).astype(np.uint8), rows, cols)


def unit_image(rows, cols):
    """Uniform doubles in [0, 1)."""
    flat = (_splitmix(rows * cols) >> np.uint64(11)).astype(np.float64) * 2.0 ** -53
    return _image(flat, rows, cols)


def keep_freed_memory():
    """The C library's settings of bench/peer_timing.py: freed memory kept
    for reuse, as the host layer keeps it."""
    import peer_timing
    peer_timing.keep_freed_memory()
