"""Closed runs (run(closed=True)): the sources consumed by their reactions.

The element budgets close with zero supply; with the sources made huge (and
their coefficients as much smaller, so that they supply what they supplied)
the closed run approaches the open run as the fraction of them it consumes;
with one reaction and its isotope variant left on, the source follows the
Rayleigh curve of a closed reservoir; result.sources and the isotope values
keep the conventions of zrb_surface.source.
"""

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from zrb_surface.model._source import VPDB_13C_12C, VSMOW_D_H

from conftest import EXAMPLE

ELEMENTS = ("12C", "13C", "H", "D", "O")
SOURCE_REACTIONS = (1, 2, 3, 4, 431, 432, 433, 434)  # every reaction that takes a source


def example_texts():
    names = ("ZRB_surface_EQ_inputs.dat", "ZRBX.specs", "ZRBXrxns.rates")
    return [open(f"{EXAMPLE}/{name}").read() for name in names]


def with_sources_scaled(scale):
    """The example with the H2 and CO records (4, 110) times `scale`; the run
    seeds HD and 13CO from them as always."""
    run_inputs, species, reactions = example_texts()
    lines = species.splitlines(keepends=True)
    for i in (4, 110):
        record = lines[i - 1]
        lines[i - 1] = record[:15] + f"{float(record[15:25]) * scale:10.3E}" + record[25:]
    return zs.Inputs.from_texts(run_inputs, "".join(lines), reactions)


@pytest.mark.parametrize("fast", [False, True], ids=["exact", "fast"])
@pytest.mark.parametrize("settings", [{}, {"rtol": 1e-8, "atol": 1e-12}], ids=["example", "tight"])
def test_the_budgets_close_with_zero_supply(example, fast, settings):
    # Nothing is supplied: every atom at every row is one of the initial
    # inventory, on the surface, in the gas (the sources among it) or removed
    # with gas methane. The integrator keeps each abundance to RTOL |y| + ATOL
    # locally; its global error over a run stays within a few RTOL where ATOL
    # is negligible against the inventory (the tight case: ATOL 1e-12 against
    # 85 D atoms), and so does the imbalance. On the example's own settings
    # ATOL 1e-4 is about RTOL times the D inventory, within the same bound.
    inputs = example.with_settings(**settings)
    rtol = inputs.settings["rtol"]
    r = zs.run(inputs, closed=True, fast=fast, flux_totals=True, max_steps=100000)
    assert r.closed and r.final_rtol == rtol
    b = r.budgets
    assert (b["supplied"] == 0.0).all()
    assert set(b["element"]) == set(ELEMENTS)
    for element, rows in b.groupby("element"):
        assert rows["initial"].iloc[0] > 0, element
        assert np.abs(rows["imbalance"]).max() <= 10 * rtol, element
    # The open run's budget needs its supply: the same run held open takes in
    # far more than its initial inventory.
    open_b = zs.run(inputs, fast=fast, flux_totals=True, max_steps=100000).budgets
    last = open_b[open_b["time"] == open_b["time"].max()].set_index("element")
    assert (last["supplied"] > 1e3 * last["initial"]).all()


@pytest.mark.parametrize("fast", [False, True], ids=["exact", "fast"])
def test_huge_sources_make_the_closed_run_the_open_run(fast):
    # Sources S times larger with their coefficients K(1..4, 431..434) S times
    # smaller supply what the example's sources supply, K Y, while a closed
    # vessel loses only the fraction delta ~ K t / S of them by time t. The
    # surface responds to the supply, so each abundance of the closed run
    # departs from the open run's by about delta (measured: 1.0 to 1.1 delta)
    # plus the two runs' integration errors, a few RTOL: the bound is
    # 2 delta + 10 RTOL, and the departure falls as 1/S until it reaches that
    # floor (S = 1e14, delta ~ 2e-6, next to RTOL 1e-6).
    times = np.geomspace(1.0, 1e4, 5)
    departures = {}
    for scale in (1e10, 1e12, 1e14):
        inputs = with_sources_scaled(scale)
        rates = zs.rates(inputs)
        rates.loc[list(SOURCE_REACTIONS), "K"] = rates.loc[list(SOURCE_REACTIONS), "K"] / scale
        held = zs.run(inputs, rates=rates, output_times=times, fast=fast)
        closed = zs.run(inputs, rates=rates, output_times=times, fast=fast, closed=True)
        delta = max(closed.sources["conversion_H2"].max(), closed.sources["conversion_CO"].max())
        assert 0 < delta < 1e9 / scale  # K t / S, K ~ 2e4 / s and t = 1e4 s
        rtol, atol = inputs.settings["rtol"], inputs.settings["atol"]
        measured = np.abs(held.states) > 1e3 * atol  # values well above the absolute tolerance
        departure = np.abs(closed.states - held.states)[measured] / np.abs(held.states)[measured]
        assert departure.max() <= 2 * delta + 10 * rtol, scale
        # The isotope values of what the sources make move with them: a source
        # whose ratio shifts by a fraction of delta shifts them by about as much,
        # 1000 delta per mil, above a floor of the integration's (1e-3 per mil).
        isotopes = np.abs(closed.isotope_values[:, :9] - held.isotope_values[:, :9])
        assert isotopes.max() <= 1e3 * delta + 1e-3, scale
        departures[scale] = departure.max()
    assert departures[1e10] > 50 * departures[1e12]  # 1 / S, not a floor yet


