"""Recovery from the integrator's failures on a step: run(recover=True) by
default, what a restart leaves in the result, the analyses counting
restarted and failed runs apart, and the accuracy of restarted runs
against a tight reference of the same equations (tests/python/reference/
restarted_runs.py made the fixture)."""

import json
import math
import os
import pickle
import threading

import numpy as np
import pytest

import zrb_surface as zs
from zrb_surface import _core
from zrb_surface.io import _results_files as results_files
from zrb_surface.model import _barrier_derivatives as barrier_derivatives
from zrb_surface.model._dense_output import METHANE_COLUMNS
from zrb_surface.model._observables import OUTPUTS, observables
from zrb_surface.model._results import RECOVERY_COLUMNS
from zrb_surface.model._run import changed_settings

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "reference", "restarted_runs.json")) as f:
    REFERENCE = json.load(f)
LONG = np.geomspace(1.0, 1e10, 60)


@pytest.fixture(scope="module")
def at_154(example):
    """The example at 154 C: the exact mode fails on pass 19011 (ISTATE -4)."""
    return example.with_settings(temperature=154.0)


@pytest.fixture(scope="module")
def failed_154(at_154):
    with pytest.raises(zs.IntegrationError) as e:
        zs.run(at_154, recover=False)
    return e.value


def test_without_recovery_the_run_fails_as_the_program_does(failed_154):
    r = failed_154.result
    assert failed_154.istate == -4 and len(r.times) == 19
    assert r.counters["restarts"] == 0 and r.recoveries.empty
    assert list(r.recoveries.columns) == list(RECOVERY_COLUMNS)
    assert "In above,  R1 =  0.9504928039948D+06   R2 =  0.2451746243355D-03" in r.messages
    assert "\n\n\n\n Error halt.. ISTATE = -4\n" in r.console and "DONE..." not in r.console
    assert "test failed repeatedly" in str(failed_154)


def test_recovery_is_the_default_and_keeps_the_rows_before_the_failure(at_154, failed_154):
    failed = failed_154.result
    r = zs.run(at_154)
    assert r.ok and len(r.times) == 20 and r.times[-1] == 999951.0
    # Bit for bit up to the failure.
    assert np.array_equal(r.times[:19], failed.times)
    assert np.array_equal(r.states[:19], failed.states)
    assert np.array_equal(r.isotope_values[:19], failed.isotope_values, equal_nan=True)
    assert r.counters["restarts"] == 1 and r.counters["calls"] == 20001
    rec = r.recoveries
    assert list(rec.columns) == list(RECOVERY_COLUMNS) and len(rec) == 1
    first = rec.iloc[0]
    assert first["istate"] == -4 and first["failure"] == "error test failed repeatedly"
    assert first["time"] == pytest.approx(950492.8039948, abs=1e-6)
    assert first["step_size"] == pytest.approx(2.451746243355e-4, rel=1e-12)
    assert first["output_row"] == 19 and first["target_time"] == 950501.0
    # The integrator's message of the failure is kept; the console says what was done.
    assert r.messages == failed.messages
    console = results_files.Console(r.console)
    assert console.done and console.restarts == 1 and console.error_halt is None
    assert "1 restart" in repr(r)


def test_a_run_that_never_fails_is_the_same_with_and_without_recovery(example):
    for fast in (False, True):
        a = zs.run(example, output_times=LONG, fast=fast, recover=False)
        b = zs.run(example, output_times=LONG, fast=fast)
        assert b.counters["restarts"] == 0 and a == b and a.counters == b.counters


