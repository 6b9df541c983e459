"""sensitivity(method="forward"): every kind against a tight central-difference
reference, the same table as the differences method, and its check."""

import importlib

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs

analysis = importlib.import_module("zrb_surface.analysis._sensitivity")
engine = importlib.import_module("zrb_surface.analysis._sensitivity_engine")
forward_engine = importlib.import_module("zrb_surface.analysis._sensitivity_forward")

INPUT_SETS = {
    "example": {},
    "hot, switches 5-7 on": {"temperature": 350.0, "switch_5": 1, "switch_6": 1, "switch_7": 1},
}
OUTPUTS = ["dD_CH4(g)", "d13_CH4(g)", "D_CH2D2(g)_sto", "D_13CH3D", "N(CH4)", "rate_CH4"]
# Every kind a forward run answers, on a few parameters each: reactions in and
# out of the tunnelling ranges, K(431) (a copy of K(1)) and one the rules set
# to zero (432); steps with and without a reverse step; a barrier increment
# at 0 (absolute step) among the settings.
KINDS = [
    ("reaction", [1, 2, 13, 45, 46, 352, 431, 432]),
    ("step", ["CO adsorption", "CH3 + H -> CH4", "H2/HD dissociation", "methane desorption"]),
    ("kie", ["CH + H -> CH2", "CH3 + H -> CH4"]),
    ("carbon", ["CH2 + H -> CH3", "CO adsorption"]),
    ("setting", ["temperature", "exchange-prefactor", "fixed-rate", "barrier-2"]),
]
CASES = [(name, by, parameters) for name in INPUT_SETS for by, parameters in KINDS]
REFERENCE_TIGHTEN = 1000.0   # the reference's tolerances: the inputs' / 1000
ALL_OUTPUTS = list(zs.model._observables.OUTPUTS)


def check(values, reference, limit):
    """The largest |values - reference| as a fraction of its limit."""
    return float(np.max(np.abs(np.asarray(values) - np.asarray(reference)) / np.asarray(limit)))


@pytest.fixture(scope="module")
def input_sets(example):
    return {name: example.with_settings(pass_count=2000, **settings) for name, settings in INPUT_SETS.items()}