@pytest.mark.parametrize("fast", [False, True], ids=["exact", "fast"])
@pytest.mark.parametrize("source", ["CO", "H2"])
def test_one_reaction_left_on_follows_the_rayleigh_curve(example, source, fast):
    # A closed reservoir of a major and a minor isotopologue, each consumed at
    # first order and nothing else going on:
    #     dN/dt = -k N,  dn/dt = -alpha k n,  alpha = k'/k (the rate ratio),
    #     N = N0 exp(-k t),  n = n0 exp(-alpha k t),
    # so the ratio R = n/N of what is left is
    #     R / R0 = exp(-(alpha - 1) k t) = f^(alpha - 1),  f = N / N0,
    # the fraction of the major isotopologue remaining. For CO: reaction 1
    # (12CO adsorption, k) and its 13C mirror 431 (alpha k); for hydrogen:
    # reaction 2 (H2 dissociation, k) and 3, 4 (each HD entry, alpha k), with
    # R = (HD + HD) / (2 H2) as result.sources takes D/H. Every other
    # coefficient, the removal included, is 0. alpha 0.97 leaves the reservoir
    # 16 % heavier at f = 0.0067.
    k, alpha = 1e-3, 0.97
    variants = {"CO": {1: 1.0, 431: alpha}, "H2": {2: 1.0, 3: alpha, 4: alpha}}[source]
    rates = zs.rates(example)
    rates["K"] = 0.0
    for j, factor in variants.items():
        rates.loc[j, "K"] = factor * k
    # ATOL far below the minor isotopologue (1e3 to 8 molecules) so that RTOL
    # alone sets the accuracy.
    inputs = example.with_settings(rtol=1e-10, atol=1e-12)
    times = np.geomspace(1.0, 5e3, 12)
    r = zs.run(inputs, rates=rates, output_times=times, closed=True, fast=fast, max_steps=100000)
    s, y, y0 = r.sources, r.states, r.initial_state
    major = 110 if source == "CO" else 4
    f = y[:, major - 1] / y0[major - 1]
    # The run's own decay of the major isotopologue, to its global error (a
    # few hundred RTOL after 200 steps).
    assert np.abs(f / np.exp(-k * times) - 1.0).max() < 1e-6
    column, d0 = ("d13C", example.source["d13C"]) if source == "CO" else ("dD", example.source["dD"])
    R_over_R0 = (1.0 + s[column].to_numpy() / 1000.0) / (1.0 + d0 / 1000.0)
    # The ratio of two components that decay almost alike keeps most of their
    # common error: within 100 RTOL of the curve (measured 36 to 55 RTOL).
    assert np.abs(R_over_R0 - f ** (alpha - 1.0)).max() < 100 * 1e-10
    assert R_over_R0[-1] > 1.15  # the curve is followed well away from 1
    # The conversion, from both isotopologues' exact decays.
    if source == "CO":
        n0 = y0[110] + y0[109]
        left = (y0[109] * np.exp(-k * times) + y0[110] * np.exp(-alpha * k * times)) / n0
    else:
        n0 = y0[3] + y0[4] + y0[5]
        left = (y0[3] * np.exp(-k * times) + (y0[4] + y0[5]) * np.exp(-alpha * k * times)) / n0
    conversion = s["conversion_CO" if source == "CO" else "conversion_H2"].to_numpy()
    assert np.abs((1.0 - conversion) / left - 1.0).max() < 1e-6
    other = "conversion_H2" if source == "CO" else "conversion_CO"
    assert (s[other] == 0.0).all()  # the other source untouched, to the bit


