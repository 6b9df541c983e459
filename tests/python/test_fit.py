"""Fitting samples: recovery of known parameters and time, coverage, goodness of fit, discrete
settings, range ends, failed runs, and the sample tables labs write."""

import importlib.util
import math
import os

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from zrb_surface.fit import default_time_range, fit
from zrb_surface.fit_parameters import parse_vary
from zrb_surface.quantities import NAMES

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location(
    "fit_recovery", os.path.join(HERE, "..", "..", "tools", "fit_recovery.py"))
recovery = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(recovery)


@pytest.fixture(scope="module")
def example_inputs():
    return zs.Inputs.from_dir(os.path.join(HERE, "..", "..", "examples", "default"))


@pytest.fixture(scope="module")
def input_sets(example_inputs):
    return recovery.input_sets(example_inputs)


# ------------------------------------------------------------------ recovery and coverage

@pytest.mark.parametrize("set_name", ["example", "switches 3, 7 and removal 3e-5", "switches 5, 6 and a source"])
@pytest.mark.parametrize("case", [0, 1], ids=["temperature", "temperature and exchange"])
def test_recovers_noise_free_samples_between_rows_and_off_grid(input_sets, set_name, case):
    truth, t, vary = recovery.CASES[case]
    r = recovery.recover(input_sets[set_name], truth, t, vary)
    assert abs(r["temperature error C"]) <= 0.5, r
    assert abs(r["time error %"]) <= 2.0, r
    assert r["chi2"] < 0.01 and r["explains"], r
    assert all(v for k, v in r.items() if k.endswith("inside 68 %")), r


def test_intervals_cover_the_truth_on_a_subset_of_the_study(example_inputs):
    # tools/fit_coverage.py draws 120 noisy samples; here 12 of the same kind,
    # fitted side by side in the fast mode. Binomial 99 % ranges for 12 draws:
    # 68 % intervals cover 4 to 12 of them, 95 % intervals at least 9.
    spec = importlib.util.spec_from_file_location(
        "fit_coverage", os.path.join(HERE, "..", "..", "tools", "fit_coverage.py"))
    study = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(study)
    truth = {"temperature": 207.3}
    samples = study.noisy_draws(recovery.made_sample(example_inputs, truth, 3.37e5), 12, seed=5)
    fits = fit(samples, example_inputs, {"temperature": (100.0, 300.0)}, progress=False, fast=True)
    assert [f.name for f in fits] == [f"draw {k}" for k in range(12)]
    for name, (c68, c95) in study.coverage(fits, dict(truth, time=3.37e5)).items():
        assert 4 <= round(12 * c68) <= 12, (name, c68)
        assert round(12 * c95) >= 9, (name, c95)


def test_minos_gives_the_intervals_of_the_held_values_searched_side_by_side(example_inputs):
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    vary = {"temperature": (100.0, 300.0)}
    side_by_side = fit(sample, example_inputs, vary, progress=False, fast=True).intervals
    minos = fit(sample, example_inputs, vary, progress=False, minos=True, fast=True)
    assert "(MINOS)" in minos.report()
    for name in ("temperature", "time"):
        width = side_by_side.loc[name, "high95"] - side_by_side.loc[name, "low95"]
        for key in ("low68", "high68", "low95", "high95"):
            assert abs(minos.intervals.loc[name, key] - side_by_side.loc[name, key]) < 0.03 * width, (name, key)


# ------------------------------------------------------------------ goodness of fit

def test_a_sample_the_model_cannot_reach_is_reported_as_such(example_inputs, tmp_path):
    # Delta 12CH2D2 of the default switches never falls below about -5.5 per mil.
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    sample = sample.drop(columns=["dD", "sigma_dD"]).assign(D_12CH2D2=-15.0, sigma_D_12CH2D2=1.5)
    f = fit(sample, example_inputs, {"temperature": (100.0, 300.0)}, progress=False, fast=True)
    assert f.dof == 1 and f.p_value < 0.01 and not f.explains
    assert not f.intervals["constrained"].any() and set(f.unconstrained) == {"temperature", "time"}
    first = f.report().splitlines()[0]
    assert "THE MODEL DOES NOT EXPLAIN THIS SAMPLE" in first
    assert f"chi-square {f.chi2:.3g} for 1 degree of freedom, p = {f.p_value:.2g}" in first
    assert "D_12CH2D2" in f.misses and "D_12CH2D2 measured -15" in f.report()
    assert "Every parameter is constrained" not in f.report()
    from zrb_surface import figures_samples
    assert "DOES NOT EXPLAIN" in figures_samples.verdict(f)