@pytest.mark.parametrize("name, by, parameters", CASES)
def test_forward_entries_match_tight_central_differences(input_sets, name, by, parameters):
    inputs = input_sets[name]
    forward = zs.sensitivity(inputs, by=by, parameters=parameters, outputs=OUTPUTS, times="all", check=0)
    reference = zs.sensitivity(inputs, by=by, parameters=parameters, outputs=OUTPUTS, times="all", check=0,
                               method="differences", tighten=REFERENCE_TIGHTEN)
    f, r = forward.table, reference.table
    # The same table: columns, rows, labels and units, whichever the method.
    assert list(f.columns) == list(r.columns)
    pd.testing.assert_frame_equal(f[["time", "output", "parameter", "label", "unit", "checked"]],
                                  r[["time", "output", "parameter", "label", "unit", "checked"]])
    assert forward.units == reference.units
    assert not f["flagged"].any() and not r["flagged"].any()
    assert reference.difference_rtol == inputs.settings["rtol"] / REFERENCE_TIGHTEN

    # The stated rule of the check, with the reference's own (tighter) tolerance.
    rows = len(forward.times)
    base = np.zeros((rows, 11))
    for o in OUTPUTS:
        base[:, ALL_OUTPUTS.index(o)] = reference.base[o]

    def allowed(values, widths):
        """check_tolerance for the table's rows (blocks of `rows` times), each
        block with its own width."""
        out = np.empty(len(values))
        for start in range(0, len(values), rows):
            k = ALL_OUTPUTS.index(r["output"].iloc[start])
            d = np.zeros((rows, 11))
            d[:, k] = values[start:start + rows]
            out[start:start + rows] = forward_engine.check_tolerance(
                d, base, reference.difference_rtol, widths[start])[:, k]
        return out

    # The width of each reference difference: 2 step in ln K; for a setting
    # twice its own step (the temperature step T / 10, a barrier increment
    # step T, the others step x their value).
    if by == "setting":
        steps = {p: reference.temperature_step_K if p == "temperature" else
                 reference.barrier_step_K if p.startswith("barrier-") else
                 reference.step * abs(inputs.settings[p.replace("-", "_")]) for p in parameters}
        widths = 2 * r["parameter"].map(steps).to_numpy()
    else:
        widths = np.full(len(r), 2 * reference.step)
    worst = check(f["value"], r["value"], allowed(r["value"].to_numpy(), widths))
    assert worst <= 1, f"{name}, by {by}: value off by {worst:.2f} of the allowed"

    # Per 100 K of barrier follows the same derivatives. A group's reference
    # comes from a pair of runs with its barriers moved by +-step x T: 100 x
    # a difference of width 2 step T. A reaction's is 100 x the sum over the
    # n coefficients that follow its barrier (K(431) follows K(1); with the
    # switch rules on, up to 70) of d ln K / d G (about -1/T) x their values:
    # their noise x n x 100 / T. A barrier increment's is 100 x its value.
    mask = r["per_100K_barrier"].notna().to_numpy()
    assert np.array_equal(mask, f["per_100K_barrier"].notna().to_numpy())
    if mask.any():
        if by in ("step", "kie", "carbon"):
            barrier_widths = np.full(len(r), 2 * reference.barrier_step_K / 100.0)
        elif by == "reaction":
            per_barrier = zs.model._barrier_derivatives.per_barrier(inputs)
            terms = r["parameter"].map(lambda j: max(1, len(per_barrier.get(j, {})))).to_numpy()
            barrier_widths = widths * reference.temperature_K / 100.0 / terms
        else:
            barrier_widths = widths / 100.0
        limit = allowed(r["per_100K_barrier"].to_numpy(), barrier_widths)
        worst = check(f["per_100K_barrier"][mask], r["per_100K_barrier"][mask], limit[mask])
        assert worst <= 1, f"{name}, by {by}: per_100K_barrier off by {worst:.2f} of the allowed"
    if by == "setting":
        normalised = r["normalised"].notna().to_numpy()
        np.testing.assert_array_equal(normalised, f["normalised"].notna().to_numpy())
        scale = (f["normalised"] / f["value"]).to_numpy()[normalised]
        np.testing.assert_allclose(scale, (r["normalised"] / r["value"]).to_numpy()[normalised], rtol=1e-15)


def planted(factor, coefficient):
    """forward_run with the column of K(coefficient) multiplied by factor."""
    real = forward_engine.forward_run

    def run(*args, **kwargs):
        fw = real(*args, **kwargs)
        fw.values[:, :, fw.index[coefficient]] *= factor
        return fw
    return run


@pytest.mark.parametrize("factor, flagged", [(1.05, True), (1.003, False)])
def test_the_check_flags_a_planted_disagreement(example, monkeypatch, factor, flagged):
    short = example.with_settings(pass_count=2000)
    monkeypatch.setattr(analysis, "forward_run", planted(factor, 352))
    s = zs.sensitivity(short, parameters=[45, 352, 13], outputs=["D_CH2D2(g)_sto", "N(CH4)"], check=2)
    t = s.table.set_index(["parameter", "output"])
    assert t["checked"].sum() == 4 and t["value_difference"].notna().sum() == 4
    # The desorption of CH3Da controls Delta 12CH2D2 (about -890 per mil per
    # e-fold): 5 % off is far beyond the 1 % and the noise allowed, 0.3 % within.
    assert t.loc[(352, "D_CH2D2(g)_sto"), "checked"]
    assert t.loc[(352, "D_CH2D2(g)_sto"), "flagged"] == flagged
    # Only the planted column can disagree.
    assert not t.drop(index=352, level="parameter")["flagged"].any()
    # The rule, entry by entry.
    rows = t[t["checked"]]
    expected = []
    for (p, o), row in rows.iterrows():
        k = ALL_OUTPUTS.index(o)
        d = np.zeros((1, 11))
        d[0, k] = row["value_difference"]
        base = np.zeros((1, 11))
        base[0, k] = s.base[o][0]
        tol = forward_engine.check_tolerance(d, base, s.difference_rtol, 2 * s.step)[0, k]
        expected.append(abs(row["value"] - row["value_difference"]) > tol)
    assert rows["flagged"].tolist() == expected
    assert not t[~t["checked"]]["flagged"].any()