def test_the_sources_frame_keeps_the_source_conventions(example):
    shifted = example.with_source(dD=-150.0, d13C=-40.0)
    for inputs in (example, shifted):
        open_run = zs.run(inputs, output_times=[1.0, 1e6])
        s = open_run.sources
        assert list(s.columns) == ["time", "conversion_CO", "conversion_H2", "dD", "d13C",
                                   "resolved_H2", "resolved_CO"]
        assert s["resolved_H2"].all() and s["resolved_CO"].all()
        assert np.array_equal(s["time"].to_numpy(), open_run.times)
        # Held sources: nothing consumed, the source's own deltas (rounding aside).
        assert np.abs(s[["conversion_CO", "conversion_H2"]].to_numpy()).max() < 1e-12
        assert np.abs(s["dD"] - inputs.source["dD"]).max() < 1e-6
        assert np.abs(s["d13C"] - inputs.source["d13C"]).max() < 1e-6
    # The program's seeding against the standards: -1.181 and +0.00003 per mil.
    assert zs.run(example, output_times=[1.0]).sources["dD"].iloc[0] == pytest.approx(-1.181305, abs=1e-6)
    # The definitions, by hand from the states.
    r = zs.run(shifted, closed=True, output_times=[1e-4, 1e-3])
    y, y0 = r.states, r.initial_state
    s = r.sources
    assert np.array_equal(s["conversion_CO"], 1.0 - (y[:, 109] + y[:, 110]) / (y0[109] + y0[110]))
    assert np.array_equal(s["conversion_H2"],
                          1.0 - (y[:, 3] + y[:, 4] + y[:, 5]) / (y0[3] + y0[4] + y0[5]))
    assert np.array_equal(s["dD"], 1000.0 * ((y[:, 4] + y[:, 5]) / (2.0 * y[:, 3]) / VSMOW_D_H - 1.0))
    assert np.array_equal(s["d13C"], 1000.0 * ((y[:, 110] / y[:, 109]) / VPDB_13C_12C - 1.0))
    assert (s["conversion_CO"] > 0.5).all() and (s["conversion_H2"] > 0.5).all()


def test_sources_used_up_are_not_resolved(example):
    # The example's closed vessel uses its gas up within minutes: what is left
    # of H2 and CO falls below the detection floor (100 ATOL), and its deltas,
    # ratios of vanishing amounts, are marked so.
    r = zs.run(example, closed=True, output_times=[1e-7, 1.0, 1e4])
    s, y = r.sources, r.states
    floor = 100.0 * example.settings["atol"]
    assert r.detection_floor == floor
    assert np.array_equal(s["resolved_H2"], y[:, 3] >= floor)
    assert np.array_equal(s["resolved_CO"], y[:, 109] >= floor)
    assert s["resolved_H2"].iloc[0] and s["resolved_CO"].iloc[0]
    assert not s["resolved_H2"].iloc[-1] and not s["resolved_CO"].iloc[-1]
    # A floor of one's own, and none.
    assert zs.run(example, closed=True, output_times=[1e4], detection_floor=0.0).sources["resolved_H2"].all()


def test_closed_isotope_values_stay_against_the_initial_ratios(example):
    shifted = example.with_source(dD=-150.0, d13C=-40.0)
    times = np.geomspace(1e-3, 1e6, 10)
    for inputs in (example, shifted):
        r = zs.run(inputs, closed=True, output_times=times, dense_species="methane")
        y0 = r.initial_state
        assert r.isotope_reference == (y0[4] / y0[3], y0[110] / y0[109])
        # The C++ rows (the console's) are those of the reference.
        from zrb_surface import _core
        assert np.array_equal(r.isotope_values, _core.isotope_values(r.states, r.isotope_reference))
        # Against each row's own (drifting) source they would differ.
        assert not np.allclose(r.isotope_values[:, 3], _core.isotope_values(r.states)[:, 3])
        # The step polynomials give the rows' values bit for bit, on the same scale.
        at = r.methane_at(r.times)
        for column in ("dD_CH4(g)", "d13_CH4(g)", "D_CH2D2(g)_sto", "D_13CH3D"):
            assert np.array_equal(at[column].to_numpy(), r.isotopes[column].to_numpy()), column
    # With a source set, the deltas move to the standards by the initial
    # ratios. 13C is a trace whose species react with the partners of their
    # 12C counterparts, so the 13C/12C of every carbon pool scales with the
    # source's initial 13C/12C: (1 + d/1000) of each 13C column moves by the
    # sources' ratio at every row, to the integration's accuracy (measured
    # 1.5e-7), though the sources themselves are long gone.
    from zrb_surface.model._source import SEEDING_13C_12C
    heavy = example.with_source(d13C=-40.0)
    a = zs.run(example, closed=True, output_times=times).isotopes
    b = zs.run(heavy, closed=True, output_times=times).isotopes
    scale = heavy.source["C13_C12"] / SEEDING_13C_12C
    for column in ("d13C_CH2", "d13_CH3", "d13_CH4(g)"):
        moved = (1.0 + b[column] / 1000.0) / (1.0 + a[column] / 1000.0)
        assert np.abs(moved / scale - 1.0).max() < 1e-5, column


