"""Figures of fits and Monte Carlo ensembles (matplotlib, Agg backend; PNG files).

    figures_samples.clumped_plane(fit, "clumped.png")     # Delta-Delta plane (no path: the figure)
    figures_samples.bulk_plane(fit, "bulk.png")           # delta 13C - delta D plane
    figures_samples.profiles(fit, "profiles.png")         # profile chi-square curves
    figures_samples.bands(mc, "bands.png")                # 5/50/95 % through time
    figures_samples.cloud(mc, "cloud.png")                # final values over the curve

Error ellipses: the regions holding 68 % and 95 % of two jointly normal
values, {r : r^T C^-1 r <= 2.30} and {<= 6.18} with C the covariance of the
pair (tilted when the clumped pair is correlated, upright otherwise). The
clumped plane has Delta 13CH3D on x and Delta 12CH2D2 on y. A sample the
model does not explain says so in every title.
"""

import numpy as np

from ..io._output_files import write_figure
from ..model._equilibrium import equilibrium
from ..errors import InputError
from ..model._quantities import ISOTOPE_QUANTITIES, axis_label, quantity
from ._common import LABELS
from ..model._settings import setting

# delta-chi-square of two jointly normal values at 68.3 % and 95.4 %.
ELLIPSES = ((2.30, "68 %"), (6.18, "95 %"))
CURVE_MARKS_C = (0, 25, 50, 100, 150, 200, 300, 500, 1000)


def _pyplot():
    import matplotlib.pyplot as plt
    return plt


def _equilibrium_curve(ax, marks=True):
    t = np.linspace(-50.0, 1000.0, 1051)
    e = equilibrium(t)
    ax.plot(e["D_13CH3D"], e["D_12CH2D2"], color="0.35", lw=1.2, label="equilibrium (model's curve)")
    if marks:
        for tc in CURVE_MARKS_C:
            m = equilibrium(float(tc))
            ax.plot(m["D_13CH3D"], m["D_12CH2D2"], "o", color="0.35", ms=3)
            ax.annotate(f"{tc} °C", (m["D_13CH3D"], m["D_12CH2D2"]), textcoords="offset points",
                        xytext=(4, -10), fontsize=7, color="0.3")


def ellipse_axes(covariance, d2):
    """(width, height, angle in degrees) of the ellipse r^T C^-1 r = d2 of a 2 x 2 covariance."""
    values, vectors = np.linalg.eigh(np.asarray(covariance, dtype=float))
    angle = float(np.degrees(np.arctan2(vectors[1, 1], vectors[0, 1])))
    return 2 * np.sqrt(d2 * values[1]), 2 * np.sqrt(d2 * values[0]), angle


def _pair_covariance(fit, xq, yq):
    sample = getattr(fit, "sample", None)
    sx, sy = fit.sigmas[xq], fit.sigmas[yq]
    rho = getattr(sample, "rho", 0.0) if {xq, yq} == {"D_13CH3D", "D_12CH2D2"} else 0.0
    return np.array([[sx * sx, rho * sx * sy], [rho * sx * sy, sy * sy]]), rho


def _ellipses(ax, fit, xq, yq, color):
    from matplotlib.patches import Ellipse
    x, y = fit.values[xq], fit.values[yq]
    if np.isnan(x) or np.isnan(y):
        return
    cov, rho = _pair_covariance(fit, xq, yq)
    words = f", correlation {rho:.2g}" if rho else ""
    for d2, label in ELLIPSES:
        w, h, angle = ellipse_axes(cov, d2)
        ax.add_patch(Ellipse((x, y), w, h, angle=angle, fill=False, ec=color,
                             ls="-" if d2 < 3 else "--", lw=1.2,
                             label=f"sample, {label} error ellipse{words}"))
    ax.plot(x, y, "s", color=color, ms=5, label="sample")


def _trajectory(ax, fit, xq, yq):
    tr = fit.trajectory
    ax.plot(tr[xq], tr[yq], color="tab:blue", lw=1.5,
            label=f"best-fit run, {tr['time'].iloc[0]:.0e} to {tr['time'].iloc[-1]:.0e} s")
    ax.plot(fit.model_values[xq], fit.model_values[yq], "*", color="tab:red", ms=12,
            label=f"best fit at {fit.best['time']:.4g} s")
    ax.plot(tr[xq].iloc[0], tr[yq].iloc[0], ">", color="tab:blue", ms=6,
            label=f"start of the time range searched, {tr['time'].iloc[0]:.0e} s")


