"""The model as the fit sees it: gas methane's four values at any time of a run.

    model = FitModel(inputs, parameters, time_range=(1e3, 1e7))
    curve = model.curves([(220.0, 1e-3)])[0]    # one run per parameter set, kept
    curve.values([2.5e5, 3e6])                    # d13C, dD, D_13CH3D, D_12CH2D2 (NAMES order)

Every parameter set is run once, with the integrator's step polynomials of
the species the methane values are made of (run(dense_species="methane")).
Time is then a continuous parameter: the values at any time inside the run
are those the integrator's own solution gives, to its accuracy, with no
grid of rows to choose from. The deltas are on the standards' scale (VSMOW
D/H 155.76e-6, VPDB 0.0112372), also for the program's own seeding: the
reference ratios of the run cancel, delta D = 1000 (D-sum / 4 CH4 / D/H_VSMOW - 1)
and delta 13C = 1000 (13CH4 / 12CH4 / 13C/12C_VPDB - 1).

A run that fails in the integrator keeps its steps up to the failure
(IntegrationError.result): its curve ends there and the failure is listed
with the parameter values, the ISTATE and the time it failed at. The runs
recover from the integrator's failures on a step (run(recover=True), the
default): a run whose integrator was restarted and then ended normally is
counted apart from those that failed (after ten restarts, or with
recover=False).
"""

import threading
from collections import OrderedDict

import numpy as np

from ..parallel import parallel_map
from ..model._dense_output import METHANE_SPECIES
from ..errors import IntegrationError
from ._fit_parameters import configure
from ..model._quantities import MEASURED as NAMES
from ..model._run import run
from ..model._source import VPDB_13C_12C, VSMOW_D_H

# The sums the four values need, as rows over METHANE_SPECIES: CH3D, CH2D2,
# 13CH3D, every deuterated 12C methane entry once, 12CH4 and 13CH4.
_SUMS = {"A": (35, 37, 39, 42), "B": (58, 60, 61, 65, 68, 69), "C": (49, 51, 53, 56),
         "D": (88, 89, 90, 92, 35, 37, 39, 42, 58, 60, 61, 65, 68, 69, 106), "CH4": (24,), "13CH4": (30,)}
_MAP = np.array([[1.0 if i in members else 0.0 for i in METHANE_SPECIES] for members in _SUMS.values()])
# Rows of the output grid per decade of every run: short integrator calls,
# so that none nears the step limit that relaxes RTOL.
ROWS_PER_DECADE = 10
# Runs whose curves are kept in memory (about 0.2 MB each); older ones are run again.
KEPT_CURVES = 512


class Curve:
    """One run's methane values as polynomials on its steps within the fit's time range."""

    def __init__(self, result, window, failure=None):
        dense = result.dense
        lo, hi = window
        ends = dense.step_end
        starts = ends - dense.step_size
        keep = np.nonzero((ends >= lo) & (starts <= hi))[0]
        self.step_end = ends[keep]
        self.start = float(starts[keep][0]) if len(keep) else np.inf  # the first kept step's start
        self.scale = dense.scale[keep]
        # steps x columns x sums: the polynomials of the sums are the sums of the polynomials.
        self.history = dense.history[keep] @ _MAP.T
        self.end = dense.end                       # the polynomials reach this far, s
        self.failure = failure                     # None, or (ISTATE, time of failure)
        self.restarts = int(result.counters.get("restarts", 0))
        self.relaxations = int(result.counters.get("relaxations", 0))

    @property
    def failed(self):
        return self.failure is not None

    def values(self, times):
        """d13C, dD, D_13CH3D, D_12CH2D2 (NAMES order, per mil) at times (s); NaN outside the run."""
        t = np.atleast_1d(np.asarray(times, dtype=float))
        out = np.full((len(t), 4), np.nan)
        inside = (t >= self.start) & (t <= self.end)
        if not inside.any():
            return out
        n = np.minimum(np.searchsorted(self.step_end, t[inside], side="left"), len(self.step_end) - 1)
        z = self.history[n]
        s = ((t[inside] - self.step_end[n]) / self.scale[n])[:, None]
        d = z[:, -1, :]
        for j in range(z.shape[1] - 2, -1, -1):
            d = z[:, j, :] + s * d
        A, B, C, D, ch4, c13 = d.T
        with np.errstate(invalid="ignore", divide="ignore"):
            out[inside] = np.column_stack([
                1000.0 * (c13 / ch4 / VPDB_13C_12C - 1.0),
                1000.0 * (D * 0.25 / ch4 / VSMOW_D_H - 1.0),
                1000.0 * (C * ch4 / (A * c13) - 1.0),
                1000.0 * (B * ch4 / (A * A) / 0.375 - 1.0)])
        return out


