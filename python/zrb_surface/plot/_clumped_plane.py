"""The Delta-Delta plane with what explains a methane: equilibrium, mixing, combinatorial effects, a run.

    import zrb_surface.plot as zp
    fig = zp.clumped_plane(result, mixing=(a, b), combinatorial_dD=-150.0, path="plane.png")

Delta 13CH3D on x, Delta 12CH2D2 on y (per mil, the model's linear
convention). The equilibrium curve with its temperatures marked; a mixing
curve between two end-members (zrb_surface.mixing_curve: mixtures lie on a
curve, above the straight line between them when their dD differ); the
combinatorial line (zrb_surface.combinatorial: methane whose hydrogen comes
half from each of two pools of dD +- spread about combinatorial_dD, from
the stochastic origin down, marked by the pools' difference); and the
model's run on top, its rows in time order, grey where gas methane lies
below the run's detection floor (result.isotopes' column resolved).
"""

from __future__ import annotations

from typing import Mapping, Optional, Sequence, Tuple

import numpy as np

from ..analysis._mixing import combinatorial, mixing_curve
from ..io._output_files import write_figure
from ..model._equilibrium import equilibrium
from ._common import DEG_C, LABEL_D13CH3D, LABEL_DCH2D2, PERMIL, plt

MARKS_C = (0, 25, 50, 100, 150, 200, 300, 400, 600, 1000)
SPREADS = (0.0, 25.0, 50.0, 75.0, 100.0, 150.0, 200.0)  # half the pools' difference in dD, per mil


