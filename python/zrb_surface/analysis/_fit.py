"""Fitting the model to measured methane: best settings and time, goodness of fit, intervals.

    samples = zrb_surface.read_samples("lab.csv")      # or a DataFrame, a dict for one sample
    f = zrb_surface.fit(samples, inputs, vary={"temperature": (100, 300),
                                               "exchange_prefactor": (1e-4, 1e-1)})
    f.best          # {'temperature': ..., 'exchange_prefactor': ..., 'time': ...}
    f.chi2, f.dof, f.p_value, f.explains
    f.intervals     # best, low68, high68, low95, high95, constrained, at_limit68, at_limit95, values
    f.failed        # the parameter values whose runs failed, with ISTATE and the time of failure
    print(f.report())

A sample gives any of d13C (methane, per mil VPDB), dD (per mil VSMOW),
D_13CH3D and D_12CH2D2 (per mil against the stochastic distribution),
each with its uncertainty, and optionally the correlation of the clumped
pair (zrb_surface.io._samples, zrb_surface.quantities). chi-square is
r^T C^-1 r over the measured values, r = model - value, C their
covariance (diagonal but for the clumped pair's correlation).

Time is a continuous parameter: every parameter set is run once and the
integrator's own step polynomials give the methane values at any time of
the run (zrb_surface.analysis._fit_model), so the best time is not a row of a grid
and its interval is a profile interval like every other
(zrb_surface.analysis._fit_search: a Sobol design, then iminuit's MIGRAD and MINOS).
Grid parameters (switches, lists of values) are profiled over their values.

Goodness of fit decides what is reported: p_value is the chi-square
distribution's tail at chi2 with dof degrees of freedom (NaN when dof <= 0),
explains is p_value >= 0.01 (chi2 <= 1 when dof <= 0). A sample the model
does not explain has no constrained interval, and its report says so
first, naming the values that miss by more than 3 sigma.

Each row of samples is fitted on its own; the runs are shared between rows.
"""

from __future__ import annotations

import math
import warnings
from dataclasses import dataclass
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import pandas as pd

from ..errors import IntegrationError
from ..model._inputs import Inputs
from ..parallel import parallel_map, processors, progress_bar, show_progress
from ._fit_model import FitModel
from ._fit_parameters import check_ranges, configure, parse_vary
from ._fit_search import Objective, crossings, minos_interval, profile_crossings, \
    newton_minimum, profile_points, time_profile_direct, widths
from ..model._quantities import MEASURED as QUANTITIES
from ..io._samples import sample_list
from ._fit_mcmc import mcmc

LEVELS = {"68": 1.0, "95": 4.0}
METHODS = ("profile", "mcmc")
EXPLAINS_P = 0.01      # the least p-value of a sample the model explains
MISS_SIGMA = 3.0       # a measured value this many sigma from the best fit is named
DEFAULT_TIME_RANGE = (1.0e3, 1.0e7)
_EDGE = 1e-4           # a best value this close to an end (in u) is at the edge of the range
RESTART = 0.05         # a profile this far below the minimum found makes the fit start again from it
START_TOLERANCE = 0.01  # the local minimisations from the starts stop at this decrease of chi-square


def default_time_range(inputs):
    """1e3 s to the longer of 1e7 s and the inputs' own pass grid (1 s + pass count x time step)."""
    s = inputs.settings
    end = 1.0 + max(int(s["pass_count"]), 0) * float(s["time_step"])
    return DEFAULT_TIME_RANGE[0], max(DEFAULT_TIME_RANGE[1], end)


def _time_range(vary, inputs):
    spec = vary.get("time")
    if spec is None:
        return default_time_range(inputs)
    if not (isinstance(spec, (tuple, list)) and len(spec) == 2):
        raise ValueError(f"time: give the range in s as (t_low, t_high), not {spec!r}")
    lo, hi = float(spec[0]), float(spec[1])
    if not (0 < lo < hi and math.isfinite(hi)):
        raise ValueError(f"time: give 0 < t_low < t_high in s, not {spec!r}")
    return lo, hi


