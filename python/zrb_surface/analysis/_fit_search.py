"""The search of a fit: chi-square over the parameters and time, its minimum and its profiles.

Coordinates: every continuous parameter is searched as u in [0, 1] across
its range (on the log scale where the parameter is), time as s in [0, 1]
across log t of the time range. For one combination of the grid
parameters (switches, lists of values):

  F(u) = min over t of chi2(u, t)

is the chi-square with time profiled out, exactly: for the run at u the
methane values are polynomials in t (zrb_surface.analysis._fit_model), so the least
chi-square over t is found on the run's own steps, then refined by Brent's
method. What is used where:
  - the global start: a scrambled Sobol design over u for every grid
    combination (own code: the runs go side by side);
  - the local minimum: iminuit's MIGRAD on F within the bounds;
  - the intervals: iminuit's MINOS on F for each continuous parameter and,
    for time, on chi2(u, s) with s a parameter of its own: the profile
    likelihood crossings at delta chi-square 1 and 4 (errordef set to the
    level), open where they reach the end of the range;
  - the grid parameters: profiled over their values (own code: each
    combination minimised, the least chi-square per value).
"""

import math
import threading
import warnings

import numpy as np

from ..parallel import parallel_map

# A run without values where they are asked for (it failed before): a
# chi-square so large that MIGRAD and MINOS turn away from it.
WALL = 1.0e10
# The relative precision of chi-square MIGRAD is told of (see _minuit).
PRECISION = 1.0e-5
# MIGRAD's tolerance at a held value of a profile: the minimum to within an
# estimated 0.002 of chi-square (0.002 x tolerance x errordef), far inside
# the 2 % a crossing is found to.
PROFILE_TOLERANCE = 1.0


class Objective:
    """chi-square of one sample for one combination of the grid parameters."""

    def __init__(self, model, sample, parameters, combo, window, threads=None):
        self.model, self.sample, self.parameters = model, sample, parameters
        self.continuous = [p for p in parameters if not p.on_grid]
        self.combo = tuple(combo)
        self.log_lo, self.log_hi = math.log(window[0]), math.log(window[1])
        self.window = window
        self.threads = threads
        self._lock = threading.Lock()
        self.best_times = {}  # u tuple -> (chi2, t) of every F evaluated
        self.lowest = (math.inf, None, None)  # the least chi-square met: (chi2, u, t)

    # -- coordinates
    def point(self, u):
        """The parameter values tuple (in the order of the parameters) at u."""
        cont = iter(p.value(min(max(float(x), 0.0), 1.0)) for p, x in zip(self.continuous, u))
        grid = iter(self.combo)
        return tuple(next(grid) if p.on_grid else next(cont) for p in self.parameters)

    def time(self, s):
        return math.exp(self.log_lo + min(max(float(s), 0.0), 1.0) * (self.log_hi - self.log_lo))

    def s_of(self, t):
        return (math.log(t) - self.log_lo) / (self.log_hi - self.log_lo)

    # -- chi-square
    def _best_time(self, curve):
        """(least chi-square over the time range, its time) on one run's curve.

        chi-square is evaluated at the run's step ends and between them (at
        least 200 points across the range, log time), then twice on 33 points
        across the two intervals about the least value, and the last three
        points about the least fitted by a parabola: the minimum to about
        1e-7 of log t, with a few vectorised evaluations (little time under
        the interpreter lock, so that the runs keep the processors busy)."""
        lo, hi = self.window[0], min(self.window[1], curve.end)
        if not hi >= lo or len(curve.step_end) == 0:
            return math.inf, math.nan
        knots = curve.step_end[(curve.step_end > lo) & (curve.step_end < hi)]
        log_t = np.unique(np.concatenate([np.log(knots), np.linspace(math.log(lo), math.log(hi), 201)]))
        log_t = np.unique(np.concatenate([log_t, 0.5 * (log_t[1:] + log_t[:-1])]))
        chi2 = self.sample.chi2
        for _ in range(3):
            chi = chi2(curve.values(np.exp(log_t)))
            chi = np.where(np.isfinite(chi), chi, math.inf)
            k = int(np.argmin(chi))
            if not np.isfinite(chi[k]):
                return math.inf, math.nan
            a, b = log_t[max(k - 1, 0)], log_t[min(k + 1, len(log_t) - 1)]
            if not b > a:
                break
            best_x, best_chi = log_t[k], chi[k]
            log_t = np.linspace(a, b, 33)
        x, value = float(best_x), float(best_chi)
        if 0 < k < len(log_t) - 1 and np.all(np.isfinite(chi[k - 1:k + 2])):
            # The vertex of the parabola through the least point and its neighbours.
            (x0, x1, x2), (f0, f1, f2) = log_t[k - 1:k + 2], chi[k - 1:k + 2]
            den = (x0 - x1) * (x0 - x2) * (x1 - x2)
            A = (x2 * (f1 - f0) + x1 * (f0 - f2) + x0 * (f2 - f1)) / den
            B = (x2 * x2 * (f0 - f1) + x1 * x1 * (f2 - f0) + x0 * x0 * (f1 - f2)) / den
            if A > 0:
                v = -B / (2 * A)
                if x0 < v < x2:
                    fv = float(chi2(curve.values([math.exp(v)]))[0])
                    if np.isfinite(fv) and fv < value:
                        x, value = v, fv
        return value, math.exp(x)

    def many(self, us):
        """(F(u), best time) for every u of a list; the runs side by side."""
        keys = [tuple(float(min(max(x, 0.0), 1.0)) for x in u) for u in us]
        with self._lock:
            for k in keys:
                if any(math.isnan(x) for x in k):  # a minimiser lost its way: no run
                    self.best_times[k] = (math.inf, math.nan)
            todo = [k for k in dict.fromkeys(keys) if k not in self.best_times]
        if todo:
            curves = self.model.curves([self.point(k) for k in todo])
            found = [self._best_time(c) for c in curves]
            with self._lock:
                self.best_times.update(zip(todo, found))
                for key, (value, t) in zip(todo, found):
                    if value < self.lowest[0]:
                        self.lowest = (value, np.array(key), t)
        with self._lock:
            return [self.best_times[k] for k in keys]

    def F(self, u):
        value = self.many([u])[0][0]
        return value if np.isfinite(value) else WALL

    def at_time(self, u, s):
        """chi-square at u and the time at s (no minimum over time)."""
        if math.isnan(float(s)) or any(math.isnan(float(x)) for x in u):
            return WALL
        curve = self.model.curves([self.point(u)])[0]
        t = self.time(s)
        value = float(self.sample.chi2(curve.values([t]))[0])
        if not np.isfinite(value):
            return WALL
        with self._lock:
            if value < self.lowest[0]:
                self.lowest = (value, np.clip(np.asarray(u, dtype=float), 0.0, 1.0), t)
        return value