@pytest.mark.parametrize("name", sorted(REFERENCE["cases"]))
def test_restarted_runs_agree_with_the_tight_reference(example, name):
    # The fixture holds scipy's BDF at RTOL 1e-10, ATOL 1e-6 (the water
    # species at 1e-4, not compared) at the first row after the first
    # restart and at the last row. The restarted rows of these cases are
    # within 17 of the run's error weights on the non-water species and
    # 0.002 per mil on the isotope values, runs that never fail within 126
    # weights and 0.05 per mil from 1e6 s on (bench/README.md); the bounds
    # leave room for the rounding of other builds.
    case = REFERENCE["cases"][name]
    inputs = example.with_settings(temperature=case["temperature"],
                                   exchange_prefactor=case["exchange_prefactor"])
    times = np.array(REFERENCE["times"])
    with pytest.raises(zs.IntegrationError):
        zs.run(inputs, output_times=times, fast=case["fast"], recover=False)
    r = zs.run(inputs, output_times=times, fast=case["fast"])
    assert r.counters["restarts"] >= 1
    assert int(r.recoveries["output_row"].iloc[0]) == case["rows"][0]
    rows = case["rows"]
    reference = np.array(case["abundances"])
    non_water = np.setdiff1d(np.arange(124), np.array(REFERENCE["water"]) - 1)
    weights = 1e-6 * np.abs(reference[:, non_water]) + 1e-4
    error = np.abs(r.states[rows][:, non_water] - reference[:, non_water]) / weights
    assert error.max() < 50.0
    isotopes = np.abs(r.isotope_values[rows, :9] - np.array(case["isotopes"])[:, :9])
    assert np.nanmax(isotopes) < 0.01


def test_run_many_names_the_failing_case_and_keeps_every_result(example):
    cases = [{"inputs": example.with_settings(temperature=T), "recover": False}
             for T in (153.5, 154.0, 154.5)]
    cases.append({"inputs": example.with_settings(rtol=-1.0, pass_count=10)})
    with pytest.raises(zs.IntegrationError) as e:
        zs.run_many(cases, progress=False, threads=2)
    error = e.value
    assert error.case == 1 and error.failed_cases == [1, 3] and error.istate == -4
    # Its values of what varies among the cases: the temperature, and the
    # RTOL, pass count and recovery that the last case changes.
    assert error.changed_settings == {"pass_count": 20000, "rtol": 1e-06, "temperature": 154.0,
                                      "recover": False}
    assert str(error).startswith("case 1 of 4 (pass_count=20000, rtol=1e-06, temperature=154.0, "
                                 "recover=False) failed; 1 more of the 4 cases failed too")
    assert "test failed repeatedly" in str(error)
    results = error.results
    assert [type(x).__name__ for x in results] == ["Result", "IntegrationError", "Result",
                                                   "IntegrationError"]
    assert results[0] == zs.run(cases[0]["inputs"], recover=False)
    assert results[1].result.counters["restarts"] == 0
    # The error pickles whole, as it travels back from another process or a
    # cluster's worker.
    again = pickle.loads(pickle.dumps(error))
    assert (type(again), str(again), again.istate, again.case, again.failed_cases) == (
        zs.IntegrationError, str(error), -4, 1, [1, 3])
    assert again.result == error.result and again.results[0] == results[0]
    assert changed_settings(cases, 3) == {"pass_count": 10, "rtol": -1.0, "temperature": 250.0}
    assert changed_settings(cases[:3], 0) == {"temperature": 153.5}
    # With recovery (run()'s default) the same cases but the illegal one all run.
    done = zs.run_many([c["inputs"] for c in cases[:3]], progress=False, threads=2)
    assert [r.counters["restarts"] for r in done] == [0, 1, 0]
    assert zs.run_many(cases, progress=False, errors="return")[1].istate == -4


def test_monte_carlo_counts_restarted_and_failed_draws_apart(example):
    # Shifts of 0 K: every draw is the base run, which fails on these output
    # times at 160 C (ISTATE -4 at 6.1e9 s) and is restarted once.
    inputs = example.with_settings(temperature=160.0)
    mc = zs.monte_carlo(inputs, sigma={8: 0.0}, n=2, output_times=LONG, threads=2)
    assert mc.restarted == 2 and mc.failed == 0
    assert mc.finals["restarts"].tolist() == [1, 1] and mc.finals["ok"].all()
    assert "2 ran (2 with the integrator restarted), 0 failed" in repr(mc)
    lost = zs.monte_carlo(inputs, sigma={8: 0.0}, n=2, output_times=LONG, threads=2, recover=False)
    assert lost.restarted == 0 and lost.failed == 2 and not lost.finals["ok"].any()
    assert lost.bands.empty