def _count(n, noun):
    return f"{n} {noun}" + ("" if n == 1 else "s")


_ENDS = {"both": "both ends", "low": "the low end", "high": "the high end"}


@dataclass(eq=False)
class Fit:
    """The fit of one sample (see zrb_surface.fit).

    name, sample        the sample's name and its Sample (zrb_surface.io._samples)
    best                {parameter: best value, "time": s}
    chi2, dof, p_value, explains   goodness of fit (explains: p >= 0.01; chi2 <= 1 when dof <= 0)
    model_values, pulls, misses    the model at the best fit, (model - value)/sigma, values > 3 sigma off
    intervals           by parameter and time: best, low68, high68, low95, high95, constrained,
                        at_limit68, at_limit95, values and values68 (a set of values), discrete, at_edge
    profiles            {name: DataFrame value, chi2}: the held values of each profile
    trajectory          the best-fit run on 241 times of the time range (NAMES columns)
    failed, restarted   the runs that failed (values, istate, time_of_failure) and that were restarted
    failure_inside      failed runs inside the 95 % region
    notes               the conversions made in reading the sample
    inputs              the base inputs with the best values set

    Examples
    --------
    >>> f = zrb_surface.fit(inputs, sample, {"temperature": (150, 300)})
    >>> f.best["temperature"], f.p_value, f.explains
    """

    name: Any
    sample: Any                       # the Sample (zrb_surface.io)
    values: Dict[str, float]          # measured values, per mil
    sigmas: Dict[str, float]          # their 1-sigma errors
    measured: List[str]
    n_measured: int
    parameters: list                  # the Parameters varied
    best: Dict[str, float]
    chi2: float
    dof: int
    p_value: float
    explains: bool
    model_values: Dict[str, float]
    pulls: Dict[str, float]
    misses: List[str]
    intervals: pd.DataFrame
    profiles: Dict[str, pd.DataFrame]
    trajectory: pd.DataFrame
    method: str
    chains: Any                       # the emcee chain (method="mcmc"), else None
    inputs: Any                       # Inputs with the best values set
    time_range: Tuple[float, float]
    failed: pd.DataFrame
    restarted: int
    failure_inside: Any
    failed_runs: int
    notes: List[str]
    scale_by_chi2: bool
    interval_scale: float
    runs: int
    minos: bool
    closed: bool = False              # the runs were of closed vessels (fit(closed=True))

    def __repr__(self) -> str:
        best = ", ".join(f"{k}={v:.4g}" for k, v in self.best.items())
        return (f"<Fit of {self.name!r} ({self.method}): {best}; chi2 {self.chi2:.3g} for {self.dof} dof, "
                f"{'explains' if self.explains else 'does not explain'} the sample, {self.runs} runs>")

    @property
    def unconstrained(self):
        """The parameters not constrained (every one when the model does not explain the sample)."""
        return [name for name, row in self.intervals.iterrows() if not row["constrained"]]

    def _status(self, name, row):
        """How one interval is to be read, in words ('' when it is a plain two-sided interval)."""
        if row["discrete"]:
            if len(row["values"]) == len(self.parameter(name).values):
                return "not constrained: every value searched explains the sample about as well"
            return ""
        if row["at_edge"]:
            return "best fit at the edge of the range searched: widen the range"
        if row["at_limit95"] == "both":
            return "not constrained: the delta-chi-square-4 set covers the range searched"
        if row["at_limit95"]:
            return (f"open at {_ENDS[row['at_limit95']]}: its 95 % interval reaches "
                    f"{_ENDS[row['at_limit95']]} of the range searched")
        return ""

    def parameter(self, name):
        """The varied Parameter called name (a setting's keyword name, dD, d13C, step_N)."""
        return next(p for p in self.parameters if p.name == name)

    def report(self):
        """The fit in words: goodness of fit first, then best values, intervals, failures."""
        lines = []
        fit_words = (f"chi-square {self.chi2:.3g} for {_count(self.dof, 'degree')} of freedom"
                     + (f", p = {self.p_value:.2g}" if self.dof > 0 else ""))
        if not self.explains:
            lines.append(f"Sample {self.name}: THE MODEL DOES NOT EXPLAIN THIS SAMPLE ({fit_words}); "
                         "no parameter is constrained by it.")
            if self.misses:
                lines.append("  Measured values that miss by more than 3 sigma: " + "; ".join(
                    f"{q} measured {self.values[q]:.4g} +- {self.sigmas[q]:.2g}, best fit "
                    f"{self.model_values[q]:.4g} ({self.pulls[q]:+.1f} sigma)" for q in self.misses))
        lines.append(f"Sample {self.name}: {_count(self.n_measured, 'measured value')} "
                     f"({', '.join(self.measured)}), {_count(len(self.parameters), 'parameter')} varied + time")
        lines.append(f"  {fit_words}" + (" (no degrees of freedom left: the fit cannot be tested)"
                                         if self.dof <= 0 else ""))
        for note in self.notes:
            lines.append(f"  {note}")
        if self.closed:
            lines.append("  the runs are closed vessels: their H2, HD and CO sources consumed (fit(closed=True))")
        if self.scale_by_chi2:
            lines.append(f"  intervals widened by the reduced chi-square, {self.interval_scale:.3g}: "
                         f"delta chi-square {LEVELS['68'] * self.interval_scale:.3g} (68 %) and "
                         f"{LEVELS['95'] * self.interval_scale:.3g} (95 %)")
        if len(self.failed):
            lines.append(f"  {_count(len(self.failed), 'run')} failed in the integrator (f.failed: the "
                         "parameter values, ISTATE and time of failure); the steps each made before "
                         "its failure are used")
            if self.failure_inside:
                lines.append(f"  {_count(self.failure_inside, 'failed run')} "
                             f"{'lies' if self.failure_inside == 1 else 'lie'} inside the 95 % region: "
                             "the intervals may be incomplete there")
        if len(self.restarted):
            lines.append(f"  {_count(len(self.restarted), 'run')} needed a restart of the integrator "
                         "and then ended normally (f.restarted)")
        how = ("profile chi-square" + (" (MINOS)" if self.minos else "")) if self.method == "profile" \
            else "MCMC percentiles"
        lines.append(f"  intervals from {how}:")
        for name, row in self.intervals.iterrows():
            if row["discrete"]:
                best = int(row["best"]) if self.parameter(name).integer else row["best"]
                text = f"best {best}; 68 %: {list(row['values68'])}; 95 %: {list(row['values'])}"
            else:
                limits = []
                for level in ("68", "95"):
                    at = row[f"at_limit{level}"]
                    limits.append(f"[{row[f'low{level}']:.5g}, {row[f'high{level}']:.5g}]"
                                  + (f" reaches {_ENDS[at]}" if at else ""))
                text = f"best {row['best']:.6g}; 68 %: {limits[0]}; 95 %: {limits[1]}"
            status = self._status(name, row)
            lines.append(f"    {name:<22} {text}" + (f"  -- {status}" if status else ""))
        if not self.explains:
            lines.append("  These ranges are where chi-square is least, not where the sample lies: "
                         "the model does not reach the sample.")
        elif self.unconstrained:
            lines.append("  Not constrained within the ranges searched: " + ", ".join(self.unconstrained) + ".")
        else:
            lines.append("  Every parameter is constrained within the ranges searched.")
        return "\n".join(lines)


