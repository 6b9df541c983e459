"""Local sensitivities of the isotope signatures and the methane yield.

    import zrb_surface as zs
    inputs = zs.Inputs.from_dir("examples/default")
    s = zs.sensitivity(inputs)                       # every reaction, every output, final time
    s[s.output == "D_CH2D2(g)_sto"].sort_values("value", key=abs).tail(10)
    zs.sensitivity(inputs, by="step", times="all")   # degree of rate control, over time
    zs.sensitivity(inputs, by="kie")                 # each step's kinetic isotope effect

What is differentiated
----------------------
The outputs (zrb_surface.observables) are the isotope file's columns,
named as its header names them (dD_CH, dD_CH2, dD_CH3, dD_CH4(g),
d13C_CH2, d13_CH3, d13_CH4(g), D_CH2D2(g)_sto, D_13CH3D, N(CH4)), and
rate_CH4, the methane formation rate: methane desorption minus methane
readsorption over all 32 isotopologues, the net rate at which methane
reaches the gas. For the per mil values a sensitivity is d value / d ln K,
in per mil per e-fold of K; for N(CH4) and rate_CH4 it is normalised,
d ln output / d ln K (0.5: doubling K raises the output by about 41 %).

by="reaction"  K(j) of one reaction scaled (parameter: its number 1..892)
by="step"      every variant of a chemical step scaled together (parameter:
               the step's name, zrb_surface.steps(); the variants, carries_D
               and carries_13C come from zrb_surface.network()). For N(CH4)
               and rate_CH4 this is the degree of rate control. A step that has
               a reverse step (water and methane desorption/readsorption) is
               scaled alone; the sum of the two entries is the degree of rate
               control at a fixed equilibrium constant.
by="kie"       only the step's D-bearing variants scaled (network() column
               carries_D): the sensitivity to the step's kinetic isotope
               effect, H variants held. A step without D variants has no entry.
by="carbon"    only the step's 13C variants scaled (carries_13C).
by="switch"    each rule switch (parameter switch-1..switch-7): the run with
               the switch at 1 minus the run with it at 0, in per mil, and
               ln(output at 1 / output at 0) for N(CH4) and rate_CH4. Not a
               derivative: whatever the inputs set the switch to, the entry
               is the effect of turning it on (the other switches as given).
by="setting"   each numeric model setting: temperature, fixed-rate-factor,
               fixed-rate, exchange-prefactor, removal, barrier-1..3,
               barrier-width, width-factor. value is per unit of the
               setting (per mil per K of temperature, per mil per (1/s),
               ...; d ln output per unit for N(CH4) and rate_CH4),
               `normalised` per e-fold of the setting (value x setting; for
               the temperature x the absolute temperature in K; NaN for a
               setting at 0). The run-control
               settings (pass-count, time-step, atol, rtol) are left out:
               they place the output times and set the tolerances that the
               analysis itself fixes; use times="all" for the course in time.

Per 100 K of barrier
--------------------
Column per_100K_barrier (by reaction, step, kie, carbon; and the barrier-k
settings) is the change of the output when the activation energies/kB of
the parameter's reactions in the reaction file rise by 100 K, in per mil
per 100 K (d ln output per 100 K for N(CH4) and rate_CH4), to first order.
It goes through d ln K / d barrier from the rate stage
(zrb_surface.barrier_derivatives): outside the tunnelling ranges a barrier change dE
changes ln K by exactly -dE/T (T = 523.15 K on the example: +100 K is
-0.191 e-folds of K), inside them the tunnelling correction adds about 1 %.
For a reaction it is 100 x sum over i of value(i) x d ln K(i) / d G(j), the
sum running over the coefficients that follow G(j) (usually K(j) alone;
K(431) follows reaction 1, and the switch rules make copies); for a group
it comes from its own pair of runs, the group's barriers moved by
+-step x T. NaN where the barriers enter no K (fixed rates, zero entries,
reactions a rule derives from another).

Method
------
Central differences after the rate stage, in process, on all cores
(zrb_surface.run_many): K of the parameter's reactions is multiplied by
exp(+step) and exp(-step) (step 0.01 by default) and
value = (output(+) - output(-)) / (2 step). Reactions whose K is 0 (the
rules set some to zero) have sensitivity 0 and are not run. A setting is
moved by +-step x its value (the temperature by +-step x T / 10 with T in
K, a barrier increment by +-step x T kelvin).

An adaptive integrator's step choices make differences of its results noisy
at the level of its tolerance, so every run of the analysis (the base run
too) uses RTOL and ATOL divided by `tighten` (100). On the bundled example
the entries that should nearly vanish then come out below about 5e-4 per
mil per e-fold (Delta 12CH2D2 against the water steps, say) and 1e-4 for
the normalised N(CH4) and rate_CH4, while the truncation error of the
default step is below 1e-4 of the value.

The step is checked: for each output the `check` (20) parameters with the
largest |value| are run again at twice the step (column value_2h; checked
is True for them) and flagged when the two values differ by more than 10 %
of value. flagged is also True for a value that is not finite, a run that
failed (attrs["failures"]), a run in which the integrator relaxed its
tolerance (attrs["relaxed"]) and a run whose integrator was restarted after
failing on a step (attrs["restarted"]; every run recovers so, unless
recover=False), since such a difference is not smooth: a restart begins a
new sequence of steps. Restarted and failed runs are counted apart
(attrs["runs_restarted"], attrs["runs_failed"]).

Result
------
A long DataFrame, one row per time x output x parameter, with columns
time (s), output, parameter, label (the parameter in words), value, unit
(of value), per_100K_barrier, normalised (settings), checked, value_2h,
flagged. attrs record by, step, tighten, rtol and atol used, barrier_step_K,
temperature_K, the runs made, the parameters with a failed, relaxed or
restarted run and the counts of failed and restarted runs, the base run's
outputs (attrs["base"]), and attrs["units"].
"""