def _unit_of(name):
    """The unit a best-fit value is shown with: the setting's, s for time,
    per mil for the source deltas, K for a barrier shift."""
    if name == "time":
        return "s"
    if name in ("dD", "d13C"):
        return "\u2030"
    try:
        unit = setting(name).unit
        return "\u00b0C" if unit == "deg C" else unit
    except InputError:
        return "K"


def verdict(fit):
    """The goodness of fit in a few words, for titles."""
    p = f", p = {fit.p_value:.2g}" if fit.dof > 0 else ""
    head = f"χ² {fit.chi2:.3g} for {fit.dof} dof{p}"
    return head + (": THE MODEL DOES NOT EXPLAIN THIS SAMPLE" if not fit.explains else "")


def _title(fit):
    varied = ", ".join(f"{k} {v:.4g} {_unit_of(k)}".rstrip() for k, v in fit.best.items())
    return f"Sample {fit.name}: {verdict(fit)}\nbest fit: {varied}"


def _plane(fit, path, xq, yq, curve):
    plt = _pyplot()
    fig, ax = plt.subplots(figsize=(7.5, 6))
    if curve:
        _equilibrium_curve(ax)
    _trajectory(ax, fit, xq, yq)
    _ellipses(ax, fit, xq, yq, "tab:orange")
    ax.set_xlabel(LABELS[xq])
    ax.set_ylabel(LABELS[yq])
    ax.set_title(_title(fit), fontsize=9, color="tab:red" if not fit.explains else "black")
    if curve:
        # The sample and the run, with room for the curve's nearby part.
        xs = np.concatenate([fit.trajectory[xq], [fit.values[xq]]])
        ys = np.concatenate([fit.trajectory[yq], [fit.values[yq]]])
        xs, ys = xs[np.isfinite(xs)], ys[np.isfinite(ys)]
        pad_x, pad_y = 0.15 * np.ptp(xs) + 1.0, 0.15 * np.ptp(ys) + 2.0
        ax.set_xlim(xs.min() - pad_x, xs.max() + pad_x)
        ax.set_ylim(ys.min() - pad_y, ys.max() + pad_y)
    handles, labels = ax.get_legend_handles_labels()
    seen = dict(zip(labels, handles))
    ax.legend(seen.values(), seen.keys(), fontsize=7, loc="upper left", framealpha=0.9)
    ax.grid(alpha=0.3)
    _close_up(ax, fit, xq, yq)
    fig.tight_layout()
    return _finish(plt, fig, path)


def _close_up(ax, fit, xq, yq):
    """An inset about the sample (its 95 % ellipse and twice that around) when the ellipse is
    small against the whole plot, with the best fit and the run through it."""
    x, y, sx, sy = fit.values[xq], fit.values[yq], fit.sigmas[xq], fit.sigmas[yq]
    if not np.all(np.isfinite([x, y, sx, sy])):
        return
    (x0, x1), (y0, y1) = ax.get_xlim(), ax.get_ylim()
    half_x, half_y = 2.0 * np.sqrt(ELLIPSES[1][0]) * sx, 2.0 * np.sqrt(ELLIPSES[1][0]) * sy
    if 2 * half_x > 0.15 * (x1 - x0) and 2 * half_y > 0.15 * (y1 - y0):
        return
    inset = ax.inset_axes([0.6, 0.06, 0.37, 0.37])
    tr = fit.trajectory
    inset.plot(tr[xq], tr[yq], color="tab:blue", lw=1.2)
    inset.plot(fit.model_values[xq], fit.model_values[yq], "*", color="tab:red", ms=10)
    _ellipses(inset, fit, xq, yq, "tab:orange")
    inset.set_xlim(x - half_x, x + half_x)
    inset.set_ylim(y - half_y, y + half_y)
    inset.set_title("close up of the sample", fontsize=7)
    inset.tick_params(labelsize=6)
    inset.grid(alpha=0.3)


def _finish(plt, fig, path):
    """Write the figure to path and close it (returns path), or, with no path, return it open
    (a notebook shows it)."""
    if path is None:
        return fig
    try:
        write_figure(fig, path, dpi=120)
    finally:
        plt.close(fig)
    return path


