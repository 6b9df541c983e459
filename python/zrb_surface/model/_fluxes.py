"""Reaction fluxes, their integrals over the run, and where the carbon goes.

    r = zrb_surface.run(inputs, flux_totals=True)
    r.fluxes            # time, then the rate of reactions 1..892 and 902 (removal)
    r.step_fluxes       # the same summed by chemical step, with net columns
    r.flux_totals       # integrals from time 0 of the same, at every output time
    zrb_surface.carbon_through_steps(r)     # share of the supplied carbon through each step
    zrb_surface.methane_formation(r)        # by which steps each gas methane isotopologue was made

Each reaction runs one way: its rate is K(j) Y(a) [Y(b)] (formed as the rate
equations form it), in abundance units per second (molecules per cm^2 and
s for surface reactions, per cm^3 and s for the gas). Column 902 is the
removal of gas-phase methane, K(902) times the sum of the 32 gas methane
abundances. The integrals are taken during the run (run with
flux_totals=True), step by step of the integrator, by Gauss-Legendre
quadrature on the polynomial by which the integrator represents the
solution within each step: they are the integrals of the integrator's own
solution, to rounding, whatever the output times.
"""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np
import pandas as pd

from ._network import network, species_table, steps
from ._rates import REMOVAL

if TYPE_CHECKING:  # names for the annotations only; importing them would close a circle
    from ._results import Result



def _reactant_indices():
    net = network()
    a = np.array([r[0] for r in net.reactant_species]) - 1
    b = np.array([r[1] if len(r) == 2 else -1 for r in net.reactant_species])
    return a, b - 1, b > 0


def reaction_rates(states, K):
    """Rates of reactions 1..892 and the removal (column 892) for rows of states.

    states: rows x 124 abundances; K: the 893 coefficients K(1..892), K(902).
    """
    a, b, two = _reactant_indices()
    K = np.asarray(K, dtype=float)
    rates = np.empty((states.shape[0], 893))
    ka = K[:892] * states[:, a]
    rates[:, :892] = np.where(two, ka * states[:, np.where(two, b, 0)], ka)
    gas_methane = species_table()["gas_methane"].to_numpy()
    rates[:, 892] = K[892] * states[:, gas_methane].sum(axis=1)
    return rates


def _frame(times, values):
    columns = list(range(1, 893)) + [REMOVAL]
    frame = pd.DataFrame(values, columns=pd.Index(columns, name="reaction"))
    frame.insert(0, "time", times)
    return frame


def fluxes(result: "Result") -> pd.DataFrame:
    """time, then the rate of every reaction (1..892) and the removal (902), per s."""
    return _frame(result.times, reaction_rates(result.states, result.coefficients))


def by_step(frame):
    """A reaction-by-reaction frame (fluxes or flux_totals) summed by step.

    Columns: time, one per step (by name), "removal", and for each step with a
    reverse step the net of the two ("methane desorption, net of methane
    readsorption").
    """
    table = steps()
    out = pd.DataFrame({"time": frame["time"]})
    for _, s in table.iterrows():
        out[s["name"]] = frame[list(s["reactions"])].sum(axis=1)
    out["removal"] = frame[REMOVAL]
    number = {name: k for k, name in table["name"].items()}
    for k, s in table.iterrows():
        reverse = s["reverse_step"]
        if reverse is not None and k < number[reverse]:
            out[f"{s['name']}, net of {reverse}"] = out[s["name"]] - out[reverse]
    return out


def step_fluxes(result: "Result") -> pd.DataFrame:
    """The rates summed by chemical step, with the net of each step and its reverse."""
    return by_step(fluxes(result))


def totals_frame(result: "Result") -> pd.DataFrame:
    """Integrals from 0 of every reaction's rate (1..892) and the removal (902)."""
    if result.flux_totals_raw is None:
        raise ValueError("this run kept no flux integrals: run it with flux_totals=True")
    raw = result.flux_totals_raw
    values = np.empty((raw.shape[0], 893))
    values[:, :892] = raw[:, :892]
    values[:, 892] = raw[:, 892:].sum(axis=1)
    return _frame(result.times, values)