def clumped_plane(result=None, *, mixing: Optional[Tuple[Mapping[str, float], Mapping[str, float]]] = None,
                  combinatorial_dD: Optional[float] = None, samples: Sequence[Mapping[str, float]] = (),
                  title: str = "clumped methane", path: Optional[str] = None, ax=None):
    """The Delta-Delta plane: equilibrium, a mixing curve, a combinatorial line, a run.

    Parameters
    ----------
    result : Result or sequence of (label, Result) or (label, Result, style), optional
        Runs drawn on top, row by row (grey where not resolved); style is a dict
        of matplotlib line properties (color, linestyle, ...).
    mixing : (a, b), optional
        Two end-members (dicts of dD, d13C, D_13CH3D, D_12CH2D2) for the mixing curve.
    combinatorial_dD : float, optional
        The mean dD (per mil VSMOW) of two hydrogen pools for the combinatorial line.
    samples : sequence of dict
        Measured points (D_13CH3D, D_12CH2D2 and optionally sigma_ of each, name).
    title : str
    path : str, optional
        Where to save the figure (PNG, SVG, ... by its suffix).
    ax : matplotlib Axes, optional
        Draw into these axes instead of a new figure.

    Returns
    -------
    matplotlib.figure.Figure

    Examples
    --------
    >>> import zrb_surface as zs, zrb_surface.plot as zplot
    >>> r = zs.run(zs.example_inputs())
    >>> a = {"dD": -300.0, "d13C": -60.0, "D_13CH3D": 3.0, "D_12CH2D2": 10.0}
    >>> b = {"dD": -100.0, "d13C": -30.0, "D_13CH3D": 5.0, "D_12CH2D2": 15.0}
    >>> fig = zplot.clumped_plane(r, mixing=(a, b), combinatorial_dD=-150.0, path="plane.png")
    """
    fig, ax = (plt.subplots(figsize=(7.5, 6.5)) if ax is None else (ax.figure, ax))
    t = np.linspace(0.0, 1000.0, 2001)
    e = equilibrium(t)
    ax.plot(e["D_13CH3D"], e["D_12CH2D2"], color="0.2", linewidth=1.5, label=f"equilibrium, 0-1000 {DEG_C}",
            zorder=2)
    marks = equilibrium(np.array(MARKS_C, dtype=float))
    ax.plot(marks["D_13CH3D"], marks["D_12CH2D2"], "o", color="0.2", markersize=3.5, zorder=2)
    for c, x, y in zip(MARKS_C, marks["D_13CH3D"], marks["D_12CH2D2"]):
        ax.annotate(f"{c} {DEG_C}", (x, y), xytext=(5, -3), textcoords="offset points", fontsize=8,
                    color="0.3", ha="left", va="top")
    ax.axhline(0.0, color="0.7", linewidth=0.8, zorder=0)
    ax.axvline(0.0, color="0.7", linewidth=0.8, zorder=0)
    if mixing is not None:
        a, b = mixing
        m = mixing_curve(a, b)
        ax.plot(m["D_13CH3D"], m["D_12CH2D2"], color="tab:green", linewidth=1.6, zorder=3,
                label=f"mixing: dD {a['dD']:.0f} to {b['dD']:.0f} {PERMIL}")
        ax.plot([m["D_13CH3D"].iloc[0], m["D_13CH3D"].iloc[-1]], [m["D_12CH2D2"].iloc[0], m["D_12CH2D2"].iloc[-1]],
                color="tab:green", linewidth=0.8, linestyle=":", zorder=3, label="straight line between them")
        ax.plot(m["D_13CH3D"].iloc[[0, -1]], m["D_12CH2D2"].iloc[[0, -1]], "s", color="tab:green", zorder=3)
    if combinatorial_dD is not None:
        values = [combinatorial([combinatorial_dD - s, combinatorial_dD + s], [0.5, 0.5]) for s in SPREADS]
        xs = [v["D_13CH3D"] for v in values]
        ys = [v["D_12CH2D2"] for v in values]
        ax.plot(xs, ys, color="tab:orange", linewidth=1.6, marker="o", markersize=3.5, zorder=3,
                label=f"combinatorial: two pools about dD {combinatorial_dD:g} {PERMIL} "
                      f"(marked: their difference, {PERMIL})")
        for s, x, y in zip(SPREADS[1:], xs[1:], ys[1:]):
            ax.annotate(f"{2 * s:g}", (x, y), xytext=(-5, 0), textcoords="offset points", fontsize=7,
                        color="tab:orange", va="center", ha="right")
    runs = [] if result is None else ([("model run", result)] if hasattr(result, "isotopes") else list(result))
    colours = ("tab:blue", "tab:red", "tab:purple", "tab:brown")
    greyed = False
    for k, entry in enumerate(runs):
        label, r = entry[0], entry[1]
        style = {"color": colours[k % len(colours)], "linewidth": 1.2, "marker": "o", "markersize": 3}
        style.update(entry[2] if len(entry) > 2 else {})
        iso = r.isotopes
        x, y = iso["D_13CH3D"].to_numpy(), iso["D_CH2D2(g)_sto"].to_numpy()
        ok = iso["resolved"].to_numpy(dtype=bool)
        ax.plot(np.where(ok, x, np.nan), np.where(ok, y, np.nan), zorder=4, label=label, **style)
        if (~ok).any():
            ax.plot(x[~ok], y[~ok], "o", color="0.65", markersize=3, zorder=4,
                    label=None if greyed else "below the detection floor (not resolved)")
            greyed = True
    for s in samples:
        ax.errorbar(s["D_13CH3D"], s["D_12CH2D2"], xerr=s.get("sigma_D_13CH3D"), yerr=s.get("sigma_D_12CH2D2"),
                    fmt="D", color="black", markersize=5, capsize=2, zorder=5, label=s.get("name", "sample"))
    ax.set_xlabel(LABEL_D13CH3D)
    ax.set_ylabel(LABEL_DCH2D2)
    ax.set_title(title)
    # Below the axes, where it cannot hide a curve or a point.
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.1), ncol=2, fontsize=8, frameon=False)
    if path is not None:
        write_figure(fig, path, bbox_inches="tight", dpi=110)  # whole or not at all, a link replaced
    return fig
