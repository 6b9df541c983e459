#!/usr/bin/python3
"""Runs the grids of the recovery study, with and without recovery, and
says how many runs failed, how many were restarted and how long each grid
took.

    PYTHONPATH=build/python bench/recovery_grids.py [--grid issue|own|all] [--threads N]
                                                    [--csv FILE]

The issue's grid: the example's inputs at 0-500 C in 10 C steps, methane
exchange pre-factor 1e-3, 1 and 1e3 cm2/s, on three output grids (the
program's pass grid to 999951 s, 40 log-spaced times to 1e7 s, 60 to
1e10 s), in both modes: 153 runs per output grid and mode. The own grid:
the source composition (dD -300, -100, +100 per mil against VSMOW; d13C
-60, -40, -20 per mil against VPDB), the rule switches 5, 6 and 7 (all
off, all on) and 120-320 C in 25 C steps, on the 60 times to 1e10 s (162
runs per mode); and the program's pass grid made ten times longer (pass
count 200000, to 1e7 s) at 196-216 C in 2 C steps, dD -100 and +100 per
mil, the switches off and on (44 runs per mode). Every run is made twice: with recover=False (the
program's behaviour) and with recover=True. A run that fails with
recovery is a failure of the study. Prints one table line per grid and
mode; --csv writes every run (settings, outcome, restarts, ISTATE) to FILE.
"""

import argparse
import itertools
import os
import sys
import time

import numpy as np
import pandas as pd

import zrb_surface as zs
from zrb_surface.parallel import processors

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "default")

OUTPUT_GRIDS = {
    "pass grid to 1e6 s": None,
    "pass grid to 1e7 s": None,  # pass-count 200000: a row every 1000 passes of 50 s
    "40 log-spaced to 1e7 s": np.geomspace(1.0, 1e7, 40),
    "60 log-spaced to 1e10 s": np.geomspace(1.0, 1e10, 60),
}


def issue_grid(base):
    """(label, inputs, output grid name) of the issue's grid."""
    cases = []
    for grid in ("pass grid to 1e6 s", "40 log-spaced to 1e7 s", "60 log-spaced to 1e10 s"):
        for T, P in itertools.product(range(0, 501, 10), (1e-3, 1.0, 1e3)):
            cases.append(({"temperature": float(T), "exchange_prefactor": P},
                          base.with_settings(temperature=float(T), exchange_prefactor=P), grid))
    return cases


def own_grid(base):
    """(label, inputs, output grid name) of the second grid: sources, switches, temperatures."""
    def case(T, dD, d13C, switches, grid, **more):
        inputs = base.with_settings(temperature=float(T), switch_5=switches, switch_6=switches,
                                    switch_7=switches, **more).with_source(dD=dD, d13C=d13C)
        return ({"temperature": float(T), "dD_source": dD, "d13C_source": d13C,
                 "switches_567": switches}, inputs, grid)

    cases = [case(T, dD, d13C, switches, "60 log-spaced to 1e10 s")
             for dD, d13C, switches, T in itertools.product(
                 (-300.0, -100.0, 100.0), (-60.0, -40.0, -20.0), (0, 1), range(120, 321, 25))]
    # The program's own grid run ten times longer fails near 200 C.
    cases += [case(T, dD, -40.0, switches, "pass grid to 1e7 s", pass_count=200000)
              for dD, switches, T in itertools.product((-100.0, 100.0), (0, 1), range(196, 217, 2))]
    return cases


def run_grid(cases, fast, recover, threads):
    """Runs the cases; (outcomes, wall time in s)."""
    arguments = [{"inputs": inputs, "output_times": OUTPUT_GRIDS[grid], "fast": fast,
                  "recover": recover} for _, inputs, grid in cases]
    start = time.perf_counter()
    outcomes = zs.run_many(arguments, threads=threads, progress=False, errors="return")
    return outcomes, time.perf_counter() - start


def describe(outcome):
    """(failed, restarts, ISTATE) of one outcome."""
    if isinstance(outcome, zs.IntegrationError):
        return True, outcome.result.counters["restarts"], outcome.istate
    if isinstance(outcome, Exception):
        return True, 0, None
    return False, outcome.counters["restarts"], outcome.status


def study(name, cases, threads):
    rows, lines = [], []
    grids = sorted({g for _, _, g in cases}, key=list(OUTPUT_GRIDS).index)
    for fast in (False, True):
        mode = "fast" if fast else "exact"
        without, t_without = run_grid(cases, fast, False, threads)
        with_, t_with = run_grid(cases, fast, True, threads)
        for grid in grids:
            chosen = [k for k, c in enumerate(cases) if c[2] == grid]
            share = len(chosen) / len(cases)
            failed_before = sum(describe(without[k])[0] for k in chosen)
            failed_after = sum(describe(with_[k])[0] for k in chosen)
            restarts = [describe(with_[k])[1] for k in chosen]
            restarted = sum(1 for n in restarts if n > 0)
            lines.append(f"| {name} | {grid} | {mode} | {len(chosen)} | {failed_before} | "
                         f"{failed_after} | {restarted} | {sum(restarts)} | {max(restarts)} |")
        lines.append(f"| {name} | all | {mode} | {len(cases)} | wall time without recovery "
                     f"{t_without:.2f} s | with {t_with:.2f} s | | | |")
        for k, (label, _, grid) in enumerate(cases):
            fb, _, ib = describe(without[k])
            fa, n, ia = describe(with_[k])
            rows.append({"grid": name, "output_times": grid, "mode": mode, **label,
                         "failed_without_recovery": fb, "istate_without_recovery": ib,
                         "failed_with_recovery": fa, "restarts": n,
                         "restart_istates": ",".join(str(i) for i in with_[k].recoveries["istate"])
                         if not fa else ""})
    return rows, lines


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--grid", choices=("issue", "own", "all"), default="all")
    parser.add_argument("--threads", type=int, default=processors())
    parser.add_argument("--csv", metavar="FILE")
    args = parser.parse_args(argv)
    base = zs.Inputs.from_dir(EXAMPLE)
    grids = {"issue": issue_grid, "own": own_grid}
    chosen = list(grids) if args.grid == "all" else [args.grid]
    print("| grid | output times | mode | runs | failed without recovery | failed with recovery "
          "| runs restarted | restarts | most in one run |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|")
    rows, failures = [], 0
    for name in chosen:
        r, lines = study(name, grids[name](base), args.threads)
        rows += r
        failures += sum(row["failed_with_recovery"] for row in r)
        print("\n".join(lines), flush=True)
    if args.csv:
        pd.DataFrame(rows).to_csv(args.csv, index=False)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
