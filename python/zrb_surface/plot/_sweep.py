"""The figures of a sweep: the final clumped values in the clumped plane, and
against the run temperature.

    sweep_figures.clumped_plane(out, names, results, formats=("png",))
    sweep_figures.against_temperature(out, names, results, formats=("png",))

`results` are the rows of sweep.csv as dicts (settings as numbers,
exit_status, outcome, istate, D_13CH3D_permil, D_CH2D2_permil,
temperature_C, ...). Only the settings that vary between the runs are
shown. A numeric setting that varies colours the points (the run
temperature first, with a colour bar in deg C); rule switches are
categories and take the marker: "switch-7 on" and "switch-7 off". Each run's
equilibrium point at its run temperature is a star in the same colour, and
a thin line joins each run to its star. Runs that failed or did not run are
listed under the plot, with why; the runs shown whose integrator was
restarted after a failure (column restarts) are named there too.
"""

import numpy as np

from ..model._equilibrium import factors
from . import _common as fig_
from ._common import DEG_C, PERMIL, matplotlib, plt
from ..model._settings import setting

MARKERS = "osD^vP<>Xhp8*"


def _is_switch(name):
    return name.startswith("switch-")


def varying(names, results):
    """The settings whose value differs between the runs, in sweep order."""
    return [n for n in names if len({r.get(n) for r in results}) > 1]


def _shown(results):
    return [r for r in results if r.get("exit_status") == 0 and r.get("D_CH2D2_permil") is not None
            and r.get("D_13CH3D_permil") is not None]


def _value_text(name, value):
    if _is_switch(name):
        return f"{name} {'on' if value == 1 else 'off' if value == 0 else f'= {value}'}"
    unit = setting(name).unit
    text = f"{value:g}" if isinstance(value, (int, float)) else str(value)
    if unit == "deg C":
        return f"{text} {DEG_C}"
    return f"{name} {text}{' ' + unit if unit else ''}"


def _encoding(names, results):
    """(colour setting or None, colour norm, switches, marker per switch combination)."""
    vary = varying(names, results)
    numeric = [n for n in vary if not _is_switch(n)
               and all(isinstance(r.get(n), (int, float)) for r in results)]
    colour = "temperature" if "temperature" in numeric else (numeric[0] if numeric else None)
    norm = None
    if colour is not None:
        values = [r[colour] for r in results]
        norm = matplotlib.colors.Normalize(min(values), max(values))
    switches = [n for n in vary if _is_switch(n)]
    combos = sorted({tuple(r.get(s) for s in switches) for r in results})
    markers = {c: MARKERS[k % len(MARKERS)] for k, c in enumerate(combos)}
    return colour, norm, switches, markers


def _colour_of(r, colour, norm, cmap):
    return cmap(norm(r[colour])) if colour is not None and norm is not None else "C0"


def _failures_text(names, results):
    vary = varying(names, results)
    lines = []
    for r in results:
        if r.get("exit_status") == 0:
            continue
        what = ", ".join(_value_text(n, r.get(n)) for n in vary) or "the run"
        why = r.get("outcome") or "did not end normally"
        if r.get("istate") not in (None, ""):
            why += f", ISTATE {r['istate']}"
        lines.append(f"run {r.get('run')} ({what}): {why}")
    restarted = [str(r.get("run")) for r in results
                 if r.get("exit_status") == 0 and (r.get("restarts") or 0) > 0]
    if len(restarted) > 12:
        restarted = restarted[:11] + [f"... ({len(restarted)} in all)"]
    restart_line = (f"Shown, with the integrator restarted after a failure: run{'s' if len(restarted) > 1 else ''} "
                    f"{', '.join(restarted)} (sweep.csv, restarts)") if restarted else None
    if not lines:
        return restart_line
    if len(lines) > 8:
        lines = lines[:7] + [f"... and {len(lines) - 7} more (see sweep.csv)"]
    text = "Not shown, failed or not run:\n" + "\n".join(lines)
    return text + ("\n" + restart_line if restart_line else "")


def _legend_handles(colour, switches, markers, with_stars):
    from matplotlib.lines import Line2D
    handles = []
    for combo, marker in markers.items():
        if switches:
            label = ", ".join(_value_text(s, v) for s, v in zip(switches, combo))
        else:
            label = "final value of a run"
        handles.append(Line2D([], [], marker=marker, linestyle="none", color="0.55",
                              markeredgecolor="black", markeredgewidth=0.4, markersize=7, label=label))
    if with_stars:
        handles.append(Line2D([], [], marker="*", linestyle="none", color="0.55",
                              markeredgecolor="black", markersize=12,
                              label="equilibrium at the run temperature, joined to its run"))
    return handles