def test_a_closed_run_is_asked_for_and_reported(example):
    r = zs.run(example, closed=True, output_times=[1.0])
    assert r.closed and " Closed system: the H2, HD and CO sources" in r.console
    assert not zs.run(example, output_times=[1.0]).closed
    with pytest.raises(ValueError, match="open system only"):
        zs.run(example, closed=True, output_times=[1.0], sensitivities={"parameters": [1]})
    # Side by side, as dicts of run's arguments; the same bits as one at a time.
    many = zs.run_many([{"inputs": example, "closed": True, "output_times": [1.0, 10.0]}] * 2,
                       threads=2, progress=False)
    alone = zs.run(example, closed=True, output_times=[1.0, 10.0])
    assert all(m == alone for m in many)
    assert isinstance(alone.sources, pd.DataFrame)


def test_the_analyses_and_commands_pass_closed_to_their_runs(example, tmp_path):
    from zrb_surface.analysis._fit_model import model_curve
    from zrb_surface.cli import fit as fit_cli, sensitivity as sensitivity_cli, sweep as sweep_cli
    short = example.with_settings(pass_count=4000)
    closed, open_ = zs.run(short, closed=True), zs.run(short)
    final = closed.isotopes["D_13CH3D"].iloc[-1]
    assert final != open_.isotopes["D_13CH3D"].iloc[-1]
    # Forward sensitivities are solved for the open system only: a closed vessel takes differences.
    with pytest.raises(zs.InputError, match="method=\"differences\""):
        zs.sensitivity(short, by="setting", parameters=["temperature"], outputs=["D_13CH3D"], closed=True)
    s = zs.sensitivity(short, by="setting", parameters=["temperature"], outputs=["D_13CH3D"], check=0,
                       threads=2, closed=True, method="differences")
    # The base run at the tightened tolerances: near the closed run, 1.4 per mil from the open one.
    assert s.closed and s.base["D_13CH3D"][-1] == pytest.approx(final, abs=1e-3)
    mc = zs.monte_carlo(short, {8: 0.0}, n=1, threads=1, closed=True)
    assert mc.closed and mc.finals["D_13CH3D"].iloc[0] == final
    times = closed.times.tolist()
    curve = model_curve((short, [], [], (times[0], times[-1]), times, False, True, True))
    # The fit's polynomials at the last row (its run has rows at those times): the closed
    # run's value within the tolerances, 1.4 per mil from the open one.
    assert curve.values([times[-1]])[0, 2] == pytest.approx(final, abs=1e-4)
    # The commands: --closed reaches the runs (in process and as the program).
    for extra in ([], ["--processes"]):
        out = tmp_path / f"sweep{len(extra)}"
        assert sweep_cli.main([EXAMPLE, "--set", "pass-count=4000", "--out", str(out), "--closed",
                               "--no-progress", *extra]) == 0
        row = pd.read_csv(out / "sweep.csv").iloc[0]
        assert row["D_13CH3D_permil"] == pytest.approx(final, abs=1e-4 if extra else 0.0)
    assert sensitivity_cli._parser().parse_args([EXAMPLE, "--closed"]).closed
    assert sensitivity_cli.main([EXAMPLE, "--closed", "--out", str(tmp_path / "s")]) == 2
    assert fit_cli.parser().parse_args(["samples.csv", EXAMPLE, "--vary", "temperature=100:300", "--closed"]).closed
