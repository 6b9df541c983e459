"""The engine every kind of sensitivity shares: its runs, its differences, its table.

A kind of parameter (zrb_surface.analysis._sensitivity_rates, _switches,
_settings) says which parameters there are, which runs each needs and how
its entries come from them; the engine here makes the runs (run_many, in
chunks, keeping only the outputs), forms the central differences, picks
the entries to check at twice the step and builds the long table, the same
for every kind.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence, Tuple

import numpy as np
import pandas as pd

from ..errors import IntegrationError
from ..model._observables import LOGARITHMIC, OUTPUTS, observables
from ..model._rates import REMOVAL
from ..model._run import run_many
from ..parallel import processors, progress_bar

FLAG_DIFFERENCE = 0.10
COEFFICIENT_NUMBERS = pd.Index(list(range(1, 893)) + [REMOVAL], name="reaction")


class Parameter:
    """One parameter of the analysis and how its runs are made."""

    def __init__(self, key, label, kind, members=(), name=None, value=None, delta=None,
                 scale=None, hidden=False):
        self.key = key            # the table's parameter
        self.label = label        # in words
        self.kind = kind          # the kind of parameter that makes its runs and entries
        self.members = tuple(members)   # reactions scaled (coefficients), K != 0
        self.barrier_members = ()       # reactions whose barriers move (groups)
        self.name = name          # the setting's name (switch, setting)
        self.value = value        # the setting's value
        self.delta = delta        # the setting's step (its unit)
        self.scale = scale        # setting value an e-fold refers to (normalised)
        self.hidden = hidden      # run only to complete a barrier sum
        self.lnk_per_barrier = None   # reactions: {i: d ln K(i) / d G}


@dataclass
class Context:
    """What every kind needs to make its runs: the tightened inputs and their K, the steps."""

    inputs: Any          # the base inputs as given
    tight: Any           # the inputs with RTOL and ATOL divided by tighten
    K: np.ndarray        # K(1..892), K(902) of tight
    step: float          # in ln K, and the relative step of the settings
    T: float             # the run temperature, K
    barrier_step: float  # step x T, K
    threads: Optional[int]
    method: str = "differences"   # or "forward": entries from one run's forward sensitivities
    per_barrier: Dict[int, Dict[int, float]] = field(default_factory=dict)  # {j: {i: d ln K(i) / d G(j)}}
    per_setting: Dict[str, np.ndarray] = field(default_factory=dict)        # {setting: d ln K / d setting, 893}


def as_list(wanted):
    return [wanted] if isinstance(wanted, (str, int, np.integer)) else list(wanted)


# ------------------------------------------------------------------ runs

class Outcome:
    """What is kept of a run: its output rows, whether it relaxed RTOL and whether
    its integrator was restarted."""

    __slots__ = ("times", "values", "relaxed", "restarted")

    def __init__(self, result, keep):
        rows = slice(None) if keep == "all" else slice(-1, None)
        if len(result.times) == 0:
            raise ValueError("the run writes no output row (the pass grid writes one every 1000 "
                             "passes): give a pass-count of at least 1000, or times=[...]")
        self.times = np.asarray(result.times)[rows]
        self.values = observables(result)[rows]
        self.relaxed = result.counters["relaxations"] > 0
        self.restarted = result.counters.get("restarts", 0) > 0


class Runner:
    """Runs cases through run_many, in chunks, keeping only their outputs."""

    def __init__(self, inputs, K, output_times, keep, fast, threads, progress, client, recover=True,
                 closed=False):
        self.inputs, self.K, self.output_times, self.keep = inputs, K, output_times, keep
        self.fast, self.threads, self.client = fast, threads, client
        self.recover = recover
        self.closed = bool(closed)
        self.progress = progress
        self.count = 0
        self.failures = {}
        self.relaxed = set()
        self.restarted = set()
        self.runs_failed = 0
        self.runs_restarted = 0

    def case(self, inputs=None, K=None):
        kwargs = {"inputs": inputs if inputs is not None else self.inputs,
                  "output_times": self.output_times, "fast": self.fast, "recover": self.recover,
                  "closed": self.closed}
        if K is not None:
            kwargs["rates"] = pd.Series(K, index=COEFFICIENT_NUMBERS)
        return kwargs

    def run(self, jobs):
        """jobs: (key, case description) pairs; returns {key: Outcome or exception}."""
        done = {}
        if not jobs:
            return done
        workers = self.threads or processors()
        chunk = len(jobs) if self.client is not None else max(64, 8 * workers)
        bar = progress_bar(len(jobs), self.progress, desc="sensitivity runs")
        for start in range(0, len(jobs), chunk):
            part = jobs[start:start + chunk]
            cases = [self._make(description) for _, description in part]
            outcomes = run_many(cases, threads=self.threads, progress=False, errors="return",
                                client=self.client)
            for (key, _), outcome in zip(part, outcomes):
                done[key] = self._keep(key, outcome)
            bar.update(len(part))
        bar.close()
        self.count += len(jobs)
        return done

    def _make(self, description):
        if description is None:
            return self.case(K=self.K)
        kind, payload = description
        if kind == "K":
            return self.case(K=payload)
        return self.case(inputs=payload)

    def _keep(self, key, outcome):
        if isinstance(outcome, IntegrationError):
            self.failures[str(key[0])] = str(outcome)
            self.runs_failed += 1
            return outcome
        if isinstance(outcome, Exception):
            raise outcome
        kept = Outcome(outcome, self.keep)
        if kept.relaxed:
            self.relaxed.add(key[0])
        if kept.restarted:
            self.restarted.add(key[0])
            self.runs_restarted += 1
        return kept


def scaled(K, members, factor):
    """K with the coefficients of `members` (reaction numbers) multiplied by factor."""
    k = K.copy()
    idx = np.asarray(members, dtype=int) - 1
    k[idx] = k[idx] * factor
    return k


# ------------------------------------------------------------------ values

_LOG = np.array([o in LOGARITHMIC for o in OUTPUTS])


def difference(plus, minus, width):
    """Central difference of the outputs (rows x 11): per mil values as they
    are, N(CH4) and rate_CH4 as logarithms; None if either run failed."""
    if isinstance(plus, Exception) or isinstance(minus, Exception):
        return None
    a, b = plus.values.copy(), minus.values.copy()
    with np.errstate(divide="ignore", invalid="ignore"):
        a[:, _LOG] = np.where(a[:, _LOG] > 0, np.log(a[:, _LOG]), np.nan)
        b[:, _LOG] = np.where(b[:, _LOG] > 0, np.log(b[:, _LOG]), np.nan)
    return (a - b) / width


def blank_values(rows):
    """The entries of one parameter before they are formed: value, per_100K_barrier,
    normalised, value_2h, value_difference (rows x 11, NaN), check_flag (rows x 11:
    where the check disagrees) and whether a run behind them failed, relaxed RTOL or
    was restarted."""
    nan = np.full((rows, len(OUTPUTS)), np.nan)
    return {"value": nan, "per_100K_barrier": nan.copy(), "normalised": nan.copy(),
            "value_2h": nan.copy(), "value_difference": nan.copy(),
            "check_flag": np.zeros(nan.shape, dtype=bool),
            "failed": False, "relaxed": False, "restarted": False}


def doubled_step_flag(value, value_2h):
    """The differences method's check: the value at twice the step differs by more
    than FLAG_DIFFERENCE of the value, or is not finite."""
    with np.errstate(invalid="ignore"):
        differs = np.abs(value_2h - value) > FLAG_DIFFERENCE * np.abs(value)
    return differs | ~np.isfinite(value_2h)


class Entries:
    """The entries of one parameter being formed: value, per_100K_barrier,
    normalised and value_2h (rows x 11 each, NaN until set), and whether a run
    behind them failed, relaxed RTOL or was restarted."""

    def __init__(self, p, done, base):
        rows = len(base.times)
        self.p, self.done, self.base = p, done, base
        self.values = blank_values(rows)

    def nan(self):
        return np.full_like(self.values["value_2h"], np.nan)

    def pair(self, a, b):
        """The runs of roles a and b (the base run where a role was not run), noted."""
        first, second = self.done.get((self.p.key, a), self.base), self.done.get((self.p.key, b), self.base)
        out = self.values
        out["failed"] |= isinstance(first, Exception) or isinstance(second, Exception)
        out["relaxed"] |= any(getattr(x, "relaxed", False) for x in (first, second))
        out["restarted"] |= any(getattr(x, "restarted", False) for x in (first, second))
        return first, second


def check_value(p, done, width):
    """The central difference of the check runs (+2, -2) over width."""
    plus, minus = done[(p.key, "+2")], done[(p.key, "-2")]
    d = difference(plus, minus, width)
    return d if d is not None else np.full_like(plus.values if not isinstance(plus, Exception)
                                                else minus.values, np.nan)


def to_check(params, values, outputs, check, checkable):
    """For each output, the keys of the `check` parameters with the largest
    |value| over the kept times (among those checkable(p), non-zero values;
    ties in the parameters' order)."""
    candidates = [p for p in params if not p.hidden and checkable(p)]
    if not candidates or check == 0:
        return {o: set() for o in outputs}
    size = np.abs(np.stack([values[p.key]["value"] for p in candidates]))   # parameters x rows x 11
    finite = np.isfinite(size).any(axis=1)
    largest = np.where(np.isnan(size), -np.inf, size).max(axis=1)           # parameters x 11
    chosen = {}
    for o in outputs:
        k = OUTPUTS.index(o)
        order = np.argsort(-largest[:, k], kind="stable")
        picked = [candidates[i].key for i in order if finite[i, k] and largest[i, k] > 0][:check]
        chosen[o] = set(picked)
    return chosen


# ------------------------------------------------------------------ the table

def table(params, values, checked, outputs, times, unit, integer_keys=False):
    """The long table: output by output, parameter by parameter, time by time.

    unit(p, output) gives the unit of a value; integer_keys makes the
    parameter column integers (reaction numbers). Each column is built whole
    from the parameters' arrays (parameters x rows x 11).
    """
    shown = [p for p in params if not p.hidden]
    n = len(times)
    ks = [OUTPUTS.index(o) for o in outputs]

    def column(name):
        """The entries of one column in the table's order (output, parameter, time)."""
        if not shown:
            return np.empty((len(outputs), 0, n))
        stacked = np.stack([values[p.key][name] for p in shown])             # parameters x rows x 11
        return np.transpose(stacked[:, :, ks], (2, 0, 1))                    # outputs x parameters x rows

    is_checked = np.array([[p.key in checked.get(o, ()) for p in shown] for o in outputs], dtype=bool)
    is_checked = np.broadcast_to(is_checked[:, :, None], (len(outputs), len(shown), n))
    value = column("value")
    value_2h = np.where(is_checked, column("value_2h"), np.nan)
    value_difference = np.where(is_checked, column("value_difference"), np.nan)
    behind = np.array([v["failed"] or v["relaxed"] or v["restarted"] for v in (values[p.key] for p in shown)],
                      dtype=bool)
    flagged = (~np.isfinite(value)) | (is_checked & column("check_flag").astype(bool)) | behind[None, :, None]
    keys = np.array([p.key for p in shown], dtype=object)
    labels = np.array([p.label for p in shown], dtype=object)
    units = np.array([[unit(p, o) for p in shown] for o in outputs], dtype=object)
    blocks = len(outputs)
    frame = pd.DataFrame({
        "time": np.tile(np.asarray(times, dtype=float), blocks * len(shown)),
        "output": np.repeat(np.array(outputs, dtype=object), len(shown) * n),
        "parameter": np.tile(np.repeat(keys, n), blocks),
        "label": np.tile(np.repeat(labels, n), blocks),
        "value": value.ravel(),
        "unit": np.repeat(units.ravel(), n),
        "per_100K_barrier": column("per_100K_barrier").ravel(),
        "normalised": column("normalised").ravel(),
        "checked": is_checked.ravel(),
        "value_2h": value_2h.ravel(),
        "value_difference": value_difference.ravel(),
        "flagged": flagged.ravel(),
    })
    if integer_keys:
        frame["parameter"] = frame["parameter"].astype(int)
    return frame


PER_100K_UNITS = "per mil per 100 K of activation energy/kB; d ln(output) per 100 K for N(CH4), rate_CH4"
NORMALISED_UNITS = "per mil per e-fold of the setting; d ln(output) / d ln(setting) for N(CH4), rate_CH4"
