#!/usr/bin/python3
"""Writes window_networks.h: the compare-exchange networks of the sortform
kernel for 3 x 3 and 5 x 5 medians that keeps sorted window columns in
vector registers.

    /usr/bin/python3 images/sortform/gen_window_networks.py > images/sortform/window_networks.h

A window of R rows and C columns is held as C columns of R values, register
c * R + r holding row r of column c. Each column is sorted once, when it
enters the window, and reused by the C windows that contain it; the merge
network then finds the median of the window from its C sorted columns.

The merge network is built as: sort every row of the window (its columns
being sorted, so are its rows and columns afterwards); drop the cells that
have at least (K - k) cells known to be no smaller (below the median) or
(k + 1) known to be no larger (above it); select the median of the rest with
Batcher's odd-even merge sort, inputs beyond the candidates standing for
the largest value. Then every compare-exchange that never exchanges for any
0-1 input with sorted columns is removed, and of the rest only the outputs
that reach the median are kept. By the 0-1 principle the pruned network
selects the median for every input whose columns are sorted; the tests run
it on every 0-1 input.
"""
import itertools

# Optimal sorting networks of 3 and 5 inputs.
SORTERS = {
    3: [(0, 1), (1, 2), (0, 1)],
    5: [(0, 1), (3, 4), (2, 4), (2, 3), (1, 4), (0, 3), (0, 2), (1, 3), (1, 2)],
}

# Order of the candidate cells on the inputs of Batcher's network (found by
# a search over small permutations of the anti-diagonal order; any order
# gives a correct network, these give the fewest operations).
STRIP = {3: 2, 5: 1}

CANDIDATE_ORDER = {3: [2, 1, 0], 5: [5, 8, 2, 0, 11, 3, 9, 1, 6, 12, 10, 4, 7]}


def batcher(P):
    pairs, p = [], 1
    while p < P:
        q = p
        while q >= 1:
            j = q % p
            while j + q < P:
                for i in range(q):
                    if i + j + q >= P:
                        break
                    a, b = i + j, i + j + q
                    if a // (2 * p) == b // (2 * p):
                        pairs.append((a, b))
                j += 2 * q
            q //= 2
        p *= 2
    return pairs


def selection(regs, order, rank):
    """Batcher's sort of the registers regs (placed on its inputs in the
    given order), inputs past len(regs) standing for the largest value;
    returns the compare-exchanges kept and the register of the given rank."""
    n = len(regs)
    P = 1
    while P < n:
        P *= 2
    pos = [regs[order[t]] if t < n else None for t in range(P)]
    top = [t >= n for t in range(P)]
    net = []
    for a, b in batcher(P):
        if top[b]:
            continue
        if top[a]:
            pos[a], pos[b] = pos[b], pos[a]
            top[a], top[b] = False, True
            continue
        net.append((pos[a], pos[b]))
    return net, pos[rank]


def sorted_column_inputs(R, C):
    for ones in itertools.product(range(R + 1), repeat=C):
        x = [0] * (R * C)
        for c, a in enumerate(ones):
            for r in range(R - a, R):
                x[c * R + r] = 1
        yield x


def median_network(R, C):
    K, k = R * C, (R * C - 1) // 2
    rows = []
    for r in range(R):
        regs = [c * R + r for c in range(C)]
        rows += [(regs[a], regs[b]) for a, b in SORTERS[C]]
    cells = [(r, c) for c in range(C) for r in range(R)]
    below = [x for x in cells if (R - x[0]) * (C - x[1]) >= K - k + 1]
    above = [x for x in cells if (x[0] + 1) * (x[1] + 1) >= k + 2]
    cand = [x for x in cells if x not in below and x not in above]
    net, out = selection([c * R + r for r, c in cand], CANDIDATE_ORDER[R], k - len(below))
    net = rows + net
    inputs = list(sorted_column_inputs(R, C))
    used = [False] * len(net)
    for x in inputs:
        for i, (a, b) in enumerate(net):
            if x[a] > x[b]:
                used[i] = True
                x[a], x[b] = x[b], x[a]
    net = [e for e, u in zip(net, used) if u]
    need, kept = {out}, []
    for a, b in reversed(net):
        keep = (1 if a in need else 0) | (2 if b in need else 0)
        if keep:
            need |= {a, b}
            kept.append((a, b, keep))
    kept.reverse()
    for x in sorted_column_inputs(R, C):
        want = sorted(x)[k]
        for a, b, keep in kept:
            lo, hi = min(x[a], x[b]), max(x[a], x[b])
            if keep & 1:
                x[a] = lo
            if keep & 2:
                x[b] = hi
        assert x[out] == want
    return kept, out


def table(name, exchanges):
    items = ["{%d, %d, %d}" % e for e in exchanges]
    lines, line = [], "       "
    for item in items:
        if len(line) + len(item) + 2 > 110:
            lines.append(line.rstrip())
            line = "       "
        line += " " + item + ","
    lines.append(line.rstrip().rstrip(","))
    return f"    static constexpr Exchange {name}[] = {{\n" + "\n".join(lines) + "};\n"


def main():
    print("// Generated by gen_window_networks.py (see there): do not edit.")
    print("#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\nnamespace sortform {\nnamespace windownet {\n")
    print("// A compare-exchange of registers lo and hi: keep & 1 stores the smaller\n"
          "// value into lo, keep & 2 the larger into hi (an output nothing reads\n"
          "// later is not stored).")
    print("struct Exchange {\n    uint8_t lo, hi, keep;\n};\n")
    print("template <int R, int C>\nstruct Median;")
    for R in (3, 5):
        merge, out = median_network(R, R)
        ops = sum(bin(e[2]).count("1") for e in merge)
        print(f"\n// {R} x {R}: {len(SORTERS[R])} exchanges per entering column, {ops} operations "
              f"per window.")
        print(f"template <>\nstruct Median<{R}, {R}> {{")
        print(f"    static constexpr int rows = {R}, cols = {R}, rank = {(R * R - 1) // 2}, out = {out};")
        print(f"    // Vectors of output rows taken at once (registers permitting).")
        print(f"    static constexpr size_t strip = {STRIP[R]};")
        print(table("sortColumn", [(a, b, 3) for a, b in SORTERS[R]]), end="")
        print(table("merge", merge), end="")
        print("};")
    print("\n}  // namespace windownet\n}  // namespace sortform")


if __name__ == "__main__":
    main()
