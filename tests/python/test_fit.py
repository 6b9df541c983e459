"""Fitting samples: recovery of known parameters, coverage, honesty about what is not constrained."""

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from zrb_surface.fit import QUANTITIES, fit, model_rows
from zrb_surface.fit_parameters import parse_vary

TIMES = np.geomspace(1e4, 1e7, 40)
SIGMA = np.array([0.1, 1.0, 0.3, 1.0])  # d13C, dD, D_13CH3D, D_12CH2D2, per mil


def synthetic(inputs, vary, truth, row, n=1, seed=0, sigma=SIGMA, measured=QUANTITIES):
    """Samples made by the model at truth (values in the order of vary) and row, noise added."""
    rows = model_rows((inputs, parse_vary(vary), tuple(truth), tuple(TIMES)))
    noise = np.random.default_rng(seed).standard_normal((n, 4)) * sigma if seed is not None else 0
    values = rows[row] + noise * np.ones((n, 4))
    frame = {}
    for j, q in enumerate(QUANTITIES):
        if q in measured:
            frame[q] = values[:, j]
            frame[f"sigma_{q}"] = np.full(n, sigma[j])
    return pd.DataFrame(frame)


def test_fast_model_rows_are_the_exact_ones_within_the_last_digits(example):
    vary = {"temperature": (100, 300)}
    exact = model_rows((example, parse_vary(vary), (180.0,), tuple(TIMES)))
    fast = model_rows((example, parse_vary(vary), (180.0,), tuple(TIMES), True))
    assert not np.array_equal(exact, fast)
    assert (np.abs(fast - exact) / SIGMA).max() < 0.01  # a hundredth of each sigma at most


def test_recovers_known_parameters_of_a_noiseless_sample(example):
    vary = {"temperature": (100, 300), "exchange_prefactor": (1e-4, 1e-1)}
    sample = synthetic(example, vary, (180.0, 3e-3), row=25, seed=None)
    f = fit(sample, example, vary, times=TIMES, profile_points=7, bisections=3)
    assert f.best["temperature"] == pytest.approx(180.0, abs=0.5)
    assert f.best["exchange_prefactor"] == pytest.approx(3e-3, rel=0.05)
    assert f.best["time"] == TIMES[25]
    assert f.chi2 < 0.05 and f.dof == 4 - 2 - 1
    assert list(f.intervals.index) == ["temperature", "exchange_prefactor", "time"]
    for name, truth in (("temperature", 180.0), ("exchange_prefactor", 3e-3), ("time", TIMES[25])):
        row = f.intervals.loc[name]
        assert row["low95"] <= row["low68"] <= truth <= row["high68"] <= row["high95"], name
        assert row["constrained"], name
    assert f.unconstrained == []
    # The profile is the least chi-square at each held value; it rises away from the truth.
    prof = f.profiles["temperature"]
    assert prof["chi2"].iloc[0] > 4 and prof["chi2"].iloc[-1] > 4
    assert "Every parameter is constrained" in f.report()
    assert "2 parameters varied + time" in f.report() and "for 1 degree of freedom" in f.report()


def test_intervals_cover_the_truth_at_their_stated_rate(example):
    # 30 noisy draws of one sample (180 C, a row of the grid), each fitted on
    # its own. Coverage k of n is binomial: for 68 % the 99 % range of 30
    # draws is 14 to 26, for 95 % at least 25.
    vary = {"temperature": (100, 300)}
    samples = synthetic(example, vary, (180.0,), row=30, n=30, seed=11)
    fits = fit(samples, example, vary, times=TIMES)
    assert len(fits) == 30
    t = pd.DataFrame([f.intervals.loc["temperature"] for f in fits])
    covered68 = int(((t.low68 <= 180) & (180 <= t.high68)).sum())
    covered95 = int(((t.low95 <= 180) & (180 <= t.high95)).sum())
    assert 14 <= covered68 <= 26, covered68
    assert covered95 >= 25, covered95


