"""Fitting the model to measured methane: best settings, chi-square and intervals.

    samples = pandas.DataFrame({"D_13CH3D": [1.0], "sigma_D_13CH3D": [0.3],
                                "D_12CH2D2": [-5.0], "sigma_D_12CH2D2": [1.5]})
    f = zrb_surface.fit(samples, inputs, vary={"temperature": (100, 300),
                                               "exchange_prefactor": (1e-4, 1e-1)})
    f.best          # {'temperature': ..., 'exchange_prefactor': ..., 'time': ...}
    f.chi2, f.dof   # chi-square at the best fit; measured values - varied - 1 (time)
    f.intervals     # low68 high68 low95 high95 constrained, by parameter
    print(f.report())

A sample gives any of d13C (methane, per mil VPDB), dD (per mil VSMOW),
D_13CH3D and D_12CH2D2 (per mil against the stochastic distribution), each
with its 1-sigma error in a sigma_ column; a NaN is a value not measured.
chi-square is the sum over measured values of ((model - value)/sigma)^2.
The model's deltas are compared on the standards' scale (VSMOW D/H
155.76e-6, VPDB 0.0112372; zrb_surface.source), also when the source is
the program's seeding.

Time is free: every parameter set is run once with rows at `times`
(default 80 log-spaced times from 1e3 to 1e7 s) and every row is a
candidate; the row of least chi-square is that set's time. The search:
a scrambled Sobol design over the ranges of the continuous parameters,
for every combination of the grid parameters, then Nelder-Mead from the
best points. Intervals (method="profile"): profile chi-square, the
least chi-square with one parameter held at each of a row of values
and the others free, the crossings of delta-chi-square 1 (68 %) and 4
(95 %) found by bisection; for time the profile is the lower envelope of
every run made. An interval that reaches an end of its range says so
(at_limit), and a parameter is constrained only if its delta-chi-square-4
interval lies inside the range. method="mcmc" samples the posterior
with emcee instead (uniform priors on the ranges, log-uniform on a log
scale) and gives percentile intervals.

Each row of samples is fitted on its own; runs are shared between rows.
"""

import math
import threading

import numpy as np
import pandas as pd

from .cluster import parallel_map
from .errors import IntegrationError
from .fit_parameters import configure, parse_vary
from .run import run
from .source import against_standards

QUANTITIES = ("d13C", "dD", "D_13CH3D", "D_12CH2D2")
MODEL_COLUMNS = {"d13C": "d13_CH4(g)", "dD": "dD_CH4(g)", "D_13CH3D": "D_13CH3D",
                 "D_12CH2D2": "D_CH2D2(g)_sto"}
DEFAULT_TIMES = tuple(np.geomspace(1e3, 1e7, 80))
LEVELS = {"68": 1.0, "95": 4.0}
METHODS = ("profile", "mcmc")


# ------------------------------------------------------------------ the model on the fit's grid

def model_rows(task):
    """(inputs, parameters, values, times[, fast]) -> rows x 4 model values (QUANTITIES), or None
    if it fails."""
    inputs, parameters, values, times = task[:4]
    fast = bool(task[4]) if len(task) > 4 else False
    try:
        r = run(configure(inputs, parameters, values), output_times=list(times), fast=fast)
    except IntegrationError:
        return None
    frame = r.isotopes
    if not (r.inputs.source["set"]):
        frame = against_standards(frame, r.states)
    return np.column_stack([frame[MODEL_COLUMNS[q]].to_numpy() for q in QUANTITIES])


class _Model:
    """Runs of the base inputs at parameter values, each made once and kept."""

    def __init__(self, inputs, parameters, times, threads, client, progress, fast=False):
        self.inputs, self.parameters, self.times = inputs, parameters, tuple(float(t) for t in times)
        self.threads, self.client, self.progress = threads, client, progress
        self.fast = bool(fast)
        self.cache = {}

    def rows(self, points):
        """Model rows for a list of value tuples (None where the run failed)."""
        keys = [tuple(float(v) for v in p) for p in points]
        todo = [k for k in dict.fromkeys(keys) if k not in self.cache]
        if todo:
            tasks = [(self.inputs, self.parameters, k, self.times, self.fast) for k in todo]
            for k, rows in zip(todo, parallel_map(model_rows, tasks, self.threads, self.client,
                                                  self.progress)):
                self.cache[k] = rows
        return [self.cache[k] for k in keys]