def test_scale_by_chi2_widens_the_intervals_and_says_so(example_inputs):
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    sample["D_12CH2D2"] += 3.0  # two sigma off: chi2 about 4 for 2 dof
    vary = {"temperature": (100.0, 300.0)}
    plain = fit(sample, example_inputs, vary, progress=False, fast=True)
    scaled = fit(sample, example_inputs, vary, progress=False, scale_by_chi2=True, fast=True)
    reduced = plain.chi2 / plain.dof
    assert reduced > 1 and scaled.interval_scale == pytest.approx(reduced)
    width = lambda f: f.intervals.loc["temperature", "high68"] - f.intervals.loc["temperature", "low68"]
    assert width(scaled) == pytest.approx(width(plain) * math.sqrt(reduced), rel=0.15)
    assert "widened by the reduced chi-square" in scaled.report()
    assert "widened" not in plain.report()


# ------------------------------------------------------------------ discrete settings, range ends

def test_a_switch_is_profiled_over_its_values(example_inputs):
    truth = {"temperature": 231.0, "switch_7": 1}
    sample = recovery.made_sample(example_inputs, truth, 4.1e5)
    f = fit(sample, example_inputs, {"temperature": (150.0, 300.0), "switch_7": [0, 1]}, progress=False,
            fast=True)
    row = f.intervals.loc["switch_7"]
    assert f.best["switch_7"] == 1 and isinstance(f.best["switch_7"], int)
    assert row["discrete"] and row["values"] == [1] and row["values68"] == [1]
    assert isinstance(row["low95"], int) and isinstance(row["high95"], int) and row["low95"] == row["high95"] == 1
    assert sorted(f.profiles["switch_7"]["value"]) == [0, 1]
    assert f.best["temperature"] == pytest.approx(231.0, abs=0.5)
    assert "switch_7               best 1; 68 %: [1]; 95 %: [1]" in f.report()


def test_range_ends_are_worded_by_where_the_best_fit_and_the_95_set_lie(example_inputs):
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    edge = fit(sample, example_inputs, {"temperature": (150.0, 200.0)}, progress=False, fast=True)
    row = edge.intervals.loc["temperature"]
    assert edge.best["temperature"] == pytest.approx(200.0) and row["at_edge"] and not row["constrained"]
    assert "best fit at the edge of the range searched: widen the range" in edge.report()
    assert "not constrained" not in edge.report()
    # One clumped value, time free: every temperature of the range has a time that gives it.
    one = sample[["D_13CH3D", "sigma_D_13CH3D"]]
    wide = fit(one, example_inputs, {"temperature": (195.0, 215.0)}, progress=False, fast=True)
    row = wide.intervals.loc["temperature"]
    assert row["at_limit95"] == "both" and (row["low95"], row["high95"]) == (195.0, 215.0)
    assert "not constrained: the delta-chi-square-4 set covers the range searched" in wide.report()


def test_the_time_range_is_a_parameter_range(example_inputs):
    assert default_time_range(example_inputs) == (1e3, 1e7)  # 1 + 20000 x 50 s is shorter
    longer = example_inputs.with_settings(pass_count=400000)
    assert default_time_range(longer) == (1e3, 1.0 + 400000 * 50.0)
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    f = fit(sample, example_inputs, {"temperature": (150.0, 250.0), "time": (2e5, 5e5)}, progress=False,
            fast=True)
    assert f.time_range == (2e5, 5e5) and f.best["time"] == pytest.approx(3.37e5, rel=0.01)
    assert f.trajectory["time"].iloc[0] == 2e5
    with pytest.raises(ValueError, match="0 < t_low < t_high"):
        fit(sample, example_inputs, {"temperature": (150.0, 250.0), "time": (5e5, 2e5)})


# ------------------------------------------------------------------ failed runs

def test_failed_runs_are_listed_and_their_rows_before_the_failure_used(example_inputs):
    # Near 204 C runs fail with ISTATE -4 at 3-6e6 s; a sample at 4e6 s lies past
    # some of those failures, inside the 95 % region.
    sample = recovery.made_sample(example_inputs, {"temperature": 204.5}, 4.0e6)
    f = fit(sample, example_inputs, {"temperature": (195.0, 215.0)}, progress=False)
    assert len(f.failed) > 0 and list(f.failed.columns) == ["temperature", "istate", "time_of_failure"]
    assert set(f.failed["istate"]) == {-4}
    assert f.failed["time_of_failure"].between(1e6, 1e7).all()
    assert f.failure_inside > 0 and "the intervals may be incomplete there" in f.report()
    assert f"{len(f.failed)} runs failed in the integrator" in f.report()
    # A failed run's curve reaches its failure: the model values there are finite.
    from zrb_surface.fit_model import FitModel
    model = FitModel(example_inputs, f.parameters, f.time_range)
    failed_at = float(f.failed["temperature"].iloc[0])
    curve = model.curves([(failed_at,)])[0]
    end = float(f.failed["time_of_failure"].iloc[0])
    assert curve.failed and curve.end == pytest.approx(end)
    assert np.isfinite(curve.values([0.99 * end])).all() and np.isnan(curve.values([1.01 * end])).all()
    assert f.restarted.empty


