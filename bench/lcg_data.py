"""Data of the peer scripts, the same values as bench/lcg_data.h gives the
benchmarks: element i of a sequence comes from the 64-bit linear
congruential state h = i * 6364136223846793005 + 1442695040888963407
(mod 2^64), as a double in [-1, 1) (2u - 1, u the top 53 bits of h scaled to
[0, 1)) or as a byte (the top 8 bits of h)."""
import numpy as np

_MUL = np.uint64(6364136223846793005)
_ADD = np.uint64(1442695040888963407)
_CHUNK = 1 << 22


def _states(first, n):
    i = np.arange(first, first + n, dtype=np.uint64)
    with np.errstate(over="ignore"):
        return i * _MUL + _ADD


def uniforms(n, first=0):
    """Elements first .. first + n - 1 as doubles in [-1, 1)."""
    out = np.empty(n)
    for s in range(0, n, _CHUNK):
        m = min(_CHUNK, n - s)
        u = (_states(first + s, m) >> np.uint64(11)).astype(np.float64) * 2.0 ** -53
        out[s:s + m] = 2.0 * u - 1.0
    return out


def bytes_(n, first=0):
    """Elements first .. first + n - 1 as bytes."""
    out = np.empty(n, dtype=np.uint8)
    for s in range(0, n, _CHUNK):
        m = min(_CHUNK, n - s)
        out[s:s + m] = (_states(first + s, m) >> np.uint64(56)).astype(np.uint8)
    return out


def columns(rows, channels):
    """A rows x channels Fortran-ordered array of uniforms, column-major
    element i being element i of the sequence (a single channel: a vector)."""
    x = uniforms(rows * channels)
    if channels == 1:
        return x
    return np.asfortranarray(x.reshape(channels, rows).T)