def _chi2_rows(rows, values, sigmas):
    """chi-square of every row against one sample (measured entries only); inf for a failed run."""
    if rows is None:
        return None
    with np.errstate(invalid="ignore"):
        terms = ((rows - values) / sigmas) ** 2
    return np.nansum(np.where(np.isnan(values), np.nan, terms), axis=1)


# ------------------------------------------------------------------ samples

def _sample_rows(samples):
    if isinstance(samples, dict):
        samples = pd.DataFrame([samples])
    elif isinstance(samples, pd.Series):
        samples = samples.to_frame().T
    if not isinstance(samples, pd.DataFrame):
        raise TypeError("samples must be a DataFrame (one row per sample), a Series or a dict")
    out = []
    for index, row in samples.iterrows():
        values, sigmas = np.full(4, np.nan), np.full(4, np.nan)
        for k, q in enumerate(QUANTITIES):
            v = row.get(q, np.nan)
            s = row.get(f"sigma_{q}", np.nan)
            v = np.nan if v is None or v == "" else float(v)
            s = np.nan if s is None or s == "" else float(s)
            if not np.isnan(v):
                if not (np.isfinite(s) and s > 0):
                    raise ValueError(f"sample {index}: {q} = {v} needs a positive sigma_{q}")
                values[k], sigmas[k] = v, s
        if np.isnan(values).all():
            raise ValueError(f"sample {index}: no measured value; give any of "
                             + ", ".join(QUANTITIES) + " with its sigma_ column")
        out.append((index, row, values, sigmas))
    if not out:
        raise ValueError("samples has no rows")
    return out


# ------------------------------------------------------------------ the fit of one sample

class _Objective:
    """chi-square of one sample as a function of the continuous parameters, in [0, 1]^k."""

    def __init__(self, model, continuous, grid_values, order, values, sigmas):
        self.model, self.continuous, self.grid_values, self.order = model, continuous, grid_values, order
        self.values, self.sigmas = values, sigmas
        self.evaluated = []  # (parameter values tuple, chi2 per row)

    def point(self, u):
        """The full parameter values tuple (in the order of the parameters) at u."""
        cont = [p.value(min(max(x, 0.0), 1.0)) for p, x in zip(self.continuous, u)]
        merged, ci, gi = [], 0, 0
        for is_grid in self.order:
            if is_grid:
                merged.append(self.grid_values[gi])
                gi += 1
            else:
                merged.append(cont[ci])
                ci += 1
        return tuple(merged)

    def many(self, us):
        """chi-square and its best row at each u of a list."""
        points = [self.point(u) for u in us]
        out = []
        for p, rows in zip(points, self.model.rows(points)):
            c = _chi2_rows(rows, self.values, self.sigmas)
            if c is None:
                out.append((math.inf, -1))
                continue
            self.evaluated.append((p, c, rows))
            k = int(np.argmin(c))
            out.append((float(c[k]), k))
        return out

    def __call__(self, u):
        if np.any(np.asarray(u) < 0) or np.any(np.asarray(u) > 1):
            return math.inf
        return self.many([u])[0][0]


