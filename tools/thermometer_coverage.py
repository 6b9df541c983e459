#!/usr/bin/env python3
"""Coverage of the thermometers' intervals and the equilibrium test's p-values.

    PYTHONPATH=build/python /usr/bin/python3 tools/thermometer_coverage.py

Draws noisy measurements of methane at equilibrium (errors 0.15 and 0.5 per
mil, correlation 0.4) and prints how often the 68 % and 95 % intervals
cover the true temperature, and a histogram of the equilibrium test's
p-values in ten bins (uniform for samples on the curve).
"""

import numpy as np

import zrb_surface as zs

SIGMA_13, SIGMA_12, RHO = 0.15, 0.5, 0.4


def draws(t, rng):
    e = zs.equilibrium(t)
    z1, z2 = rng.standard_normal(len(t)), rng.standard_normal(len(t))
    d13 = e["D_13CH3D"] + SIGMA_13 * z1
    d12 = e["D_12CH2D2"] + SIGMA_12 * (RHO * z1 + np.sqrt(1.0 - RHO * RHO) * z2)
    return zs.apparent_temperature(d13, d12, SIGMA_13, SIGMA_12, RHO)


def main():
    rng = np.random.default_rng(2026)
    for truth in (25.0, 150.0, 300.0):
        n = 1000
        a = draws(np.full(n, truth), rng)
        cells = []
        for name in ("13CH3D", "12CH2D2"):
            for level in ("68", "95"):
                low, high = a[f"T_{name}_low{level}"], a[f"T_{name}_high{level}"]
                cells.append(f"T_{name} {level} %: {np.sum((low <= truth) & (truth <= high))}/{n}")
        print(f"{truth:g} C: " + ", ".join(cells))
    n = 5000
    a = draws(rng.uniform(20.0, 400.0, n), rng)
    counts, _ = np.histogram(a["equilibrium_p"], bins=10, range=(0.0, 1.0))
    print(f"p-values of {n} samples on the curve (20-400 C), ten bins of 0.1: {counts.tolist()} "
          f"(expected {n // 10} each); not concordant: {np.sum(~a['concordant'])}")


if __name__ == "__main__":
    main()
