"""Element budgets: where the 12C, 13C, H, D and O of a run are.

    r = zrb_surface.run(inputs, flux_totals=True)
    r.budgets                  # long DataFrame, one row per output time and element

Columns: time (s); element (12C, 13C, H, D, O); initial (the starting
inventory outside the held sources); supplied (taken from the held H2, HD
and CO sources up to the time); surface and gas (held on the surface and in
the gas, the held sources left out); removed (left with the removal of gas
methane); imbalance = (initial + supplied - surface - gas - removed) /
(initial + supplied). All in atoms per unit of the abundances.

A closed run (run(closed=True)) holds no source: its H2, HD and CO entries
are gas species its reactions consume like any other, so they count in
initial and gas, and supplied is 0 at every row (species 1, the one entry
still held, carries no atom). Its budget closes on the initial inventory
alone: imbalance = (initial - surface - gas - removed) / initial.

The imbalance measures how well the integration kept the elements. Every
reaction conserves them, but the integrator solves its corrector equations
and controls its errors only to the relative tolerance RTOL, and the sums
of the rate equations are rounded; the largest of their terms, the water
adsorption and desorption fluxes, are ten orders of magnitude above the
supply. On the bundled example (RTOL 1e-6) the imbalance reaches about
4e-6 (D) and 1e-6 (C); at RTOL 1e-8 about 4e-8, and at RTOL 1e-11 it falls
to the rounding floor of a few times 1e-9. Mind the relaxations: a run
whose calls run out of steps multiplies RTOL by 10 each time
(result.final_rtol); run(..., max_steps=100000) lets tight tolerances stand. The supplied and removed amounts are
integrated during the run (flux_totals=True) exactly on the integrator's
own solution, so the imbalance is the integration's, not the budget's.
A run whose integrator was restarted after failing on a step
(run(recover=True), the default) integrates on across the restart, and so
do its flux totals; result.counters["restarts"] and ["relaxations"] say
whether the budget comes from such a run (the imbalance measures it just
the same).
"""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np
import pandas as pd

from ._fluxes import removal_totals, totals_frame
from ._network import ELEMENTS, network, species_table

if TYPE_CHECKING:  # names for the annotations only; importing them would close a circle
    from ._results import Result


def budgets(result: "Result") -> pd.DataFrame:
    """The element budget at every output time (see the module's text).

    Parameters
    ----------
    result : Result
        A run with flux_totals=True.

    Returns
    -------
    pandas.DataFrame
        One row per output time and element: time, element, initial, supplied,
        surface, gas, removed, imbalance (the module's text says what each is).

    Raises
    ------
    ValueError
        A run without flux integrals (run it with flux_totals=True); the model is
        never run again for them.

    Examples
    --------
    >>> r = zrb_surface.run(zrb_surface.example_inputs(), flux_totals=True)
    >>> b = r.budgets
    >>> b[b.element == "D"]["imbalance"].abs().max() < 1e-5
    True
    """
    if result.flux_totals_raw is None:
        raise ValueError("the budgets need the integrals of the rates: run with flux_totals=True "
                         "(zrb_surface.run(inputs, flux_totals=True))")
    sp = species_table()
    phase = sp["phase"].to_numpy()
    surface, gas, source = phase == "surface", phase == "gas", phase == "source"
    if getattr(result, "closed", False):
        # The sources are consumed gas; nothing is supplied.
        gas, source = gas | source, np.zeros_like(source)
    y0 = result.initial_state
    totals = totals_frame(result)
    removed_by_species = removal_totals(result)
    net = network()
    feeds = [(j, [i - 1 for i in r if source[i - 1]]) for j, r in enumerate(net.reactant_species, start=1)]
    feeds = [(j, s) for j, s in feeds if s]
    frames = []
    for element in ELEMENTS:
        atoms = sp[element].to_numpy().astype(float)
        initial = float((atoms[~source] * y0[~source]).sum())
        supplied = np.zeros(len(result.times))
        for j, sources in feeds:
            supplied += totals[j].to_numpy() * atoms[sources].sum()
        surf = result.states[:, surface] @ atoms[surface]
        in_gas = result.states[:, gas] @ atoms[gas]
        removed = removed_by_species @ atoms
        denominator = initial + supplied
        with np.errstate(invalid="ignore", divide="ignore"):
            imbalance = np.where(denominator != 0,
                                 (initial + supplied - surf - in_gas - removed) / denominator, np.nan)
        frames.append(pd.DataFrame({
            "time": result.times, "element": element, "initial": initial, "supplied": supplied,
            "surface": surf, "gas": in_gas, "removed": removed, "imbalance": imbalance}))
    return pd.concat(frames, ignore_index=True)