import math
import operator

import numpy as np
import pandas as pd

from . import barrier_derivatives as _barriers
from .errors import IntegrationError
from .inputs import Inputs
from .network import network, steps
from .observables import LOGARITHMIC, OUTPUTS, observables
from .run import run_many
from .settings import setting
from .run import processors

BY = ("reaction", "step", "kie", "carbon", "switch", "setting")
SWITCHES = tuple(f"switch-{k}" for k in range(1, 8))
SETTINGS = ("temperature", "fixed-rate-factor", "fixed-rate", "exchange-prefactor", "removal",
            "barrier-1", "barrier-2", "barrier-3", "barrier-width", "width-factor")
BARRIER_SETTINGS = ("barrier-1", "barrier-2", "barrier-3")
CELSIUS_ZERO = 273.15
REMOVAL = 902
FLAG_DIFFERENCE = 0.10
_NUMBERS = pd.Index(list(range(1, 893)) + [REMOVAL], name="reaction")


class _Parameter:
    """One parameter of the analysis and how its runs are made."""

    def __init__(self, key, label, kind, members=(), name=None, value=None, delta=None,
                 scale=None, hidden=False):
        self.key = key            # the DataFrame's parameter
        self.label = label        # in words
        self.kind = kind          # "k" (coefficients), "switch" or "setting"
        self.members = tuple(members)   # reactions scaled (kind "k"), K != 0
        self.barrier_members = ()       # reactions whose barriers move (groups)
        self.name = name          # the setting's name (switch, setting)
        self.value = value        # the setting's value
        self.delta = delta        # the setting's step (its unit)
        self.scale = scale        # setting value an e-fold refers to (normalised)
        self.hidden = hidden      # run only to complete a barrier sum
        self.lnk_per_barrier = None   # reactions: {i: d ln K(i) / d G}


# ------------------------------------------------------------------ entry point