def _minuit(fcn, start, names, errordef, fixed=(), steps=None):
    """A Minuit on the unit cube. chi-square of adaptive integrations moves in
    steps of about 1e-4 (the integrator's step sequence changes with the
    parameters); MIGRAD is told so (precision), so that its numerical
    derivatives take steps that see through them."""
    from iminuit import Minuit
    m = Minuit(fcn, np.asarray(start, dtype=float), name=names)
    m.precision = PRECISION
    m.errordef = errordef
    m.limits = [(0.0, 1.0)] * len(start)
    m.errors = [0.02] * len(start) if steps is None else list(steps)
    m.strategy = 0
    m.print_level = 0
    for i in fixed:
        m.fixed[i] = True
    return m


def local_minimum(objective, u0, fixed=(), steps=None, tolerance=None):
    """MIGRAD on F from u0 (coordinates in `fixed` held): (u, F(u))."""
    k = len(u0)
    if k == 0 or len(fixed) == k:
        return np.asarray(u0, dtype=float), objective.F(u0)
    names = [f"u{i}" for i in range(k)]
    m = _minuit(lambda u: objective.F(u), u0, names, 1.0, fixed, steps)
    if tolerance is not None:
        m.tol = tolerance
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        m.migrad(ncall=60 * (k + 1))
    u = np.clip(np.array(m.values), 0.0, 1.0)
    value = objective.F(u)
    start = objective.F(u0)
    return (u, value) if value <= start else (np.asarray(u0, dtype=float), start)


def _minos_side(error, side):
    """(offset or None, reached the limit, valid) of one side of a MINOS error."""
    at_limit = error.at_lower_limit if side == "lower" else error.at_upper_limit
    valid = error.lower_valid if side == "lower" else error.upper_valid
    offset = error.lower if side == "lower" else error.upper
    return offset, bool(at_limit), bool(valid)


