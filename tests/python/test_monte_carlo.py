"""Step barrier shifts and the Monte Carlo ensemble."""

import os

import numpy as np
import pytest

import zrb_surface as zs
from conftest import EXAMPLE
from zrb_surface.model._barriers import step_number, step_reactions, step_shifts
from zrb_surface.analysis._monte_carlo import draw_shifts, monte_carlo


def _texts_with_barriers(shifts):
    """The example's three files, the reaction file's barriers raised by hand (last 10 columns)."""
    texts = [open(os.path.join(EXAMPLE, n)).read()
             for n in ("ZRB_surface_EQ_inputs.dat", "ZRBX.specs", "ZRBXrxns.rates")]
    lines = texts[2].split("\n")
    for j, dG in shifts.items():
        line = lines[j - 1]
        assert int(line[:4]) == j
        lines[j - 1] = line[:-10] + f"{float(line[-10:]) + dG:.1f}".rjust(10)
    texts[2] = "\n".join(lines)
    return texts


def test_barrier_shifts_are_the_reaction_file_edited(example):
    # Moving barriers through the inputs gives what a reaction file with the
    # moved barriers gives: the same G, tunnelling and K for every reaction.
    shifts = {45: 150.0, 46: -75.5, 367: 300.0, 892: 12.0}
    moved = zs.rates(example.with_barrier_shifts(shifts))
    by_hand = zs.rates(zs.Inputs.from_texts(*_texts_with_barriers(shifts)))
    assert moved.equals(by_hand)
    base = zs.rates(example)
    changed = moved.index[(moved["K"] != base["K"]).to_numpy()].tolist()
    assert changed == sorted(shifts)
    assert moved.loc[45, "tunnelling_correction"] != base.loc[45, "tunnelling_correction"]
    for bad, match in (({0: 1.0}, "numbered 1 to 892"), ({5: float("inf")}, "finite")):
        with pytest.raises(zs.InputError, match=match):
            example.with_barrier_shifts(bad)


@pytest.mark.parametrize("step, number", [(8, 8), ("step_8", 8), ("step-14", 14),
                                          ("methane exchange", 14)])
def test_steps_by_number_name_or_label(step, number):
    assert step_number(step) == number
    assert step_reactions(step) == tuple(zs.steps().loc[number, "reactions"])


def test_step_shifts_move_every_reaction_of_the_step_and_only_those():
    shifts = step_shifts({8: 100.0, 14: -20.0})
    assert set(shifts) == set(step_reactions(8)) | set(step_reactions(14))
    assert {shifts[j] for j in step_reactions(8)} == {100.0}
    with pytest.raises(KeyError, match="no chemical step called"):
        step_number("CH3 + D")
    with pytest.raises(KeyError, match="numbered 1 to 15"):
        step_number(16)


def test_draws_are_one_normal_deviate_per_step_and_case():
    d = draw_shifts({8: 100.0, 14: 10.0}, n=2000, seed=3)
    assert list(d.columns) == ["step_8", "step_14"] and len(d) == 2000
    z = np.random.default_rng(3).standard_normal((2000, 2))
    assert np.array_equal(d.to_numpy(), z * [100.0, 10.0])
    assert d["step_8"].std() == pytest.approx(100.0, rel=0.05)
    assert abs(np.corrcoef(d["step_8"], d["step_14"])[0, 1]) < 0.1
    for bad in ({}, {8: -1.0}):
        with pytest.raises(ValueError):
            draw_shifts(bad, n=2, seed=0)


def test_ensemble_runs_each_draw_and_its_percentiles(example):
    times = np.geomspace(1e3, 1e6, 10)
    mc = monte_carlo(example, {8: 150.0, "methane exchange": 300.0}, n=24, seed=5,
                     output_times=times)
    assert mc.finals["ok"].all() and len(mc.finals) == 24
    # Draw 7 is a run of its own shifts.
    row = mc.draws.iloc[7]
    own = zs.run(example.with_barrier_shifts(step_shifts({8: row["step_8"], 14: row["step_14"]})),
                 output_times=times)
    assert np.array_equal(mc.trajectories("D_13CH3D")[7], own.isotopes["D_13CH3D"].to_numpy())
    assert mc.finals.loc[7, "D_CH2D2(g)_sto"] == own.isotopes["D_CH2D2(g)_sto"].iloc[-1]
    # The bands are the percentiles over draws at each time.
    band = mc.bands[mc.bands["output"] == "D_13CH3D"]
    assert band["time"].tolist() == times.tolist()
    values = mc.trajectories("D_13CH3D")
    assert np.array_equal(band["p50"].to_numpy(), np.percentile(values, 50, axis=0))
    assert (band["p5"] <= band["p50"]).all() and (band["p50"] <= band["p95"]).all()
    assert (band["p95"] - band["p5"]).iloc[-1] > 0.01  # the barriers matter
    assert set(mc.bands["output"]) == set(zs.model._results.ISOTOPE_COLUMNS)
    # No spread, no spread: sigma 0 is the base run in every draw.
    still = monte_carlo(example, {8: 0.0}, n=3, seed=0, output_times=times)
    base = zs.run(example, output_times=times).isotopes["D_13CH3D"].to_numpy()
    assert all(np.array_equal(t, base) for t in still.trajectories("D_13CH3D"))
    # The fast mode reaches every draw: its runs' bits, close to the exact ones.
    fast = monte_carlo(example, {8: 0.0}, n=2, seed=0, output_times=times, fast=True)
    fast_base = zs.run(example, output_times=times, fast=True).isotopes["D_13CH3D"].to_numpy()
    assert all(np.array_equal(t, fast_base) for t in fast.trajectories("D_13CH3D"))
    assert not np.array_equal(fast_base, base) and np.allclose(fast_base, base, atol=1e-3)
