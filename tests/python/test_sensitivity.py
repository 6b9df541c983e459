"""zrb_surface.sensitivity: against barrier edits run by the program, against
its own definitions (sums, switch and setting runs), and the differences
method's checks (the forward method against it: test_sensitivity_forward.py)."""

import importlib
import math
import pickle

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from zrb_surface.model._observables import OUTPUTS
from conftest import run_program, write_inputs

# The module itself (the package binds the name to the function).
sensitivity_module = importlib.import_module("zrb_surface.analysis._sensitivity_engine")

ISOTOPES = list(OUTPUTS[:9])
# Decimals of the isotope file's columns dD_CH .. D_13CH3D (F10.3 and F11.4 fields).
DECIMALS = [3, 3, 3, 4, 4, 4, 4, 4, 4]
T = 523.15


@pytest.fixture(scope="module")
def short(example):
    """The example over 2000 passes (rows at 5e4 and 1e5 s)."""
    return example.with_settings(pass_count=2000)


def edit_barrier(directory, j, G):
    """Reaction j's activation energy/kB, columns 80-87 of the reaction file (F8.1)."""
    path = directory / "ZRBXrxns.rates"
    lines = path.read_text().splitlines(True)
    lines[j - 1] = lines[j - 1][:79] + f"{G:8.1f}" + lines[j - 1][87:]
    path.write_text("".join(lines))


def last_isotope_row(directory):
    line = (directory / "ZRB_isotope_results.dat").read_text().splitlines()[-1]
    widths = [13, 11, 11, 11, 12, 12, 12, 12, 14, 12, 15]
    edges = np.cumsum([0] + widths)
    return np.array([float(line[a:b]) for a, b in zip(edges[:-1], edges[1:])][1:10])


def test_barrier_edits_run_by_the_program_agree_with_k_scaled_in_process(tmp_path):
    # Files at the tolerances of the analysis, so that the program and the
    # in-process runs integrate alike (tighten=1).
    settings = {"rtol": "1.0E-08", "atol": "1.0E-06"}
    inputs = zs.Inputs.from_dir(write_inputs(tmp_path / "base", **settings))
    reactions = [2, 13, 45, 46]        # outside, outside, inside, inside the tunnelling ranges
    methods = {m: zs.sensitivity(inputs, parameters=reactions, outputs=ISOTOPES, tighten=1, method=m).table
               for m in ("differences", "forward")}
    # The barrier step closest to the default ln K step (0.01 x T) that the
    # file's one decimal can hold.
    dE = 5.2
    for j in reactions:
        rows = {}
        for sign in (1, -1):
            d = write_inputs(tmp_path / f"{j}{'+' if sign > 0 else '-'}", **settings)
            edit_barrier(d, j, inputs.reaction(j)[4] + sign * dE)
            status, _ = run_program(d)
            assert status == 0
            rows[sign] = last_isotope_row(d)
        program = (rows[1] - rows[-1]) / (2 * dE) * 100.0          # per mil per 100 K
        for method, s in methods.items():
            check_against_the_program(s, j, program, dE, method)


def check_against_the_program(s, j, program, dE, method):
    entry = s[s.parameter == j].set_index("output").loc[ISOTOPES]
    in_process = entry["per_100K_barrier"].to_numpy()
    # Tolerance: each file value is rounded to half a unit of its last
    # decimal, so a difference of two is off by at most one unit, times
    # 100 / (2 dE) per 100 K; the integrator leaves about 1e-5 per mil
    # in each run at RTOL 1e-8 (2e-4 per 100 K); the two difference
    # quotients step ln K by 0.0099 and 0.01 and so differ in their
    # truncation by far less than 2e-5 of the value. The forward value has no
    # truncation error, so against it the program's difference shows its
    # own: of order (dE/T)^2 of the value (forward against the differences
    # method on the example: up to 2.5e-4 of the value, K(2) against dD), so
    # 5e-4 is allowed.
    truncation = 2e-5 if method == "differences" else 5e-4
    tolerance = 10.0 ** -np.array(DECIMALS) * 100.0 / (2 * dE) + 2e-4 + truncation * np.abs(in_process)
    np.testing.assert_array_less(np.abs(program - in_process), tolerance, err_msg=f"reaction {j}, {method}")
    naive = entry["value"].to_numpy() * (-100.0 / T)
    if j < 19:
        # Outside the tunnelling ranges dE changes ln K by exactly -dE/T.
        np.testing.assert_allclose(in_process, naive, rtol=1e-12)
    else:
        # Inside them the tunnelling correction follows the barrier too:
        # -dE/T alone misses it by about 1 %, far beyond the tolerance.
        k = np.argmax(np.abs(in_process))
        assert abs(program[k] - naive[k]) > 10 * tolerance[k]


