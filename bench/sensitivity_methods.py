#!/usr/bin/python3
"""The sensitivity analysis in both methods, side by side with a baseline build's.

    /usr/bin/python3 bench/sensitivity_methods.py [--baseline /work/wt/baseline-main/build/python]
        [--package build/python] [--rounds 3] [--threads 15] [--by reaction step ...]

Times zrb_surface.sensitivity(inputs, by=BY) on the bundled example with its
defaults (every parameter of the kind, all 11 outputs, the final time, the
exact mode) on all processors:

- the baseline's package (its only method: central differences);
- this package with method="differences" (the same analysis, d ln K / d
  barrier from the library);
- this package with method="forward" (one run with forward sensitivities,
  the check by central differences of the 5 largest entries of each output,
  or of --check N).

Each measurement runs in its own process (the package given by PYTHONPATH),
in rounds that alternate the three, so that they share the machine's load;
the fastest and the median of the rounds are printed with the load average.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BY = ("reaction", "step", "kie", "carbon", "switch", "setting")


def measure(by, method, threads, check):
    """In the child: one timed analysis; prints {seconds, runs}."""
    import zrb_surface as zs
    inputs = zs.Inputs.from_dir(os.path.join(ROOT, "examples", "default"))
    kwargs = {"threads": threads, "progress": False}
    if method != "baseline":
        kwargs["method"] = method
    if method == "forward" and check >= 0:
        kwargs["check"] = check
    start = time.perf_counter()
    s = zs.sensitivity(inputs, by=by, **kwargs)
    seconds = time.perf_counter() - start
    runs = s.attrs["runs"] if hasattr(s, "attrs") and "runs" in getattr(s, "attrs", {}) else s.runs
    print(json.dumps({"seconds": seconds, "runs": runs}))


def child(package, by, method, threads, check):
    env = dict(os.environ, PYTHONPATH=package)
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", by, method, str(threads),
                           str(check)],
                          env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout.strip().splitlines()[-1])


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--baseline", default="/work/wt/baseline-main/build/python")
    p.add_argument("--package", default=os.path.join(ROOT, "build", "python"))
    p.add_argument("--rounds", type=int, default=3)
    p.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    p.add_argument("--by", nargs="+", default=list(BY), choices=BY)
    p.add_argument("--check", type=int, default=-1,
                   help="check= of the forward method (default: its own default)")
    p.add_argument("--child", nargs=4, help=argparse.SUPPRESS)
    args = p.parse_args(argv)
    if args.child:
        by, method, threads, check = args.child
        measure(by, method, int(threads), int(check))
        return 0

    print(f"{os.cpu_count()} processors, {args.threads} threads, load average at the start "
          f"{os.getloadavg()[0]:.1f}")
    print("| by | baseline (differences) | differences | forward | forward / baseline | runs (baseline, "
          "differences, forward) |")
    print("|---|---:|---:|---:|---:|---|")
    for by in args.by:
        times = {"baseline": [], "differences": [], "forward": []}
        runs = {}
        loads = []
        for _ in range(args.rounds):
            for method, package in (("baseline", args.baseline), ("differences", args.package),
                                    ("forward", args.package)):
                loads.append(os.getloadavg()[0])
                out = child(package, by, method, args.threads, args.check)
                times[method].append(out["seconds"])
                runs[method] = out["runs"]
        best = {m: min(t) for m, t in times.items()}
        median = {m: statistics.median(t) for m, t in times.items()}
        cell = {m: f"{best[m]:.3f} s ({median[m]:.3f})" for m in times}
        print(f"| {by} | {cell['baseline']} | {cell['differences']} | {cell['forward']} | "
              f"{best['forward'] / best['baseline']:.3f} ({median['forward'] / median['baseline']:.3f}) | "
              f"{runs['baseline']}, {runs['differences']}, {runs['forward']} |  load {min(loads):.1f}-"
              f"{max(loads):.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