def test_failed_runs_of_the_check_flag_only_their_entries(example, monkeypatch):
    short = example.with_settings(pass_count=2000)
    real = engine.run_many
    K46 = zs.rates(short).loc[46, "K"]

    def failing(cases, **kwargs):
        outcomes = real(cases, **kwargs)
        for k, case in enumerate(cases):
            K = case.get("rates")
            if K is not None and K.loc[46] > K46 * 1.001:
                outcomes[k] = zs.IntegrationError("The integration failed with ISTATE -4", -4)
        return outcomes

    monkeypatch.setattr(engine, "run_many", failing)
    s = zs.sensitivity(short, parameters=[45, 46], outputs=["D_CH2D2(g)_sto"])
    t = s.table.set_index("parameter")
    # The forward value stands; its check could not be made, and says so.
    assert np.isfinite(t.loc[46, "value"]) and np.isnan(t.loc[46, "value_difference"])
    assert t.loc[46, "flagged"] and not t.loc[45, "flagged"]
    assert list(s.failures) == ["46"] and s.runs_failed == 1 and s.runs == 1 + 4


def test_a_restarted_forward_run_is_reported_and_flags_every_entry(example):
    # At 154 C the integrator fails near 9.5e5 s and is restarted (the
    # recovery tests' case); the runs of the check, 100 x tighter, do not fail.
    inputs = example.with_settings(temperature=154.0)
    times = [1.0, 1e4, 1e5, 5e5, 9e5, 9.6e5, 9.8e5, 999951.0]
    s = zs.sensitivity(inputs, parameters=[46, 352], outputs=["D_CH2D2(g)_sto"], times=times, check=1)
    assert s.restarted == ["forward run"] and s.runs_restarted == 1 and not s.failures
    assert s.table["flagged"].all()
    with pytest.raises(zs.IntegrationError):
        zs.sensitivity(inputs, parameters=[46], outputs=["D_CH2D2(g)_sto"], times=times, recover=False)


def test_fast_and_threads_reach_the_forward_run(example, monkeypatch):
    seen = []
    real = forward_engine.forward_run

    def spy(inputs, output_times, keep, fast, threads, recover, coefficients):
        seen.append((fast, threads, recover, sorted(coefficients)))
        return real(inputs, output_times, keep, fast, threads, recover, coefficients)

    monkeypatch.setattr(analysis, "forward_run", spy)
    s = zs.sensitivity(example.with_settings(pass_count=2000), parameters=[45], outputs=["N(CH4)"],
                       fast=True, threads=2, check=0)
    # Only the columns the entry needs: K(45) (it alone follows its barrier).
    assert seen == [(True, 2, True, [45])] and s.runs == 1


def test_switches_are_run_on_and_off_in_either_method(example):
    short = example.with_settings(pass_count=2000)
    a = zs.sensitivity(short, by="switch", parameters=[7], outputs=["D_CH2D2(g)_sto"])
    b = zs.sensitivity(short, by="switch", parameters=[7], outputs=["D_CH2D2(g)_sto"], method="differences")
    pd.testing.assert_frame_equal(a.table, b.table)
    assert a.method == "forward" and a.runs == 2


def test_an_unknown_method_says_what_to_give(example):
    with pytest.raises(ValueError, match="method must be one of forward, differences, not 'adjoint'"):
        zs.sensitivity(example, method="adjoint")


@pytest.mark.parametrize("by, parameters", [("reaction", [1, 45, 352, 432]), ("kie", ["CH3 + H -> CH4"]),
                                            ("setting", ["temperature"])])
def test_a_subset_gives_the_entries_of_the_whole_to_the_bit(example, by, parameters):
    # The forward run integrates only the columns a subset needs; each
    # vector's values are its own whatever else is integrated beside it.
    short = example.with_settings(pass_count=2000)
    whole = zs.sensitivity(short, by=by, times="all", check=0).table
    part = zs.sensitivity(short, by=by, parameters=parameters, times="all", check=0).table
    mine = whole[whole["parameter"].isin(parameters)].reset_index(drop=True)
    pd.testing.assert_frame_equal(part, mine, check_exact=True)