# The forward method sums the members' columns of one run: equal to the sum
# of the reaction entries but for the order of the additions. The differences
# method is linear to first order; what is left is the noise of about 12
# differences (5e-4 per mil per e-fold each) and terms of order step^2.
SUM_TOLERANCES = {"forward": dict(rtol=1e-12, atol=1e-12, barrier_atol=1e-12),
                  "differences": dict(rtol=2e-4, atol=5e-3, barrier_atol=1e-3)}


@pytest.mark.parametrize("method", ["forward", "differences"])
def test_a_step_is_the_sum_of_its_reactions(short, method):
    step = "CH + H -> CH2"
    net = zs.network()
    members = net.index[net.step == step].tolist()
    tol = SUM_TOLERANCES[method]
    per_reaction = zs.sensitivity(short, parameters=members, outputs=["D_CH2D2(g)_sto", "dD_CH2", "d13C_CH2"],
                                  times="all", method=method).table
    for by, column in (("step", None), ("kie", "carries_D"), ("carbon", "carries_13C")):
        group = zs.sensitivity(short, by=by, parameters=step, outputs=["D_CH2D2(g)_sto", "dD_CH2", "d13C_CH2"],
                               times="all", method=method).table
        chosen = members if column is None else [j for j in members if net.at[j, column]]
        parts = per_reaction[per_reaction.parameter.isin(chosen)]
        total = parts.groupby(["output", "time"])[["value", "per_100K_barrier"]].sum()
        mine = group.set_index(["output", "time"])[["value", "per_100K_barrier"]].loc[total.index]
        np.testing.assert_allclose(mine["value"], total["value"], rtol=tol["rtol"], atol=tol["atol"], err_msg=by)
        np.testing.assert_allclose(mine["per_100K_barrier"], total["per_100K_barrier"], rtol=tol["rtol"],
                                   atol=tol["barrier_atol"], err_msg=by)
    kie = zs.sensitivity(short, by="kie", parameters=step, outputs="D_CH2D2(g)_sto", method=method).table
    assert abs(kie["value"].iloc[0]) > 10  # the CH-level KIE moves Delta 12CH2D2 by tens of per mil


@pytest.mark.parametrize("method", ["forward", "differences"])
def test_per_100K_of_a_reaction_goes_through_the_rate_stage(short, method):
    s_result = zs.sensitivity(short, parameters=[1, 13, 432, 797], outputs=["D_CH2D2(g)_sto", "N(CH4)"],
                              method=method)
    s = s_result.table
    alone = zs.sensitivity(short, parameters=[431], outputs=["D_CH2D2(g)_sto", "N(CH4)"], method=method).table
    by = s.set_index(["parameter", "output"])
    for o in ("D_CH2D2(g)_sto", "N(CH4)"):
        # Reaction 13: only K(13) follows its barrier, by -1/T.
        assert by.loc[(13, o), "per_100K_barrier"] == pytest.approx(by.loc[(13, o), "value"] * -100 / T,
                                                                    rel=1e-9)
        # Reaction 1: K(431) is a copy of K(1), so both carry its barrier.
        both = by.loc[(1, o), "value"] + alone.set_index("output").loc[o, "value"]
        assert by.loc[(1, o), "per_100K_barrier"] == pytest.approx(both * -100 / T, rel=1e-9)
        # Entries the rules set to zero: no effect, and no barrier that acts.
        for j in (432, 797):
            assert by.loc[(j, o), "value"] == 0.0 and math.isnan(by.loc[(j, o), "per_100K_barrier"])
    # Runs. Differences: the base, two for each of 1, 13 and the hidden 431,
    # two more at twice the step for each of 1, 13 (the largest entries), none
    # for 432, 797. Forward: the forward run, and the central difference of
    # each of 1, 13 as the check.
    assert s_result.runs == (1 + 2 * 3 + 2 * 2 if method == "differences" else 1 + 2 * 2)
    assert sorted(s.parameter.unique()) == [1, 13, 432, 797]
    # N(CH4) is normalised: the CO supply controls it almost one to one.
    assert by.loc[(1, "N(CH4)"), "value"] == pytest.approx(1.0, abs=0.02)