# ------------------------------------------------------------------ MCMC

def test_mcmc_gets_the_same_goodness_of_fit_and_continuous_time(example_inputs):
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    f = fit(sample, example_inputs, {"temperature": (150.0, 250.0)}, method="mcmc", walkers=8, steps=40,
            burn=10, progress=False, fast=True)
    assert f.explains and f.p_value > 0.5
    for name, truth in (("temperature", 207.3), ("time", 3.37e5)):
        row = f.intervals.loc[name]
        assert row["low95"] < truth < row["high95"] and row["constrained"], name
    assert len(f.chains) == 8 * 30 and set(f.chains.columns) == {"temperature", "time"}
    assert f.chains["time"].nunique() > 100  # not rows of a grid
    assert "MCMC percentiles" in f.report()
    misfit = sample.assign(D_12CH2D2=-15.0)
    g = fit(misfit, example_inputs, {"temperature": (150.0, 250.0)}, method="mcmc", walkers=8, steps=12,
            burn=4, progress=False, fast=True)
    assert not g.explains and not g.intervals["constrained"].any()


# ------------------------------------------------------------------ sample tables

def test_a_correlated_pair_enters_chi_square_through_its_covariance():
    # Pulls x = 1 (Delta 13CH3D: 1.3 against 1.0 +- 0.3) and y = 2 (Delta 12CH2D2:
    # -2.0 against -5.0 +- 1.5): by hand (x^2 - 2 rho x y + y^2)/(1 - rho^2).
    from zrb_surface.samples import sample_list
    model = [np.nan, np.nan, 1.3, -2.0]
    base = {"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.3, "D_12CH2D2": -5.0, "sigma_D_12CH2D2": 1.5}
    for rho, expected in ((0.0, 5.0), (0.5, (1 - 2 * 0.5 * 2 + 4) / 0.75), (-0.5, (1 + 2 + 4) / 0.75)):
        s = sample_list(dict(base, rho_D_13CH3D_D_12CH2D2=rho))[0]
        assert s.chi2(model) == pytest.approx(expected, rel=1e-12), rho
    s = sample_list(dict(base, rho_D_13CH3D_D_12CH2D2=0.5, d13C=-30.0, sigma_d13C=0.5))[0]
    assert s.chi2([-29.0, np.nan, 1.3, -2.0]) == pytest.approx(4.0 + 4.0)  # d13C adds its own (1/0.5)^2


def test_uncertainties_of_any_kind_are_read_as_one_sigma_and_said_so(example_inputs):
    from zrb_surface.samples import sample_list
    s = sample_list({"d13C": -30.0, "sigma2_d13C": 0.2, "dD": -250.0, "se2_dD": 3.0,
                     "D_CH2D2(g)_sto": 2.0, "sigma_D_CH2D2(g)_sto": 1.5, "sample": "lab 4"})[0]
    assert s.name == "lab 4" and s.measured == ["d13C", "dD", "D_12CH2D2"]
    assert s.sigmas["d13C"] == pytest.approx(0.1) and s.sigmas["dD"] == pytest.approx(1.5)
    assert s.sigmas["D_12CH2D2"] == 1.5
    assert any("sigma2_d13C = 0.2 (2 sigma) read as 1 sigma = 0.1 per mil" in n for n in s.notes)
    assert any("se2_dD = 3 (2 standard errors) read as 1 sigma = 1.5 per mil" in n for n in s.notes)
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    sample = sample.rename(columns={"sigma_dD": "sigma2_dD"}).assign(sigma2_dD=2.0, sample="lab run 7")
    f = fit(sample, example_inputs, {"temperature": (150.0, 250.0)}, progress=False)
    assert f.name == "lab run 7" and f.report().startswith("Sample lab run 7:")
    assert f.sigmas["dD"] == 1.0 and "sigma2_dD = 2 (2 sigma) read as 1 sigma = 1 per mil" in f.report()


@pytest.mark.parametrize("columns, match", [
    ({"D12CH2D2": 2.0, "sigma_D12CH2D2": 1.0}, "column 'D12CH2D2' of the samples is not a quantity"),
    ({"D_12CH2D2": 2.0, "err_D_12CH2D2": 1.0}, "column 'err_D_12CH2D2'"),
    ({"D_12CH2D2": 2.0, "sigma_D_12CH2D2": 1.0, "D_CH2D2(g)_sto": 2.0}, "both give D_12CH2D2"),
    ({"D_12CH2D2": 2.0, "sigma_D_12CH2D2": 1.0, "sigma2_D_12CH2D2": 2.0}, "both give the uncertainty"),
    ({"D_13CH3D": 1.0}, "needs a positive sigma_D_13CH3D"),
    ({"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.0}, "needs a positive sigma_D_13CH3D"),
    ({"sigma_dD": 1.0}, "no measured value"),
    ({"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.3, "D_12CH2D2": 2.0, "sigma_D_12CH2D2": 1.0,
      "rho_D_13CH3D_D_12CH2D2": 1.0}, "must lie between -1 and 1"),
])
def test_sample_tables_that_cannot_be_read_say_what_to_change(columns, match):
    from zrb_surface.samples import sample_list
    with pytest.raises(ValueError, match=match) as e:
        sample_list(columns)
    if "not a quantity" in match:
        for name in NAMES + ("D_CH2D2(g)_sto", "dD_CH4(g)", "d13_CH4(g)", "sigma2_X", "se2_X",
                             "rho_D_13CH3D_D_12CH2D2"):
            assert name in str(e.value)


def test_labels_are_kept_and_ignore_keeps_a_quantity_like_column(tmp_path):
    from zrb_surface.samples import sample_list
    table = {"id": "A-1", "lab": "MIT", "d13C_raw": -31.0, "d13C": -30.0, "sigma_d13C": 0.1}
    with pytest.raises(ValueError, match="d13C_raw"):
        sample_list(table)
    s = sample_list(table, ignore=("d13C_raw",))[0]
    assert s.name == "A-1" and s.labels == {"id": "A-1", "lab": "MIT", "d13C_raw": -31.0}


@pytest.mark.parametrize("suffix", [".csv", ".xlsx"])
def test_read_samples_reads_csv_and_excel_by_the_same_rules(tmp_path, suffix):
    frame = pd.DataFrame({"sample": ["a", "b"], "D_13CH3D": [1.0, 2.0], "sigma_D_13CH3D": [0.3, 0.3],
                          "D_CH2D2(g)_sto": [2.0, np.nan], "sigma2_D_CH2D2(g)_sto": [2.0, np.nan]})
    path = tmp_path / f"samples{suffix}"
    frame.to_csv(path, index=False) if suffix == ".csv" else frame.to_excel(path, index=False)
    read = zs.read_samples(path)
    from zrb_surface.samples import sample_list
    a, b = sample_list(read)
    assert (a.name, b.name) == ("a", "b") and a.measured == ["D_13CH3D", "D_12CH2D2"]
    assert b.measured == ["D_13CH3D"] and a.sigmas["D_12CH2D2"] == 1.0
    bad = frame.rename(columns={"D_13CH3D": "D13"})
    bad_path = tmp_path / f"bad{suffix}"
    bad.to_csv(bad_path, index=False) if suffix == ".csv" else bad.to_excel(bad_path, index=False)
    with pytest.raises(ValueError, match="'D13'"):
        zs.read_samples(bad_path)


# ------------------------------------------------------------------ what can be varied

@pytest.mark.parametrize("vary, error, match", [
    ({}, ValueError, "vary at least one"),
    ({"temprature": (1, 2)}, KeyError, "cannot vary 'temprature'"),
    ({"time_step": (1, 2)}, ValueError, "sets the output times"),
    ({"temperature": (300, 100)}, ValueError, "low < high"),
    ({"temperature": (100, 300, "cubic")}, ValueError, "'log' or 'lin'"),
    ({"step_16": (0, 1)}, KeyError, "cannot vary"),
    ({"temperature": (100, 300), "time": 5.0}, ValueError, "time: give the range"),
])
def test_what_cannot_be_varied_says_what_to_change(example_inputs, vary, error, match):
    sample = {"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.3}
    with pytest.raises(error, match=match):
        fit(sample, example_inputs, vary, progress=False)


def test_scales_of_the_ranges():
    p = {q.name: q for q in parse_vary({"exchange_prefactor": (1e-4, 1e-1), "temperature": (100, 300),
                                        "removal": (1e-6, 1e-5), "fixed_rate": (1.0, 1000.0, "lin"),
                                        "switch_3": (0, 1)})}
    assert p["exchange_prefactor"].log and not p["temperature"].log
    assert not p["removal"].log and not p["fixed_rate"].log  # a factor 10; and asked
    assert p["switch_3"].values == (0, 1)
    assert p["exchange_prefactor"].value(0.5) == pytest.approx(10 ** -2.5)
