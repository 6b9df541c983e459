"""Apparent temperatures with errors: intervals, their coverage, and the equilibrium test."""

import numpy as np
import pytest

import zrb_surface as zs
from zrb_surface.model._apparent import equilibrium_test

SIGMA_13, SIGMA_12 = 0.15, 0.5


def test_intervals_of_samples_on_the_curve_contain_their_temperature():
    t = np.array([-40.0, 0.0, 25.0, 100.0, 250.0, 300.0, 500.0, 900.0])
    e = zs.equilibrium(t)
    a = zs.apparent_temperature(e["D_13CH3D"], e["D_12CH2D2"], SIGMA_13, SIGMA_12, rho=0.3)
    for name in ("13CH3D", "12CH2D2"):
        low95, low68 = a[f"T_{name}_low95"], a[f"T_{name}_low68"]
        high68, high95 = a[f"T_{name}_high68"], a[f"T_{name}_high95"]
        assert np.all(low95 <= low68) and np.all(low68 < t) and np.all(t < high68) and np.all(high68 <= high95)
        # Where the curve flattens the interval stretches to the hot side.
        assert (high68[-3] - t[-3]) > (t[-3] - low68[-3])
    # Hot samples leave the range: the interval is open at 1000 C; cold ones at -50 C.
    assert a["T_12CH2D2_high95"][-1] == 1000.0 and a["T_13CH3D_high95"][-1] == 1000.0
    cold = zs.equilibrium(-49.0)
    c = zs.apparent_temperature(cold["D_13CH3D"], cold["D_12CH2D2"], SIGMA_13, SIGMA_12)
    assert c["T_13CH3D_low68"] == c["T_12CH2D2_low95"] == -50.0 and c["T_13CH3D_high68"] > -49.0
    assert np.all(a["equilibrium_chi2"] < 1e-12) and np.all(a["concordant"])


def test_an_interval_wholly_outside_the_range_is_nan_and_one_sigma_gives_one_interval():
    a = zs.apparent_temperature(D_12CH2D2=60.0, sigma_D_12CH2D2=0.1)  # far colder than -50 C
    assert np.isnan(a["T_12CH2D2"]) and np.isnan(a["T_12CH2D2_low68"]) and np.isnan(a["T_12CH2D2_high95"])
    e = zs.equilibrium(200.0)
    b = zs.apparent_temperature(e["D_13CH3D"], e["D_12CH2D2"], sigma_D_13CH3D=0.2)
    assert b["T_13CH3D_low68"] < 200.0 < b["T_13CH3D_high68"] and np.isnan(b["T_12CH2D2_low68"])
    assert b["concordant"] is None and np.isnan(b["equilibrium_chi2"])
    for bad in ({"sigma_D_13CH3D": 0.0, "sigma_D_12CH2D2": 0.1}, {"sigma_D_13CH3D": 0.1, "sigma_D_12CH2D2": 0.1,
                                                                   "rho": 1.0}):
        with pytest.raises(ValueError):
            zs.apparent_temperature(e["D_13CH3D"], e["D_12CH2D2"], **bad)


def test_68_percent_intervals_cover_the_truth_at_their_rate():
    # 400 noisy measurements of methane equilibrated at 150 C: the 68 % interval
    # covers 150 C when the value lies within 1 sigma of the curve's value,
    # 68.3 % of the draws; binomial 99 % range for 400 draws: 62-74 %.
    rng = np.random.default_rng(23)
    e = zs.equilibrium(150.0)
    n = 400
    d13 = e["D_13CH3D"] + SIGMA_13 * rng.standard_normal(n)
    d12 = e["D_12CH2D2"] + SIGMA_12 * rng.standard_normal(n)
    a = zs.apparent_temperature(d13, d12, SIGMA_13, SIGMA_12)
    for name in ("13CH3D", "12CH2D2"):
        covered = np.mean((a[f"T_{name}_low68"] <= 150.0) & (150.0 <= a[f"T_{name}_high68"]))
        covered95 = np.mean((a[f"T_{name}_low95"] <= 150.0) & (150.0 <= a[f"T_{name}_high95"]))
        assert 0.62 <= covered <= 0.74, (name, covered)
        assert 0.93 <= covered95 <= 0.98, (name, covered95)


