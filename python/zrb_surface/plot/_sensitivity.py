"""Figures of a sensitivity analysis: a tornado plot and a heat map over time.

    s = zrb_surface.sensitivity(inputs, by="reaction", times="all")
    fig = zrb_surface.plot.sensitivity_tornado(s, "D_CH2D2(g)_sto")
    fig.savefig("tornado.png")
    fig = zrb_surface.plot.sensitivity_heat_map(s, "D_CH2D2(g)_sto")

Both take the frame zrb_surface.sensitivity returns and one of its outputs,
and show the `top` parameters with the largest |value| (over the times, for
the heat map), named in words by the frame's labels, with the unit on the
axis or the colour bar. column="per_100K_barrier" shows the change per
100 K of barrier instead. Entries the step check flagged are hatched.
The figures are returned for the caller to save or show; the backend is the
caller's (the commands draw off screen).
"""

from __future__ import annotations

from typing import Optional
import textwrap

import matplotlib.pyplot as plt
import numpy as np
from matplotlib.patches import Patch

from ..analysis._sensitivity import Sensitivity
from ..io._output_files import write_figure
from ..model._observables import LOGARITHMIC, WORDS, output_column

RAISES = "#c0392b"
LOWERS = "#2c6fbb"
BY_WORDS = {"reaction": "reaction", "step": "step (all variants)", "kie": "step's D-bearing variants",
            "carbon": "step's 13C variants", "switch": "rule switch", "setting": "model setting"}
COLUMNS = ("value", "per_100K_barrier", "normalised")


def _wrap(text, width=44):
    """A label for display: arrows for "->", wrapped to lines of `width`."""
    text = str(text).replace("->", "\u2192")
    return "\n".join(textwrap.wrap(text, width)) or text


def time_text(t):
    """A time in s as words: 999,951 s (11.6 d)."""
    seconds = f"{t:,.0f} s" if 1 <= t < 1e9 else f"{t:.3g} s"
    if t >= 86400:
        return f"{seconds} ({t / 86400:.3g} d)"
    if t >= 3600:
        return f"{seconds} ({t / 3600:.3g} h)"
    return seconds


def _table(sensitivity):
    """(the long table, its kind of parameter) of a Sensitivity or of its table."""
    if isinstance(sensitivity, Sensitivity):
        return sensitivity.table, sensitivity.by
    return sensitivity, None


def unit_words(sensitivity, output, column="value"):
    """The axis text of one output's entries in a column, with its unit."""
    frame, by = _table(sensitivity)
    output = output_column(output)
    log = output in LOGARITHMIC
    if column == "per_100K_barrier":
        return ("change of ln(output) per 100 K of barrier" if log
                else "change in per mil per 100 K of barrier")
    if column == "normalised":
        return ("d ln(output) / d ln(setting)" if log
                else "change in per mil per e-fold of the setting")
    if by == "switch":
        return "ln(output with switch on / off)" if log else "change in per mil, switch on minus off"
    if by == "setting":
        units = sorted(set(frame.loc[frame["output"] == output, "unit"]))
        return "; ".join(units) if len(units) <= 2 else (
            "d ln(output) per unit of the setting" if log else "per mil per unit of the setting")
    if by == "step" and log:
        return "degree of rate control, d ln(output) / d ln K"
    return "d ln(output) / d ln K" if log else "change in per mil per e-fold of K"


def _entries(frame, output, column):
    if column not in COLUMNS:
        raise ValueError(f"column must be one of {', '.join(COLUMNS)}, not {column!r}")
    rows = frame[frame["output"] == output]
    if rows.empty:
        raise ValueError(f"the frame has no entries for output {output!r}; it has: "
                         f"{', '.join(dict.fromkeys(frame['output']))}")
    if not rows[column].notna().any():
        # The table has every column for every kind of parameter; this one is empty for it.
        have = [c for c in COLUMNS if rows[c].notna().any()]
        raise ValueError(f"column must be one of {', '.join(have)} for this table, not {column!r}")
    return rows