def _check_counts(method, *, design, starts, profile_points, walkers, steps, burn):
    """Refuses counts that cannot make a fit, saying what to give."""
    def whole(name, value, least):
        if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or value < least:
            raise ValueError(f"{name} must be a whole number of at least {least}, not {value!r}")
    if design is not None:
        whole("design (Sobol points of the global start)", design, 1)
    whole("starts (local minimisations from the best design points)", starts, 1)
    whole("profile_points", profile_points, 1)
    if method == "mcmc":
        whole("walkers", walkers, 2)
        whole("steps (of each MCMC walker)", steps, 1)
        whole("burn (MCMC steps discarded)", burn, 0)
        if burn >= steps:
            raise ValueError(f"burn ({burn}) must be less than steps ({steps}): the chain keeps steps - burn "
                             "steps of each walker")


def _design(k, n, seed):
    """The centre of [0, 1]^k and a scrambled Sobol set of at least n (default max(16, 8k)) points."""
    if k == 0:
        return np.zeros((1, 0))
    from scipy.stats import qmc
    m = int(math.ceil(math.log2(max(n or max(16, 8 * k), 2))))
    return np.vstack([np.full(k, 0.5), qmc.Sobol(k, scramble=True, seed=seed).random_base2(m)])


def _at_limit(low_end, high_end):
    return "both" if low_end and high_end else "low" if low_end else "high" if high_end else ""