def tight_outputs(inputs, **settings):
    tight = inputs.with_settings(rtol=inputs.settings["rtol"] / 100, atol=inputs.settings["atol"] / 100,
                                 **settings)
    return zs.model._observables.observables(zs.run(tight))[-1]


def test_switch_and_setting_entries_are_the_runs_they_describe(short):
    switch = zs.sensitivity(short, by="switch", parameters=[7], method="differences").table
    on, off = tight_outputs(short, switch_7=1), tight_outputs(short, switch_7=0)
    expected = on - off
    expected[-2:] = np.log(on[-2:]) - np.log(off[-2:])  # N(CH4), rate_CH4: ln(on / off)
    np.testing.assert_array_equal(switch.set_index("output").loc[list(OUTPUTS), "value"], expected)
    assert switch.label.iloc[0] == "switch-7 (every CH3-level addition from CH3 + H)"

    s = zs.sensitivity(short, by="setting", parameters=["temperature", "removal", "barrier-1"],
                       outputs=["D_CH2D2(g)_sto", "N(CH4)"], method="differences").table
    by = s.set_index(["parameter", "output"])
    dT = 0.01 * T / 10
    up, down = tight_outputs(short, temperature=250 + dT), tight_outputs(short, temperature=250 - dT)
    assert by.loc[("temperature", "D_CH2D2(g)_sto"), "value"] == (up[7] - down[7]) / (2 * dT)
    assert by.loc[("temperature", "N(CH4)"), "value"] == (math.log(up[9]) - math.log(down[9])) / (2 * dT)
    assert by.loc[("temperature", "N(CH4)"), "normalised"] == by.loc[("temperature", "N(CH4)"), "value"] * T
    removal = 1e-5
    up, down = tight_outputs(short, removal=removal * 1.01), tight_outputs(short, removal=removal * 0.99)
    assert by.loc[("removal", "D_CH2D2(g)_sto"), "value"] == pytest.approx((up[7] - down[7]) / (2e-2 * removal),
                                                                          rel=1e-12)
    assert by.loc[("removal", "D_CH2D2(g)_sto"), "unit"] == "per mil per 1/s"
    # A barrier increment at 0: an absolute step of 0.01 x T kelvin; per 100 K.
    barrier = by.loc[("barrier-1", "D_CH2D2(g)_sto")]
    assert barrier["per_100K_barrier"] == 100 * barrier["value"] and math.isnan(barrier["normalised"])


@pytest.mark.parametrize("method", ["forward", "differences"])
def test_times(short, method):
    final = zs.sensitivity(short, parameters=[45], outputs=["D_CH2D2(g)_sto"], method=method).table
    every = zs.sensitivity(short, parameters=[45], outputs=["D_CH2D2(g)_sto"], times="all", method=method).table
    assert every["time"].tolist() == [49951.0, 99951.0]
    assert final["time"].tolist() == [99951.0]
    assert final["value"].iloc[0] == every["value"].iloc[-1]
    given_result = zs.sensitivity(short, parameters=[45], outputs=["D_CH2D2(g)_sto"], times=[2e4, 5e4],
                                  method=method)
    given = given_result.table
    assert given["time"].tolist() == [2e4, 5e4]
    assert given_result.times == [2e4, 5e4]


@pytest.mark.parametrize("method", ["forward", "differences"])
def test_threads_give_the_same_bits(short, method):
    a = zs.sensitivity(short, by="step", parameters=["CH3 + H -> CH4", "CO adsorption"], threads=1,
                       method=method).table
    b = zs.sensitivity(short, by="step", parameters=["CH3 + H -> CH4", "CO adsorption"], threads=4,
                       method=method).table
    pd.testing.assert_frame_equal(a, b)


