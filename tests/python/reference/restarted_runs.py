#!/usr/bin/python3
"""Tight references for runs that the integrator restarts, and their accuracy.

    PYTHONPATH=build/python tests/python/reference/restarted_runs.py [--jobs N]
        [--limit SECONDS] [--cases NAME ...] [--cache DIR] [--fixture] [--json FILE]

For each case (the example's inputs with a temperature and a methane
exchange pre-factor, 60 output times log-spaced from 1 s to 1e10 s, one
mode) the model runs with recover=True, and the same rate equations are
solved by scipy's solve_ivp with the BDF method (variable-order NDF, an
implementation unrelated to the model's integrator) from the same initial
state with the model's analytic Jacobian (zrb_surface._core.rate_equations
and rate_jacobian, on the coefficients the run integrated), at RTOL 1e-10
and ATOL 1e-6 (the run's 1e-6 and 1e-4 tightened 1e4 and 100 times). The
water species (H2O, HDO, D2O, OH, OD, surface and gas) get a relative
tolerance of 1e-4 in the reference: late in a run their net fluxes are
some 1e-15 of their gross fluxes, below the rounding of the rate
equations, and a tolerance below their noise stops any integrator (scipy's
BDF crawls at order 1 from about 1.6e6 s on with every component at
1e-10). They are not compared. The absolute tolerance is held at 1e-6 for
the same reason: the trace species coupled to those fluxes carry rounding
noise far above 1e-8, and at ATOL 1e-8 the corrector of scipy's BDF stops
converging from about 3e9 s on. Where scipy does not finish within
--limit seconds the reference is the model's own integrator at RTOL 1e-8,
ATOL 1e-6 with recovery and 100000 steps per call (the exact mode), and the
table says so.

Measured, per case: the largest error of the non-water species over the
rows in the run's own error weights, |y - y_ref| / (RTOL |y_ref| + ATOL)
with the run's RTOL 1e-6 and ATOL 1e-4, for the rows before the first
restart and from it on; and the largest difference of the nine per mil
isotope values. Cases that fail without recovery and neighbours that never
fail are measured alike. The water species are measured apart, relative to
their reference values, up to 1e7 s and at 1e10 s (the reference holds
them to 1e-4). A second reference at RTOL 1e-9 and ATOL 1e-5
gives the reference's own error (the columns "reference error", in weights
and per mil).

--fixture writes restarted_runs.json beside this script: for the cases
FIXTURE_CASES, the reference at the first restarted row and the final row
(non-water abundances and isotope values), for
tests/python/test_recovery.py.
"""

import argparse
import json
import os
import sys
import time
from concurrent.futures import ProcessPoolExecutor

import numpy as np
from scipy.integrate import BDF

import zrb_surface as zs
from zrb_surface import _core

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "..", "..", "examples", "default")
FIXTURE = os.path.join(HERE, "restarted_runs.json")
TIMES = np.geomspace(1.0, 1e10, 60)
WATER = np.array([25, 43, 44, 45, 70, 71, 72, 73, 95, 96]) - 1  # OH OD H2O(g,s) HDO(4) D2O(g,s)
NON_WATER = np.setdiff1d(np.arange(124), WATER)
RUN_RTOL, RUN_ATOL = 1e-6, 1e-4
REF_RTOL, REF_ATOL, WATER_RTOL = 1e-10, 1e-6, 1e-4

# (name, temperature C, exchange pre-factor cm2/s, fast). The first group
# fails without recovery (ISTATE -4 or -5 on these output times); the
# second never fails.
FAILING = [
    ("exact 40 C", 40.0, 1e-3, False), ("exact 160 C", 160.0, 1e-3, False),
    ("exact 220 C", 220.0, 1e-3, False), ("exact 240 C", 240.0, 1e-3, False),
    ("exact 340 C", 340.0, 1e-3, False), ("exact 350 C", 350.0, 1e-3, False),
    ("exact 380 C P=1", 380.0, 1.0, False), ("exact 310 C P=1e3", 310.0, 1e3, False),
    ("fast 190 C P=1", 190.0, 1.0, True), ("fast 210 C P=1", 210.0, 1.0, True),
    ("fast 230 C", 230.0, 1e-3, True), ("fast 240 C P=1", 240.0, 1.0, True),
    ("fast 290 C", 290.0, 1e-3, True), ("fast 300 C P=1", 300.0, 1.0, True),
    ("fast 310 C P=1", 310.0, 1.0, True),
]
NEVER_FAILING = [
    ("exact 150 C", 150.0, 1e-3, False), ("exact 230 C", 230.0, 1e-3, False),
    ("exact 330 C", 330.0, 1e-3, False), ("exact 390 C P=1", 390.0, 1.0, False),
    ("fast 200 C P=1", 200.0, 1.0, True), ("fast 220 C", 220.0, 1e-3, True),
    ("fast 280 C", 280.0, 1e-3, True),
]
FIXTURE_CASES = ("exact 160 C", "exact 340 C", "fast 240 C P=1")


