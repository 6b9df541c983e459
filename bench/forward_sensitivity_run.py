#!/usr/bin/python3
"""Wall time of the raw forward-sensitivity run of the bundled example from
Python: zrb_surface.run(inputs, sensitivities={"threads": N}), all 893
coefficients, every output at every row, the GIL released; at the
example's tolerances and at them tightened 100 x (the tolerances today's
central-difference analysis runs at, bench/sensitivity_throughput.py);
and d ln K / d barrier and d ln K / d setting of the rate stage
(_core.rate_derivatives). What a forward sensitivity analysis costs beyond
its own Python.

    PYTHONPATH=build/python /usr/bin/python3 bench/forward_sensitivity_run.py [--threads 15 8 1]
        [--repeat 3] [--fast]

Prints the fastest and the median of the repetitions per thread count, with
the machine's load.
"""

import argparse
import os
import statistics
import sys
import time

import zrb_surface as zs
from zrb_surface import _core

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def timed(fn, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times), statistics.median(times)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, nargs="+", default=[os.cpu_count() or 1])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--fast", action="store_true")
    args = parser.parse_args(argv)
    example = zs.Inputs.from_dir(os.path.join(ROOT, "examples", "default"))
    s = example.settings
    tight = example.with_settings(rtol=s["rtol"] / 100, atol=s["atol"] / 100)
    mode = "fast" if args.fast else "exact"
    print(f"load average {os.getloadavg()[0]:.1f}, {os.cpu_count()} processors, {mode} mode")
    best, median = timed(lambda: _core.rate_derivatives(example._core), args.repeat)
    print(f"rate_derivatives: fastest {best * 1e3:.1f} ms, median {median * 1e3:.1f} ms")
    for label, inputs, max_steps in (("example's tolerances", example, 500),
                                     ("tightened 100 x", tight, 100000)):
        for threads in args.threads:
            def one():
                r = zs.run(inputs, fast=args.fast, max_steps=max_steps,
                           sensitivities={"threads": threads})
                assert r.sensitivities.values.shape[2] == 893
                return r
            best, median = timed(one, args.repeat)
            r = one()
            print(f"{label}, {threads} threads: fastest {best:.3f} s, median {median:.3f} s "
                  f"({r.counters['steps']} steps, {r.sensitivities.counters['iterations']} "
                  f"chord iterations)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