def removal_totals(result):
    """Integrals from 0 of K(902) Y(i) for every species i (rows x 124; 0 but for gas methane)."""
    if result.flux_totals_raw is None:
        raise ValueError("this run kept no flux integrals: run it with flux_totals=True")
    return result.flux_totals_raw[:, 892:]


def _carbon_atoms():
    sp = species_table()
    return (sp["12C"] + sp["13C"]).to_numpy()


def carbon_through_steps(result: "Result", row: int = -1) -> pd.DataFrame:
    """The carbon each step has carried up to an output row, over the carbon supplied.

    A reaction carries the carbon atoms of its reactants each time it runs;
    a step's share is that integral over the carbon supplied by the CO
    sources. A step on the one path from CO to gas methane approaches 1 in a
    steady state; a step that returns carbon (abstraction, readsorption) or
    shuffles it (exchange) adds to the shares of the steps around it.
    Returns a DataFrame indexed by step name: carbon (abundance units),
    share.

    Parameters
    ----------
    result : Result
        A run with flux_totals=True.
    row : int
        The output row (default: the last).

    Returns
    -------
    pandas.DataFrame
        Indexed by step name: carbon (abundance units), share.

    Raises
    ------
    ValueError
        A run without flux integrals.

    Examples
    --------
    >>> r = zrb_surface.run(zrb_surface.example_inputs(), flux_totals=True)
    >>> zrb_surface.carbon_through_steps(r)["share"]
    """
    totals = totals_frame(result).iloc[row]
    carbon = _carbon_atoms()
    net = network()
    per_reaction = np.array([carbon[np.array(r) - 1].sum() for r in net.reactant_species])
    carried = totals[list(range(1, 893))].to_numpy() * per_reaction
    # The carbon taken from the held CO sources (the desorption co-reactant
    # is held fixed too, but carries nothing).
    fixed = species_table()["phase"].to_numpy() == "source"
    source_carbon = np.array([sum(carbon[i - 1] for i in r if fixed[i - 1]) for r in net.reactant_species])
    supplied = float((totals[list(range(1, 893))].to_numpy() * source_carbon).sum())
    frame = pd.DataFrame({"step": net["step"].to_numpy(), "carbon": carried})
    out = frame.groupby("step", sort=False)["carbon"].sum().to_frame()
    out["share"] = out["carbon"] / supplied if supplied > 0 else np.nan
    out.loc["removal", "carbon"] = float((removal_totals(result)[row] * carbon).sum())
    out.loc["removal", "share"] = out.loc["removal", "carbon"] / supplied if supplied > 0 else np.nan
    return out


def methane_formation(result: "Result", row: int = -1) -> pd.DataFrame:
    """By which steps each gas methane isotopologue was made, up to an output row.

    A gas methane entry is formed only by the desorption of its adsorbed
    partner; this is the share of each step in forming that adsorbed entry
    (integrals of the reactions that produce it, by step). Indexed by the
    gas species' name, one column per step that forms any adsorbed methane,
    rows summing to 1.

    Parameters
    ----------
    result : Result
        A run with flux_totals=True.
    row : int
        The output row (default: the last).

    Returns
    -------
    pandas.DataFrame
        Indexed by gas methane species, one column per step, rows summing to 1.

    Raises
    ------
    ValueError
        A run without flux integrals.

    Examples
    --------
    >>> r = zrb_surface.run(zrb_surface.example_inputs(), flux_totals=True)
    >>> zrb_surface.methane_formation(r).sum(axis=1)
    """
    totals = totals_frame(result).iloc[row]
    net = network(result.inputs)
    sp = species_table(result.inputs)
    desorption = net[net["step"] == "methane desorption"]
    partner = {r[0][1]: r[1][0] for r in zip(desorption["reactant_species"], desorption["product_species"])}
    made = {}
    for j, products in enumerate(net["product_species"], start=1):
        for i in products:
            if i in partner:
                made.setdefault(partner[i], {}).setdefault(net.at[j, "step"], 0.0)
                made[partner[i]][net.at[j, "step"]] += totals[j]
    frame = pd.DataFrame.from_dict(made, orient="index").fillna(0.0)
    frame = frame.div(frame.sum(axis=1), axis=0)
    frame.index = [sp.at[g, "name"] for g in frame.index]
    frame.index.name = "gas methane"
    return frame.sort_index(key=lambda names: [list(sp["name"]).index(n) for n in names])
