#!/usr/bin/python3
"""Generated code against simulation, block by block: runs the benchmarks
that time both on the same frames (codegen_filters_bench,
warpblock_codegen_bench) with their repetitions interleaved, and prints each
case's best-of-7 times and the ratio generated / simulation.

    /usr/bin/python3 bench/codegen_ratios.py [--build build-bench] [--filter REGEX]
"""
import argparse
import json
import os
import subprocess
import sys


def run(program, regex):
    cmd = [program, "--benchmark_format=json", "--benchmark_report_aggregates_only=true",
           "--benchmark_enable_random_interleaving=true"]
    if regex:
        cmd.append("--benchmark_filter=" + regex)
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    best = {}
    if not out.strip():  # the filter matches none of this program's cases
        return best
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "min":
            continue
        if b.get("error_occurred"):
            sys.exit(program + ": " + b["name"] + ": " + b.get("error_message", "error"))
        name = b["run_name"].replace("/repeats:7", "").replace("/real_time", "")
        best[name] = b["real_time"], b["time_unit"]
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build-bench")
    ap.add_argument("--filter", default="")
    a = ap.parse_args()
    for prog in ("codegen_filters_bench", "warpblock_codegen_bench"):
        best = run(os.path.join(a.build, "bench", prog), a.filter)
        for name, (sim, unit) in best.items():
            if "simulation" not in name:
                continue
            gen_name = name.replace("simulation", "generated")
            if gen_name not in best:
                continue
            gen = best[gen_name][0]
            case = name.replace("BM_", "").replace("_simulation", "")
            print(f"{case:70s} simulation {sim:9.3f} {unit}  generated {gen:9.3f} {unit}  ratio {gen / sim:5.2f}")


if __name__ == "__main__":
    main()