def _minimise(objective, u0, free=None, max_evaluations=120, reach=None):
    """A local minimum from u0 over the coordinates `free` (all by default), the others held.

    One free coordinate: bounded Brent within `reach` of u0 (the whole range
    by default); more: Nelder-Mead in the unit cube.
    """
    from scipy.optimize import minimize, minimize_scalar
    u0 = np.asarray(u0, dtype=float)
    free = list(range(len(u0))) if free is None else list(free)
    if not free:
        return u0, objective(u0)

    def f(x):
        u = u0.copy()
        u[free] = x
        return objective(u)

    if len(free) == 1:
        lo, hi = (0.0, 1.0) if reach is None else (max(0.0, u0[free[0]] - reach),
                                                   min(1.0, u0[free[0]] + reach))
        # A failed run is a very large chi-square, so that Brent's parabolas stay finite.
        res = minimize_scalar(lambda x: min(f(np.array([x])), 1e300), bounds=(lo, hi), method="bounded",
                              options={"xatol": 1e-4, "maxiter": max_evaluations})
        u = u0.copy()
        u[free] = res.x
        value = float(res.fun)
        start = objective(u0)
        return (u, value) if value <= start else (u0, start)

    x0 = np.clip(u0[free], 0.0, 1.0)
    simplex = [x0]
    for i in range(len(free)):
        step = x0.copy()
        step[i] = step[i] + 0.08 if step[i] <= 0.5 else step[i] - 0.08
        simplex.append(step)
    res = minimize(f, x0, method="Nelder-Mead", bounds=[(0.0, 1.0)] * len(free),
                   options={"initial_simplex": np.array(simplex), "xatol": 1e-4, "fatol": 1e-4,
                            "maxfev": max_evaluations})
    u = u0.copy()
    u[free] = np.clip(res.x, 0.0, 1.0)
    return u, float(res.fun)


def _count(n, noun):
    return f"{n} {noun}" + ("" if n == 1 else "s")


# How the report names the ends of a range an interval reaches.
_ENDS = {"both": "both ends", "low": "the low end", "high": "the high end"}


class Fit:
    """The fit of one sample (see zrb_surface.fit)."""

    def __init__(self, **fields):
        self.__dict__.update(fields)

    @property
    def unconstrained(self):
        """The parameters whose delta-chi-square-4 interval reaches an end of its range."""
        return [name for name, row in self.intervals.iterrows() if not row["constrained"]]

    def report(self):
        """The fit in words: best values, chi-square, intervals and what the data cannot fix."""
        lines = [f"Sample {self.name}: {_count(self.n_measured, 'measured value')} "
                 f"({', '.join(self.measured)}), {_count(len(self.parameters), 'parameter')} varied + time"]
        lines.append(f"  chi-square {self.chi2:.3f} for {_count(self.dof, 'degree')} of freedom"
                     + (f" (p = {self.p_value:.3g})" if self.dof > 0 else
                        " (no degrees of freedom left: the fit cannot be tested)"))
        if self.failed_runs:
            lines.append(f"  {_count(self.failed_runs, 'run')} failed in the integrator and "
                         f"{'was' if self.failed_runs == 1 else 'were'} left out")
        lines.append(f"  intervals from {'profile chi-square' if self.method == 'profile' else 'MCMC'}:")
        for name, row in self.intervals.iterrows():
            limits = []
            for level in ("68", "95"):
                at = row[f"at_limit{level}"]
                limits.append(f"[{row[f'low{level}']:.4g}, {row[f'high{level}']:.4g}]"
                              + (f" reaches {_ENDS[at]}" if at else ""))
            lines.append(f"    {name:<22} best {row['best']:.5g}; 68 %: {limits[0]}; 95 %: {limits[1]}"
                         + ("" if row["constrained"] else "  -- NOT CONSTRAINED"))
        if self.unconstrained:
            lines.append("  The data cannot constrain: " + ", ".join(self.unconstrained)
                         + " (their delta-chi-square-4 ranges reach the ends of the ranges searched;"
                         " any value there explains the sample about as well).")
        else:
            lines.append("  Every parameter is constrained within the ranges searched.")
        return "\n".join(lines)

    def __repr__(self):
        return f"<Fit {self.name}: chi2 {self.chi2:.3g} / dof {self.dof}, best {self.best}>"


def _crossings(x, delta, level, lo_end, hi_end):
    """Hull of {delta <= level} over sorted x, the ends interpolated; which ends it reaches."""
    inside = np.nonzero(delta <= level)[0]
    if len(inside) == 0:
        k = int(np.argmin(delta))
        return x[k], x[k], ""
    first, last = inside[0], inside[-1]

    def between(i, j):  # where delta crosses level between points i and j
        d0, d1 = delta[i], delta[j]
        if not np.isfinite(d0) or not np.isfinite(d1) or d0 == d1:
            return x[i] if d0 <= level else x[j]
        return x[i] + (level - d0) * (x[j] - x[i]) / (d1 - d0)

    low = lo_end if first == 0 else between(first - 1, first)
    high = hi_end if last == len(x) - 1 else between(last, last + 1)
    at = ("both" if first == 0 and last == len(x) - 1 else
          "low" if first == 0 else "high" if last == len(x) - 1 else "")
    return low, high, at


