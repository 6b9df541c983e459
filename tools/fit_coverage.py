#!/usr/bin/python3
"""Coverage of the fit's intervals over noisy draws of one sample, for the closing notes.

    PYTHONPATH=build/python tools/fit_coverage.py [--draws 120] [--two]

A sample made by the model (the bundled example at 207.3 C, sampled at
3.37e5 s; with --two also the exchange pre-factor free, truth 1e-3 cm2/s)
gets independent normal errors of 0.1 (d13C), 1 (dD), 0.3 (Delta 13CH3D)
and 1.5 per mil (Delta 12CH2D2), draw after draw (numpy default_rng(seed)),
and every draw is fitted on its own. A 68 % profile interval should cover
the truth in 68 % of the draws (binomial: 58-78 % holds 99 % of the
outcomes for 120 draws) and a 95 % interval in 95 % (at least 90 %). The
rates per parameter, and the share of draws the model explains (p >= 0.01,
expected 99 %), are printed; tests/python/test_fit.py runs a small subset.
"""

import argparse
import os
import sys
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fit_recovery import EXAMPLE, SIGMA, made_sample  # noqa: E402

import zrb_surface as zs  # noqa: E402
from zrb_surface.model._quantities import MEASURED as NAMES  # noqa: E402


def noisy_draws(exact, n, seed):
    """n rows: the exact sample with independent normal errors of its sigmas."""
    rng = np.random.default_rng(seed)
    rows = pd.concat([exact] * n, ignore_index=True)
    for q in NAMES:
        rows[q] = rows[q] + SIGMA[q] * rng.standard_normal(n)
    rows.insert(0, "sample", [f"draw {k}" for k in range(n)])
    return rows


def coverage(fits, truth):
    """Per parameter: the share of fits whose 68 % and 95 % intervals hold the truth."""
    out = {}
    for name, value in truth.items():
        rows = pd.DataFrame([f.intervals.loc[name] for f in fits])
        out[name] = (float(((rows.low68 <= value) & (value <= rows.high68)).mean()),
                     float(((rows.low95 <= value) & (value <= rows.high95)).mean()))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--draws", type=int, default=120)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--two", action="store_true", help="temperature and exchange pre-factor free")
    args = p.parse_args()
    inputs = zs.Inputs.from_dir(EXAMPLE)
    truth = {"temperature": 207.3}
    vary = {"temperature": (100.0, 300.0)}
    if args.two:
        truth["exchange_prefactor"] = 1e-3
        vary["exchange_prefactor"] = (1e-4, 1e-1)
    t = 3.37e5
    samples = noisy_draws(made_sample(inputs, truth, t), args.draws, args.seed)
    start = time.perf_counter()
    fits = zs.fit(inputs, samples, vary=vary, progress=False)
    seconds = time.perf_counter() - start
    rates = coverage(fits, dict(truth, time=t))
    print(f"{args.draws} draws, {' + '.join(vary)} + time free, {seconds:.0f} s")
    for name, (c68, c95) in rates.items():
        print(f"  {name:<20} 68 % intervals cover {100 * c68:.1f} %, 95 % intervals {100 * c95:.1f} %")
    explained = np.mean([f.explains for f in fits])
    chi2 = np.array([f.chi2 for f in fits])
    print(f"  explained {100 * explained:.1f} % of the draws; mean chi-square {chi2.mean():.2f} "
          f"for {fits[0].dof} degrees of freedom")


if __name__ == "__main__":
    main()
