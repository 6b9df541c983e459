"""Figures of one run's isotope results, as zrb-plot draws them from the program's files.

isotope_deltas_figure    delta D and delta 13C of the surface fragments and gas methane against time
clumped_vs_time_figure   the two clumped values of gas methane against time, with their equilibrium
clumped_trajectory_figure
                         the run's path in the Delta-Delta plane over the equilibrium curve

Each takes the isotope table (zrb_surface.io.read_isotope_results), the
output times, the time axis' scale, a title and the equilibrium at the run
temperature (zrb_surface.model._equilibrium.factors), and returns the Figure.
`resolved` (one bool per row, optional) marks the rows whose gas methane is
at least the detection floor: the others are drawn over in grey, their
values being ratios of numbers the integration does not resolve.
"""

import math

from . import _common as fig_
from ._common import DEG_C, PERMIL, matplotlib, plt

DELTA_D_SERIES = (
    ("dD_CH_permil", "surface CH"),
    ("dD_CH2_permil", "surface CH$_2$"),
    ("dD_CH3_permil", "surface CH$_3$"),
    ("dD_CH4g_permil", "gas CH$_4$"),
)
DELTA_13C_SERIES = (
    ("d13C_CH2_permil", "surface CH$_2$"),
    ("d13C_CH3_permil", "surface CH$_3$"),
    ("d13C_CH4g_permil", "gas CH$_4$"),
)
# Gas methane drawn bold and dark, the surface fragments lighter.
SERIES_COLORS = {"surface CH": "tab:orange", "surface CH$_2$": "tab:green",
                 "surface CH$_3$": "tab:blue", "gas CH$_4$": "black"}
CLUMPED_COLORS = {"D_13CH3D_permil": "tab:purple", "D_CH2D2_permil": "tab:red"}
UNRESOLVED_LABEL = "below the detection floor (not resolved)"
UNRESOLVED_COLOR = "0.7"


def unresolved_rows(table, floor):
    """One bool per row: gas 12CH4 (N_CH4, per cm^3) at least `floor`; None without a floor."""
    if floor is None:
        return None
    return [math.isfinite(n) and n >= floor for n in fig_.nan_for_missing(table.column("N_CH4"))]


def _grey(ax, xs, ys, resolved, labelled):
    """Grey markers over the rows not resolved; returns whether the legend has its entry now."""
    if resolved is None:
        return labelled
    points = [(x, y) for x, y, ok in zip(xs, ys, resolved) if not ok]
    if points:
        ax.plot([p[0] for p in points], [p[1] for p in points], "o", color=UNRESOLVED_COLOR, markersize=4,
                zorder=5, label=None if labelled else UNRESOLVED_LABEL)
        return True
    return labelled


def _plot_series(ax, times, table, series, resolved=None):
    labelled = False
    for column, label in series:
        gas = label.startswith("gas")
        values = fig_.nan_for_missing(table.column(column))
        ax.plot(times, values, marker="o", markersize=3,
                linewidth=2.0 if gas else 1.3, color=SERIES_COLORS[label], label=label,
                zorder=3 if gas else 2)
        if gas:
            labelled = _grey(ax, times, values, resolved, labelled)


def isotope_deltas_figure(table, times, scale, title, resolved=None):
    """delta D and delta 13C of the surface fragments and gas methane against time.

    Parameters
    ----------
    table : Table
        The isotope file as zrb_surface.read_isotope_results reads it.
    times : sequence of float
        Its output times, s.
    scale : str
        The time axis: "log" or "linear".
    title : str
        The figure's title.

    resolved : sequence of bool, optional
        One per row: gas methane at least the detection floor (unresolved_rows);
        the other rows are drawn over in grey.

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> t = zrb_surface.read_isotope_results("run/ZRB_isotope_results.dat")
    >>> zplot.isotope_deltas_figure(t, t.column("time_s"), "log", "run")
    """
    fig, (ax_d, ax_c) = plt.subplots(2, 1, figsize=(7.5, 6.5), sharex=True)
    _plot_series(ax_d, times, table, DELTA_D_SERIES, resolved)
    ax_d.set_ylabel(r"$\delta$D (" + PERMIL + " vs VSMOW)")
    ax_d.set_title(title)
    _plot_series(ax_c, times, table, DELTA_13C_SERIES, resolved)
    ax_c.set_ylabel(r"$\delta^{13}$C (" + PERMIL + " vs VPDB)")
    ax_c.set_xlabel(fig_.LABEL_TIME)
    ax_c.set_xscale(scale)
    if scale != "log":
        fig_.scientific_axis(ax_c.xaxis)
    for ax in (ax_d, ax_c):
        ax.legend(loc="best")
    fig.align_ylabels()
    return fig