def inputs_of(T, P):
    return zs.Inputs.from_dir(EXAMPLE).with_settings(temperature=T, exchange_prefactor=P)


def model_run(T, P, fast, recover=True):
    return zs.run(inputs_of(T, P), output_times=TIMES, fast=fast, recover=recover)


class _PerComponentBDF(BDF):
    """scipy's BDF with a relative tolerance per component (the water species looser)."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        rtol = np.full(self.n, self.rtol)
        rtol[WATER] = WATER_RTOL
        self.rtol = rtol


def scipy_reference(K, y0, rtol, atol, limit):
    """The states at TIMES by scipy's BDF, or None when it does not finish within limit s."""
    f = lambda t, y: _core.rate_equations(K, y)  # noqa: E731
    jac = lambda t, y: _core.rate_jacobian(K, y)  # noqa: E731
    solver = _PerComponentBDF(f, 0.0, y0, TIMES[-1], rtol=rtol, atol=atol, jac=jac)
    out = np.empty((len(TIMES), len(y0)))
    k, start = 0, time.perf_counter()
    while k < len(TIMES):
        if time.perf_counter() - start > limit:
            return None
        solver.step()
        if solver.status == "failed":
            return None
        dense = solver.dense_output()
        while k < len(TIMES) and TIMES[k] <= solver.t:
            out[k] = dense(TIMES[k])
            k += 1
    return out


def own_reference(T, P):
    """The model's own integrator, tight and recovering: the fallback
    reference; None when it fails even so."""
    tight = inputs_of(T, P).with_settings(rtol=1e-8, atol=1e-6)
    try:
        return zs.run(tight, output_times=TIMES, recover=True, max_steps=100000).states
    except zs.IntegrationError:
        return None


def references(T, P, limit, cache):
    """The reference states at TIMES of the case (T, P), the second one at
    tolerances ten times looser (None for the fallback), and how they were
    made; kept in the directory cache (the same for both modes: the rate
    equations and their coefficients do not depend on the mode)."""
    path = os.path.join(cache, f"reference_{T:g}C_P{P:g}.npz") if cache else None
    if path and os.path.exists(path):
        with np.load(path, allow_pickle=False) as f:
            tight = f["tight"] if f["tight"].size else None
            second = f["second"] if f["second"].size else None
            return tight, second, str(f["how"]), float(f["seconds"])
    probe = zs.run(inputs_of(T, P), output_times=[0.0])
    K, y0 = probe.coefficients, probe.states[0]
    start = time.perf_counter()
    tight = scipy_reference(K, y0, REF_RTOL, REF_ATOL, limit)
    seconds = time.perf_counter() - start
    if tight is None:
        tight, second, how = own_reference(T, P), None, "own integrator, RTOL 1e-8"
        if tight is None:
            how = "none: scipy did not finish and the own integrator failed"
            if path:
                np.savez(path, tight=np.empty(0), second=np.empty(0), how=how, seconds=seconds)
            return None, None, how, seconds
    else:
        second, how = scipy_reference(K, y0, REF_RTOL * 10, REF_ATOL * 10, limit), "scipy BDF"
    if path and tight is not None:
        np.savez(path, tight=tight, second=second if second is not None else np.empty(0),
                 how=how, seconds=seconds)
    return tight, second, how, seconds


def measure(states, isotopes, reference, first_restart):
    """Largest errors of a run against a reference (see the module's text)."""
    w = RUN_RTOL * np.abs(reference[:, NON_WATER]) + RUN_ATOL
    err = np.abs(states[:, NON_WATER] - reference[:, NON_WATER]) / w
    ref_iso = _core.isotope_values(reference)[:, :9]
    d_iso = np.abs(isotopes[:, :9] - ref_iso)
    before = slice(0, first_restart)
    after = slice(first_restart, None)
    # The water species, relative to their reference values (1 at least).
    water = np.abs(states[:, WATER] - reference[:, WATER]) / np.maximum(np.abs(reference[:, WATER]), 1.0)
    to_1e7 = TIMES <= 1e7 * (1 + 1e-12)
    # From 1e6 s on, where the restarts of these cases fall: restarted runs
    # and runs that never fail compared on the same rows.
    late = TIMES >= 1e6
    return {
        "weights_late": float(err[late].max()),
        "isotopes_late": float(np.nanmax(d_iso[late])),
        "weights_before": float(err[before].max()) if first_restart > 0 else 0.0,
        "weights_after": float(err[after].max()) if first_restart < len(err) else 0.0,
        "isotopes_before": float(np.nanmax(d_iso[before])) if first_restart > 0 else 0.0,
        "isotopes_after": float(np.nanmax(d_iso[after])) if first_restart < len(err) else 0.0,
        "water_to_1e7": float(water[to_1e7].max()),
        "water_at_end": float(water[-1].max()),
    }


