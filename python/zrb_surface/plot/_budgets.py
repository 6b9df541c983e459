"""The element budget through time as a figure.

    zrb_surface.plot_budgets(result, "run/budgets.png")

One panel per element (12C, 13C, H, D, O): what the held sources have
supplied, what is on the surface, in the gas, and what the removal took,
against time on logarithmic axes, with the imbalance in the title. A surface
inventory that keeps rising while the gas and removal level off is carbon
(or hydrogen) piling up on the surface: the supply outruns the steps that
take it away.
"""

from __future__ import annotations

import os
import pandas as pd
from typing import Optional, TYPE_CHECKING, Union
import numpy as np

from ..io._output_files import write_figure
from ..model._budgets import budgets

if TYPE_CHECKING:  # names for the annotations only; importing them would close a circle
    from ..model._results import Result

SERIES = (("supplied", "supplied by the sources", "#444444", "--"),
          ("surface", "on the surface", "#1f5fa8", "-"),
          ("gas", "in the gas", "#2e9e4a", "-"),
          ("removed", "removed", "#c0392b", "-"))


def plot_budgets(result: "Result", path: Union[str, os.PathLike], table: Optional[pd.DataFrame] = None):
    """Writes the figure to path (PNG or SVG by its extension); returns path.

    Parameters
    ----------
    result : Result
        A run with flux_totals=True.
    path : str or os.PathLike
        The file; PNG or SVG by its extension.
    table : pandas.DataFrame, optional
        result.budgets, when already at hand.

    Returns
    -------
    str
        The path written.

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.plot_budgets(zrb_surface.run(inputs, flux_totals=True), "budgets.png")
    """
    import matplotlib.pyplot as plt

    table = budgets(result) if table is None else table
    elements = list(dict.fromkeys(table["element"]))
    fig, axes = plt.subplots(1, len(elements), figsize=(4.0 * len(elements), 3.8), sharex=True)
    for ax, element in zip(np.atleast_1d(axes), elements):
        rows = table[(table["element"] == element) & (table["time"] > 0)]
        t = rows["time"].to_numpy()
        for column, label, color, style in SERIES:
            values = rows[column].to_numpy()
            if np.any(values > 0):
                ax.loglog(t, np.where(values > 0, values, np.nan), style, color=color, label=label)
        worst = np.nanmax(np.abs(rows["imbalance"].to_numpy())) if len(rows) else np.nan
        ax.set_title(f"{element}  (largest imbalance {worst:.1e})", fontsize=10)
        ax.set_xlabel("time (s)")
        ax.grid(True, which="major", alpha=0.3)
    restarts = int(result.counters.get("restarts", 0))
    if restarts:
        fig.suptitle(f"the integrator was restarted {'once' if restarts == 1 else f'{restarts} times'} "
                     "after failing on a step", fontsize=9)
    first = np.atleast_1d(axes)[0]
    first.set_ylabel("atoms\n(per cm² on the surface,\nper cm³ in the gas)")
    handles, labels = first.get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=len(SERIES), frameon=False)
    fig.tight_layout(rect=(0, 0.08, 1, 0.94 if restarts else 1))
    try:
        write_figure(fig, path, dpi=120)
    finally:
        plt.close(fig)
    return path