def clumped_plane(out, names, results, stem="sweep_clumped", formats=("png",), title=None):
    """The final Delta 13CH3D against Delta 12CH2D2 of every run that ended
    normally, over the equilibrium curve; returns the files written.

    Parameters
    ----------
    out : str
        The directory the figures go to.
    names : sequence of str
        The settings swept.
    results : list of dict
        The rows of sweep.csv as zrb-sweep makes them.
    stem : str
        The file name without extension.
    formats : sequence of str
        png, svg.
    title : str, optional
        The figure's title.

    Returns
    -------
    list of str
        The files written.

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.sweep_clumped_plane("sweep", ["temperature"], rows)
    """
    shown = _shown(results)
    colour, norm, switches, markers = _encoding(names, shown or results)
    cmap = matplotlib.colormaps["viridis"]
    fig, whole, close = fig_.clumped_plane_figure()
    temperatures = sorted({r["temperature_C"] for r in shown if r.get("temperature_C") is not None})
    eqs = {t: factors(t) for t in temperatures}
    xs = [r["D_13CH3D_permil"] for r in shown] + [e.Delta_13CH3D for e in eqs.values()]
    ys = [r["D_CH2D2_permil"] for r in shown] + [e.Delta_CH2D2 for e in eqs.values()]
    limits = fig_.zoom_limits(xs, ys) or ((-1.0, 1.0), (-1.0, 1.0))
    avoid = [fig_.plane_point(e) for e in eqs.values()] if len(eqs) <= 6 else []
    fig_.draw_zoomed_equilibrium_curve(close, *limits, avoid=avoid)
    fig_.outline_zoom(whole, *limits)
    for ax, size in ((whole, 5), (close, 7)):
        for r in shown:
            c = _colour_of(r, colour, norm, cmap)
            combo = tuple(r.get(s) for s in switches)
            e = eqs.get(r.get("temperature_C"))
            if e is not None:
                ax.plot([r["D_13CH3D_permil"], e.Delta_13CH3D], [r["D_CH2D2_permil"], e.Delta_CH2D2],
                        "-", color=c, linewidth=0.6, alpha=0.6, zorder=2)
            ax.plot(r["D_13CH3D_permil"], r["D_CH2D2_permil"], markers[combo], color=c,
                    markersize=size, markeredgecolor="black", markeredgewidth=0.4, linestyle="none",
                    zorder=3)
        for t, e in eqs.items():
            c = cmap(norm(t)) if colour == "temperature" and norm is not None else "gold"
            ax.plot(*fig_.plane_point(e), "*", color=c, markersize=size + 6,
                    markeredgecolor="black", markeredgewidth=0.5, linestyle="none", zorder=4)
    if len(eqs) <= 6:
        fig_.label_equilibrium_points(close, list(eqs.values()))
    if colour is not None and norm is not None:
        unit = setting(colour).unit
        bar = fig.colorbar(matplotlib.cm.ScalarMappable(norm=norm, cmap=cmap), ax=close, pad=0.02)
        bar.set_label("run temperature (" + DEG_C + ")" if colour == "temperature"
                      else f"{colour} ({unit})" if unit else colour)
    whole.legend(handles=_legend_handles(colour, switches, markers, bool(eqs)), loc="upper center",
                 bbox_to_anchor=(0.5, -0.14), fontsize=8, frameon=False)
    failures = _failures_text(names, results)
    if failures:
        close.text(0.0, -0.16, failures, transform=close.transAxes, fontsize=8, va="top",
                   color="#a01010")
    fig.suptitle(title or f"Final clumped values of {len(shown)} of {len(results)} runs")
    return fig_.save(fig, out, stem, formats)


def against_temperature(out, names, results, stem="sweep_temperature", formats=("png",)):
    """The final Delta 13CH3D and Delta 12CH2D2 against the run temperature,
    with the equilibrium curves; runs that differ only in temperature are
    joined. Returns the files written, or [] when all runs share one
    temperature.

    Parameters
    ----------
    out : str
        The directory the figures go to.
    names : sequence of str
        The settings swept.
    results : list of dict
        The rows of sweep.csv as zrb-sweep makes them.
    stem : str
        The file name without extension.
    formats : sequence of str
        png, svg.

    Returns
    -------
    list of str
        The files written.

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.sweep_against_temperature("sweep", ["temperature"], rows)
    """
    shown = _shown(results)
    temperatures = sorted({r["temperature_C"] for r in shown if r.get("temperature_C") is not None})
    if len(temperatures) < 2:
        return []
    vary = [n for n in varying(names, shown) if n != "temperature"]
    groups = {}
    for r in shown:
        groups.setdefault(tuple(r.get(n) for n in vary), []).append(r)
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.4))
    grid = np.linspace(min(temperatures) - 10, max(temperatures) + 10, 200)
    eq = [factors(t) for t in grid]
    series = (("D_13CH3D_permil", "Delta_13CH3D", "$\\Delta^{13}$CH$_3$D"),
              ("D_CH2D2_permil", "Delta_CH2D2", "$\\Delta^{12}$CH$_2$D$_2$"))
    for ax, (column, attribute, label) in zip(axes, series):
        ax.plot(grid, [getattr(e, attribute) for e in eq], "-", color="0.35", linewidth=1.2,
                label="equilibrium", zorder=1)
        for k, (key, rows) in enumerate(sorted(groups.items(), key=lambda kv: str(kv[0]))):
            rows = sorted(rows, key=lambda r: r["temperature_C"])
            name = ", ".join(_value_text(n, v) for n, v in zip(vary, key)) or "runs"
            ax.plot([r["temperature_C"] for r in rows], [r[column] for r in rows],
                    MARKERS[k % len(MARKERS)] + "-", color=f"C{k % 10}", markeredgecolor="black",
                    markeredgewidth=0.4, linewidth=0.9, label=name, zorder=3)
        ax.set_xlabel("run temperature (" + DEG_C + ")")
        ax.set_ylabel(f"{label} ({PERMIL})")
        ax.grid(True, alpha=0.3)
    axes[0].set_title("final $\\Delta^{13}$CH$_3$D")
    axes[1].set_title("final $\\Delta^{12}$CH$_2$D$_2$")
    axes[1].legend(loc="upper left", bbox_to_anchor=(1.02, 1.0), fontsize=8, frameon=False)
    failures = _failures_text(names, results)
    if failures:
        axes[0].text(0.0, -0.2, failures, transform=axes[0].transAxes, fontsize=8, va="top",
                     color="#a01010")
    fig.suptitle(f"Final clumped values against the run temperature ({len(shown)} runs)")
    return fig_.save(fig, out, stem, formats)