def test_the_step_check_flags_what_the_step_does_not_resolve(short):
    outputs = ["D_CH2D2(g)_sto", "N(CH4)"]
    fine = zs.sensitivity(short, parameters=[45, 352], outputs=outputs,
                          method="differences").table.set_index(["parameter", "output"])
    coarse = zs.sensitivity(short, parameters=[45, 352], outputs=outputs, step=0.5,
                            method="differences").table.set_index(["parameter", "output"])
    assert fine["checked"].all() and coarse["checked"].all()
    # At step 0.01 the desorption of CH3Da (-890 per mil per e-fold of
    # Delta 12CH2D2) is resolved; a step of half an e-fold is not.
    entry = "D_CH2D2(g)_sto"
    assert not fine.loc[(352, entry), "flagged"]
    assert abs(fine.loc[(352, entry), "value_2h"] / fine.loc[(352, entry), "value"] - 1) < 1e-3
    assert coarse.loc[(352, entry), "flagged"]
    # The rule, entry by entry.
    for frame in (fine, coarse):
        differs = (frame["value_2h"] - frame["value"]).abs() > 0.1 * frame["value"].abs()
        assert (frame["flagged"] == (frame["checked"] & differs)).all()
    # Only the `check` largest entries of each output are taken again.
    one = zs.sensitivity(short, parameters=[13, 45, 352], outputs=["D_CH2D2(g)_sto"], check=1,
                         method="differences").table
    largest = one.loc[one["value"].abs().idxmax(), "parameter"]
    assert one.set_index("parameter")["checked"].to_dict() == {j: j == largest for j in (13, 45, 352)}


def test_fast_is_passed_on_to_every_run(short, monkeypatch):
    seen = []
    real = sensitivity_module.run_many

    def spy(cases, **kwargs):
        cases = list(cases)
        seen.extend(cases)
        for case in cases:
            pickle.dumps(case)  # plain arguments, for the workers of a cluster
        return real([dict(c, fast=False) for c in cases], **kwargs)

    monkeypatch.setattr(sensitivity_module, "run_many", spy)
    zs.sensitivity(short, parameters=[45], outputs=["D_CH2D2(g)_sto"], fast=True, method="differences")
    assert seen and all(c["fast"] is True for c in seen)
    monkeypatch.undo()
    # The fast mode's entry is the exact mode's within its own last digits.
    exact = zs.sensitivity(short, parameters=[45], outputs=["D_CH2D2(g)_sto"], method="differences").table
    fast = zs.sensitivity(short, parameters=[45], outputs=["D_CH2D2(g)_sto"], fast=True,
                          method="differences").table
    assert fast["value"].iloc[0] == pytest.approx(exact["value"].iloc[0], rel=0.05)


def test_failed_and_relaxed_runs_flag_their_entries(short, monkeypatch):
    real = sensitivity_module.run_many

    def failing(cases, **kwargs):
        outcomes = real(cases, **kwargs)
        # The run with K(46) raised fails.
        for k, case in enumerate(cases):
            K = case.get("rates")
            if K is not None and K.loc[46] > short_K46 * 1.001:
                outcomes[k] = zs.IntegrationError("The integration failed with ISTATE -4", -4)
        return outcomes

    short_K46 = zs.rates(short).loc[46, "K"]
    monkeypatch.setattr(sensitivity_module, "run_many", failing)
    s_result = zs.sensitivity(short, parameters=[45, 46], outputs=["D_CH2D2(g)_sto"], method="differences")
    s = s_result.table.set_index("parameter")
    assert s.loc[46, "flagged"] and math.isnan(s.loc[46, "value"])
    assert not s.loc[45, "flagged"]
    assert list(s_result.failures) == ["46"] and "ISTATE -4" in s_result.failures["46"]
    monkeypatch.undo()
    # One integrator call over 5e4 s from the start exceeds the step limit
    # and relaxes RTOL: such differences are not smooth.
    relaxed_result = zs.sensitivity(short, parameters=[45], outputs=["D_CH2D2(g)_sto"], times=[5e4],
                                    method="differences")
    relaxed = relaxed_result.table
    assert relaxed_result.relaxed == ["45", "base"]
    assert relaxed["flagged"].all()


