"""Timing shared by the python peer scripts under bench/: the best of several
single calls, in milliseconds, like the benchmarks' real time."""
import time
import timeit


def best_ms(fn, repeat):
    """Best of `repeat` timed calls of fn, the first call included."""
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return 1000.0 * min(times)


def warm_best_ms(fn, repeat):
    """One untimed call of fn, then the best of `repeat` timed calls (timeit,
    garbage collection off while timing)."""
    fn()
    return min(timeit.repeat(fn, number=1, repeat=repeat)) * 1e3
