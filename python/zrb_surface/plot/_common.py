"""Figures shared by zrb-plot and zrb-sweep (matplotlib; the commands draw off screen).

The clumped-isotope plane is drawn the field's usual way, in every figure
of the package: Delta 13CH3D on the x axis, Delta 12CH2D2 on the y axis,
both in per mil against the stochastic distribution, with the equilibrium
curve of the model's equilibrium factors from 0 to 1000 deg C. The axis
texts of the methane quantities are LABELS (one text per quantity for
every figure).
"""

import math
import os

import matplotlib
import matplotlib.patches
import matplotlib.pyplot as plt
import matplotlib.ticker

from ..model._equilibrium import factor_curve, factors
from ..io import _output_files as output_files

PERMIL = "\u2030"
DEG_C = "\u00b0C"
LABEL_D13CH3D = r"$\Delta^{13}$CH$_3$D (" + PERMIL + ")"
LABEL_DCH2D2 = r"$\Delta^{12}$CH$_2$D$_2$ (" + PERMIL + ")"
LABEL_TIME = "time (s)"
# The axis text of each methane quantity, by canonical name, for every figure.
LABELS = {"D_13CH3D": LABEL_D13CH3D, "D_12CH2D2": LABEL_DCH2D2,
          "dD": r"$\delta$D of methane (" + PERMIL + " VSMOW)",
          "d13C": r"$\delta^{13}$C of methane (" + PERMIL + " VPDB)"}


def plane_point(e):
    """(x, y) of an equilibrium point (factors()) in the clumped plane: (Delta 13CH3D, Delta 12CH2D2)."""
    return e.Delta_13CH3D, e.Delta_CH2D2

# Temperatures marked on the equilibrium curve of the whole plane, deg C;
# a close-up marks the curve at a finer step (ZOOM_MARK_STEPS) instead.
CURVE_MARKS = (0, 25, 50, 100, 150, 200, 300, 500, 1000)
ZOOM_MARK_STEPS = (5, 10, 20, 25, 50, 100, 200)
MAX_ZOOM_MARKS = 8

EQUILIBRIUM_STYLE = dict(color="0.35", linewidth=1.2, zorder=1)

plt.rcParams.update({
    "figure.dpi": 100,
    "savefig.dpi": 120,
    "font.size": 10,
    "axes.grid": True,
    "grid.alpha": 0.3,
    "legend.fontsize": 9,
    "legend.framealpha": 0.9,
    # Reproducible files: no timestamps, fixed ids in SVG.
    "svg.hashsalt": "zrb",
})


def nan_for_missing(values):
    return [math.nan if v is None else v for v in values]


def choose_time_scale(times, choice="auto"):
    """'log' or 'linear'. auto takes a log axis when the times are positive
    and span two decades or more (the first output point of a run is often
    far earlier than the others)."""
    if choice != "auto":
        return choice
    finite = [t for t in times if t is not None and math.isfinite(t)]
    if finite and min(finite) > 0 and max(finite) / min(finite) >= 100:
        return "log"
    return "linear"


def time_text(t):
    """A time in seconds for a label: 4.995e+04 becomes 4.995 x 10^4 s."""
    if t is None or not math.isfinite(t):
        return "?"
    text = f"{t:.4g}"
    if "e" not in text:
        return f"{text} s"
    mantissa, exponent = text.split("e")
    return rf"${mantissa}\times10^{{{int(exponent)}}}$ s"


def scientific_axis(axis):
    """Large or small tick values with a x10^n offset written as mathtext."""
    formatter = matplotlib.ticker.ScalarFormatter(useMathText=True)
    formatter.set_powerlimits((-3, 4))
    axis.set_major_formatter(formatter)


def _curve_line(ax, label):
    points = factor_curve(0.0, 1000.0, 2001)
    ax.plot([p.Delta_13CH3D for p in points], [p.Delta_CH2D2 for p in points],
            label="equilibrium, 0\u20131000 " + DEG_C if label else None, **EQUILIBRIUM_STYLE)


def _curve_marks(ax, marks, avoid=(), min_separation_px=24):
    """Dots and labels at the given temperatures. Where the curve crowds its
    marks together (it flattens towards high temperature), a mark closer than
    min_separation_px to the last one drawn is left out, so labels do not
    overlap; the first and last of the list are always drawn. Marks near
    one of the avoid points (x, y), which carry labels of their own, are
    left out too."""
    to_pixels = ax.transData.transform
    avoid_px = [to_pixels(xy) for xy in avoid]
    points = [factors(float(t)) for t in marks]
    kept, last = [], None
    for k, p in enumerate(points):
        here = to_pixels(plane_point(p))
        # A labelled point's text runs some way beside it: keep further off.
        if any(math.dist(here, a) < 3.5 * min_separation_px for a in avoid_px):
            continue
        if last is None or k == len(points) - 1 or math.dist(here, last) >= min_separation_px:
            if kept and k == len(points) - 1 and math.dist(here, last) < min_separation_px:
                kept.pop()  # make room for the last mark instead
            kept.append(p)
            last = here
    # Labels on the lower-right side: the curve rises to the right, and the
    # runs' points mostly lie above it (Delta 12CH2D2 below equilibrium puts
    # them to the left).
    for p in kept:
        ax.plot(*plane_point(p), "o", color="0.35", markersize=3.5, zorder=1)
        ax.annotate(f"{p.temperature_C:g} {DEG_C}", plane_point(p), xytext=(5, -3),
                    textcoords="offset points", ha="left", va="top", fontsize=8,
                    color="0.3", annotation_clip=True)


