#!/usr/bin/python3
"""Wall time of the full per-reaction sensitivity analysis of the bundled example.

    PYTHONPATH=build/python /usr/bin/python3 bench/sensitivity_throughput.py [--repeat 3]
        [--threads N ...] [--fast] [--example DIR]

One analysis is zrb_surface.sensitivity(inputs) with its defaults: every
reaction, all 11 outputs, the final time; two runs per reaction whose K is
not zero (841 of the 892) at RTOL and ATOL tightened 100 x, the base run,
the reactions whose K follows another's barrier, the step-size check (two
runs at twice the step for each of the 20 largest entries of every output)
and d ln K / d barrier from the rate stage (1784 rate stages). It prints,
for each thread count, the fastest and the median of the repetitions, the
runs made and the runs per second, with the machine's processors and load:
on a shared machine quote the fastest. --fast runs with fast=True (reported
as not available while run() refuses the fast mode).
"""

import argparse
import os
import platform
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

try:
    import zrb_surface as zs
except ImportError:
    sys.path.insert(0, os.path.join(ROOT, "build", "python"))
    import zrb_surface as zs


def processor():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown processor"


def measure(inputs, threads, fast, repeat):
    times, runs = [], None
    for _ in range(repeat):
        start = time.perf_counter()
        result = zs.sensitivity(inputs, threads=threads, fast=fast, progress=False)
        times.append(time.perf_counter() - start)
        runs, frame = result.runs, result.table
    return times, runs, frame


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--threads", type=int, nargs="+", default=[None],
                   help="thread counts to measure (default: one per processor)")
    p.add_argument("--fast", action="store_true")
    p.add_argument("--example", default=os.path.join(ROOT, "examples", "default"))
    args = p.parse_args(argv)

    inputs = zs.Inputs.from_dir(args.example)
    print(f"{os.cpu_count()} processors ({processor()}), load average "
          f"{' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    print("| threads | fast | fastest (s) | median (s) | runs | runs/s | flagged entries |")
    print("|---:|---|---:|---:|---:|---:|---:|")
    for threads in args.threads:
        try:
            times, runs, frame = measure(inputs, threads, args.fast, args.repeat)
        except NotImplementedError as e:
            print(f"| {threads or os.cpu_count()} | {args.fast} | not available: {e} | | | | |")
            continue
        best = min(times)
        print(f"| {threads or os.cpu_count()} | {args.fast} | {best:.2f} | {statistics.median(times):.2f} | "
              f"{runs} | {runs / best:.0f} | {int(frame['flagged'].sum())} of {len(frame)} |")
    print(f"load average after: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