def tornado(sensitivity: "Sensitivity", output: str, top: int = 15, time: Optional[float] = None,
            column: str = "value"):
    """Horizontal bars of the `top` largest entries of one output at one time
    (default: the last), largest at the top; returns the Figure.

    Parameters
    ----------
    sensitivity : Sensitivity
        What zrb_surface.sensitivity returned (or its table).
    output : str
        The output, by any name of the quantity (zrb_surface.quantities()).
    top : int
        Entries drawn.
    time : float, optional
        The time, s (default: the last of the table).
    column : str
        value, per_100K_barrier or normalised.

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.sensitivity_tornado(s, "D_12CH2D2", top=10).savefig("tornado.png")
    """
    frame, by_kind = _table(sensitivity)
    output = output_column(output)
    rows = _entries(frame, output, column)
    times = np.unique(rows["time"])
    t = times[-1] if time is None else times[np.argmin(np.abs(times - time))]
    at = rows[rows["time"] == t]
    missing = int((~np.isfinite(at[column])).sum())
    at = at[np.isfinite(at[column])]
    at = at.reindex(at[column].abs().sort_values(ascending=False).index).head(top)[::-1]
    height = 1.2 + 0.36 * max(len(at), 3)
    fig, ax = plt.subplots(figsize=(9.5, height), layout="constrained")
    values = at[column].to_numpy()
    colours = [RAISES if v > 0 else LOWERS for v in values]
    bars = ax.barh(np.arange(len(at)), values, color=colours, edgecolor="black", linewidth=0.4)
    flagged = at["flagged"].to_numpy() if "flagged" in at else np.zeros(len(at), bool)
    for bar, f in zip(bars, flagged):
        if f:
            bar.set_hatch("///")
    ax.set_yticks(np.arange(len(at)), [_wrap(label) for label in at["label"]], fontsize=8.5)
    ax.axvline(0.0, color="black", linewidth=0.8)
    xlabel = f"{WORDS[output]}: {unit_words(sensitivity, output, column)}"
    if missing:
        why = "no barrier enters their K" if column == "per_100K_barrier" else "no finite value"
        xlabel += f"\n({missing} entries not shown: {why})"
    ax.set_xlabel(xlabel)
    low = min(np.min(values), 0.0) if len(values) else -1.0
    high = max(np.max(values), 0.0) if len(values) else 1.0
    span = high - low or 1.0
    # Room for the numbers at the bar ends.
    ax.set_xlim(low - (0.14 if low < 0 else 0.03) * span, high + (0.14 if high > 0 else 0.03) * span)
    for y, v in enumerate(values):
        ax.annotate(f"{v:.3g}", (v, y), xytext=(3 if v >= 0 else -3, 0), textcoords="offset points",
                    ha="left" if v >= 0 else "right", va="center", fontsize=7.5)
    ax.grid(axis="x", alpha=0.3)
    by = BY_WORDS.get(by_kind, "parameter")
    ax.set_title(f"{WORDS[output]} at {time_text(t)}\nthe {len(at)} largest entries, by {by}",
                 fontsize=10.5, pad=24)
    handles = [Patch(facecolor=RAISES, edgecolor="black", label="raises the output"),
               Patch(facecolor=LOWERS, edgecolor="black", label="lowers the output")]
    if flagged.any():
        handles.append(Patch(facecolor="white", edgecolor="black", hatch="///",
                             label="flagged: twice the step differs by > 10 %"))
    # Above the bars, under the title: it covers no data.
    ax.legend(handles=handles, loc="lower center", bbox_to_anchor=(0.5, 1.0), ncols=len(handles),
              fontsize=8.5, frameon=False)
    return fig


