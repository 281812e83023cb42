"""Pieces shared by the multirate filter blocks' fixed-point case writers
(decim_fixpt_cases.py, interp_fixpt_cases.py): random stored integers that
favour the type's ends, and the case files' text of a list of values."""


def rand_value(rng, t, cplx):
    """A stored (re, im) pair of type t drawn from rng: each part its type's
    largest value one time in ten, its smallest one in ten, else uniform; im
    is 0 when real."""

    def one():
        pick = rng.random()
        if pick < 0.1:
            return t.hi()
        if pick < 0.2:
            return t.lo()
        return rng.randint(t.lo(), t.hi())

    return (one(), one() if cplx else 0)


def vals(v, cplx):
    """The values of v separated by spaces; re im pairs when complex."""
    return " ".join(f"{a} {b}" if cplx else f"{a}" for a, b in v)