def draw_equilibrium_curve(ax, label=True):
    """The equilibrium curve 0..1000 deg C with the temperatures of CURVE_MARKS."""
    _curve_line(ax, label)
    _curve_marks(ax, CURVE_MARKS)


def padded_range(values, pad=0.08, min_span=0.5):
    """(low, high) around the finite values, padded by a fraction of their span."""
    finite = [v for v in values if v is not None and math.isfinite(v)]
    if not finite:
        return (-1.0, 1.0)
    lo, hi = min(finite), max(finite)
    span = max(hi - lo, min_span)
    middle = (lo + hi) / 2
    return (middle - span * (0.5 + pad), middle + span * (0.5 + pad))


def zoom_limits(xs, ys, pad=0.12, min_span=0.5):
    """Axis limits ((x0, x1), (y0, y1)) around the points whose x and y are
    both finite, padded on every side; None when there is no such point."""
    pts = [(x, y) for x, y in zip(xs, ys) if x is not None and y is not None
           and math.isfinite(x) and math.isfinite(y)]
    if not pts:
        return None
    return tuple(padded_range(values, pad, min_span) for values in zip(*pts))


def draw_zoomed_equilibrium_curve(ax, xlim, ylim, avoid=()):
    """The equilibrium curve in a close-up with the given limits, marked at
    the finest step that puts at most MAX_ZOOM_MARKS marks in view (except
    near the avoid points)."""
    ax.set_xlim(*xlim)
    ax.set_ylim(*ylim)
    _curve_line(ax, label=False)

    def visible(t):
        p = factors(float(t))
        x, y = plane_point(p)
        return xlim[0] <= x <= xlim[1] and ylim[0] <= y <= ylim[1]

    for step in ZOOM_MARK_STEPS:
        marks = [t for t in range(0, 1001, step) if visible(t)]
        if len(marks) <= MAX_ZOOM_MARKS:
            break
    _curve_marks(ax, marks, avoid)


def outline_zoom(ax, xlim, ylim):
    """A dashed box on the whole-plane panel showing where the close-up is."""
    ax.add_patch(matplotlib.patches.Rectangle((xlim[0], ylim[0]), xlim[1] - xlim[0],
                                              ylim[1] - ylim[0], fill=False, linestyle="--",
                                              linewidth=0.9, edgecolor="0.4", zorder=0))


def clumped_plane_figure():
    """Two panels of the clumped plane: the whole equilibrium curve, and a
    close-up of the run's points (set up by the caller)."""
    fig, (whole, close) = plt.subplots(1, 2, figsize=(13.0, 5.8),
                                       gridspec_kw=dict(width_ratios=(1.0, 1.2)))
    for ax in (whole, close):
        ax.axhline(0.0, color="0.6", linewidth=0.8, zorder=0)
        ax.axvline(0.0, color="0.6", linewidth=0.8, zorder=0)
        ax.set_xlabel(LABEL_D13CH3D)
        ax.set_ylabel(LABEL_DCH2D2)
    draw_equilibrium_curve(whole)
    whole.set_title("whole plane")
    close.set_title("close-up")
    return fig, whole, close


def legend_below(ax, **kwargs):
    """A legend under the axes, where it cannot hide a point."""
    return ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.13), **kwargs)


def _text_side(ax, x, gap=7):
    """(x offset in points, alignment) that keeps a label beside a point at
    data x inside the axes: to its right, or to its left near the right edge."""
    x0, x1 = ax.get_xlim()
    if (x - x0) / (x1 - x0) > 0.75:
        return -gap, "right"
    return gap, "left"


def annotate_point(ax, text, x, y, **kwargs):
    dx, ha = _text_side(ax, x)
    ax.annotate(text, (x, y), xytext=(dx, -4), textcoords="offset points", ha=ha, va="top",
                annotation_clip=True, **kwargs)


def draw_equilibrium_points(ax, eqs, label, markersize=13):
    """Stars on the curve at the run temperatures (gold, so that no run's
    colour is mistaken for them)."""
    ax.plot([e.Delta_13CH3D for e in eqs], [e.Delta_CH2D2 for e in eqs], "*", color="gold",
            markersize=markersize, markeredgecolor="black", markeredgewidth=0.6, linestyle="none",
            zorder=4, label=label)


def label_equilibrium_points(ax, eqs):
    """The run temperature beside each equilibrium star (few of them only)."""
    if len(eqs) > 6:
        return
    for e in eqs:
        annotate_point(ax, f"{e.temperature_C:g} {DEG_C}", *plane_point(e),
                       fontsize=8, color="black")


def save(fig, out_dir, stem, formats):
    """Writes the figure as out_dir/stem.<format> for each format, each file
    whole or not at all (a failure raises an OSError naming it); returns
    the paths. The figure is closed either way."""
    paths = []
    try:
        for fmt in formats:
            path = os.path.join(out_dir, f"{stem}.{fmt}")
            metadata = {"Date": None} if fmt == "svg" else {"Software": None}
            with output_files.replaced(path, binary=True) as f:
                fig.savefig(f, format=fmt, bbox_inches="tight", metadata=metadata)
            paths.append(path)
    finally:
        plt.close(fig)
    return paths