def model_curve(task):
    """(inputs, parameters, values, window, output_times, fast, recover, closed) -> Curve (also
    for a failed run)."""
    inputs, parameters, values, window, times, fast, recover, closed = task
    try:
        result = run(configure(inputs, parameters, values), output_times=list(times), fast=fast,
                     dense_species="methane", recover=recover, closed=closed)
        failure = None
    except IntegrationError as e:
        result = e.result
        failure = (int(e.istate), float(result.dense.end if result is not None and result.dense is not None
                                         else 0.0))
        if result is None or result.dense is None or result.dense.steps == 0:
            return _EmptyCurve(failure)
    return Curve(result, window, failure)


class _EmptyCurve(Curve):
    """A run that failed before its first step: no values anywhere."""

    def __init__(self, failure):
        self.step_end = np.zeros(0)
        self.start = np.inf
        self.scale = np.zeros(0)
        self.history = np.zeros((0, 6, len(_SUMS)))
        self.end = 0.0
        self.failure = failure
        self.restarts = 0
        self.relaxations = 0


def output_times(window):
    """The rows of every run of the fit: ROWS_PER_DECADE a decade over the time range."""
    lo, hi = window
    n = max(2, int(np.ceil(ROWS_PER_DECADE * np.log10(hi / lo))) + 1)
    return tuple(np.geomspace(lo, hi, n))


class FitModel:
    """Runs of the base inputs at parameter values, each made once; failures and restarts listed."""

    def __init__(self, inputs, parameters, window, threads=None, client=None, fast=False, progress=None,
                 recover=True, closed=False):
        self.inputs, self.parameters = inputs, parameters
        self.recover = bool(recover)      # run(recover=...): restart the integrator after ISTATE -4/-5
        self.closed = bool(closed)        # run(closed=...): closed vessels
        self.window = (float(window[0]), float(window[1]))
        self.times = output_times(self.window)
        self.threads, self.client, self.fast = threads, client, bool(fast)
        self.progress = progress          # a tqdm bar counting runs, or None
        self._curves = OrderedDict()      # the kept curves, most recent last
        self.outcomes = {}                # values -> (failure, restarts, relaxations) of every run made
        self._lock = threading.Lock()

    @property
    def runs(self):
        return len(self.outcomes)

    def curves(self, points):
        """The Curve of every parameter-value tuple of points (run when not kept)."""
        keys = [tuple(float(v) for v in p) for p in points]
        with self._lock:
            todo = [k for k in dict.fromkeys(keys) if k not in self._curves]
            found = {k: self._curves[k] for k in keys if k in self._curves}
        if todo:
            tasks = [(self.inputs, self.parameters, k, self.window, self.times, self.fast, self.recover,
                      self.closed)
                     for k in todo]
            made = parallel_map(model_curve, tasks, threads=self.threads, client=self.client, progress=False)
            with self._lock:
                for k, c in zip(todo, made):
                    self._curves[k] = c
                    self.outcomes[k] = (c.failure, c.restarts, c.relaxations)
                    found[k] = c
                while len(self._curves) > KEPT_CURVES:
                    self._curves.popitem(last=False)
            if self.progress is not None:
                self.progress.update(len(todo))
        with self._lock:
            for k in found:
                if k in self._curves:
                    self._curves.move_to_end(k)
        return [found[k] for k in keys]


__all__ = ["FitModel", "Curve", "model_curve", "NAMES"]