def _continuous_interval(objectives, good, i, level, joint, threads):
    """The crossings of coordinate i at `level` (MINOS) for every combination in `good`: their hull."""
    out = None
    for c, (u_c, s_c) in good.items():
        r = minos_interval(objectives[c], u_c, s_c, i, level, joint, threads)
        out = r if out is None else (min(out[0], r[0]), max(out[1], r[1]), out[2] or r[2], out[3] or r[3])
    return out


def _intervals(objectives, combos, grids, continuous, best_of, combo_best, u_best, s_best, t_best,
               chi2_best, levels, method, options):
    """The interval rows, the profiles and the chain (MCMC) about the best fit."""
    k = len(continuous)
    threads = options["threads"]
    obj_best = objectives[combo_best]
    rows, profiles, chains = {}, {}, None
    if method == "profile":
        # Every combination within the 95 % level takes part in the continuous intervals.
        good = {c: (best_of[c][0], objectives[c].s_of(objectives[c].many([best_of[c][0]])[0][1]))
                for c in best_of if best_of[c][1] - chi2_best <= levels["95"]
                and np.isfinite(objectives[c].many([best_of[c][0]])[0][1])}
        coordinates = [(i, False) for i in range(k)] + ([(k, True)] if k else [])
        if options["minos"]:
            tasks = [(i, name, joint) for name in levels for i, joint in coordinates]

            def interval(task):
                i, name, joint = task
                return task, _continuous_interval(objectives, good, i, levels[name], joint, threads)

            found = dict(parallel_map(interval, tasks, threads=len(tasks)))
            curves = {}
        else:
            jobs = {}
            for c, (u_c, s_c) in good.items():
                w, cov = widths(objectives[c], u_c, s_c, threads)
                least = objectives[c].at_time(u_c, s_c)
                for i, joint in coordinates:
                    # Along the valley of a held coordinate the others move as the covariance says.
                    slope = cov[:k, i] / cov[i, i] if cov[i, i] > 0 else np.zeros(k)
                    jobs[(c, i, joint)] = (objectives[c], u_c, s_c, i, joint, w[i], least, slope, w[:k])
            crossed, curves = profile_crossings(jobs, list(levels.values()), threads)
            found = {}
            for i, joint in coordinates:
                for name, level in levels.items():
                    sides = [crossed[(c, i, joint)][level] for c in good]
                    found[(i, name, joint)] = (min(r[0] for r in sides), max(r[1] for r in sides),
                                               any(r[2] for r in sides), any(r[3] for r in sides))
        # The profile curves of the figures: the held values of the best combination, and
        # across the 95 % interval where MINOS found the crossings.
        for i, joint in coordinates:
            p = None if joint else continuous[i]
            if (combo_best, i, joint) in curves:
                xs, chi = curves[(combo_best, i, joint)]
            else:
                r95 = found[(i, "95", joint)]
                width = max(r95[1] - r95[0], 0.02)
                xs = np.unique(np.clip(np.linspace(r95[0] - 0.5 * width, r95[1] + 0.5 * width,
                                                   options["profile_points"]), 0.0, 1.0))
                chi = profile_points(obj_best, u_best, s_best, i, xs, joint, threads)
            to_value = obj_best.time if joint else p.value
            profiles["time" if joint else p.name] = pd.DataFrame({"value": [to_value(x) for x in xs],
                                                                  "chi2": chi})
        if k == 0:
            s_grid = np.linspace(0.0, 1.0, 801)
            chi = time_profile_direct(objectives, combos, s_grid)
            for name in levels:
                low, high, lo_end, hi_end = crossings(s_grid, chi, chi2_best, levels[name])
                found[(k, name, True)] = (low, high, lo_end, hi_end)
            profiles["time"] = pd.DataFrame({"value": [obj_best.time(s) for s in s_grid], "chi2": chi})
        for i, p in enumerate(continuous):
            r = {"best": p.value(u_best[i]), "discrete": False, "values": None, "values68": None,
                 "at_edge": bool(u_best[i] <= _EDGE or u_best[i] >= 1 - _EDGE)}
            for name in levels:
                low, high, lo_end, hi_end = found[(i, name, False)]
                r[f"low{name}"], r[f"high{name}"] = p.value(low), p.value(high)
                r[f"at_limit{name}"] = _at_limit(lo_end, hi_end)
            rows[p.name] = r
        # Grid parameters: the least chi-square of every value over the other combinations.
        for gi, p in enumerate(grids):
            per_value = {v: min(best_of[c][1] for c in best_of if c[gi] == v) for v in p.values
                         if any(c[gi] == v for c in best_of)}
            profiles[p.name] = pd.DataFrame({"value": list(per_value), "chi2": list(per_value.values())})
            r = {"best": combo_best[gi], "discrete": True, "at_edge": False}
            for name in levels:
                inside = [v for v, chi in per_value.items() if chi - chi2_best <= levels[name]]
                r[f"low{name}"], r[f"high{name}"] = min(inside), max(inside)
                r["values" if name == "95" else "values68"] = inside
                r[f"at_limit{name}"] = "both" if len(inside) == len(p.values) else ""
            if p.integer:
                for key in ("best", "low68", "high68", "low95", "high95"):
                    r[key] = int(r[key])
            rows[p.name] = r
        t = {"best": t_best, "discrete": False, "values": None, "values68": None,
             "at_edge": bool(s_best <= _EDGE or s_best >= 1 - _EDGE)}
        for name in levels:
            low, high, lo_end, hi_end = found[(k, name, True)]
            t[f"low{name}"], t[f"high{name}"] = obj_best.time(low), obj_best.time(high)
            t[f"at_limit{name}"] = _at_limit(lo_end, hi_end)
        rows["time"] = t
    else:
        rows, chains = mcmc(obj_best, continuous, grids, combo_best, u_best, s_best, t_best, options)

    return rows, profiles, chains


