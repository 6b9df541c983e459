"""Fluxes, their integrals, element budgets and the path diagram."""

import subprocess
import sys

import numpy as np
import pytest

import zrb_surface as zs
from zrb_surface import _core
from zrb_surface.plot._budgets import plot_budgets
from zrb_surface.plot._path_diagram import dot_source, path_diagram


@pytest.fixture(scope="module")
def flux_run(example):
    return zs.run(example.with_settings(pass_count=6000), flux_totals=True)


def test_the_fluxes_make_up_the_rate_equations(flux_run):
    # Summing stoichiometry x rate over the reactions, less the removal, must
    # give the right-hand side itself, an independent evaluation (the
    # generated straight-line code) of the same equations.
    net = zs.network()
    species = zs.species_table()
    rates = flux_run.fluxes
    for row in (0, len(rates) - 1):
        y = flux_run.states[row]
        ydot = _core.rate_equations(flux_run.coefficients, y)
        rebuilt = np.zeros(124)
        for j, (a, b) in enumerate(zip(net.reactant_species, net.product_species), start=1):
            r = rates.at[row, j]
            for i in a:
                rebuilt[i - 1] -= r
            for i in b:
                rebuilt[i - 1] += r
        gas = species["gas_methane"].to_numpy()
        rebuilt[gas] -= flux_run.coefficients[892] * y[gas]
        rebuilt[(species["phase"] == "source").to_numpy()] = 0.0
        # The sums differ only by rounding: compare with the sum of the
        # magnitudes of their terms.
        scale = np.zeros(124)
        for j, (a, b) in enumerate(zip(net.reactant_species, net.product_species), start=1):
            for i in list(a) + list(b):
                scale[i - 1] += abs(rates.at[row, j])
        assert np.all(np.abs(rebuilt - ydot) <= 1e-13 * scale), row


def test_integrals_do_not_depend_on_the_output_times(example):
    # The integrals are taken on the integrator's steps: 40 log-spaced output
    # times give the totals of the pass grid at the same final time, and the
    # source reaction (a constant rate, K(1) Y(110)) integrates to rate x time.
    short = example.with_settings(pass_count=6000)
    grid = zs.run(short, flux_totals=True)
    t_end = grid.times[-1]
    sparse = zs.run(short, flux_totals=True, output_times=np.geomspace(1.0, t_end, 40))
    a, b = grid.flux_totals.iloc[-1], sparse.flux_totals.iloc[-1]
    assert np.allclose(a.to_numpy()[1:], b.to_numpy()[1:], rtol=1e-12, atol=0.0)
    constant = grid.coefficients[0] * grid.states[0, 109]
    assert a[1] == pytest.approx(constant * t_end, rel=1e-13)
    # A dense trapezoid over a separate run's rows agrees to its own accuracy.
    dense_times = np.linspace(1.0, t_end, 20001)
    dense = zs.run(short, output_times=dense_times)
    rate = dense.fluxes[902].to_numpy()
    trapezoid = np.sum((rate[1:] + rate[:-1]) / 2 * np.diff(dense_times))
    before_one = sparse.flux_totals[902].iloc[0]
    assert trapezoid + before_one == pytest.approx(a[902], rel=1e-6)


def test_steps_sum_their_reactions_and_show_net_columns(flux_run):
    steps = flux_run.step_fluxes
    fluxes = flux_run.fluxes
    desorption = list(range(351, 367)) + list(range(781, 797))
    assert np.allclose(steps["methane desorption"], fluxes[desorption].sum(axis=1), rtol=1e-14)
    assert np.allclose(steps["methane desorption, net of methane readsorption"],
                       steps["methane desorption"] - steps["methane readsorption"])
    assert "water desorption, net of water readsorption" in steps.columns


@pytest.mark.parametrize("settings", [{}, {"temperature": 350}])
def test_budgets_close_to_rounding_at_tight_tolerance(example, settings):
    # At the example's tolerance (RTOL 1e-6) the integration holds the
    # elements to about 1e-6; at RTOL 1e-11 the budget closes to the floor
    # the rounding of the rate equations sets, a few times 1e-9 (enough steps
    # per call that the run never relaxes RTOL).
    loose = zs.run(example.with_settings(pass_count=20000, **settings), flux_totals=True)
    tight = zs.run(example.with_settings(pass_count=20000, rtol=1e-11, atol=1e-9, **settings),
                   flux_totals=True, max_steps=100000)
    assert tight.counters["relaxations"] == 0
    worst_loose = loose.budgets.groupby("element")["imbalance"].apply(lambda s: s.abs().max())
    worst_tight = tight.budgets.groupby("element")["imbalance"].apply(lambda s: s.abs().max())
    assert (worst_loose < 1e-5).all(), worst_loose
    assert (worst_tight < 1e-8).all(), worst_tight
    b = tight.budgets
    last = b[b["time"] == b["time"].max()].set_index("element")
    # Oxygen never leaves: nothing removed; carbon leaves with the methane.
    assert last.at["O", "removed"] == 0.0 and last.at["12C", "removed"] > 0.0
    assert list(b.columns) == ["time", "element", "initial", "supplied", "surface", "gas", "removed",
                               "imbalance"]


def test_carbon_paths(flux_run):
    shares = zs.carbon_through_steps(flux_run)["share"]
    # Every carbon atom supplied passed CO adsorption and the formyl step.
    assert shares["CO adsorption"] == pytest.approx(1.0, rel=1e-12)
    assert shares["CO + H -> CHO"] == pytest.approx(1.0, rel=1e-6)
    assert shares["H2/HD dissociation"] == 0.0
    made = zs.methane_formation(flux_run)
    assert len(made) == 32
    assert np.allclose(made.sum(axis=1), 1.0)
    # 12CH4 cannot come from exchange (every exchange product holds D or 13C ... or both
    # partners are CH4 and CH3D) but from hydrogenation and readsorption.
    assert made.loc["12gH4", "CH3 + H -> CH4"] > 0.3


def test_figures_are_written(tmp_path, flux_run):
    written = path_diagram(flux_run, tmp_path / "paths")
    assert [p.rsplit(".", 1)[1] for p in map(str, written)] == ["dot", "png", "svg"]
    assert (tmp_path / "paths.png").stat().st_size > 10000
    assert "CH2 + H -> CH3" in dot_source(flux_run)
    plot_budgets(flux_run, tmp_path / "budgets.png")
    assert (tmp_path / "budgets.png").stat().st_size > 10000


def test_the_library_leaves_the_matplotlib_backend_alone():
    # A notebook's inline backend must survive importing and using the
    # figure modules; only the commands switch to drawing off screen.
    code = """
import matplotlib
matplotlib.use("svg")
import zrb_surface.plot
assert matplotlib.get_backend() == "svg", matplotlib.get_backend()
import zrb_surface.cli.plot
assert matplotlib.get_backend() == "agg", matplotlib.get_backend()
"""
    subprocess.run([sys.executable, "-c", code], check=True)


def test_integrals_need_to_be_asked_for(example):
    r = zs.run(example.with_settings(pass_count=1000))
    with pytest.raises(ValueError, match="flux_totals=True"):
        r.flux_totals