def minos_interval(objective, u_best, s_best, i, level, joint=False, threads=None):
    """The profile crossings of coordinate i at delta chi-square `level`, by MINOS.

    i indexes u, or the time when joint (the Minuit parameters are then u and
    s). A side MINOS does not mark valid is found again on the profile itself
    (held values, the rest minimised), by the secant method from MINOS's
    estimate. Returns (low, high, reached the low end, reached the high end).
    """
    k = len(u_best)
    if joint:
        start = list(u_best) + [s_best]
        names = [f"u{j}" for j in range(k)] + ["s"]
        m = _minuit(lambda x: objective.at_time(x[:-1], x[-1]), start, names, level)
        least = objective.at_time(u_best, s_best)
    else:
        start = list(u_best)
        names = [f"u{j}" for j in range(k)]
        m = _minuit(lambda u: objective.F(u), start, names, level)
        least = objective.F(u_best)
    m.strategy = 1
    name = names[i]
    error = None
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        m.migrad(ncall=40 * (k + 2))
        m.hesse()
        centre = float(m.values[name])
        step = float(m.errors[name]) if np.isfinite(m.errors[name]) and m.errors[name] > 0 else 0.01
        try:
            m.minos(name, ncall=150 * (k + 2))
            error = m.merrors[name]
        except RuntimeError:
            pass
    least = min(least, float(m.fval))
    ends = []
    for side, sign in (("lower", -1.0), ("upper", 1.0)):
        if error is not None:
            offset, at_limit, valid = _minos_side(error, side)
            if at_limit:
                ends.append((0.0 if sign < 0 else 1.0, True))
                continue
            if valid:
                x = min(max(centre + offset, 0.0), 1.0)
                ends.append((x, x <= 0.0 or x >= 1.0))
                continue
            guess = abs(offset) if np.isfinite(offset) and offset != 0 else step
        else:
            guess = step
        ends.append(_secant_crossing(objective, u_best, s_best, i, joint, centre, sign, guess, least,
                                     level, threads))
    (low, low_end), (high, high_end) = ends
    return low, high, low_end, high_end


def _secant_crossing(objective, u_best, s_best, i, joint, centre, sign, guess, least, level, threads,
                     iterations=6):
    """Where the profile of coordinate i crosses least + level on one side of centre:
    (position in [0, 1], reached the end of the range)."""
    end = 1.0 if sign > 0 else 0.0

    def delta(x):
        return profile_points(objective, u_best, s_best, i, [x], joint, threads)[0] - least - level

    # Bracket: from the estimate outward (doubling) until the profile rises above the level.
    a, da = centre, -level
    b = min(max(centre + sign * guess, 0.0), 1.0)
    db = delta(b)
    while db < 0:
        if b == end:
            return end, True
        a, da = b, db
        b = min(max(centre + sign * 2.0 * abs(b - centre), 0.0), 1.0)
        db = delta(b)
    for _ in range(iterations):  # regula falsi within the bracket
        x = a + (b - a) * (-da) / (db - da) if db != da else 0.5 * (a + b)
        if abs(b - a) < 1e-7:
            break
        dx = delta(x)
        if abs(dx) < 0.01 * level:
            return x, False
        if dx < 0:
            a, da = x, dx
        else:
            b, db = x, dx
    return a + (b - a) * (-da) / (db - da) if db != da else 0.5 * (a + b), False


def profile_points(objective, u_best, s_best, i, xs, joint=False, threads=None, slope=None, steps=None):
    """The profile chi-square at held values xs of coordinate i (u, or s when joint), the rest free.

    slope   d(u)/dx along the profile's valley, as the covariance at the best fit
            predicts it (cov[:, i]/cov[i, i]): each minimisation starts there
    steps   MIGRAD's first steps in u (the estimated widths)
    """
    k = len(u_best)
    x0 = s_best if joint else u_best[i]
    slope = np.zeros(k) if slope is None else np.asarray(slope, dtype=float)

    def one(x):
        start_u = np.clip(np.asarray(u_best, dtype=float) + slope * (x - x0), 0.0, 1.0)
        if joint:
            if k == 0:
                return objective.at_time([], x)
            start = list(start_u) + [x]
            names = [f"u{j}" for j in range(k)] + ["s"]
            m = _minuit(lambda y: objective.at_time(y[:-1], y[-1]), start, names, 1.0, fixed=(k,),
                        steps=None if steps is None else list(steps) + [0.01])
            m.tol = PROFILE_TOLERANCE
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                m.migrad(ncall=40 * (k + 1))
            return min(objective.at_time(np.array(m.values)[:-1], x), objective.at_time(start_u, x))
        start_u[i] = x
        return local_minimum(objective, start_u, fixed=(i,), steps=steps, tolerance=PROFILE_TOLERANCE)[1]

    return parallel_map(one, list(xs), threads=threads)