def clumped_plane(fit, path=None):
    """Delta 12CH2D2 (y) against Delta 13CH3D (x): equilibrium curve, best-fit run, sample ellipses.

    Parameters
    ----------
    fit : Fit
        What zrb_surface.fit returned for one sample.
    path : str or os.PathLike, optional
        Writes the figure there (and closes it).

    Returns
    -------
    matplotlib.figure.Figure, or the path written

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.fit_clumped_plane(f, "fit.png")
    """
    return _plane(fit, path, "D_13CH3D", "D_12CH2D2", curve=True)


def bulk_plane(fit, path=None):
    """delta 13C against delta D of methane: the best-fit run and the sample ellipses.

    Parameters
    ----------
    fit : Fit
        What zrb_surface.fit returned for one sample.
    path : str or os.PathLike, optional
        Writes the figure there (and closes it).

    Returns
    -------
    matplotlib.figure.Figure, or the path written

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.fit_bulk_plane(f, "fit.png")
    """
    return _plane(fit, path, "d13C", "dD", curve=False)


def profiles(fit, path=None):
    """Delta chi-square against each parameter and time, with the 68 % and 95 % levels and
    intervals; a parameter on a grid of values (a switch) as points, one per value.

    Parameters
    ----------
    fit : Fit
        What zrb_surface.fit returned for one sample.
    path : str or os.PathLike, optional
        Writes the figure there (and closes it).

    Returns
    -------
    matplotlib.figure.Figure, or the path written

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.fit_profiles(f, "fit.png")
    """
    plt = _pyplot()
    names = list(fit.intervals.index)
    fig, axes = plt.subplots(1, len(names), figsize=(4.2 * len(names), 3.9), squeeze=False)
    labels = {p.name: p.label for p in fit.parameters}
    labels["time"] = "time (s)"
    scale = getattr(fit, "interval_scale", 1.0)
    for ax, name in zip(axes[0], names):
        prof = fit.profiles[name].sort_values("value")
        delta = prof["chi2"] - fit.chi2
        row = fit.intervals.loc[name]
        if row["discrete"]:
            ax.plot(prof["value"], delta, "o", color="tab:blue", ms=7, label="profile Δχ² (each value)")
            ax.set_xticks(list(prof["value"]))
        else:
            ax.plot(prof["value"], delta, "-", color="tab:blue", lw=1.2, marker="o", ms=3,
                    label="profile Δχ²")
            ax.axvspan(row["low95"], row["high95"], color="tab:red", alpha=0.08, label="95 % interval")
            ax.axvspan(row["low68"], row["high68"], color="tab:green", alpha=0.15, label="68 % interval")
        for level, color in ((1.0, "tab:green"), (4.0, "tab:red")):
            ax.axhline(level * scale, color=color, lw=0.8, ls="--", label=f"Δχ² = {level * scale:.3g}")
        ax.axvline(row["best"], color="k", lw=0.8, label="best fit")
        finite = delta[np.isfinite(delta)]
        top = min(max(10.0 * scale, 1.1 * (finite.max() if len(finite) else 0)), 40.0 * scale)
        ax.set_ylim(-0.04 * top, top)
        # Values of a set above the frame: an arrow at its top with the value.
        for v, d in zip(prof["value"], delta):
            if row["discrete"] and np.isfinite(d) and d > top:
                ax.plot(v, 0.96 * top, "^", color="tab:blue", ms=7)
                ax.annotate(f"Δχ² {d:.3g}", (v, 0.96 * top), textcoords="offset points", xytext=(0, -14),
                            ha="center", fontsize=7, color="tab:blue")
        if name == "time" or any(p.log for p in fit.parameters if p.name == name):
            ax.set_xscale("log")
            values = prof["value"].to_numpy(dtype=float)
            if values.max() < 10 * values.min():  # within a decade: a few plain ticks
                from matplotlib.ticker import FormatStrFormatter, MaxNLocator, NullFormatter
                ax.xaxis.set_major_locator(MaxNLocator(4))
                ax.xaxis.set_major_formatter(FormatStrFormatter("%.3g"))
                ax.xaxis.set_minor_formatter(NullFormatter())
        else:
            ax.ticklabel_format(axis="x", useOffset=False)
        ax.set_xlabel(labels.get(name, name))
        ax.set_ylabel("Δχ² (profile)")
        note = "" if row["constrained"] else "  (not constrained)"
        ax.set_title(f"{name}{note}", fontsize=9)
        ax.grid(alpha=0.3)
    handles, texts = [], []
    for ax in axes[0]:
        for h, t in zip(*ax.get_legend_handles_labels()):
            if t not in texts:
                handles.append(h)
                texts.append(t)
    fig.legend(handles, texts, loc="lower center", ncol=min(len(texts), 7), fontsize=7, frameon=False)
    fig.suptitle(f"Sample {fit.name}: profile χ², {verdict(fit)}", fontsize=10,
                 color="tab:red" if not fit.explains else "black")
    fig.tight_layout(rect=(0, 0.08, 1, 1))
    return _finish(plt, fig, path)


