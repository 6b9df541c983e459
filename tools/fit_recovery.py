#!/usr/bin/python3
"""Recovery of noise-free samples by zrb_surface.fit, for the closing notes and docs/samples.md.

    PYTHONPATH=build/python tools/fit_recovery.py [--quick]

A sample is made by the model itself (a run with a row exactly at the
sample's time, not the fit's step polynomials) at a time between any rows
and a temperature off any grid, on three input sets: the bundled example,
the example with rule switches 3 and 7 on and a faster removal, and the
example with switches 5 and 6 on and a source of dD -150 / d13C -40 per
mil. It is fitted with the temperature alone and with the temperature and
the exchange pre-factor free (time free in both). Printed per case: the
best values against the truth, chi-square, explains, and whether the
truth lies inside the 68 % intervals. The test suite runs the same cases
(tests/python/test_fit.py), so this script is the long form of its table.
"""

import argparse
import os
import time

import pandas as pd

import zrb_surface as zs
from zrb_surface.model._quantities import MEASURED, QUANTITIES

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "default")
SIGMA = {"d13C": 0.1, "dD": 1.0, "D_13CH3D": 0.3, "D_12CH2D2": 1.5}  # per mil, 1 sigma


def input_sets(example):
    """The three input sets, by name."""
    return {"example": example,
            "switches 3, 7 and removal 3e-5": example.with_settings(switch_3=1, switch_7=1, removal=3e-5),
            "switches 5, 6 and a source": example.with_settings(switch_5=1, switch_6=1).with_source(
                dD=-150.0, d13C=-40.0)}


# (truth settings, sample time in s, vary): off any grid, between any rows.
CASES = (({"temperature": 207.3}, 3.37e5, {"temperature": (100.0, 300.0)}),
         ({"temperature": 183.7, "exchange_prefactor": 3.3e-3}, 2.71e5,
          {"temperature": (100.0, 300.0), "exchange_prefactor": (1e-4, 1e-1)}))


def made_sample(inputs, truth, t, sigma=SIGMA):
    """The model's four values at time t (a row exactly there), as a one-row sample table."""
    r = zs.run(inputs.with_settings(**truth), output_times=[1.0e3, t])
    iso = r.isotopes.iloc[-1]
    if not inputs.source["set"]:
        from zrb_surface.model._source import against_standards
        iso = against_standards(r.isotopes, r.states).iloc[-1]
    row = {}
    for q in (QUANTITIES[name] for name in MEASURED):
        row[q.name] = float(iso[q.column])
        row[f"sigma_{q.name}"] = sigma[q.name]
    return pd.DataFrame([row])


def recover(inputs, truth, t, vary, **options):
    """The fit of the noise-free sample and the checks of docs/samples.md, as a dict."""
    start = time.perf_counter()
    f = zs.fit(inputs, made_sample(inputs, truth, t), vary=vary, progress=False, **options)
    out = {"seconds": time.perf_counter() - start, "chi2": f.chi2, "explains": f.explains,
           "runs": f.runs, "failed": len(f.failed)}
    for name, value in list(truth.items()) + [("time", t)]:
        row = f.intervals.loc[name]
        out[f"{name} best"] = row["best"]
        out[f"{name} inside 68 %"] = bool(row["low68"] <= value <= row["high68"])
    out["temperature error C"] = f.best["temperature"] - truth["temperature"]
    out["time error %"] = 100.0 * (f.best["time"] / t - 1.0)
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--fast", action="store_true", help="the runs in the fast mode")
    args = p.parse_args()
    example = zs.Inputs.from_dir(EXAMPLE)
    rows = []
    for set_name, inputs in input_sets(example).items():
        for truth, t, vary in CASES:
            r = recover(inputs, truth, t, vary, fast=args.fast)
            r = {"inputs": set_name, "varied": " + ".join(vary), **r}
            rows.append(r)
            print(f"{set_name:<32} {r['varied']:<32} dT {r['temperature error C']:+.4f} C, "
                  f"dt {r['time error %']:+.4f} %, chi2 {r['chi2']:.2e}, explains {r['explains']}, "
                  f"inside 68 %: {all(v for k, v in r.items() if k.endswith('inside 68 %'))}, "
                  f"{r['seconds']:.1f} s, {r['runs']} runs ({r['failed']} failed)", flush=True)
    table = pd.DataFrame(rows)
    ok = ((table["temperature error C"].abs() <= 0.5) & (table["time error %"].abs() <= 2.0)
          & (table["chi2"] < 0.01) & table["explains"])
    print(f"{int(ok.sum())} of {len(table)} cases recovered within 0.5 C, 2 % and chi-square 0.01")


if __name__ == "__main__":
    main()