def time_profile_direct(objectives, combos, s_grid):
    """With no continuous parameter: chi-square at each s on every combination's run, the least."""
    out = np.full(len(s_grid), math.inf)
    for c in combos:
        obj = objectives[c]
        curve = obj.model.curves([obj.point([])])[0]
        values = obj.sample.chi2(curve.values([obj.time(s) for s in s_grid]))
        out = np.minimum(out, np.where(np.isfinite(values), values, math.inf))
    return out


def crossings(x, chi2, chi2_min, level):
    """The hull of {chi2 - chi2_min <= level} over sorted x (ends interpolated linearly);
    (low, high, reaches low end, reaches high end)."""
    x, chi2 = np.asarray(x, dtype=float), np.asarray(chi2, dtype=float)
    keep = np.isfinite(chi2)
    x, delta = x[keep], chi2[keep] - chi2_min
    inside = np.nonzero(delta <= level)[0]
    if len(inside) == 0:
        k = int(np.argmin(delta))
        return x[k], x[k], False, False
    first, last = inside[0], inside[-1]

    def between(i, j):
        d0, d1 = delta[i], delta[j]
        return x[i] + (level - d0) * (x[j] - x[i]) / (d1 - d0) if d1 != d0 else x[j]

    low = x[0] if first == 0 else between(first - 1, first)
    high = x[-1] if last == len(x) - 1 else between(last, last + 1)
    return low, high, first == 0 and x[0] <= 1e-9, last == len(x) - 1 and x[-1] >= 1 - 1e-9


def widths(objective, u_best, s_best, threads=None):
    """Estimated profile widths (1 sigma) of every u and of s, and their covariance.

    The covariance is 2 H^-1, H the Hessian of chi-square(u, s) at the best
    fit by central differences, all points side by side: first along each
    coordinate at a trial step, then with steps of about one width each.
    """
    x0 = np.append(np.asarray(u_best, dtype=float), s_best)
    n = len(x0)

    def chi(points):
        def one(x):
            x = np.clip(x, 0.0, 1.0)
            return objective.at_time(x[:-1], x[-1])
        return np.array(parallel_map(one, points, threads=threads))

    f0 = objective.at_time(x0[:-1], x0[-1])
    h = np.array([0.01] * (n - 1) + [0.001])
    for _ in range(2):  # the steps: about one width, so that chi-square rises by about 1
        probes = [x0 + sign * h[i] * np.eye(n)[i] for i in range(n) for sign in (1.0, -1.0)]
        f = chi(probes).reshape(n, 2)
        curvature = (f[:, 0] + f[:, 1] - 2.0 * f0) / (h * h)
        sigma = np.where(curvature > 0, np.sqrt(2.0 / np.maximum(curvature, 1e-300)), 4.0 * h)
        h = np.clip(sigma, 1e-6, 0.05)
    probes = [x0 + sign * h[i] * np.eye(n)[i] for i in range(n) for sign in (1.0, -1.0)]
    pairs = [(i, j) for i in range(n) for j in range(i + 1, n)]
    for i, j in pairs:
        for a_, b_ in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
            probes.append(x0 + a_ * h[i] * np.eye(n)[i] + b_ * h[j] * np.eye(n)[j])
    f = chi(probes)
    H = np.zeros((n, n))
    for i in range(n):
        H[i, i] = (f[2 * i] + f[2 * i + 1] - 2.0 * f0) / (h[i] * h[i])
    for m, (i, j) in enumerate(pairs):
        pp, pm, mp, mm = f[2 * n + 4 * m: 2 * n + 4 * m + 4]
        H[i, j] = H[j, i] = (pp - pm - mp + mm) / (4.0 * h[i] * h[j])
    try:
        cov = 2.0 * np.linalg.inv(H)
        ok = bool(np.all(np.isfinite(cov)) and np.all(np.diag(cov) > 0))
        w = np.sqrt(np.abs(np.diag(cov)))
    except np.linalg.LinAlgError:
        ok = False
    if not ok:
        cov = np.diag(h * h)
        w = h
    return np.clip(w, 1e-6, 0.3), cov


# Held values of the first round, in estimated widths from the best fit: around
# the crossings of delta chi-square 1 and 4 of a parabola (1 and 2 widths).
_FIRST_ROUND = (1.0, 2.0)