BAND_OUTPUTS = ("d13C", "dD", "D_13CH3D", "D_12CH2D2")


def bands(mc, path, outputs=BAND_OUTPUTS):
    """The 5-95 % band and the median of four isotope values through time.

    Parameters
    ----------
    mc : MonteCarlo
    path : str or os.PathLike
        The figure file.
    outputs : sequence of four str
        Isotope quantities by any of their names (default: methane's d13C, dD
        and clumped values).

    Returns
    -------
    The path written.

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.monte_carlo_bands(mc, "bands.png", outputs=("d13C", "dD", "Delta_13CH3D", "D_CH2D2(g)_sto"))
    """
    plt = _pyplot()
    fig, axes = plt.subplots(2, 2, figsize=(10, 7), sharex=True)
    for ax, name in zip(axes.ravel(), outputs):
        q = quantity(name, among=ISOTOPE_QUANTITIES)
        column, label = q.column, LABELS[q.name] if q.name in LABELS else axis_label(q.name)
        b = mc.bands[mc.bands["output"] == column]
        ax.fill_between(b["time"], b["p5"], b["p95"], color="tab:blue", alpha=0.25, label="5-95 %")
        ax.plot(b["time"], b["p50"], color="tab:blue", lw=1.4, label="median")
        ax.set_xscale("log")
        ax.set_ylabel(label)
        ax.grid(alpha=0.3)
    for ax in axes[1]:
        ax.set_xlabel("time (s)")
    axes[0][0].legend(fontsize=8, loc="best")
    steps = ", ".join(f"{c}" for c in mc.draws.columns)
    fig.suptitle(f"Monte Carlo: {int(mc.finals['ok'].sum())} draws of the barriers of {steps}", fontsize=10)
    fig.tight_layout()
    try:
        write_figure(fig, path, dpi=120)
    finally:
        plt.close(fig)
    return path


def cloud(mc, path):
    """The final clumped values of every draw in the Delta-Delta plane, over the equilibrium curve.

    Parameters
    ----------
    mc : MonteCarlo
        What zrb_surface.monte_carlo returned.
    path : str or os.PathLike
        The figure file.

    Returns
    -------
    The path written.

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.monte_carlo_cloud(mc, "cloud.png")
    """
    plt = _pyplot()
    fig, ax = plt.subplots(figsize=(7, 6))
    _equilibrium_curve(ax)
    f = mc.finals[mc.finals["ok"]]
    ax.scatter(f["D_13CH3D"], f["D_CH2D2(g)_sto"], s=10, color="tab:orange", alpha=0.7,
               label=f"final values, {len(f)} draws")
    xs, ys = f["D_13CH3D"].to_numpy(), f["D_CH2D2(g)_sto"].to_numpy()
    pad_x, pad_y = 0.3 * np.ptp(xs) + 1.0, 0.3 * np.ptp(ys) + 2.0
    ax.set_xlim(xs.min() - pad_x, xs.max() + pad_x)
    ax.set_ylim(ys.min() - pad_y, ys.max() + pad_y)
    ax.set_xlabel(LABELS["D_13CH3D"])
    ax.set_ylabel(LABELS["D_12CH2D2"])
    ax.set_title(f"Monte Carlo over the barriers of {', '.join(mc.draws.columns)}: "
                 f"final time {f['time'].iloc[0]:.3g} s", fontsize=9)
    ax.legend(fontsize=8, loc="best")
    ax.grid(alpha=0.3)
    fig.tight_layout()
    try:
        write_figure(fig, path, dpi=120)
    finally:
        plt.close(fig)
    return path