def sensitivity(inputs, by="reaction", outputs=None, times="final", fast=False, threads=None, *,
                parameters=None, step=0.01, tighten=100.0, check=20, progress=False, client=None,
                recover=True):
    """Local sensitivities of the outputs; a long DataFrame (see the module's text).

    inputs      an Inputs (the base case)
    by          "reaction", "step", "kie", "carbon", "switch" or "setting"
    outputs     names from zrb_surface.observables.OUTPUTS (default: all 11)
    times       "final" (the last row of the program's pass grid), "all" (every
                row of it, 20 on the example), or increasing output times in s
                (run(output_times=...))
    fast        passed to every run (run(fast=True))
    threads     worker threads (default: one per processor)
    parameters  a subset: reaction numbers, step names, switch-k or setting names
    step        the step in ln K (and the relative step of the settings)
    tighten     RTOL and ATOL of every run are the inputs' divided by this
    check       parameters per output taken again at twice the step
    progress    a progress bar on standard error
    client      a dask.distributed Client for the runs (run_many's client)
    recover     passed to every run (run(recover=True)): restart the integrator
                after ISTATE -4 or -5; the entries of restarted runs are flagged
    """
    if not isinstance(inputs, Inputs):
        raise TypeError("inputs must be zrb_surface.Inputs (Inputs.from_dir(path))")
    if by not in BY:
        raise ValueError(f"by must be one of {', '.join(BY)}, not {by!r}")
    outputs = _outputs_wanted(outputs)
    if not (step > 0 and math.isfinite(step)) or step > 0.5:
        raise ValueError(f"step must be a positive e-fold of K of at most 0.5 (0.01 is usual), not {step!r}")
    if not (tighten >= 1 and math.isfinite(tighten)):
        raise ValueError(f"tighten must be a number of at least 1 (100 is usual), not {tighten!r}")
    output_times, keep = _times(times)

    s = inputs.settings
    tight = inputs.with_settings(rtol=s["rtol"] / tighten, atol=s["atol"] / tighten)
    T = s["temperature"] + CELSIUS_ZERO
    barrier_step = step * T
    K = _barriers.coefficients(tight)
    runner = _Runner(tight, K, output_times, keep, fast, threads, progress, client, recover)

    params = _parameters(by, inputs, K, parameters, step, T)
    if by == "reaction":
        params = _with_barrier_derivatives(params, tight, K, barrier_step, threads, inputs)

    # The base run, and every parameter's pair of runs.
    jobs = [(("base", None), None)]
    for p in params:
        jobs += _main_jobs(p, K, step, tight, barrier_step, by)
    done = runner.run(jobs)
    base = done[("base", None)]
    if isinstance(base, Exception):
        raise base
    times_kept = base.times

    values = {p.key: _main_values(p, done, step, barrier_step, base) for p in params}

    # The step-size check on the largest entries of every output.
    checked = _to_check(params, values, outputs, check)
    again = set().union(*checked.values())
    jobs = []
    for p in params:
        if p.key in again:
            jobs += _check_jobs(p, K, step, tight)
    done.update(runner.run(jobs))
    for p in params:
        if p.key in again:
            values[p.key]["value_2h"] = _check_value(p, done, step)

    if by == "reaction":
        _barrier_sums(params, values)

    frame = _frame(params, values, checked, outputs, times_kept, by)
    frame.attrs.update({
        "by": by, "step": step, "tighten": tighten, "rtol": tight.settings["rtol"],
        "atol": tight.settings["atol"], "barrier_step_K": barrier_step, "temperature_K": T,
        "temperature_step_K": step * T / 10.0, "runs": runner.count,
        "checked": sorted({str(k) for keys in checked.values() for k in keys}),
        "failures": runner.failures, "relaxed": sorted(str(k) for k in runner.relaxed),
        "restarted": sorted(str(k) for k in runner.restarted),
        "runs_failed": runner.runs_failed, "runs_restarted": runner.runs_restarted,
        "base": {o: base.values[:, OUTPUTS.index(o)].tolist() for o in outputs},
        "times": times_kept.tolist(),
        "units": _units_text(by),
    })
    return frame


# ------------------------------------------------------------------ arguments

def _outputs_wanted(outputs):
    if outputs is None:
        return list(OUTPUTS)
    if isinstance(outputs, str):
        outputs = [outputs]
    outputs = list(outputs)
    bad = [o for o in outputs if o not in OUTPUTS]
    if bad:
        raise ValueError(f"no output named {bad[0]!r}; the outputs are: {', '.join(OUTPUTS)}")
    return outputs


def _times(times):
    """(output_times for run(), which rows to keep: 'final' or 'all')."""
    if isinstance(times, str):
        if times not in ("final", "all"):
            raise ValueError(f"times must be 'final', 'all' or a sequence of times in s, not {times!r}")
        return None, times
    t = np.asarray(times, dtype=float)
    if t.ndim != 1 or t.size == 0 or not np.all(np.isfinite(t)) or np.any(np.diff(t) <= 0) or t[0] < 0:
        raise ValueError("times must be 'final', 'all' or increasing finite times in s from 0")
    return t, "all"