def profile_crossings(jobs, levels, threads=None, rounds=4):
    """Where the profiles cross each level, searched side by side.

    jobs    {key: (objective, u_best, s_best, i, joint, width, least, slope, steps)}:
            the coordinate i of u (or s when joint) of one combination of grid
            parameters, its estimated width, the least chi-square, the valley's
            slope and MIGRAD's steps (profile_points)
    levels  the delta chi-square levels (1 and 4, or scaled)

    Every profile value is the least chi-square with the coordinate held and
    the others free (MIGRAD, iminuit with a fixed parameter). The first round
    holds each coordinate at _FIRST_ROUND widths on both sides, all at once;
    each crossing is then interpolated linearly in sqrt(delta chi-square)
    (exact for a parabola) between the held values that bracket it, and
    held there in the next round, until the profile there is within 2 % of
    the level. A side whose profile stays below the level up to the end of
    the range reaches that end.
    Returns ({key: {level: (low, high, reached low end, reached high end)}},
             {key: (held values, profile values)}).
    """
    points = {key: {} for key in jobs}  # key -> {x: profile}
    for key, (obj, u, s, i, joint, width, least, _, _) in jobs.items():
        centre = s if joint else u[i]
        points[key][centre] = least

    def evaluate(requests):
        tasks = [(key, x) for key, xs in requests.items() for x in sorted(set(xs) - set(points[key]))]

        def one(task):
            key, x = task
            obj, u, s, i, joint, _, _, slope, steps = jobs[key]
            return profile_points(obj, u, s, i, [x], joint, threads=1, slope=slope, steps=steps)[0]

        for (key, x), value in zip(tasks, parallel_map(one, tasks, threads=threads)):
            points[key][x] = value

    first = {}
    for key, (obj, u, s, i, joint, width, least, _, _) in jobs.items():
        centre = s if joint else u[i]
        xs = [centre + sign * f * width for sign in (-1.0, 1.0) for f in _FIRST_ROUND]
        first[key] = [min(max(x, 0.0), 1.0) for x in xs]
    evaluate(first)

    result = {key: {} for key in jobs}
    for _ in range(rounds):
        requests = {key: [] for key in jobs}
        for key, (obj, u, s, i, joint, width, least, _, _) in jobs.items():
            centre = s if joint else u[i]
            least = min(least, min(points[key].values()))
            xs = np.array(sorted(points[key]))
            delta = np.array([points[key][x] for x in xs]) - least
            c = int(np.searchsorted(xs, centre))
            for level in levels:
                ends = []
                for sign in (-1, 1):
                    side = range(c - 1, -1, -1) if sign < 0 else range(c + 1, len(xs))
                    prev_x, prev_d = centre, max(points[key][centre] - least, 0.0)
                    found = None
                    for j in side:
                        if np.isfinite(delta[j]) and delta[j] >= level:
                            a, b = math.sqrt(max(prev_d, 0.0)), math.sqrt(delta[j])
                            x = prev_x + (xs[j] - prev_x) * (math.sqrt(level) - a) / (b - a) if b > a else xs[j]
                            found = (x, abs(delta[j] - level) <= 0.02 * level
                                     or abs(prev_d - level) <= 0.02 * level or abs(xs[j] - prev_x) < 1e-9)
                            break
                        if np.isfinite(delta[j]):
                            prev_x, prev_d = xs[j], delta[j]
                    end = 0.0 if sign < 0 else 1.0
                    if found is None:
                        if abs(prev_x - end) < 1e-12:
                            ends.append((end, True, True))
                        else:  # below the level as far as held: further out
                            x = min(max(centre + 2.0 * (prev_x - centre), 0.0), 1.0) \
                                if prev_x != centre else min(max(centre + sign * 2.0 * width, 0.0), 1.0)
                            requests[key].append(x)
                            ends.append((x, False, False))
                    else:
                        x, settled = found
                        if not settled and x not in points[key]:
                            requests[key].append(x)
                        ends.append((x, False, settled or x in points[key]))
                result[key][level] = (min(ends[0][0], ends[1][0]), max(ends[0][0], ends[1][0]),
                                      ends[0][1], ends[1][1])
        if not any(requests.values()):
            break
        evaluate(requests)
    curves = {key: (np.array(sorted(points[key])), np.array([points[key][x] for x in sorted(points[key])]))
              for key in jobs}
    return result, curves