def test_sensitivity_flags_entries_of_restarted_runs(at_154):
    # The base run is one of the pair of a switch whose inputs leave it off;
    # at the inputs' tolerances (tighten 1) it is restarted.
    s = zs.sensitivity(at_154, by="switch", parameters=["switch-1"], outputs=["D_13CH3D"],
                       tighten=1.0, check=0)
    assert s.runs_restarted >= 1 and s.runs_failed == 0
    assert "base" in s.restarted and s.table["flagged"].all()
    with pytest.raises(zs.IntegrationError):
        zs.sensitivity(at_154, by="switch", parameters=["switch-1"], outputs=["D_13CH3D"],
                       tighten=1.0, check=0, recover=False)


def test_budgets_say_the_run_was_restarted(at_154):
    r = zs.run(at_154, flux_totals=True)
    b = r.budgets
    assert r.counters["restarts"] == 1
    assert list(b.columns) == ["time", "element", "initial", "supplied", "surface", "gas", "removed", "imbalance"]
    # The supplied and removed amounts are integrated across the restart:
    # the elements still balance to the run's tolerance.
    assert np.nanmax(np.abs(b["imbalance"])) < 1e-4


def test_the_reference_bindings_are_the_models_own(example):
    r = zs.run(example, output_times=[0.0, 1e3, 1e5])
    # The isotope values of a state are the run's.
    assert np.array_equal(_core.isotope_values(r.states), r.isotope_values, equal_nan=True)
    # The analytic Jacobian against central differences of the rate
    # equations (exact for these quadratic rate equations but for rounding)
    # on a state with every abundance of order 1.
    y = np.linspace(0.5, 2.0, 124)
    K = r.coefficients / np.maximum(np.abs(r.coefficients), 1.0)
    J = _core.rate_jacobian(K, y)
    for k in (0, 1, 22, 44, 100, 123):
        step = np.zeros(124)
        step[k] = 1e-3
        column = (_core.rate_equations(K, y + step) - _core.rate_equations(K, y - step)) / 2e-3
        assert np.allclose(column, J[:, k], rtol=1e-8, atol=1e-10)


# Rows of the 154 C case around its failure at 950492.8 s: the call to
# 9.6e5 s fails and is restarted; three rows follow the restart.
AROUND_154 = [1.0, 1e4, 1e5, 5e5, 9e5, 9.6e5, 9.8e5, 999951.0]
RESTART_154 = 950492.8039948223


def test_sensitivities_follow_the_restarts_of_the_state(at_154):
    # Sixteen parameters are two blocks: on two threads the second block's
    # thread restarts its own copy of the integration, at the same step.
    params = [1, 46, 351, 902] + list(range(100, 112))
    r = zs.run(at_154, output_times=AROUND_154, sensitivities={"parameters": params, "threads": 2})
    plain = zs.run(at_154, output_times=AROUND_154)
    assert r.counters["restarts"] == plain.counters["restarts"] == 1
    assert r.recoveries["time"].iloc[0] == RESTART_154 and r.recoveries["output_row"].iloc[0] == 5
    assert np.array_equal(r.states, plain.states) and r.console == plain.console
    assert r.sensitivities.counters["threads"] == 2
    one = zs.run(at_154, output_times=AROUND_154, sensitivities={"parameters": params, "threads": 1})
    assert np.array_equal(one.sensitivities.values, r.sensitivities.values, equal_nan=True)
    # After the restart the vectors go on from their values at the restart
    # (not from 0): they agree with central differences of runs at
    # tolerances 1000 x tighter (which do not fail) after it as well as
    # before it (from 1e4 s; at 1 s the transient leaves them 0.5 % apart).
    s = at_154.settings
    tight = at_154.with_settings(rtol=s["rtol"] / 1000, atol=s["atol"] / 1000)
    K = barrier_derivatives.coefficients(tight)
    table = zs.rates(tight)
    h = 0.01
    for output, j in (("D_13CH3D", 351), ("dD_CH3", 46), ("N(CH4)", 1)):
        k = 892 if j == 902 else j - 1
        values = []
        for sign in (1, -1):
            c = K.copy()
            c[k] *= math.exp(sign * h)
            t = table.copy()
            t["K"] = c
            v = observables(zs.run(tight, rates=t, output_times=AROUND_154, max_steps=100000))
            v = v[:, OUTPUTS.index(output)]
            values.append(np.log(v) if output == "N(CH4)" else v)
        expected = (values[0] - values[1]) / (2 * h)
        np.testing.assert_allclose(r.sensitivities.value(output, j)[5:], expected[5:], rtol=1e-4, atol=1e-4)
        np.testing.assert_allclose(r.sensitivities.value(output, j)[1:5], expected[1:5], rtol=1e-4, atol=1e-4)


