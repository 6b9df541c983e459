#!/usr/bin/python3
"""Wall time of the fits the documentation suggests, for bench/README.md.

    PYTHONPATH=build/python bench/fit_speed.py [two|four|five ...] [--repeat N]

The sample is the one of docs/samples.md (delta 13C -30 +- 0.1, delta D
-450 +- 1, Delta 13CH3D 1.0 +- 0.3, Delta 12CH2D2 -5.0 +- 1.5 per mil), fitted
on the bundled example with the fit's defaults on every processor of the
machine: "two" varies the temperature (100-300 C) and the exchange
prefactor (1e-4 to 1e-1 cm2/s), "four" adds d13C of the source (-60 to 0
per mil) and switch 7 (0, 1), "five" adds dD of the source (-300 to 0 per
mil). The same script times any build whose package is first on
PYTHONPATH, so the baseline and this tree are timed side by side.
"""

import argparse
import os
import time

import pandas as pd

import zrb_surface as zs

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "examples", "default")
SAMPLE = pd.DataFrame({"d13C": [-30.0], "sigma_d13C": [0.1], "dD": [-450.0], "sigma_dD": [1.0],
                       "D_13CH3D": [1.0], "sigma_D_13CH3D": [0.3],
                       "D_12CH2D2": [-5.0], "sigma_D_12CH2D2": [1.5]})
TWO = {"temperature": (100, 300), "exchange_prefactor": (1e-4, 1e-1)}
CASES = {"two": TWO,
         "four": dict(TWO, d13C=(-60, 0), switch_7=[0, 1]),
         "five": dict(TWO, d13C=(-60, 0), switch_7=[0, 1], dD=(-300, 0))}


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("cases", nargs="*", default=["two", "four"], choices=sorted(CASES))
    p.add_argument("--repeat", type=int, default=1)
    args = p.parse_args()
    inputs = zs.Inputs.from_dir(EXAMPLE)
    print(f"zrb_surface from {os.path.dirname(zs.__file__)}, {os.cpu_count()} processors")
    for name in args.cases:
        for _ in range(args.repeat):
            start = time.perf_counter()
            f = zs.fit(inputs, SAMPLE, vary=CASES[name])
            seconds = time.perf_counter() - start
            best = ", ".join(f"{k} {v:.4g}" for k, v in f.best.items())
            print(f"{name}: {seconds:.1f} s  chi2 {f.chi2:.2f} / {f.dof}  best {best}", flush=True)


if __name__ == "__main__":
    main()
