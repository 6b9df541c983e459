"""Fitting samples: goodness of fit, discrete settings, range ends, failed runs, MCMC, what can be
varied."""

import math

import numpy as np
import pytest

import zrb_surface as zs
from zrb_surface.analysis._fit import default_time_range, fit
from zrb_surface.analysis._fit_parameters import parse_vary

from conftest import load_tool

recovery = load_tool("fit_recovery")


# ------------------------------------------------------------------ goodness of fit

def test_a_sample_the_model_cannot_reach_is_reported_as_such(example_inputs, tmp_path):
    # Delta 12CH2D2 of the default switches never falls below about -5.5 per mil.
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    sample = sample.drop(columns=["dD", "sigma_dD"]).assign(D_12CH2D2=-15.0, sigma_D_12CH2D2=1.5)
    f = fit(example_inputs, sample, {"temperature": (100.0, 300.0)}, progress=False, fast=True)
    assert f.dof == 1 and f.p_value < 0.01 and not f.explains
    assert not f.intervals["constrained"].any() and set(f.unconstrained) == {"temperature", "time"}
    first = f.report().splitlines()[0]
    assert "THE MODEL DOES NOT EXPLAIN THIS SAMPLE" in first
    assert f"chi-square {f.chi2:.3g} for 1 degree of freedom, p = {f.p_value:.2g}" in first
    assert "D_12CH2D2" in f.misses and "D_12CH2D2 measured -15" in f.report()
    assert "Every parameter is constrained" not in f.report()
    from zrb_surface.plot import _samples as figures_samples
    assert "DOES NOT EXPLAIN" in figures_samples.verdict(f)


