#!/usr/bin/python3
"""Runs an image benchmark program and its peer script in turn, several
rounds, and prints the best time of every case on each side with the ratio
project / peer. Taking turns and the best of the rounds keeps the two sides
under the same load on a shared machine.

    /usr/bin/python3 bench/images_side_by_side.py sortform|distance \
        [--build build-bench] [--before OTHER_BUILD] [--rounds 3] [--filter REGEX]

--before names a second build of the same benchmark program (for example
one of an earlier commit): its times get a column and a ratio of their own.
"""
import argparse
import json
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = {"sortform": ("sortform_bench", "sortform_peers.py"),
            "distance": ("distance_bench", "distance_peers.py")}


def bench_times(build, program, flt, reps):
    out = subprocess.run([os.path.join(build, "bench", program), f"--benchmark_filter={flt}",
                          "--benchmark_format=json", f"--benchmark_repetitions={reps}"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or "error_occurred" in b:
            continue
        name = b["run_name"].replace("/real_time", "")
        times[name] = min(times.get(name, float("inf")), b["real_time"])
    return times


def peer_times(script, flt):
    out = subprocess.run([sys.executable, os.path.join(HERE, script), "--json", f"--filter={flt}"],
                         check=True, capture_output=True, text=True, cwd=HERE).stdout
    return json.loads(out)


def merge(best, new):
    for k, v in new.items():
        best[k] = min(best.get(k, float("inf")), v)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("group", choices=sorted(PROGRAMS))
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--before", default="")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--reps", type=int, default=3, help="repetitions inside each benchmark run")
    ap.add_argument("--filter", default=".")
    args = ap.parse_args()
    program, script = PROGRAMS[args.group]
    ours, before, peer = {}, {}, {}
    for _ in range(args.rounds):
        merge(ours, bench_times(args.build, program, args.filter, args.reps))
        if args.before:
            merge(before, bench_times(args.before, program, args.filter, args.reps))
        merge(peer, peer_times(script, args.filter))
    head = f"{'case':40s} {'project ms':>11s}"
    if args.before:
        head += f" {'before ms':>10s}"
    head += f" {'peer ms':>9s} {'ratio':>7s}"
    if args.before:
        head += f" {'before':>7s}"
    print(head)
    for name in sorted(ours, key=lambda n: list(ours).index(n)):
        p = peer.get(name)
        line = f"{name:40s} {ours[name]:11.2f}"
        if args.before:
            line += f" {before.get(name, float('nan')):10.2f}"
        line += f" {p:9.2f} {ours[name] / p:7.2f}" if p else f" {'-':>9s} {'-':>7s}"
        if args.before and p and name in before:
            line += f" {before[name] / p:7.2f}"
        print(line)


if __name__ == "__main__":
    main()