def _reaction_label(net, j):
    """"CH3 + D \u2192 CH3Da (12C, reaction 46)": the variant's reaction and carbon."""
    parts = [part.strip() for part in net.at[j, "variant"].split(";")]
    carbon = parts[0].split(",")[0]
    return f"{parts[-1].replace('->', chr(0x2192))} ({carbon}, reaction {j})"


def _parameters(by, inputs, K, wanted, step, T):
    """The parameters of the analysis, in order."""
    if by == "reaction":
        net = network(inputs)
        numbers = list(range(1, 893))
        if wanted is not None:
            wanted = [_reaction_number(j) for j in _as_list(wanted)]
            numbers = list(dict.fromkeys(wanted))
        return [_Parameter(j, _reaction_label(net, j), "k", [j] if K[j - 1] != 0 else [])
                for j in numbers]
    if by in ("step", "kie", "carbon"):
        return _group_parameters(by, K, wanted)
    if by == "switch":
        names = SWITCHES if wanted is None else [_switch_name(w) for w in _as_list(wanted)]
        return [_Parameter(n, f"{n} ({setting(n).meaning[3:]})", "switch", name=n,
                           value=inputs.settings[n.replace('-', '_')]) for n in names]
    names = SETTINGS if wanted is None else [_setting_name(w) for w in _as_list(wanted)]
    out = []
    for n in names:
        info = setting(n)
        v = float(inputs.settings[n.replace("-", "_")])
        if n == "temperature":
            delta, scale = step * T / 10.0, T
        elif n in BARRIER_SETTINGS:
            delta, scale = step * T, v if v != 0 else math.nan
        elif v == 0:
            raise ValueError(f"setting {n} is 0, so a relative step is 0: give it a value to "
                             "differentiate against, or leave it out of parameters")
        else:
            delta, scale = step * abs(v), v
        unit = f", {info.unit}" if info.unit else ""
        out.append(_Parameter(n, f"{n} ({info.label}{unit})", "setting", name=n, value=v,
                              delta=delta, scale=scale))
    return out


def _as_list(wanted):
    return [wanted] if isinstance(wanted, (str, int, np.integer)) else list(wanted)


def _reaction_number(j):
    try:
        j = operator.index(j)
    except TypeError:
        raise ValueError(f"by='reaction' takes reaction numbers 1..892, not {j!r}") from None
    if not 1 <= j <= 892:
        raise ValueError(f"reaction {j} does not exist: the reactions are 1..892")
    return j


def _switch_name(w):
    name = f"switch-{w}" if isinstance(w, (int, np.integer)) else str(w).replace("_", "-")
    if name not in SWITCHES:
        raise ValueError(f"no rule switch {w!r}: give 1..7 or switch-1..switch-7")
    return name


def _setting_name(w):
    name = str(w).replace("_", "-")
    if name not in SETTINGS:
        raise ValueError(f"{w!r} is not a numeric model setting followed here; "
                         f"the settings are: {', '.join(SETTINGS)}")
    return name


def _group_parameters(by, K, wanted):
    net = network()
    table = steps()
    names = list(table["name"])
    if wanted is not None:
        wanted = [str(w) for w in _as_list(wanted)]
        bad = [w for w in wanted if w not in names]
        if bad:
            raise ValueError(f"no step named {bad[0]!r}; the steps are: {'; '.join(names)}")
        names = [n for n in names if n in wanted]
    out = []
    for name in names:
        rows = net[net["step"] == name]
        if by == "kie":
            rows = rows[rows["carries_D"]]
            label = f"D-bearing variants of {name}"
        elif by == "carbon":
            rows = rows[rows["carries_13C"]]
            label = f"13C variants of {name}"
        else:
            label = name
        if rows.empty:
            continue
        members = [j for j in rows.index if K[j - 1] != 0]
        p = _Parameter(name, label, "k", members)
        p.barrier_members = tuple(rows.index)
        out.append(p)
    return out


def _with_barrier_derivatives(params, tight, K, barrier_step, threads, inputs):
    """Attach d ln K / d G to every reaction parameter, and add (hidden) the
    reactions whose K follows a requested reaction's barrier."""
    columns = _barriers.lnk_per_barrier(tight, [[p.key] for p in params], barrier_step, threads)
    for p, column in zip(params, columns):
        p.lnk_per_barrier = column
    have = {p.key for p in params}
    extra = sorted({i for c in columns for i in c if i not in have and i != REMOVAL})
    if extra:
        net = network(inputs)
        for i in extra:
            params.append(_Parameter(i, _reaction_label(net, i), "k", [i] if K[i - 1] != 0 else [],
                                     hidden=True))
    return params