def test_the_equilibrium_test_is_uniform_on_the_curve_and_rejects_off_it():
    # Samples drawn around points of the curve between 20 and 400 C, with
    # correlated errors: p uniform (Kolmogorov-Smirnov distance below its 1 %
    # critical value 1.63/sqrt(n)), 5 % of them not concordant.
    rng = np.random.default_rng(5)
    n, rho = 2000, 0.4
    t = rng.uniform(20.0, 400.0, n)
    e = zs.equilibrium(t)
    z1, z2 = rng.standard_normal(n), rng.standard_normal(n)
    d13 = e["D_13CH3D"] + SIGMA_13 * z1
    d12 = e["D_12CH2D2"] + SIGMA_12 * (rho * z1 + np.sqrt(1.0 - rho * rho) * z2)
    a = zs.apparent_temperature(d13, d12, SIGMA_13, SIGMA_12, rho)
    p = np.sort(a["equilibrium_p"])
    ks = np.max(np.abs(p - (np.arange(1, n + 1) - 0.5) / n))
    assert ks < 1.63 / np.sqrt(n), ks
    assert 0.035 <= 1.0 - np.mean(a["concordant"]) <= 0.065
    # At 300 C a gap of 1 per mil in Delta 12CH2D2, which the old rule called
    # concordant, reads 369 C against 300 C; with errors of 0.15 and 0.25 per
    # mil the sample lies off the curve (chi-square 4.57: the nearest point
    # moves along the curve, so not (1/0.25)^2 = 16).
    e300 = zs.equilibrium(300.0)
    off = zs.apparent_temperature(e300["D_13CH3D"], e300["D_12CH2D2"] - 1.0, SIGMA_13, 0.25)
    assert off["T_12CH2D2"] > 365.0 and off["equilibrium_chi2"] == pytest.approx(4.572, abs=0.001)
    assert off["equilibrium_p"] < 0.05 and off["concordant"] is False


def test_the_nearest_point_by_brute_force():
    # chi-square over a fine grid of the curve, against the golden-section minimum.
    t = np.linspace(-50.0, 1000.0, 400001)
    e = zs.equilibrium(t)
    for d13, d12, rho in ((3.0, 9.0, 0.0), (1.0, 5.0, 0.6), (5.5, 12.0, -0.5)):
        r13, r12 = d13 - e["D_13CH3D"], d12 - e["D_12CH2D2"]
        w = np.linalg.inv([[SIGMA_13 ** 2, rho * SIGMA_13 * SIGMA_12], [rho * SIGMA_13 * SIGMA_12, SIGMA_12 ** 2]])
        chi2 = w[0, 0] * r13 ** 2 + 2 * w[0, 1] * r13 * r12 + w[1, 1] * r12 ** 2
        got, p, t_best = equilibrium_test(np.array([d13]), np.array([d12]), np.array([SIGMA_13]),
                                          np.array([SIGMA_12]), np.array([rho]))
        assert got[0] == pytest.approx(chi2.min(), rel=1e-6, abs=1e-9)
        assert t_best[0] == pytest.approx(t[np.argmin(chi2)], abs=0.01)
        # 1 degree of freedom: p = erfc(sqrt(chi2 / 2)), checked at chi2 = 3.841 -> 0.05 elsewhere.
    from math import erfc, sqrt
    assert erfc(sqrt(3.841458820694124 / 2)) == pytest.approx(0.05, rel=1e-9)


def test_a_runs_apparent_temperatures_with_errors(example):
    r = zs.run(example.with_settings(pass_count=5000))
    a = r.apparent_temperatures(sigma_D_13CH3D=0.2, sigma_D_12CH2D2=0.6, rho=0.2)
    iso = r.isotopes
    k = len(a) - 1
    one = zs.apparent_temperature(iso["D_13CH3D"][k], iso["D_CH2D2(g)_sto"][k], 0.2, 0.6, 0.2)
    for key in ("T_13CH3D_low68", "T_12CH2D2_high95", "equilibrium_chi2", "equilibrium_p", "equilibrium_T"):
        assert np.array_equal(a[key][k], one[key], equal_nan=True), key
    assert bool(a["concordant"][k]) == one["concordant"]