def _interval_row(best, x, chi2, chi2_min, lo_end, hi_end):
    # Held values whose runs failed have no chi-square: they are left out.
    x, chi2 = np.asarray(x, dtype=float), np.asarray(chi2, dtype=float)
    keep = np.isfinite(chi2)
    x, chi2 = x[keep], chi2[keep]
    order = np.argsort(x)
    x, delta = np.asarray(x)[order], np.asarray(chi2)[order] - chi2_min
    row = {"best": best}
    for level, d in LEVELS.items():
        low, high, at = _crossings(x, delta, d, lo_end, hi_end)
        row[f"low{level}"], row[f"high{level}"], row[f"at_limit{level}"] = low, high, at
    row["constrained"] = row["at_limit95"] == ""
    return row


def _fit_one(name, row, values, sigmas, model, parameters, method, options):
    continuous = [p for p in parameters if not p.on_grid]
    grids = [p for p in parameters if p.on_grid]
    order = [p.on_grid for p in parameters]
    combos = [()]
    for p in grids:
        combos = [c + (v,) for c in combos for v in p.values]
    k = len(continuous)
    objectives = {c: _Objective(model, continuous, c, order, values, sigmas) for c in combos}
    design = options["design_points"]
    starts = []
    for c in combos:
        for u, (chi2, _) in zip(design, objectives[c].many(list(design))):
            starts.append((chi2, c, u))
    starts.sort(key=lambda s: s[0])
    if not np.isfinite(starts[0][0]):
        raise IntegrationError(f"sample {name}: every run of the design failed; narrow the ranges",
                               -1, "", None)

    # Nelder-Mead from the best few design points (different points or combinations).
    reach = 2.0 / len(design)  # a Brent step stays near its design point

    def refine(start):
        chi2, c, u = start
        if k:
            u, chi2 = _minimise(objectives[c], u, reach=reach)
        return chi2, u, c

    chosen = [s for s in starts[:options["starts"]] if np.isfinite(s[0])]
    refined = [(chi2, c, u) for chi2, u, c in parallel_map(refine, chosen, threads=options["threads"])]
    chi2_best, combo_best, u_best = min(refined, key=lambda r: r[0])
    profiles = {}

    lock = threading.Lock()

    def update(chi2, c, u):  # a profile found a lower minimum: it is the best fit
        nonlocal chi2_best, combo_best, u_best
        with lock:
            if chi2 < chi2_best:
                chi2_best, combo_best, u_best = chi2, c, np.array(u, dtype=float)

    if method == "profile":
        for i, p in enumerate(continuous):
            profiles[p.name] = _profile(i, objectives, combos, u_best, chi2_best, options, update)
        for gi, p in enumerate(grids):
            rows = []
            for v in p.values:
                cands = [(objectives[c], c) for c in combos if c[gi] == v]
                chi = math.inf
                for obj, c in cands:
                    u, val = (_minimise(obj, u_best) if k else (u_best, obj(u_best))) \
                        if c != combo_best else (u_best, chi2_best)
                    update(val, c, u)
                    chi = min(chi, val)
                rows.append((v, chi))
            profiles[p.name] = pd.DataFrame(rows, columns=["value", "chi2"])

    best_obj = objectives[combo_best]
    best_point = best_obj.point(u_best)
    best_rows = model.rows([best_point])[0]
    c_rows = _chi2_rows(best_rows, values, sigmas)
    k_best = int(np.argmin(c_rows))
    chi2_best = float(c_rows[k_best])
    times = np.array(model.times)
    best_values = {p.name: (int(v) if p.integer else float(v)) for p, v in zip(parameters, best_point)}
    best_values["time"] = float(times[k_best])

    # Time: the lower envelope of every run made, with the model values taken
    # linearly in log time between the rows, so that its crossings are not
    # those of the output grid.
    fine_times, envelope = _time_envelope(objectives, times, values, sigmas, options["time_steps"])
    profiles["time"] = pd.DataFrame({"value": fine_times, "chi2": envelope})

    measured = [q for q, v in zip(QUANTITIES, values) if not np.isnan(v)]
    dof = len(measured) - len(parameters) - 1
    if method == "profile":
        rows = {}
        for p in parameters:
            prof = profiles[p.name]
            scale = (lambda v: np.log(v)) if p.log else (lambda v: v)
            unscale = (lambda v: float(np.exp(v))) if p.log else float
            r = _interval_row(scale(best_values[p.name]), scale(prof["value"].to_numpy()),
                              prof["chi2"].to_numpy(), chi2_best, scale(p.low), scale(p.high))
            for key in ("best", "low68", "high68", "low95", "high95"):
                r[key] = unscale(r[key])
            rows[p.name] = r
        r = _interval_row(np.log(best_values["time"]), np.log(fine_times), envelope, chi2_best,
                          np.log(times[0]), np.log(times[-1]))
        for key in ("best", "low68", "high68", "low95", "high95"):
            r[key] = float(np.exp(r[key]))
        rows["time"] = r
        chains = None
    else:
        rows, chains = _mcmc(objectives[combo_best], continuous, u_best, times, best_values,
                             parameters, options)
    intervals = pd.DataFrame.from_dict(rows, orient="index")[
        ["best", "low68", "high68", "low95", "high95", "constrained", "at_limit68", "at_limit95"]]
    intervals.index.name = "parameter"
    from scipy.stats import chi2 as chi2_distribution
    p_value = float(chi2_distribution.sf(chi2_best, dof)) if dof > 0 else math.nan
    trajectory = pd.DataFrame(best_rows, columns=list(QUANTITIES))
    trajectory.insert(0, "time", times)
    return Fit(name=name, sample=row, values=dict(zip(QUANTITIES, values)),
               sigmas=dict(zip(QUANTITIES, sigmas)), measured=measured, n_measured=len(measured),
               parameters=parameters, best=best_values, chi2=chi2_best, dof=dof, p_value=p_value,
               intervals=intervals, profiles=profiles, trajectory=trajectory, method=method,
               chains=chains, inputs=configure(model.inputs, parameters, best_point),
               failed_runs=sum(1 for rows in model.cache.values() if rows is None))