def clumped_vs_time_figure(table, times, scale, title, eq, resolved=None):
    """Delta 13CH3D and Delta 12CH2D2 of gas methane against time, with their equilibrium values.

    Parameters
    ----------
    table : Table
        The isotope file as zrb_surface.read_isotope_results reads it.
    times : sequence of float
        Its output times, s.
    scale : str
        The time axis: "log" or "linear".
    title : str
        The figure's title.
    eq : Equilibrium
        The equilibrium at the run temperature (zrb_surface.model._equilibrium.factors).

    resolved : sequence of bool, optional
        One per row: gas methane at least the detection floor (unresolved_rows);
        the other rows are drawn over in grey.

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.clumped_vs_time_figure(t, times, "log", "run", factors(250.0))
    """
    fig, axes = plt.subplots(2, 1, figsize=(7.5, 6.5), sharex=True)
    for ax, column, label, eq_value in (
            (axes[0], "D_13CH3D_permil", fig_.LABEL_D13CH3D, eq.Delta_13CH3D),
            (axes[1], "D_CH2D2_permil", fig_.LABEL_DCH2D2, eq.Delta_CH2D2)):
        color = CLUMPED_COLORS[column]
        ax.plot(times, fig_.nan_for_missing(table.column(column)), marker="o", markersize=3,
                linewidth=1.6, color=color, label="gas CH$_4$")
        _grey(ax, times, fig_.nan_for_missing(table.column(column)), resolved, False)
        ax.axhline(eq_value, color=color, linestyle="--", linewidth=1.2,
                   label=f"equilibrium at {eq.temperature_C:g} {DEG_C}: {eq_value:.3f} {PERMIL}")
        ax.axhline(0.0, color="0.5", linestyle=":", linewidth=1.0, label="stochastic (0 " + PERMIL + ")")
        ax.set_ylabel(label)
        # Keep the reference lines inside the frame, clear of its edges.
        low, high = fig_.padded_range(table.column(column) + [eq_value, 0.0])
        ax.set_ylim(low, high)
        ax.legend(loc="best")
    axes[0].set_title(title)
    axes[1].set_xlabel(fig_.LABEL_TIME)
    axes[1].set_xscale(scale)
    if scale != "log":
        fig_.scientific_axis(axes[1].xaxis)
    fig.align_ylabels()
    return fig


def clumped_trajectory_figure(table, times, scale, title, eq, resolved=None):
    """The run's path in the clumped plane (Delta 13CH3D on x, Delta 12CH2D2 on y) over the equilibrium curve.

    Parameters
    ----------
    table : Table
        The isotope file as zrb_surface.read_isotope_results reads it.
    times : sequence of float
        Its output times, s.
    scale : str
        The time axis: "log" or "linear".
    title : str
        The figure's title.
    eq : Equilibrium
        The equilibrium at the run temperature.

    resolved : sequence of bool, optional
        One per row: gas methane at least the detection floor (unresolved_rows);
        the other rows are drawn over in grey.

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.clumped_trajectory_figure(t, times, "log", "run", factors(250.0))
    """
    x = fig_.nan_for_missing(table.column("D_13CH3D_permil"))
    y = fig_.nan_for_missing(table.column("D_CH2D2_permil"))
    fig, whole, close = fig_.clumped_plane_figure()
    limits = fig_.zoom_limits(x + [eq.Delta_13CH3D], y + [eq.Delta_CH2D2])
    finite = [k for k in range(len(x)) if math.isfinite(x[k]) and math.isfinite(y[k])]
    # The curve's marks keep clear of the labelled points: the run temperature, the first and last rows.
    labelled = [fig_.plane_point(eq)] + [(x[k], y[k]) for k in finite[:1] + finite[-1:]]
    fig_.draw_zoomed_equilibrium_curve(close, *limits, avoid=labelled)
    fig_.outline_zoom(whole, *limits)
    norm = matplotlib.colors.LogNorm() if scale == "log" else None
    for ax in (whole, close):
        ax.plot(x, y, color="tab:blue", linewidth=1.2, zorder=2)
        points = ax.scatter(x, y, c=times, cmap="viridis", norm=norm, s=24 if ax is close else 14,
                            zorder=3, edgecolors="none", label="gas CH$_4$, one point per row")
        _grey(ax, x, y, resolved, ax is close)
        fig_.draw_equilibrium_points(
            ax, [eq], f"equilibrium at the run temperature ({eq.temperature_C:g} {DEG_C})", 15)
    if finite:
        for k, word in ((finite[0], "first"), (finite[-1], "last")):
            fig_.annotate_point(close, f"{word} row, t = {fig_.time_text(times[k])}", x[k], y[k],
                                fontsize=8, bbox=dict(boxstyle="round,pad=0.2", facecolor="white",
                                                      edgecolor="none", alpha=0.8))
    bar = fig.colorbar(points, ax=close, pad=0.02)
    bar.set_label(fig_.LABEL_TIME)
    if scale != "log":
        fig_.scientific_axis(bar.ax.yaxis)
    fig_.label_equilibrium_points(close, [eq])
    fig_.legend_below(whole)
    fig.suptitle(title)
    return fig
