"""Figures of fits and Monte Carlo ensembles (matplotlib, Agg backend; PNG files).

    figures_samples.clumped_plane(fit, "clumped.png")     # Delta-Delta plane
    figures_samples.bulk_plane(fit, "bulk.png")           # delta 13C - delta D plane
    figures_samples.profiles(fit, "profiles.png")         # profile chi-square curves
    figures_samples.bands(mc, "bands.png")                # 5/50/95 % through time
    figures_samples.cloud(mc, "cloud.png")                # final values over the curve

Error ellipses: a sample's errors are independent, so the ellipses are
axis-aligned, with semi-axes sqrt(2.30) and sqrt(6.18) sigma, the
regions holding 68 % and 95 % of two jointly normal values.
"""

import numpy as np

from .equilibrium import equilibrium

# delta-chi-square of two jointly normal values at 68.3 % and 95.4 %.
ELLIPSES = ((2.30, "68 %"), (6.18, "95 %"))
CURVE_MARKS_C = (0, 25, 50, 100, 150, 200, 300, 500, 1000)
LABELS = {"d13C": "δ13C of methane (‰ VPDB)", "dD": "δD of methane (‰ VSMOW)",
          "D_13CH3D": "Δ13CH3D (‰)", "D_12CH2D2": "Δ12CH2D2 (‰)"}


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


def _ellipses(ax, x, y, sx, sy, color):
    from matplotlib.patches import Ellipse
    if np.isnan(x) or np.isnan(y):
        return
    for d2, label in ELLIPSES:
        r = np.sqrt(d2)
        ax.add_patch(Ellipse((x, y), 2 * r * sx, 2 * r * sy, fill=False, ec=color,
                             ls="-" if d2 < 3 else "--", lw=1.2, label=f"sample, {label} error ellipse"))
    ax.plot(x, y, "s", color=color, ms=5, label="sample")


def _trajectory(ax, fit, xq, yq):
    tr = fit.trajectory
    ax.plot(tr[xq], tr[yq], color="tab:blue", lw=1.5,
            label=f"best-fit run, {tr['time'].iloc[0]:.0e} to {tr['time'].iloc[-1]:.0e} s")
    k = int(np.argmin(np.abs(tr["time"].to_numpy() - fit.best["time"])))
    ax.plot(tr[xq].iloc[k], tr[yq].iloc[k], "*", color="tab:red", ms=12,
            label=f"best fit at {fit.best['time']:.3g} s")
    ax.plot(tr[xq].iloc[0], tr[yq].iloc[0], ">", color="tab:blue", ms=6, label="start of the rows")


def _unit_of(name):
    """The unit a best-fit value is shown with: the setting's, s for time,
    per mil for the source deltas, K for a barrier shift."""
    if name == "time":
        return "s"
    if name in ("dD", "d13C"):
        return "\u2030"
    try:
        from .settings import setting
        unit = setting(name).unit
        return "\u00b0C" if unit == "deg C" else unit
    except KeyError:
        return "K"


def _title(fit):
    varied = ", ".join(f"{k} {v:.4g} {_unit_of(k)}".rstrip() for k, v in fit.best.items())
    return f"Sample {fit.name}: χ² {fit.chi2:.2f} / {fit.dof} dof\n{varied}"


def _plane(fit, path, xq, yq, curve):
    plt = _pyplot()
    fig, ax = plt.subplots(figsize=(7.5, 6))
    if curve:
        _equilibrium_curve(ax)
    _trajectory(ax, fit, xq, yq)
    _ellipses(ax, fit.values[xq], fit.values[yq], fit.sigmas[xq], fit.sigmas[yq], "tab:orange")
    ax.set_xlabel(LABELS[xq])
    ax.set_ylabel(LABELS[yq])
    ax.set_title(_title(fit), fontsize=9)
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
    ax.legend(seen.values(), seen.keys(), fontsize=7, loc="best", framealpha=0.9)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return path


def clumped_plane(fit, path):
    """Delta 13CH3D against Delta 12CH2D2: equilibrium curve, best-fit run, sample ellipses."""
    return _plane(fit, path, "D_13CH3D", "D_12CH2D2", curve=True)


def bulk_plane(fit, path):
    """delta 13C against delta D of methane: the best-fit run and the sample ellipses."""
    return _plane(fit, path, "d13C", "dD", curve=False)


def profiles(fit, path):
    """Delta chi-square against each parameter, with the 68 % and 95 % levels and intervals."""
    plt = _pyplot()
    names = list(fit.profiles)
    fig, axes = plt.subplots(1, len(names), figsize=(4.2 * len(names), 3.8), squeeze=False)
    labels = {p.name: p.label for p in fit.parameters}
    labels["time"] = "time (s)"
    for ax, name in zip(axes[0], names):
        prof = fit.profiles[name].sort_values("value")
        delta = prof["chi2"] - fit.chi2
        ax.plot(prof["value"], delta, "-", color="tab:blue", lw=1.2,
                marker="o" if name != "time" else None, ms=3, label="profile Δχ²")
        for level, color in ((1.0, "tab:green"), (4.0, "tab:red")):
            ax.axhline(level, color=color, lw=0.8, ls="--", label=f"Δχ² = {level:g}")
        row = fit.intervals.loc[name]
        ax.axvspan(row["low95"], row["high95"], color="tab:red", alpha=0.08, label="95 % interval")
        ax.axvspan(row["low68"], row["high68"], color="tab:green", alpha=0.15, label="68 % interval")
        ax.axvline(row["best"], color="k", lw=0.8, label="best fit")
        top = max(10.0, 1.2 * 4.0)
        ax.set_ylim(-0.3, top)
        if name == "time" or any(p.log for p in fit.parameters if p.name == name):
            ax.set_xscale("log")
        ax.set_xlabel(labels.get(name, name))
        ax.set_ylabel("Δχ² (profile)")
        note = "" if row["constrained"] else "  (not constrained)"
        ax.set_title(f"{name}{note}", fontsize=9)
        ax.grid(alpha=0.3)
    axes[0][0].legend(fontsize=7, loc="upper left", framealpha=0.9)
    fig.suptitle(f"Sample {fit.name}: profile χ², minimum {fit.chi2:.2f}", fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return path


BAND_OUTPUTS = (("d13_CH4(g)", "δ13C of methane (‰)"), ("dD_CH4(g)", "δD of methane (‰)"),
                ("D_13CH3D", "Δ13CH3D (‰)"), ("D_CH2D2(g)_sto", "Δ12CH2D2 (‰)"))


def bands(mc, path, outputs=BAND_OUTPUTS):
    """The 5-95 % band and the median of the methane values through time."""
    plt = _pyplot()
    fig, axes = plt.subplots(2, 2, figsize=(10, 7), sharex=True)
    for ax, (column, label) in zip(axes.ravel(), outputs):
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
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return path


def cloud(mc, path):
    """The final clumped values of every draw in the Delta-Delta plane, over the equilibrium curve."""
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
    ax.set_xlabel("Δ13CH3D (‰)")
    ax.set_ylabel("Δ12CH2D2 (‰)")
    ax.set_title(f"Monte Carlo over the barriers of {', '.join(mc.draws.columns)}: "
                 f"final time {f['time'].iloc[0]:.3g} s", fontsize=9)
    ax.legend(fontsize=8, loc="best")
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=120)
    plt.close(fig)
    return path