def _design(k, n, seed):
    """The centre of [0, 1]^k and a scrambled Sobol set of at least n (default max(16, 8k)) points."""
    if k == 0:
        return np.zeros((1, 0))
    from scipy.stats import qmc
    m = int(math.ceil(math.log2(max(n or max(16, 8 * k), 2))))
    return np.vstack([np.full(k, 0.5), qmc.Sobol(k, scramble=True, seed=seed).random_base2(m)])


def _time_envelope(objectives, times, values, sigmas, steps):
    """Times on a grid `steps` times finer than the rows, and the least chi-square at each."""
    stack = [rows for obj in objectives.values() for _, _, rows in obj.evaluated]
    log_t = np.log(np.asarray(times))
    fine = np.concatenate([np.linspace(a, b, steps, endpoint=False) for a, b in zip(log_t[:-1], log_t[1:])]
                          + [log_t[-1:]])
    at = np.clip(np.searchsorted(log_t, fine, side="right") - 1, 0, len(log_t) - 2)
    w = ((fine - log_t[at]) / (log_t[at + 1] - log_t[at]))[:, None]
    envelope = np.full(len(fine), math.inf)
    for start in range(0, len(stack), 256):  # in blocks, to keep the arrays small
        block = np.stack(stack[start:start + 256])
        model = block[:, at, :] * (1 - w) + block[:, at + 1, :] * w
        with np.errstate(invalid="ignore"):
            terms = ((model - values) / sigmas) ** 2
        chi2 = np.nansum(np.where(np.isnan(values), np.nan, terms), axis=2)
        envelope = np.minimum(envelope, chi2.min(axis=0))
    return np.exp(fine), envelope