def heat_map(sensitivity: "Sensitivity", output: str, top: int = 15, column: str = "value"):
    """The `top` entries of one output with the largest |value| over time, as
    rows of colour against time; returns the Figure.

    Parameters
    ----------
    sensitivity : Sensitivity
        What zrb_surface.sensitivity returned (or its table), with several times.
    output : str
        The output, by any name of the quantity.
    top : int
        Entries drawn.
    column : str
        value, per_100K_barrier or normalised.

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.sensitivity_heat_map(zrb_surface.sensitivity(inputs, times="all"), "N_CH4")
    """
    frame, by_kind = _table(sensitivity)
    output = output_column(output)
    rows = _entries(frame, output, column)
    table = rows.pivot_table(index="label", columns="time", values=column, aggfunc="first", sort=False)
    order = table.abs().max(axis=1).sort_values(ascending=False).index[:top]
    table = table.loc[order]
    flagged = rows.pivot_table(index="label", columns="time", values="flagged", aggfunc="first",
                               sort=False).loc[order] if "flagged" in rows else None
    times = table.columns.to_numpy(dtype=float)
    height = 1.6 + 0.36 * max(len(table), 3)
    fig, ax = plt.subplots(figsize=(10, height), layout="constrained")
    values = table.to_numpy(dtype=float)
    limit = np.nanmax(np.abs(values)) if np.isfinite(values).any() else 1.0
    log_time = len(times) > 1 and times[0] > 0 and times[-1] / times[0] > 100
    edges = _time_edges(times, log_time)
    mesh = ax.pcolormesh(edges, np.arange(len(table) + 1), values, cmap="RdBu_r", vmin=-limit,
                         vmax=limit, shading="flat")
    if flagged is not None:
        marks = np.argwhere(flagged.to_numpy(dtype=bool))
        centres = 0.5 * (edges[:-1] + edges[1:]) if len(times) > 1 else times
        if len(marks):
            ax.plot(centres[marks[:, 1]], marks[:, 0] + 0.5, "x", color="black", markersize=5,
                    label="flagged: twice the step differs by > 10 %")
            # Above the cells, under the title: it covers no data.
            ax.legend(loc="lower center", bbox_to_anchor=(0.5, 1.0), frameon=False, fontsize=8.5)
    if log_time:
        ax.set_xscale("log")
    ax.set_yticks(np.arange(len(table)) + 0.5, [_wrap(label) for label in table.index], fontsize=8.5)
    ax.invert_yaxis()
    ax.set_xlabel("time (s)")
    bar = fig.colorbar(mesh, ax=ax, pad=0.01)
    bar.set_label(_wrap(f"{WORDS[output]}: {unit_words(sensitivity, output, column)}", 40), fontsize=9)
    by = BY_WORDS.get(by_kind, "parameter")
    ax.set_title(f"{WORDS[output]} over time\nthe {len(table)} largest entries, by {by}", fontsize=10.5,
                 pad=22 if flagged is not None and flagged.to_numpy(dtype=bool).any() else 6)
    if not log_time:
        ax.ticklabel_format(axis="x", style="sci", scilimits=(-3, 4), useMathText=True)
    return fig


def _time_edges(times, log_time):
    """Cell edges around the output times: midpoints, geometric on a log axis."""
    if len(times) == 1:
        return np.array([times[0] * 0.9, times[0] * 1.1]) if times[0] > 0 else np.array([-0.5, 0.5])
    if log_time:
        mids = np.sqrt(times[:-1] * times[1:])
        return np.concatenate([[times[0] ** 2 / mids[0]], mids, [times[-1] ** 2 / mids[-1]]])
    mids = 0.5 * (times[:-1] + times[1:])
    return np.concatenate([[2 * times[0] - mids[0]], mids, [2 * times[-1] - mids[-1]]])


def save(fig, path):
    """Writes the figure (PNG at 150 dpi, or by the path's suffix), whole or not at all, and closes it."""
    try:
        write_figure(fig, path, dpi=150)
    finally:
        plt.close(fig)
    return path