def _damped_solve(H, g):
    """-H^-1 g, damped (Levenberg-Marquardt) until the matrix is positive definite."""
    scale = np.maximum(np.abs(np.diag(H)), 1e-12)
    lam = 0.0
    for _ in range(8):
        A = H + lam * np.diag(scale)
        try:
            np.linalg.cholesky(A)
            step = -np.linalg.solve(A, g)
            if np.all(np.isfinite(step)):
                return step
        except np.linalg.LinAlgError:
            pass
        lam = 1e-3 if lam == 0 else lam * 10
    return -g / scale


def newton_minimum(objective, u0, threads=None, iterations=15, radius=0.1, tolerance=1e-4):
    """A local minimum of F from u0 by Newton steps in a trust region, the runs side by side.

    Each iteration forms the gradient and the Hessian of F by central
    differences (2k + 4 k(k-1)/2 points, one batch of runs; about a bound the
    points are taken about a centre moved inside and the gradient carried
    back to u), with steps of about half an estimated width. The Newton step
    (Levenberg-Marquardt damped where the Hessian is not positive; the
    coordinates held at a bound that the gradient pushes outward left out)
    is tried with three lengths at once within the trust radius. MIGRAD
    walks the same valley one run at a time; on many processors this takes
    a few batches. It stops when a step lowers chi-square by less than
    `tolerance` (or would, by the quadratic model, by less than ten times it,
    with a step below 1e-3). Returns (u, F(u)).
    """
    u = np.clip(np.asarray(u0, dtype=float), 0.0, 1.0)
    k = len(u)
    f0 = objective.F(u)
    if k == 0:
        return u, f0
    h = np.full(k, 0.01)
    eye = np.eye(k)
    pairs = [(i, j) for i in range(k) for j in range(i + 1, k)]
    for _ in range(iterations):
        c = np.clip(u, h, 1.0 - h)
        probes = [c] + [c + sign * h[i] * eye[i] for i in range(k) for sign in (1.0, -1.0)]
        for i, j in pairs:
            for a, b in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
                probes.append(c + a * h[i] * eye[i] + b * h[j] * eye[j])
        f = np.array([min(v, WALL) for v, _ in objective.many(probes)])
        fc, f = f[0], f[1:]
        H = np.diag([(f[2 * i] + f[2 * i + 1] - 2 * fc) / (h[i] * h[i]) for i in range(k)])
        for m, (i, j) in enumerate(pairs):
            pp, pm, mp, mm = f[2 * k + 4 * m: 2 * k + 4 * m + 4]
            H[i, j] = H[j, i] = (pp - pm - mp + mm) / (4 * h[i] * h[j])
        g = np.array([(f[2 * i] - f[2 * i + 1]) / (2 * h[i]) for i in range(k)]) + H @ (u - c)
        # Projected Newton: coordinates at a bound the gradient pushes outward stay there; a
        # step that would leave the box puts those coordinates on the bound and is solved
        # again for the rest.
        free = ~(((u <= 0.0) & (g > 0)) | ((u >= 1.0) & (g < 0)))
        d = np.zeros(k)
        for _ in range(k + 1):
            if not free.any():
                break
            step = _damped_solve(H[np.ix_(free, free)], g[free] + H[np.ix_(free, ~free)] @ d[~free])
            d[free] = step
            x = u + d
            out = free & ((x < 0.0) | (x > 1.0))
            if not out.any():
                break
            d[out] = np.where(x[out] < 0.0, -u[out], 1.0 - u[out])
            free = free & ~out
        length = np.max(np.abs(d))
        if length > radius:
            d = d * (radius / length)
        curvature = np.diag(H)
        h = np.clip(0.5 * np.where(curvature > 0, np.sqrt(2.0 / np.maximum(curvature, 1e-300)), 4 * h),
                    1e-5, 0.02)
        predicted = -(g @ d + 0.5 * d @ H @ d)
        if length == 0 or (predicted < 10 * tolerance and length < 1e-3):
            break
        tries = [np.clip(u + f_ * d, 0.0, 1.0) for f_ in (1.0, 0.5, 0.25)]
        values = [min(v, WALL) for v, _ in objective.many(tries)]
        best = int(np.argmin(values))
        if values[best] < f0:
            decrease = f0 - values[best]
            u, f0 = tries[best], values[best]
            radius = min(0.5, 2 * radius) if best == 0 else radius
            if decrease < tolerance:
                break
        else:
            # No lower point: at a minimum to within what the quadratic model still
            # promises, or in a trust region too small to matter.
            radius = radius / 4
            if predicted < 10 * tolerance or radius < 1e-6:
                break
    return u, f0