def study_case(case, reference, fixture=False):
    name, T, P, fast = case
    tight, second, how, seconds = reference
    if tight is None:
        return {"name": name, "temperature": T, "exchange_prefactor": P,
                "mode": "fast" if fast else "exact", "reference": how}
    r = model_run(T, P, fast)
    try:
        model_run(T, P, fast, recover=False)
        fails = False
    except zs.IntegrationError:
        fails = True
    restarts = r.recoveries
    first = int(restarts["output_row"].iloc[0]) if len(restarts) else len(r.times)
    m = measure(r.states, r.isotope_values, tight, first)
    if second is not None:
        w = RUN_RTOL * np.abs(tight[:, NON_WATER]) + RUN_ATOL
        m["reference_error"] = float((np.abs(second[:, NON_WATER] - tight[:, NON_WATER]) / w).max())
        m["reference_error_isotopes"] = float(np.nanmax(np.abs(
            _core.isotope_values(second)[:, :9] - _core.isotope_values(tight)[:, :9])))
    else:
        m["reference_error"] = m["reference_error_isotopes"] = None
    out = {"name": name, "temperature": T, "exchange_prefactor": P, "mode": "fast" if fast else "exact",
           "fails_without_recovery": fails, "restarts": int(r.counters["restarts"]),
           "restart_istates": [int(i) for i in restarts["istate"]],
           "first_restarted_row": first if len(restarts) else None,
           "reference": how, "reference_seconds": round(seconds, 1), **m}
    if fixture and len(restarts):
        rows = [first, len(TIMES) - 1]
        out["fixture"] = {"rows": rows,
                          "abundances": tight[rows].tolist(),
                          "isotopes": _core.isotope_values(tight[rows]).tolist()}
    return out


def table(results):
    lines = ["| case | fails without recovery | restarts (ISTATE) | reference | reference error: "
             "weights, per mil | before the first restart: weights, per mil | from it on: weights, "
             "per mil | from 1e6 s on: weights, per mil | water species, relative: to 1e7 s, at 1e10 s |",
             "|---|---|---|---|---|---|---|---|---|"]
    for r in results:
        if "restarts" not in r:
            lines.append(f"| {r['name']} | | | {r['reference']} | | | | | |")
            continue
        ref_err = ("-" if r["reference_error"] is None
                   else f"{r['reference_error']:.2g}, {r['reference_error_isotopes']:.2g}")
        istates = ", ".join(map(str, r["restart_istates"])) or "-"
        after = (f"{r['weights_after']:.3g}, {r['isotopes_after']:.3g}"
                 if r["restarts"] else "-")
        lines.append(f"| {r['name']} | {'yes' if r['fails_without_recovery'] else 'no'} | "
                     f"{r['restarts']} ({istates}) | {r['reference']} | {ref_err} | "
                     f"{r['weights_before']:.3g}, {r['isotopes_before']:.3g} | {after} | "
                     f"{r['weights_late']:.3g}, {r['isotopes_late']:.3g} | "
                     f"{r['water_to_1e7']:.2g}, {r['water_at_end']:.2g} |")
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--limit", type=float, default=2400.0, help="seconds scipy may take per solve")
    parser.add_argument("--cases", nargs="*", help="names of the cases to run (default: all)")
    parser.add_argument("--cache", metavar="DIR", help="keep the references in DIR and use them again")
    parser.add_argument("--fixture", action="store_true", help="write restarted_runs.json")
    parser.add_argument("--json", metavar="FILE", help="write every measurement to FILE")
    args = parser.parse_args(argv)
    cases = FAILING + NEVER_FAILING
    if args.cases:
        cases = [c for c in cases if c[0] in args.cases]
    if args.cache:
        os.makedirs(args.cache, exist_ok=True)
    pairs = sorted({(c[1], c[2]) for c in cases})
    with ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pair: pool.submit(references, *pair, args.limit, args.cache) for pair in pairs}
        for pair, f in futures.items():
            f.add_done_callback(lambda f, pair=pair: print(f"reference done: {pair}", file=sys.stderr,
                                                           flush=True))
        made = {pair: f.result() for pair, f in futures.items()}
    results = [study_case(c, made[(c[1], c[2])], args.fixture and c[0] in FIXTURE_CASES) for c in cases]
    print(table(results))
    if args.json:
        with open(args.json, "w") as f:
            json.dump([{k: v for k, v in r.items() if k != "fixture"} for r in results], f, indent=1)
    if args.fixture:
        fixture = {r["name"]: {"temperature": r["temperature"], "exchange_prefactor": r["exchange_prefactor"],
                               "fast": r["mode"] == "fast", "reference": r["reference"], **r["fixture"]}
                   for r in results if "fixture" in r}
        with open(FIXTURE, "w") as f:
            json.dump({"times": TIMES.tolist(), "water": (WATER + 1).tolist(), "cases": fixture}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