def _profile(i, objectives, combos, u_best, chi2_best, options, update):
    """Profile chi-square of continuous parameter i: a row of values, then bisected crossings."""
    k = len(u_best)
    free = [j for j in range(k) if j != i]

    def at(ui):
        best = math.inf
        for c in combos:
            u0 = np.array(u_best, dtype=float)
            u0[i] = ui
            if free:
                u, val = _minimise(objectives[c], u0, free=free, max_evaluations=options["profile_evaluations"])
            else:
                u, val = u0, objectives[c](u0)
            update(val, c, u)
            best = min(best, val)
        return best

    grid = sorted(set(np.linspace(0.0, 1.0, options["profile_points"]).tolist() + [float(u_best[i])]))
    points = dict(zip(grid, parallel_map(at, grid, threads=options["threads"]) if free else map(at, grid)))
    # Refine each crossing of delta-chi-square 1 and 4 by bisection.
    for _ in range(options["bisections"]):
        xs = sorted(points)
        chi_min = min(min(points.values()), chi2_best)
        mids = []
        for level in LEVELS.values():
            finite = [x for x in xs if np.isfinite(points[x])]  # failed runs left out
            for a, b in zip(finite[:-1], finite[1:]):
                da, db = points[a] - chi_min, points[b] - chi_min
                if (da <= level) != (db <= level):
                    mids.append(0.5 * (a + b))
        mids = sorted(set(mids) - set(points))
        if not mids:
            break
        for m, v in zip(mids, parallel_map(at, mids, threads=options["threads"]) if free else map(at, mids)):
            points[m] = v
    p = objectives[combos[0]].continuous[i]
    xs = sorted(points)
    return pd.DataFrame({"value": [p.value(x) for x in xs], "chi2": [points[x] for x in xs]})


def _mcmc(objective, continuous, u_best, times, best_values, parameters, options):
    """emcee over the continuous parameters (grid ones held at the best); percentile intervals."""
    import emcee
    k = len(continuous)
    rows = {}
    if k == 0:
        raise ValueError("method='mcmc' needs at least one continuous parameter")
    walkers = max(options["walkers"], 2 * k + 2)
    walkers += walkers % 2
    rng = np.random.default_rng(options["seed"])
    start = np.clip(u_best + 0.02 * rng.standard_normal((walkers, k)), 0.0, 1.0)

    def log_prob(us):
        inside = np.all((us >= 0) & (us <= 1), axis=1)
        out = np.full(len(us), -np.inf)
        blobs = np.full(len(us), np.nan)
        idx = np.nonzero(inside)[0]
        for j, (chi2, kt) in zip(idx, objective.many([us[j] for j in idx])):
            if np.isfinite(chi2):
                out[j], blobs[j] = -0.5 * chi2, times[kt]
        return list(zip(out, blobs))  # per walker: log probability, then its best time

    sampler = emcee.EnsembleSampler(walkers, k, log_prob, vectorize=True, blobs_dtype=float)
    state = np.random.RandomState(options["seed"])
    sampler.random_state = state.get_state()
    sampler.run_mcmc(start, options["steps"], progress=False)
    chain = sampler.get_chain(discard=options["burn"], flat=True)
    chain_times = np.asarray(sampler.get_blobs(discard=options["burn"], flat=True), dtype=float).ravel()
    columns = {}
    for i, p in enumerate(continuous):
        u = chain[:, i]
        q = np.percentile(u, [2.5, 16.0, 84.0, 97.5])
        columns[p.name] = [p.value(x) for x in u]
        r = {"best": best_values[p.name], "low95": p.value(q[0]), "low68": p.value(q[1]),
             "high68": p.value(q[2]), "high95": p.value(q[3])}
        for level, (lo, hi) in (("68", (q[1], q[2])), ("95", (q[0], q[3]))):
            ends = (lo <= 0.01, hi >= 0.99)
            r[f"at_limit{level}"] = "both" if all(ends) else "low" if ends[0] else "high" if ends[1] else ""
        r["constrained"] = r["at_limit95"] == ""
        rows[p.name] = r
    # The chain's times are rows of the output grid: each percentile is widened
    # to the next row outward, so that the interval is not narrower than the grid.
    lt = np.log(chain_times[np.isfinite(chain_times)])
    q = np.exp(np.percentile(lt, [2.5, 16.0, 84.0, 97.5]))
    at = np.searchsorted(times, q * (1 - 1e-12))
    q = np.array([times[max(at[0] - 1, 0)], times[max(at[1] - 1, 0)],
                  times[min(at[2] + 1, len(times) - 1)], times[min(at[3] + 1, len(times) - 1)]])
    span = np.log(times[-1]) - np.log(times[0])
    r = {"best": best_values["time"], "low95": q[0], "low68": q[1], "high68": q[2], "high95": q[3]}
    for level, (lo, hi) in (("68", (q[1], q[2])), ("95", (q[0], q[3]))):
        ends = (np.log(lo) - np.log(times[0]) <= 0.01 * span, np.log(times[-1]) - np.log(hi) <= 0.01 * span)
        r[f"at_limit{level}"] = "both" if all(ends) else "low" if ends[0] else "high" if ends[1] else ""
    r["constrained"] = r["at_limit95"] == ""
    for p in parameters:
        if p.on_grid:
            rows[p.name] = {"best": best_values[p.name], "low68": best_values[p.name],
                            "high68": best_values[p.name], "low95": best_values[p.name],
                            "high95": best_values[p.name], "constrained": False,
                            "at_limit68": "held", "at_limit95": "held"}
    rows["time"] = r
    columns["time"] = chain_times
    return rows, pd.DataFrame(columns)