# ------------------------------------------------------------------ runs

class _Outcome:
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


class _Runner:
    """Runs cases through run_many, in chunks, keeping only their outputs."""

    def __init__(self, inputs, K, output_times, keep, fast, threads, progress, client, recover=True):
        self.inputs, self.K, self.output_times, self.keep = inputs, K, output_times, keep
        self.fast, self.threads, self.client = fast, threads, client
        self.recover = recover
        self.progress = progress
        self.count = 0
        self.failures = {}
        self.relaxed = set()
        self.restarted = set()
        self.runs_failed = 0
        self.runs_restarted = 0

    def case(self, inputs=None, K=None):
        kwargs = {"inputs": inputs if inputs is not None else self.inputs,
                  "output_times": self.output_times, "fast": self.fast, "recover": self.recover}
        if K is not None:
            kwargs["rates"] = pd.Series(K, index=_NUMBERS)
        return kwargs

    def run(self, jobs):
        """jobs: (key, case description) pairs; returns {key: _Outcome or exception}."""
        done = {}
        if not jobs:
            return done
        workers = self.threads or processors()
        chunk = len(jobs) if self.client is not None else max(64, 8 * workers)
        bar = _bar(len(jobs), self.progress)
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
        kept = _Outcome(outcome, self.keep)
        if kept.relaxed:
            self.relaxed.add(key[0])
        if kept.restarted:
            self.restarted.add(key[0])
            self.runs_restarted += 1
        return kept


def _scaled(K, members, factor):
    k = K.copy()
    idx = np.asarray(members, dtype=int) - 1
    k[idx] = k[idx] * factor
    return k


def _main_jobs(p, K, step, tight, barrier_step, by):
    if p.kind == "k":
        jobs = []
        if p.members:
            jobs += [((p.key, "+"), ("K", _scaled(K, p.members, math.exp(step)))),
                     ((p.key, "-"), ("K", _scaled(K, p.members, math.exp(-step))))]
        if by != "reaction" and p.barrier_members:
            up = _barriers.shifted_coefficients(tight, p.barrier_members, barrier_step)
            down = _barriers.shifted_coefficients(tight, p.barrier_members, -barrier_step)
            if not np.array_equal(up, down):
                jobs += [((p.key, "b+"), ("K", up)), ((p.key, "b-"), ("K", down))]
        return jobs
    if p.kind == "switch":
        python = p.name.replace("-", "_")
        jobs = []
        for state, role in ((1, "on"), (0, "off")):
            if p.value != state:
                jobs.append(((p.key, role), ("inputs", tight.with_settings(**{python: state}))))
        return jobs
    return _setting_jobs(p, tight, 1.0, ("+", "-"))


def _setting_jobs(p, tight, multiple, roles):
    python = p.name.replace("-", "_")
    return [((p.key, roles[0]), ("inputs", tight.with_settings(**{python: p.value + multiple * p.delta}))),
            ((p.key, roles[1]), ("inputs", tight.with_settings(**{python: p.value - multiple * p.delta})))]


def _check_jobs(p, K, step, tight):
    if p.kind == "setting":
        return _setting_jobs(p, tight, 2.0, ("+2", "-2"))
    return [((p.key, "+2"), ("K", _scaled(K, p.members, math.exp(2 * step)))),
            ((p.key, "-2"), ("K", _scaled(K, p.members, math.exp(-2 * step))))]


def _bar(total, progress):
    from .run import _NoBar
    if not progress:
        return _NoBar()
    from tqdm import tqdm
    return tqdm(total=total, unit="run", desc="sensitivity runs")


# ------------------------------------------------------------------ values

_LOG = np.array([o in LOGARITHMIC for o in OUTPUTS])


def _difference(plus, minus, width):
    """Central difference of the outputs (rows x 11): per mil values as they
    are, N(CH4) and rate_CH4 as logarithms; NaN if either run failed."""
    if isinstance(plus, Exception) or isinstance(minus, Exception):
        return None
    a, b = plus.values.copy(), minus.values.copy()
    with np.errstate(divide="ignore", invalid="ignore"):
        a[:, _LOG] = np.where(a[:, _LOG] > 0, np.log(a[:, _LOG]), np.nan)
        b[:, _LOG] = np.where(b[:, _LOG] > 0, np.log(b[:, _LOG]), np.nan)
    return (a - b) / width


