"""Pieces shared by the multirate filter blocks' golden-data writers
(gen_decim_golden.py, gen_interp_golden.py): the data drawn and the C
initialiser text of a list of values."""


def draw(rng, shape, cplx):
    """Values of the given shape drawn from rng: multiples of 2**-10 in
    [-1, 1], exact in single precision; complex parts alike when cplx."""
    v = rng.integers(-1024, 1025, shape) / 1024.0
    if cplx:
        v = v + 1j * (rng.integers(-1024, 1025, shape) / 1024.0)
    return v


def values(v):
    """A C initialiser of the values, each written exactly."""
    return "{" + ", ".join(repr(float(e)) for e in v) + "}"