def _fit_one(sample, model, parameters, method, options):
    continuous = [p for p in parameters if not p.on_grid]
    grids = [p for p in parameters if p.on_grid]
    combos = [()]
    for p in grids:
        combos = [c + (v,) for c in combos for v in p.values]
    k = len(continuous)
    window = model.window
    threads = options["threads"]
    objectives = {c: Objective(model, sample, parameters, c, window, threads) for c in combos}
    design = options["design_points"]
    # The global start: the design for every combination, all runs side by side.
    model.curves([objectives[c].point(u) for c in combos for u in design])
    starts = []
    for c in combos:
        for u, (chi2, _) in zip(design, objectives[c].many(list(design))):
            starts.append((chi2, c, tuple(u)))
    starts.sort(key=lambda s: s[0])
    if not np.isfinite(starts[0][0]):
        raise IntegrationError(f"sample {sample.name}: every run of the design failed before the time "
                               "range; narrow the ranges", -1, "", None)
    chosen = [s for s in starts[:options["starts"]] if np.isfinite(s[0])]
    for c in combos:  # and the best point of every combination, for the profile over the grid
        best_c = min((s for s in starts if s[1] == c), key=lambda s: s[0])
        if np.isfinite(best_c[0]) and best_c not in chosen:
            chosen.append(best_c)

    def refine(start):
        chi2, c, u = start
        u, value = newton_minimum(objectives[c], np.array(u), threads, tolerance=START_TOLERANCE)
        return c, u, value

    # Every start to within START_TOLERANCE, side by side; then the best of each
    # combination on to 1e-4.
    refined = parallel_map(refine, chosen, threads=len(chosen))
    best_of = {}
    for c, u, value in refined:
        if c not in best_of or value < best_of[c][1]:
            best_of[c] = (u, value)
    polished = parallel_map(lambda c: (c, newton_minimum(objectives[c], best_of[c][0], threads)),
                            list(best_of), threads=len(best_of))
    for c, (u, value) in polished:
        if value <= best_of[c][1]:
            best_of[c] = (u, value)

    def settle():
        c = min(best_of, key=lambda c: best_of[c][1])
        u, value = best_of[c]
        _, t = objectives[c].many([u])[0]
        return c, np.asarray(u, dtype=float), value, t

    measured = sample.measured
    dof = len(measured) - len(parameters) - 1
    from scipy.stats import chi2 as chi2_distribution
    # A profile may meet a lower chi-square than the minimum found: then that
    # is refined into the best fit and the intervals are made again from it.
    for attempt in range(3):
        combo_best, u_best, chi2_best, t_best = settle()
        p_value = float(chi2_distribution.sf(chi2_best, dof)) if dof > 0 else math.nan
        explains = bool(p_value >= EXPLAINS_P) if dof > 0 else bool(chi2_best <= 1.0)
        scale = max(1.0, chi2_best / dof) if options["scale_by_chi2"] and dof > 0 else 1.0
        levels = {name: value * scale for name, value in LEVELS.items()}
        obj_best = objectives[combo_best]
        s_best = obj_best.s_of(t_best)
        rows, profiles, chains = _intervals(objectives, combos, grids, continuous, best_of, combo_best,
                                            u_best, s_best, t_best, chi2_best, levels, method, options)
        (value, u_low, _), c_low = min(((objectives[c].lowest, c) for c in best_of), key=lambda x: x[0][0])
        if method != "profile" or value >= chi2_best - RESTART or attempt == 2:
            break
        best_of[c_low] = newton_minimum(objectives[c_low], u_low, threads) if k else (u_low, value)

    order = [p.name for p in parameters] + ["time"]
    columns = {key for r in rows.values() for key in r}
    intervals = pd.DataFrame({key: pd.Series([rows[n].get(key) for n in order], index=order, dtype=object)
                              for key in sorted(columns)})
    # Numbers stay numbers: floats for the continuous parameters and time, and the
    # integers of an integer setting on its grid (object columns where they mix).
    for column in ("best", "low68", "high68", "low95", "high95"):
        values = list(intervals[column])
        if all(isinstance(v, float) for v in values):
            intervals[column] = intervals[column].astype(float)
    intervals["constrained"] = [explains and not r["at_edge"] and (
        r["at_limit95"] == "" if not r["discrete"] else r["at_limit95"] != "both")
        for _, r in intervals.iterrows()]
    intervals = intervals[["best", "low68", "high68", "low95", "high95", "constrained", "at_limit68",
                           "at_limit95", "values", "values68", "discrete", "at_edge"]]
    intervals.index.name = "parameter"

    best_point = obj_best.point(u_best)
    best_values = {p.name: (int(v) if p.integer else float(v)) for p, v in zip(parameters, best_point)}
    best_values["time"] = float(t_best)
    curve = model.curves([best_point])[0]
    model_values = dict(zip(QUANTITIES, curve.values([t_best])[0]))
    pulls = sample.pulls([model_values[q] for q in QUANTITIES])
    trajectory_times = np.geomspace(window[0], min(window[1], curve.end), 241)
    trajectory = pd.DataFrame(curve.values(trajectory_times), columns=list(QUANTITIES))
    trajectory.insert(0, "time", trajectory_times)
    failed, restarted = _failures(model, parameters)
    inside = _failures_inside(failed, intervals, parameters) if len(failed) else 0
    return Fit(name=sample.name, sample=sample, values=sample.values, sigmas=sample.sigmas,
               measured=measured, n_measured=len(measured), parameters=parameters, best=best_values,
               chi2=float(chi2_best), dof=dof, p_value=p_value, explains=explains,
               model_values=model_values, pulls=pulls,
               misses=[q for q, z in pulls.items() if abs(z) > MISS_SIGMA],
               intervals=intervals, profiles=profiles, trajectory=trajectory, method=method,
               chains=chains, inputs=configure(model.inputs, parameters, best_point),
               time_range=window, failed=failed, restarted=restarted, failure_inside=inside,
               failed_runs=len(failed), notes=sample.notes, scale_by_chi2=options["scale_by_chi2"],
               interval_scale=scale, runs=model.runs, minos=options["minos"], closed=model.closed)


