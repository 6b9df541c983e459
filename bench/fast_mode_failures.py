#!/usr/bin/python3
"""Does the fast mode's sparse LU or its analytic Jacobian make it fail more often?

    PYTHONPATH=build/python bench/fast_mode_failures.py [--jobs N] [--temperatures 0:500:10]

On the issue's hardest output grid (60 times log-spaced from 1 s to 1e10 s;
the example's inputs at 0-500 C in 10 C steps, methane exchange
pre-factor 1e-3, 1 and 1e3 cm2/s) each case is integrated without
recovery four ways, all by the model's integrator (BDF, the same
tolerances, the same output times, the library's relaxation of RTOL on
ISTATE -1):

  exact      the library's exact mode: finite-difference Jacobian, dense LU
  fast       the library's fast mode: analytic Jacobian, sparse LU (KLU, with
             its pivots fixed on the diagonal)
  FD dense   MF 22 through zrb_surface.Integrator with the rate equations as
             a Python function: the exact mode's method again, which must
             repeat the library's exact mode bit for bit (a check of the
             harness)
  AJ dense   MF 21 through zrb_surface.Integrator with the analytic Jacobian
             as a dense matrix: the fast mode's Jacobian on the dense LU with
             partial pivoting

If the fast mode's extra failures came from the sparse LU, AJ dense would
fail about as rarely as the exact mode; if they come with the analytic
Jacobian (its different, exact, iteration matrices), AJ dense fails like
the fast mode. A run whose calls run out of steps relaxes RTOL tenfold and
then hardly ever fails, so the script counts the failures among the runs
that relaxed and among those that kept RTOL 1e-6 apart. (The analytic
Jacobian itself is checked against central differences of the rate
equations by tests/network/rate_jacobian_test.cpp; the accuracy of the
sparse LU's solves on the matrices of real runs is measured by
bench/sparse_lu_accuracy.cpp.)
"""

import argparse
import itertools
import os
import sys
from concurrent.futures import ProcessPoolExecutor

import numpy as np

import zrb_surface as zs
from zrb_surface import _core

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "default")
TIMES = np.geomspace(1.0, 1e10, 60)
PREFACTORS = (1e-3, 1.0, 1e3)


def inputs_of(T, P):
    return zs.Inputs.from_dir(EXAMPLE).with_settings(temperature=T, exchange_prefactor=P)


def library(T, P, fast):
    """(failed, relaxations, time at failure, states) of a library run."""
    try:
        r = zs.run(inputs_of(T, P), output_times=TIMES, fast=fast, recover=False)
        return False, r.counters["relaxations"], None, r.states
    except zs.IntegrationError as e:
        r = e.result
        return True, r.counters["relaxations"], _failure_time(r.messages), r.states


def _failure_time(messages):
    for line in messages.splitlines():
        if "R1 =" in line:
            parts = line.replace("D", "E").split()
            return float(parts[parts.index("R1") + 2])
    return None


def through_integrator(T, P, mf):
    """The same run through zrb_surface.Integrator, the rate equations (and for
    MF 21 the dense analytic Jacobian) as Python functions; the library's loop:
    one call per output time, RTOL x 10 on ISTATE -1. (failed, relaxations,
    time at failure, states)."""
    probe = zs.run(inputs_of(T, P), output_times=[0.0])
    K = probe.coefficients
    y = probe.states[0].copy()
    s = inputs_of(T, P).settings
    rtol, atol = s["rtol"], s["atol"]
    f = lambda t, y: _core.rate_equations(K, y)  # noqa: E731
    jac = (lambda t, y: _core.rate_jacobian(K, y)) if mf == 21 else None  # noqa: E731
    integrator = zs.Integrator(f, 124, mf=mf, jac=jac)
    t, istate, rows, relaxations = 0.0, 1, [], 0
    k = 0
    while k < len(TIMES):
        t, istate = integrator.call(y, t, TIMES[k], rtol, atol, istate)
        if istate == -1:
            istate, rtol = 2, rtol * 10.0
            relaxations += 1
            continue
        if istate < 0:
            return True, relaxations, t, np.array(rows)
        rows.append(y.copy())
        k += 1
    return False, relaxations, None, np.array(rows)


VARIANTS = ("exact", "fast", "FD dense", "AJ dense")


def one_case(case):
    T, P = case
    runs = dict(zip(VARIANTS, (library(T, P, False), library(T, P, True),
                               through_integrator(T, P, 22), through_integrator(T, P, 21))))
    exact, fd = runs["exact"], runs["FD dense"]
    same = fd[0] == exact[0] and fd[3].shape == exact[3].shape and np.array_equal(fd[3], exact[3])
    return {"T": T, "P": P, "fd_is_exact": bool(same),
            **{f"failed {v}": runs[v][0] for v in VARIANTS},
            **{f"relaxed {v}": runs[v][1] > 0 for v in VARIANTS},
            **{f"time {v}": runs[v][2] for v in VARIANTS}}


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--temperatures", default="0:500:10", help="first:last:step, C")
    args = parser.parse_args(argv)
    first, last, step = (float(v) for v in args.temperatures.split(":"))
    temperatures = np.arange(first, last + step / 2, step)
    cases = list(itertools.product(temperatures, PREFACTORS))
    with ProcessPoolExecutor(max_workers=args.jobs) as pool:
        rows = list(pool.map(one_case, cases))
    n = len(rows)
    print(f"cases: {n} (60 output times to 1e10 s)")
    print(f"FD dense repeats the exact mode bit for bit in {sum(r['fd_is_exact'] for r in rows)} of {n} cases")
    print("| variant | failed | runs that relaxed RTOL | failed among them | runs that kept RTOL "
          "| failed among them |")
    print("|---|---:|---:|---:|---:|---:|")
    for v in VARIANTS:
        failed = [r[f"failed {v}"] for r in rows]
        relaxed = [r[f"relaxed {v}"] for r in rows]
        kept = n - sum(relaxed)
        failed_kept = sum(f and not x for f, x in zip(failed, relaxed))
        print(f"| {v} | {sum(failed)} | {sum(relaxed)} | {sum(f and x for f, x in zip(failed, relaxed))} "
              f"| {kept} | {failed_kept} ({100.0 * failed_kept / max(kept, 1):.0f} %) |")
    both = sum(r["failed fast"] and r["failed AJ dense"] for r in rows)
    print(f"fast and AJ dense both fail in {both} cases")
    return 0


if __name__ == "__main__":
    sys.exit(main())