@pytest.mark.parametrize("kwargs, error, message", [
    ({"by": "species"}, ValueError, "by must be one of reaction, step, kie, carbon, switch, setting"),
    ({"outputs": ["dD_CH5"]}, zs.InputError, r"no quantity named 'dD_CH5'; the quantities are: dD_CH \(dD_CH_permil\); "),
    ({"times": "last"}, ValueError, "times must be 'final', 'all' or a sequence"),
    ({"times": [5.0, 1.0]}, ValueError, "increasing finite times"),
    ({"step": 0.0}, ValueError, "step must be a positive e-fold of K"),
    ({"tighten": 0.5}, ValueError, "tighten must be a number of at least 1"),
    ({"parameters": [893]}, ValueError, "reaction 893 does not exist"),
    ({"by": "step", "parameters": ["CH3 + H"]}, ValueError, "no step named 'CH3 \\+ H'; the steps are: CO adsorption"),
    ({"by": "switch", "parameters": [8]}, ValueError, "no rule switch 8"),
    ({"by": "setting", "parameters": ["rtol"]}, ValueError, "'rtol' is not a numeric model setting followed here"),
])
def test_bad_arguments_say_what_to_change(example, kwargs, error, message):
    with pytest.raises(error, match=message):
        zs.sensitivity(example, **kwargs)


def test_a_setting_at_zero_has_no_relative_step(example):
    with pytest.raises(ValueError, match="setting removal is 0, so a relative step is 0"):
        zs.sensitivity(example.with_settings(removal=0.0), by="setting", parameters=["removal"])


def test_the_outputs_are_the_isotope_columns_and_the_net_desorption(short):
    r = zs.run(short)
    values = zs.model._observables.observables(r)
    net = r.step_fluxes["methane desorption, net of methane readsorption"].to_numpy()
    np.testing.assert_allclose(values[:, -1], net, rtol=1e-12)
    assert (net > 0).all()
    np.testing.assert_array_equal(values[:, :10], r.isotopes[list(OUTPUTS[:10])].to_numpy())
    # With a source set, the deltas are against the standards, as result.isotopes gives them.
    sourced = zs.run(short.with_source(dD=-120.0, d13C=-35.0))
    np.testing.assert_array_equal(zs.model._observables.observables(sourced)[:, :10],
                                  sourced.isotopes[list(OUTPUTS[:10])].to_numpy())
    assert abs(zs.model._observables.observables(sourced)[-1, 3] - values[-1, 3]) > 50


@pytest.mark.parametrize("method", ["forward", "differences"])
def test_the_frame_says_what_its_numbers_are(short, method):
    s_result = zs.sensitivity(short, parameters=[46], outputs=["D_CH2D2(g)_sto", "rate_CH4"], method=method)
    s = s_result.table
    assert list(s.columns) == ["time", "output", "parameter", "label", "value", "unit", "per_100K_barrier",
                               "normalised", "checked", "value_2h", "value_difference", "flagged"]
    # Each method fills its own check column.
    assert s[{"forward": "value_2h", "differences": "value_difference"}[method]].isna().all()
    assert s[{"forward": "value_difference", "differences": "value_2h"}[method]].notna().all()
    assert s_result.method == method
    assert s["normalised"].isna().all()  # a column of the settings' analysis, empty by reaction
    assert s.label.iloc[0] == "CH3 + D \u2192 CH3Da (12C, reaction 46)"
    assert s.unit.tolist() == ["per mil per e-fold of K", "d ln(output) / d ln K"]
    assert s_result.difference_rtol == 1e-8 and s_result.difference_atol == 1e-6 and s_result.step == 0.01
    # The forward run keeps the inputs' tolerances.
    assert (s_result.rtol, s_result.atol) == ((1e-6, 1e-4) if method == "forward" else (1e-8, 1e-6))
    assert s_result.barrier_step_K == pytest.approx(0.01 * T)
    assert "per 100 K" in s_result.units["per_100K_barrier"]
    assert set(s_result.base) == {"D_CH2D2(g)_sto", "rate_CH4"}
    assert s.parameter.dtype == np.int64