def _failures(model, parameters):
    """The runs made that failed (values, ISTATE, time of failure) and those restarted."""
    names = [p.name for p in parameters]
    failed, restarted = [], []
    for values, (failure, restarts, _) in list(model.outcomes.items()):
        row = {p.name: int(v) if p.integer else v for p, v in zip(parameters, values)}
        if failure is not None:
            failed.append(dict(row, istate=failure[0], time_of_failure=failure[1]))
        elif restarts:
            restarted.append(dict(row, restarts=restarts))
    return (pd.DataFrame(failed, columns=names + ["istate", "time_of_failure"]),
            pd.DataFrame(restarted, columns=names + ["restarts"]))


def _failures_inside(failed, intervals, parameters):
    """Failed runs whose parameter values lie in the 95 % intervals and that failed before the
    95 % interval of time ends: the part of the region their runs did not reach."""
    inside = np.ones(len(failed), dtype=bool)
    for p in parameters:
        row = intervals.loc[p.name]
        v = failed[p.name].to_numpy(dtype=float)
        if row["discrete"]:
            inside &= np.isin(v, np.asarray(row["values"], dtype=float))
        else:
            inside &= (v >= row["low95"]) & (v <= row["high95"])
    inside &= failed["time_of_failure"].to_numpy(dtype=float) <= intervals.loc["time", "high95"]
    return int(inside.sum())