def test_scale_by_chi2_widens_the_intervals_and_says_so(example_inputs):
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    sample["D_12CH2D2"] += 3.0  # two sigma off: chi2 about 4 for 2 dof
    vary = {"temperature": (100.0, 300.0)}
    plain = fit(example_inputs, sample, vary, progress=False, fast=True)
    scaled = fit(example_inputs, sample, vary, progress=False, scale_by_chi2=True, fast=True)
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
    f = fit(example_inputs, sample, {"temperature": (150.0, 300.0), "switch_7": [0, 1]}, progress=False,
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
    edge = fit(example_inputs, sample, {"temperature": (150.0, 200.0)}, progress=False, fast=True)
    row = edge.intervals.loc["temperature"]
    assert edge.best["temperature"] == pytest.approx(200.0) and row["at_edge"] and not row["constrained"]
    assert "best fit at the edge of the range searched: widen the range" in edge.report()
    assert "not constrained" not in edge.report()
    # One clumped value, time free: every temperature of the range has a time that gives it.
    one = sample[["D_13CH3D", "sigma_D_13CH3D"]]
    wide = fit(example_inputs, one, {"temperature": (195.0, 215.0)}, progress=False, fast=True)
    row = wide.intervals.loc["temperature"]
    assert row["at_limit95"] == "both" and (row["low95"], row["high95"]) == (195.0, 215.0)
    assert "not constrained: the delta-chi-square-4 set covers the range searched" in wide.report()


def test_the_time_range_is_a_parameter_range(example_inputs):
    assert default_time_range(example_inputs) == (1e3, 1e7)  # 1 + 20000 x 50 s is shorter
    longer = example_inputs.with_settings(pass_count=400000)
    assert default_time_range(longer) == (1e3, 1.0 + 400000 * 50.0)
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    f = fit(example_inputs, sample, {"temperature": (150.0, 250.0), "time": (2e5, 5e5)}, progress=False,
            fast=True)
    assert f.time_range == (2e5, 5e5) and f.best["time"] == pytest.approx(3.37e5, rel=0.01)
    assert f.trajectory["time"].iloc[0] == 2e5
    with pytest.raises(ValueError, match="0 < t_low < t_high"):
        fit(example_inputs, sample, {"temperature": (150.0, 250.0), "time": (5e5, 2e5)})


# ------------------------------------------------------------------ failed runs

def test_failed_runs_are_restarted_by_default_and_listed_without_recovery(example_inputs):
    # Near 204 C runs fail with ISTATE -4 at 3-6e6 s; a sample at 4e6 s lies past
    # some of those failures, inside the 95 % region.
    sample = recovery.made_sample(example_inputs, {"temperature": 204.5}, 4.0e6)
    vary = {"temperature": (195.0, 215.0)}
    f = fit(example_inputs, sample, vary, progress=False, recover=False)
    assert len(f.failed) > 0 and list(f.failed.columns) == ["temperature", "istate", "time_of_failure"]
    assert set(f.failed["istate"]) == {-4}
    assert f.failed["time_of_failure"].between(1e6, 1e7).all()
    assert f.failure_inside > 0 and "the intervals may be incomplete there" in f.report()
    assert f"{len(f.failed)} runs failed in the integrator" in f.report()
    assert f.restarted.empty and "needed a restart" not in f.report()
    # A failed run's curve reaches its failure: the model values there are finite.
    from zrb_surface.analysis._fit_model import FitModel
    model = FitModel(example_inputs, f.parameters, f.time_range, recover=False)
    failed_at = float(f.failed["temperature"].iloc[0])
    curve = model.curves([(failed_at,)])[0]
    end = float(f.failed["time_of_failure"].iloc[0])
    assert curve.failed and curve.end == pytest.approx(end)
    assert np.isfinite(curve.values([0.99 * end])).all() and np.isnan(curve.values([1.01 * end])).all()
    # The default restarts the integrator: the run that failed above now has
    # values past its failure, and the fit reports its restarted runs.
    rescued = FitModel(example_inputs, f.parameters, f.time_range).curves([(failed_at,)])[0]
    assert not rescued.failed and rescued.restarts >= 1
    assert np.isfinite(rescued.values([1.01 * end, f.time_range[1]])).all()
    g = fit(sample, example_inputs, vary, progress=False)
    assert g.failed.empty and g.failure_inside == 0 and "failed in the integrator" not in g.report()
    assert len(g.restarted) > 0 and (g.restarted["restarts"] >= 1).all()
    assert list(g.restarted.columns) == ["temperature", "restarts"]
    assert f"{len(g.restarted)} runs needed a restart of the integrator and then ended normally" in g.report()
    assert g.best["temperature"] == pytest.approx(204.5, abs=0.5)


# ------------------------------------------------------------------ MCMC

def test_mcmc_gets_the_same_goodness_of_fit_and_continuous_time(example_inputs):
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    f = fit(example_inputs, sample, {"temperature": (150.0, 250.0)}, method="mcmc", walkers=8, steps=40,
            burn=10, progress=False, fast=True)
    assert f.explains and f.p_value > 0.5
    for name, truth in (("temperature", 207.3), ("time", 3.37e5)):
        row = f.intervals.loc[name]
        assert row["low95"] < truth < row["high95"] and row["constrained"], name
    assert len(f.chains) == 8 * 30 and set(f.chains.columns) == {"temperature", "time"}
    assert f.chains["time"].nunique() > 100  # not rows of a grid
    assert "MCMC percentiles" in f.report()
    misfit = sample.assign(D_12CH2D2=-15.0)
    g = fit(example_inputs, misfit, {"temperature": (150.0, 250.0)}, method="mcmc", walkers=8, steps=12,
            burn=4, progress=False, fast=True)
    assert not g.explains and not g.intervals["constrained"].any()


# ------------------------------------------------------------------ what can be varied

@pytest.mark.parametrize("vary, error, match", [
    ({}, ValueError, "vary at least one"),
    ({"temprature": (1, 2)}, zs.InputError, "cannot vary 'temprature'"),
    ({"time_step": (1, 2)}, ValueError, "sets the output times"),
    ({"temperature": (300, 100)}, ValueError, "low < high"),
    ({"temperature": (100, 300, "cubic")}, ValueError, "'log' or 'lin'"),
    ({"step_16": (0, 1)}, zs.InputError, "cannot vary"),
    ({"temperature": (100, 300), "time": 5.0}, ValueError, "time: give the range"),
])
def test_what_cannot_be_varied_says_what_to_change(example_inputs, vary, error, match):
    sample = {"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.3}
    with pytest.raises(error, match=match):
        fit(example_inputs, sample, vary, progress=False)


def test_scales_of_the_ranges():
    p = {q.name: q for q in parse_vary({"exchange_prefactor": (1e-4, 1e-1), "temperature": (100, 300),
                                        "removal": (1e-6, 1e-5), "fixed_rate": (1.0, 1000.0, "lin"),
                                        "switch_3": (0, 1)})}
    assert p["exchange_prefactor"].log and not p["temperature"].log
    assert not p["removal"].log and not p["fixed_rate"].log  # a factor 10; and asked
    assert p["switch_3"].values == (0, 1)
    assert p["exchange_prefactor"].value(0.5) == pytest.approx(10 ** -2.5)