def test_a_sample_explained_by_many_settings_is_reported_unconstrained(example):
    # One clumped value and time free: every temperature of the range has a
    # time at which the model gives it.
    vary = {"temperature": (190, 210)}
    sample = synthetic(example, vary, (200.0,), row=30, seed=None, measured=("D_13CH3D",))
    f = fit(sample, example, vary, times=TIMES)
    row = f.intervals.loc["temperature"]
    assert not row["constrained"] and row["at_limit95"] == "both"
    assert (row["low95"], row["high95"]) == (190.0, 210.0)
    assert "temperature" in f.unconstrained and f.dof == 1 - 1 - 1
    assert "NOT CONSTRAINED" in f.report() and "cannot constrain" in f.report()
    # Every held temperature fits within delta-chi-square 1 (zero but for the
    # steps of the time grid); near 206 C the integrator fails (ISTATE -4)
    # without recovery, and run() restarts it: no run is lost.
    chi2 = f.profiles["temperature"]["chi2"]
    assert np.all(np.isfinite(chi2)) and f.failed_runs == 0
    assert np.all(chi2 - f.chi2 < 1.0)


def test_grid_switch_source_and_step_parameters(example):
    # A switch on its grid with a source delta and a step barrier continuous.
    vary = {"switch_7": [0, 1], "dD": (-200.0, 0.0), "step_14": (-400.0, 400.0)}
    truth = (1, -100.0, 100.0)
    sample = synthetic(example, vary, truth, row=35, seed=None)
    f = fit(sample, example, vary, times=TIMES, profile_points=5, bisections=2, design=16)
    assert f.best["switch_7"] in (0, 1)
    assert f.best["dD"] == pytest.approx(-100.0, abs=2.0)
    assert f.chi2 < 1.0
    assert set(f.profiles["switch_7"]["value"]) == {0, 1}
    assert f.inputs.source["dD"] == pytest.approx(f.best["dD"])


def test_mcmc_gives_percentile_intervals_around_the_truth(example):
    vary = {"temperature": (100, 300)}
    sample = synthetic(example, vary, (180.0,), row=30, seed=2)
    f = fit(sample, example, vary, method="mcmc", times=TIMES, walkers=8, steps=60, burn=20)
    row = f.intervals.loc["temperature"]
    assert row["low95"] < 180 < row["high95"] and row["constrained"]
    assert row["high95"] - row["low95"] < 10
    assert len(f.chains) == 8 * 40 and set(f.chains.columns) == {"temperature", "time"}


@pytest.mark.parametrize("vary, error, match", [
    ({}, ValueError, "vary at least one"),
    ({"temprature": (1, 2)}, KeyError, "cannot vary 'temprature'"),
    ({"time_step": (1, 2)}, ValueError, "sets the output times"),
    ({"temperature": (300, 100)}, ValueError, "low < high"),
    ({"temperature": (100, 300, "cubic")}, ValueError, "'log' or 'lin'"),
    ({"step_16": (0, 1)}, KeyError, "cannot vary"),
])
def test_what_cannot_be_varied_says_what_to_change(example, vary, error, match):
    sample = {"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.3}
    with pytest.raises(error, match=match):
        fit(sample, example, vary)


@pytest.mark.parametrize("sample, match", [
    ({"D_13CH3D": 1.0}, "needs a positive sigma_D_13CH3D"),
    ({"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.0}, "needs a positive sigma_D_13CH3D"),
    ({"sigma_dD": 1.0}, "no measured value"),
])
def test_samples_need_values_with_errors(example, sample, match):
    with pytest.raises(ValueError, match=match):
        fit(sample, example, {"temperature": (100, 300)})


def test_scales_of_the_ranges():
    p = {q.name: q for q in parse_vary({"exchange_prefactor": (1e-4, 1e-1), "temperature": (100, 300),
                                        "removal": (1e-6, 1e-5), "fixed_rate": (1.0, 1000.0, "lin"),
                                        "switch_3": (0, 1)})}
    assert p["exchange_prefactor"].log and not p["temperature"].log
    assert not p["removal"].log and not p["fixed_rate"].log  # a factor 10; and asked
    assert p["switch_3"].values == (0, 1)
    assert p["exchange_prefactor"].value(0.5) == pytest.approx(10 ** -2.5)