def fit(inputs: Inputs, samples: Any, vary: Mapping[str, Any], *, method: str = "profile", client: Any = None,
        threads: Optional[int] = None, progress: Optional[bool] = None, seed: int = 0, design: Optional[int] = None,
        starts: int = 3, profile_points: int = 9, scale_by_chi2: bool = False, ignore: Sequence[str] = (),
        walkers: int = 24, steps: int = 300, burn: int = 100, fast: bool = False, minos: bool = False,
        recover: bool = True, closed: bool = False, convention: str = "linear") -> Union[Fit, List[Fit]]:
    """Fits each sample on its own; a Fit for one sample, a list of Fits in row order for several.

    Parameters
    ----------
    inputs : Inputs
        the base Inputs; the varied parameters are set on it (before 1.22 the second
        argument: fit(samples, inputs, ...) still works, with a DeprecationWarning)
    samples : pandas.DataFrame, pandas.Series or dict
        DataFrame (or a dict/Series for one sample), as zrb_surface.read_samples reads it:
        values of any of d13C, dD, D_13CH3D, D_12CH2D2 (or their aliases) with sigma_,
        sigma2_ or se2_ columns, rho_D_13CH3D_D_12CH2D2, labels (sample, name, id, `ignore`)
    vary : dict
        {name: (low, high) | (low, high, 'log'|'lin') | [values]}
        (zrb_surface.analysis._fit_parameters): settings by name, dD and d13C of the source,
        step_N barrier shifts in K; "time": (t_low, t_high) in s (default 1e3 s to the
        longer of 1e7 s and the inputs' pass grid)
    method : str
        "profile" (profile chi-square, MINOS) or "mcmc" (emcee)
    client : dask.distributed.Client, optional
        a dask.distributed Client for the runs (None: local threads)
    threads : int, optional
        local threads (default: one per processor)
    progress : bool, optional
        a tqdm progress bar of the runs (and of the MCMC chain) on standard error (default:
        when it is a terminal)
    design, starts
        Sobol points per grid combination (default max(16, 8 x continuous
        parameters), up to a power of 2, and the centre), local minimisations
    profile_points
        held values of each profile curve drawn
    scale_by_chi2
        widen the intervals by the reduced chi-square (when above 1)
    walkers, steps, burn
        the emcee chain (method="mcmc")
    seed : int
        The seed of the Sobol design and of the MCMC chain's start.
    ignore : sequence of str
        Further columns of the samples kept as labels.
    fast : bool
        the runs in the fast mode (run(fast=True))
    minos
        the crossings of the continuous parameters and time by iminuit's MINOS instead of
        the held values searched side by side (the same profile intervals; MINOS walks one
        held value at a time: 2 to 2.5 times slower on 15 processors)
    recover : bool
        True (default): each run restarts the integrator when it gives up on a step
        (run(recover=True)), so that no run beside the best fit is lost; the restarted runs
        are listed in .restarted and counted in the report. False: such runs fail; either
        way the runs that failed are in .failed and the report
    closed : bool
        every run a closed vessel (run(closed=True)): the H2, HD and CO sources consumed
        from the species file's amounts instead of held
    convention : str
        "linear" (default) or "log": the convention of the samples' clumped values
        (1000 (R/R* - 1) or 1000 ln(R/R*)); log values and their errors are converted to
        the model's linear convention (zrb_surface.io.sample_list), the report says so

    Returns
    -------
    Fit for a dict, a Series or a table of one row; a list of Fits for a table
    of several rows (one per row, in order): .best, .chi2, .dof, .p_value, .explains, .intervals,
    .profiles, .trajectory, .failed, .restarted, .report()

    Raises
    ------
    ValueError   samples or vary that cannot be used (the message says what to change);
                 InputError (a ValueError) for a parameter that is no setting, source or step

    Examples
    --------
    >>> samples = zrb_surface.read_samples("examples/samples.csv")
    >>> f = zrb_surface.fit(zrb_surface.example_inputs(), samples, {"temperature": (150, 300)},
    ...                     progress=False)
    >>> print(f.report())
    """
    if not isinstance(inputs, Inputs) and isinstance(samples, Inputs):
        warnings.warn("fit(samples, inputs, ...) is deprecated: give the inputs first, fit(inputs, samples, ...)",
                      DeprecationWarning, stacklevel=2)
        inputs, samples = samples, inputs
    if not isinstance(inputs, Inputs):
        raise TypeError("inputs must be zrb_surface.Inputs (Inputs.from_dir(path))")
    if method not in METHODS:
        raise ValueError(f"method must be one of {METHODS}, not {method!r}")
    vary = dict(vary or {})
    window = _time_range(vary, inputs)
    vary.pop("time", None)
    parameters = parse_vary(vary)
    check_ranges(inputs, parameters)
    _check_counts(method, design=design, starts=starts, profile_points=profile_points, walkers=walkers,
                  steps=steps, burn=burn)
    rows = sample_list(samples, ignore, convention)
    bar = progress_bar(None, progress, unit="run", desc="zrb-fit")
    model = FitModel(inputs, parameters, window, threads, client, fast, bar, recover, closed)
    options = {"seed": seed, "starts": starts, "profile_points": profile_points, "walkers": walkers,
               "steps": steps, "burn": burn, "threads": threads, "scale_by_chi2": bool(scale_by_chi2),
               "progress": show_progress(progress), "minos": bool(minos),
               "design_points": _design(sum(1 for p in parameters if not p.on_grid), design, seed)}
    if len(rows) > 1 and client is None:
        # Samples side by side on the local threads, each fit's own runs a few at a time.
        options["threads"] = model.threads = max(1, (threads or processors()) // len(rows))
    try:
        fits = parallel_map(lambda s: _fit_one(s, model, parameters, method, options), rows,
                            threads=min(len(rows), threads or processors()), progress=False)
    finally:
        bar.close()
    single = not isinstance(samples, pd.DataFrame) or len(samples) == 1
    return fits[0] if single else fits