def fit(samples, inputs, vary, method="profile", client=None, times=DEFAULT_TIMES, threads=None,
        progress=False, seed=0, design=None, starts=3, profile_points=11, bisections=4,
        profile_evaluations=60, walkers=24, steps=300, burn=100, time_steps=8, fast=False):
    """Fits each sample on its own; a Fit for a one-row sample, else a list of Fits in row order.

    samples     DataFrame (or a dict/Series for one sample) with value and
                sigma_ columns for any of d13C, dD, D_13CH3D, D_12CH2D2
    inputs      the base Inputs; the varied parameters are set on it
    vary        {name: (low, high) | (low, high, 'log'|'lin') | [grid values]}
                (zrb_surface.fit_parameters): settings by name, dD and d13C
                of the source, step_N barrier shifts in K
    method      "profile" (profile chi-square) or "mcmc" (emcee)
    client      a dask.distributed Client for the runs (None: local threads)
    times       the output times of every run, s: the candidates for the time
    design, starts            Sobol points per grid combination (default
                              max(16, 8 x continuous parameters), up to a
                              power of 2; the same for every sample), local starts
    profile_points, bisections  the row of held values of each profile and
                              the bisections of each crossing
    walkers, steps, burn      the emcee chain (method="mcmc")
    time_steps  subdivisions of each interval between rows for the time profile
    fast        the runs in the fast mode (run(fast=True)): about twice as fast,
                with model values that differ from the exact mode's in the last
                digits, far below any measurement's sigma
    """
    if method not in METHODS:
        raise ValueError(f"method must be one of {METHODS}, not {method!r}")
    parameters = parse_vary(vary)
    times = tuple(float(t) for t in times)
    if len(times) < 2 or any(b <= a for a, b in zip(times[:-1], times[1:])) or times[0] <= 0:
        raise ValueError("times must be increasing positive output times in s")
    model = _Model(inputs, parameters, times, threads, client, progress, fast)
    options = {"seed": seed, "design": design, "starts": starts, "profile_points": profile_points,
               "bisections": bisections, "profile_evaluations": profile_evaluations,
               "walkers": walkers, "steps": steps, "burn": burn, "threads": threads,
               "time_steps": int(time_steps)}
    rows = _sample_rows(samples)
    options["design_points"] = _design(sum(1 for p in parameters if not p.on_grid), design, seed)
    if len(rows) > 1 and client is None:
        # Samples side by side on the local threads, each fit's own runs one at a time.
        model.threads = options["threads"] = 1
    fits = parallel_map(lambda r: _fit_one(*r, model, parameters, method, options), rows,
                        threads=threads, client=None)
    single = not isinstance(samples, pd.DataFrame) or len(samples) == 1
    return fits[0] if single else fits