def _main_values(p, done, step, barrier_step, base):
    rows = len(base.times)
    nan = np.full((rows, len(OUTPUTS)), np.nan)
    out = {"value": nan, "per_100K_barrier": nan.copy(), "normalised": nan.copy(),
           "value_2h": nan.copy(), "failed": False, "relaxed": False, "restarted": False}

    def pair(a, b):
        first, second = done.get((p.key, a), base), done.get((p.key, b), base)
        out["failed"] |= isinstance(first, Exception) or isinstance(second, Exception)
        out["relaxed"] |= any(getattr(x, "relaxed", False) for x in (first, second))
        out["restarted"] |= any(getattr(x, "restarted", False) for x in (first, second))
        return first, second

    if p.kind == "k":
        if p.members:
            d = _difference(*pair("+", "-"), 2 * step)
            out["value"] = d if d is not None else nan
        else:
            out["value"] = np.zeros_like(nan)
        if (p.key, "b+") in done:
            d = _difference(*pair("b+", "b-"), 2 * barrier_step)
            if d is not None:
                out["per_100K_barrier"] = 100.0 * d
    elif p.kind == "switch":
        d = _difference(*pair("on", "off"), 1.0)
        out["value"] = d if d is not None else nan
    else:
        d = _difference(*pair("+", "-"), 2 * p.delta)
        if d is not None:
            out["value"] = d
            out["normalised"] = d * p.scale
            if p.name in BARRIER_SETTINGS:
                out["per_100K_barrier"] = 100.0 * d
    return out


def _check_value(p, done, step):
    width = 4 * p.delta if p.kind == "setting" else 4 * step
    plus, minus = done[(p.key, "+2")], done[(p.key, "-2")]
    d = _difference(plus, minus, width)
    return d if d is not None else np.full_like(plus.values if not isinstance(plus, Exception)
                                                else minus.values, np.nan)


def _to_check(params, values, outputs, check):
    """For each output, the keys of the `check` parameters with the largest
    |value| over the kept times (derivatives only, non-zero values)."""
    chosen = {}
    candidates = [p for p in params
                  if not p.hidden and p.kind != "switch" and (p.kind == "setting" or p.members)]
    for o in outputs:
        k = OUTPUTS.index(o)
        scored = []
        for p in candidates:
            v = np.abs(values[p.key]["value"][:, k])
            if np.any(np.isfinite(v)) and np.nanmax(v) > 0:
                scored.append((np.nanmax(v), p.key))
        scored.sort(key=lambda item: -item[0])
        chosen[o] = {key for _, key in scored[:check]}
    return chosen


def _barrier_sums(params, values):
    """per_100K_barrier of each reaction: 100 x sum of value(i) x d ln K(i)/d G(j)."""
    by_key = {p.key: values[p.key]["value"] for p in params}
    for p in params:
        column = {i: d for i, d in (p.lnk_per_barrier or {}).items() if i != REMOVAL}
        if not column:
            continue
        total = np.zeros_like(by_key[p.key])
        for i in sorted(column):
            total = total + by_key[i] * column[i]
        values[p.key]["per_100K_barrier"] = 100.0 * total


# ------------------------------------------------------------------ the frame

def _unit(p, o):
    log = o in LOGARITHMIC
    if p.kind == "k":
        return "d ln(output) / d ln K" if log else "per mil per e-fold of K"
    if p.kind == "switch":
        return "ln(on / off)" if log else "per mil, on minus off"
    unit = setting(p.name).unit or f"unit of {p.name}"
    if unit == "deg C":
        unit = "K"
    return f"d ln(output) per {unit}" if log else f"per mil per {unit}"