def test_dense_output_is_right_on_both_sides_of_a_restart(at_154):
    r = zs.run(at_154, output_times=AROUND_154, dense_species="methane")
    assert r.counters["restarts"] == 1 and r.recoveries["time"].iloc[0] == RESTART_154
    # Every row, those after the restart included, bit for bit.
    at = r.methane_at(r.times)
    for column in METHANE_COLUMNS:
        assert np.array_equal(at[column].to_numpy(), r.isotopes[column].to_numpy()), column
    # Between rows, before the failure and after the restarted call's TOUT,
    # what a row there gives (the extra rows change no step and no restart).
    between = [9.5e5, 9.7e5]
    with_rows = zs.run(at_154, output_times=sorted(AROUND_154 + between))
    assert with_rows.recoveries["time"].iloc[0] == RESTART_154
    expected = with_rows.isotopes.set_index("time").loc[between]
    at = r.methane_at(between)
    for column in METHANE_COLUMNS:
        assert np.array_equal(at[column].to_numpy(), expected[column].to_numpy()), column
    # At the restart the last step of the failed problem and the first of the
    # new one meet: the same state to rounding.
    sides = r.methane_at([RESTART_154 * (1 - 1e-13), RESTART_154 * (1 + 1e-13)])
    for column in METHANE_COLUMNS:
        a, b = sides[column].to_numpy()
        assert abs(a - b) <= 1e-9 * max(1.0, abs(a)), column
    steps = r.dense.step_end
    assert np.any(steps == RESTART_154) and np.all(np.diff(steps) > 0)


def test_a_stop_request_ends_a_restarted_run_with_its_rows(at_154):
    # 2e7 passes: the restart at pass 19011, then about 20 s of passes.
    flag = _core.StopFlag()
    timer = threading.Timer(0.3, flag.set)
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt) as e:
            zs.run(at_154.with_settings(pass_count=20_000_000), stop=flag)
    finally:
        timer.cancel()
    r = e.value.result
    assert r.outcome == "interrupted" and r.counters["restarts"] == 1
    assert 20 < len(r.times) < 20000
    whole = zs.run(at_154)
    assert np.array_equal(r.states[:20], whole.states)


def test_closed_runs_recover_too(example):
    # A closed vessel at 180 C fails on 60 times to 1e10 s (ISTATE -4, row 50).
    inputs = example.with_settings(temperature=180.0)
    with pytest.raises(zs.IntegrationError) as e:
        zs.run(inputs, output_times=LONG, closed=True, recover=False)
    failed = e.value.result
    assert e.value.istate == -4 and failed.closed
    r = zs.run(inputs, output_times=LONG, closed=True)
    assert r.ok and r.closed and r.counters["restarts"] >= 1 and len(r.times) == len(LONG)
    n = len(failed.times)
    assert r.recoveries["output_row"].iloc[0] == n
    assert np.array_equal(r.states[:n], failed.states)
    # The sources are only consumed, across the restart too.
    conversion = r.sources["conversion_CO"].to_numpy()
    assert np.all(np.diff(conversion) >= -1e-12)
