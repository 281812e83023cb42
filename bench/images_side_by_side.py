#!/usr/bin/python3
"""Runs a benchmark program and its peer script in turn, several rounds,
and prints the best time of every case on each side with the ratio
project / peer. Taking turns and the best of the rounds keeps the two sides
under the same load on a shared machine; each side's figure is the best of
single calls (bench/best_of.h, bench/peer_timing.py). The block benchmarks
(biquad, decim, interp) also time in-program peers: a case "A_plain/B" (a
plain loop) or "A_generated/B" (the block's generated code) is printed with
its ratio to the case "A/B". They write their outputs to a temporary folder
($CALVORA_BENCH_OUTPUTS), and their peer scripts check theirs against them
before they time anything.

    /usr/bin/python3 bench/images_side_by_side.py sortform|distance|blend|freqresp|biquad|decim|interp \
        [--build build-bench] [--before [LABEL=]OTHER_BUILD ...] [--rounds 3] [--filter REGEX]

--before names another build of the same benchmark program (for example
one of an earlier commit), and may be given more than once: each gets a
column of times and one of ratios to the peer.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = {"sortform": ("sortform_bench", "sortform_peers.py"),
            "distance": ("distance_bench", "distance_peers.py"),
            "blend": ("blend_bench", "blend_peers.py"),
            "freqresp": ("freqresp_bench", "freqresp_peer.py"),
            "biquad": ("biquad_bench", "biquad_peer.py"),
            "decim": ("decim_bench", "decim_peer.py"),
            "interp": ("interp_bench", "interp_peer.py")}
IN_PROGRAM_PEERS = ("_plain", "_generated")


def case_name(run_name):
    """The case as the peer scripts name it: without the run's settings."""
    return re.sub(r"/(iterations:\d+|repeats:\d+|real_time)", "", run_name)


def bench_times(build, program, flt):
    """Each case's best single call, in milliseconds (the "min" aggregate)."""
    out = subprocess.run([os.path.join(build, "bench", program), f"--benchmark_filter={flt}",
                          "--benchmark_format=json",
                          "--benchmark_enable_random_interleaving=true"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "min" or "error_occurred" in b:
            continue
        scale = {"ms": 1.0, "us": 1e-3, "ns": 1e-6, "s": 1e3}[b["time_unit"]]
        name = case_name(b["run_name"])
        times[name] = min(times.get(name, float("inf")), b["real_time"] * scale)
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
    ap.add_argument("--before", action="append", default=[])
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--filter", default=".")
    args = ap.parse_args()
    program, script = PROGRAMS[args.group]
    others = [b.split("=", 1) if "=" in b else [f"before{i + 1}", b] for i, b in enumerate(args.before)]
    ours, peer = {}, {}
    before = {label: {} for label, _ in others}
    os.environ["CALVORA_BENCH_OUTPUTS"] = tempfile.mkdtemp(prefix="bench-outputs-")
    for _ in range(args.rounds):
        merge(ours, bench_times(args.build, program, args.filter))
        for label, build in others:
            merge(before[label], bench_times(build, program, args.filter))
        merge(peer, peer_times(script, args.filter))
    print(f"{args.group}: {args.rounds} rounds, load average {os.getloadavg()[0]:.1f} at the end")
    width = max([40] + [len(n) for n in ours])
    head = f"{'case':{width}s} {'project ms':>11s}"
    head += "".join(f" {label + ' ms':>14s}" for label, _ in others)
    head += f" {'peer ms':>9s} {'ratio':>7s}"
    head += "".join(f" {label:>10s}" for label, _ in others)
    print(head)
    for name in ours:
        p = peer.get(name)
        line = f"{name:{width}s} {ours[name]:11.2f}"
        line += "".join(f" {before[label].get(name, float('nan')):14.2f}" for label, _ in others)
        line += f" {p:9.2f} {ours[name] / p:7.2f}" if p else f" {'-':>9s} {'-':>7s}"
        if p:
            line += "".join(f" {before[label].get(name, float('nan')) / p:10.2f}" for label, _ in others)
        print(line)
    for name in ours:
        head, _, tail = name.partition("/")
        for suffix in IN_PROGRAM_PEERS:
            other = f"{head}{suffix}/{tail}"
            if other in ours:
                print(f"{name:{width}s} / {other}: {ours[name]:.2f} / {ours[other]:.2f} = "
                      f"{ours[name] / ours[other]:.2f}")


if __name__ == "__main__":
    main()