def _units_text(by):
    return {
        "value": {"reaction": "per mil per e-fold of K; d ln(output) / d ln K for N(CH4), rate_CH4",
                  "step": "per mil per e-fold of K; degree of rate control for N(CH4), rate_CH4",
                  "kie": "per mil per e-fold of K; d ln(output) / d ln K for N(CH4), rate_CH4",
                  "carbon": "per mil per e-fold of K; d ln(output) / d ln K for N(CH4), rate_CH4",
                  "switch": "per mil, switch on minus off; ln(on / off) for N(CH4), rate_CH4",
                  "setting": "per mil per unit of the setting (per K for the temperature); "
                             "d ln(output) per unit for N(CH4), rate_CH4"}[by],
        "per_100K_barrier": "per mil per 100 K of activation energy/kB; d ln(output) per 100 K "
                            "for N(CH4), rate_CH4",
        "normalised": "per mil per e-fold of the setting; d ln(output) / d ln(setting) for "
                      "N(CH4), rate_CH4",
    }


def _frame(params, values, checked, outputs, times, by):
    """The long frame: columns built whole, output by output, parameter by parameter."""
    shown = [p for p in params if not p.hidden]
    n = len(times)
    columns = {name: [] for name in ("value", "per_100K_barrier", "normalised", "value_2h",
                                     "checked", "flagged")}
    text = {"output": [], "parameter": [], "label": [], "unit": []}
    for o in outputs:
        k = OUTPUTS.index(o)
        for p in shown:
            v = values[p.key]
            is_checked = p.key in checked.get(o, ())
            value = v["value"][:, k]
            value_2h = v["value_2h"][:, k] if is_checked else np.full(n, np.nan)
            with np.errstate(invalid="ignore"):
                differs = np.abs(value_2h - value) > FLAG_DIFFERENCE * np.abs(value)
            flagged = (~np.isfinite(value)) | (is_checked & (differs | ~np.isfinite(value_2h)))
            columns["value"].append(value)
            columns["per_100K_barrier"].append(v["per_100K_barrier"][:, k])
            columns["normalised"].append(v["normalised"][:, k])
            columns["value_2h"].append(value_2h)
            columns["checked"].append(np.full(n, is_checked))
            columns["flagged"].append(flagged | v["failed"] | v["relaxed"] | v["restarted"])
            text["output"].append(o)
            text["parameter"].append(p.key)
            text["label"].append(p.label)
            text["unit"].append(_unit(p, o))
    blocks = len(text["output"])
    frame = pd.DataFrame({
        "time": np.tile(np.asarray(times, dtype=float), blocks),
        "output": np.repeat(np.array(text["output"], dtype=object), n),
        "parameter": np.repeat(np.array(text["parameter"], dtype=object), n),
        "label": np.repeat(np.array(text["label"], dtype=object), n),
        "value": np.concatenate(columns["value"]),
        "unit": np.repeat(np.array(text["unit"], dtype=object), n),
        "per_100K_barrier": np.concatenate(columns["per_100K_barrier"]),
        "normalised": np.concatenate(columns["normalised"]),
        "checked": np.concatenate(columns["checked"]),
        "value_2h": np.concatenate(columns["value_2h"]),
        "flagged": np.concatenate(columns["flagged"]),
    })
    if by == "reaction":
        frame["parameter"] = frame["parameter"].astype(int)
    if by == "switch":
        frame = frame.drop(columns=["per_100K_barrier", "normalised", "value_2h"])
    elif by != "setting":
        frame = frame.drop(columns=["normalised"])
    return frame


# ------------------------------------------------------------------ ranking

def ranked(frame, column="value"):
    """The frame ranked: output by output (in the frame's order), parameters by
    |column| at the last output time (rank 1 the largest; entries without a
    finite value last), then by time. Adds the column rank."""
    if frame.empty:
        return frame.assign(rank=pd.Series(dtype=int))
    order = {o: k for k, o in enumerate(dict.fromkeys(frame["output"]))}
    last = frame[frame["time"] == frame["time"].max()]
    size = last.assign(size=last[column].abs().fillna(-1.0))[["output", "parameter", "size"]]
    size["rank"] = size.groupby("output")["size"].rank(method="first", ascending=False).astype(int)
    out = frame.merge(size[["output", "parameter", "rank"]], on=["output", "parameter"], how="left")
    out = out.assign(_order=out["output"].map(order))
    out = out.sort_values(["_order", "rank", "time"], kind="stable").drop(columns="_order")
    columns = ["output", "rank", "parameter", "label", "time"]
    out = out[columns + [c for c in out.columns if c not in columns]].reset_index(drop=True)
    out.attrs = dict(frame.attrs)
    return out
