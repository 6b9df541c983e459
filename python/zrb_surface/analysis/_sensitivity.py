"""Local sensitivities of the isotope signatures and the methane yield.

    import zrb_surface as zs
    inputs = zs.Inputs.from_dir("examples/default")
    s = zs.sensitivity(inputs)                       # every reaction, every output, final time
    s[s.output == "D_CH2D2(g)_sto"].sort_values("value", key=abs).tail(10)
    zs.sensitivity(inputs, by="step", times="all")   # degree of rate control, over time
    zs.sensitivity(inputs, by="kie")                 # each step's kinetic isotope effect

What is differentiated
----------------------
The outputs (zrb_surface.model._observables) are the isotope file's columns,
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
(zrb_surface.model._barrier_derivatives): outside the tunnelling ranges a barrier change dE
changes ln K by exactly -dE/T (T = 523.15 K on the example: +100 K is
-0.191 e-folds of K), inside them the tunnelling correction adds about 1 %.
For a reaction it is 100 x sum over i of value(i) x d ln K(i) / d G(j), the
sum running over the coefficients that follow G(j) (usually K(j) alone;
K(431) follows reaction 1, and the switch rules make copies); for a group
the forward method sums the same over the group's reactions, the
differences method makes its own pair of runs, the group's barriers moved
by +-step x T. The d ln K / d barrier come from the library's rate stage
in one call (analytic, tunnelling included). NaN where the barriers enter
no K (fixed rates, zero entries, reactions a rule derives from another).

Method
------
method="forward" (the default): one run of the inputs with forward
sensitivities (run(sensitivities=True): the sensitivity equations
s' = J s + df/d ln K integrated beside the state, on its own steps, for the
coefficients the entries need, all 893 at most) gives d output / d ln K of every coefficient at every
row, and one call of the library's rate stage gives d ln K / d barrier
(analytic) and d ln K / d setting (central differences of the rate stage
alone). Every kind but the switches follows by the chain rule: a reaction
is its coefficient's column; a step, its D variants or its 13C variants
the sum of their members' columns; a setting the sum over the coefficients
of column x d ln K / d setting; per_100K_barrier 100 x the sum of column x
d ln K / d G over the barriers that move. The run keeps the inputs' own
tolerances: its values carry no step-size noise (at the example's
tolerances they agree with runs 1000 x tighter to about 5e-6 of each
output's largest sensitivity). by="switch" runs each switch on and off in
either method (a switch has no derivative).

method="differences": central differences after the rate stage, in
process, on all cores (zrb_surface.run_many): K of the parameter's
reactions is multiplied by exp(+step) and exp(-step) (step 0.01 by
default) and value = (output(+) - output(-)) / (2 step). Reactions whose K
is 0 (the rules set some to zero) have sensitivity 0 and are not run. A
setting is moved by +-step x its value (the temperature by +-step x T / 10
with T in K, a barrier increment by +-step x T kelvin). d ln K / d barrier
comes from the library's rate stage in one call, as for the forward method.

An adaptive integrator's step choices make differences of its results noisy
at the level of its tolerance, so every run that takes a difference (the
differences method's base run too) uses RTOL and ATOL divided by `tighten`
(100). On the bundled example the entries that should nearly vanish then
come out below about 5e-4 per mil per e-fold (Delta 12CH2D2 against the
water steps, say) and 1e-4 for the normalised N(CH4) and rate_CH4, while
the truncation error of the default step is below 1e-4 of the value.

The check
---------
For each output the `check` (20) parameters with the largest |value| are
checked; checked is True for them.

- forward: their central difference at the step is taken by runs, as the
  differences method takes it (column value_difference), and the entry is
  flagged when |value - value_difference| > 0.01 |value_difference| + n x
  rtol x scale / width, where rtol is the tightened RTOL of the runs, width
  the difference's width (2 step in ln K; twice the setting's step), scale
  1000 + |output| per mil for the per mil outputs (a delta's ratio carries
  the relative error) with n = 10, and 1 for N(CH4) and rate_CH4 (followed
  as logarithms) with n = 200: the difference's own noise (measured on the
  example at RTOL 1e-8: 5e-4 per mil per e-fold and 1.4e-5 in d ln output /
  d ln K for entries that vanish), plus 1 % for its truncation.
- differences: the parameter is run again at twice the step (column
  value_2h) and flagged when the two values differ by more than 10 % of
  value.

flagged is also True for a value that is not finite, a run that failed
(.failures), a run in which the integrator relaxed its tolerance
(.relaxed) and a run whose integrator was restarted after failing on a
step (.restarted; every run recovers so, unless recover=False), since such
a difference is not smooth: a restart begins a new sequence of steps. A
relaxed or restarted forward run (named "forward run" there) flags every
entry. Restarted and failed runs are counted apart (.runs_restarted,
.runs_failed).

Result
------
A Sensitivity: .table, a long DataFrame, one row per time x output x
parameter, with the same columns for every `by`: time (s), output,
parameter, label (the parameter in words), value, unit (of value),
per_100K_barrier, normalised, checked, value_2h, value_difference,
flagged, in both methods (NaN where a column does not apply to the kind
of parameter or the method: value_2h is the differences method's,
value_difference the forward method's); and the analysis's record as
fields: by, method, step, tighten, rtol and atol of the runs behind value
(the forward run keeps the inputs'), difference_rtol and difference_atol
of the runs that take differences, barrier_step_K,
temperature_K, the runs made, the parameters with a failed, relaxed or
restarted run and the counts of failed and restarted runs, the base run's
outputs (.base), and .units.

Layout
------
This module is the entry point; _sensitivity_engine makes the runs and the
table for every kind of parameter, _sensitivity_forward the forward run and
its chain rule, and one module per kind says which
parameters there are and which runs each needs: _sensitivity_rates
(reaction, step, kie, carbon), _sensitivity_switches, _sensitivity_settings.
"""

from __future__ import annotations

from typing import Any, Optional, Sequence, Union
import math
from dataclasses import dataclass
from typing import Dict, List

import numpy as np
import pandas as pd

from ..errors import InputError
from ..model import _barrier_derivatives as _barriers
from ..model._equilibrium import ZERO_CELSIUS_K
from ..model._inputs import Inputs
from ..errors import InputError
from ..model._observables import OUTPUTS, output_columns
from ._sensitivity_engine import (NORMALISED_UNITS, PER_100K_UNITS, Context, Entries, Runner, blank_values,
                                  check_value, difference, doubled_step_flag, table, to_check)
from ._sensitivity_forward import FORWARD_RUN, check_tolerance, forward_run
from ._sensitivity_rates import Groups, Reactions
from ._sensitivity_settings import SETTINGS, Settings
from ._sensitivity_switches import SWITCHES, Switches

# The kinds of parameter, each with its module.
KINDS = {"reaction": Reactions(), "step": Groups("step"), "kie": Groups("kie"), "carbon": Groups("carbon"),
         "switch": Switches(), "setting": Settings()}
BY = tuple(KINDS)
METHODS = ("forward", "differences")


@dataclass(frozen=True)
class Sensitivity:
    """What sensitivity() returns: the long table and how it was made.

    Attributes
    ----------
    table : pandas.DataFrame
        One row per time x output x parameter, the same columns for every
        `by` and both methods: time (s), output, parameter, label (in words),
        value, unit (of value), per_100K_barrier, normalised, checked,
        value_2h, value_difference, flagged; a column that does not apply is
        NaN (normalised outside by="setting"; per_100K_barrier and value_2h
        for switches; value_2h in the forward method, value_difference in the
        differences method).
    by : str
        The kind of parameter.
    method : str
        "forward" or "differences".
    step, tighten : float
        The step in ln K (relative for settings) and the tolerance divisor.
    rtol, atol : float
        The tolerances of the runs behind value: the forward run's (the
        inputs' own), or the differences method's (the inputs' divided by
        tighten).
    difference_rtol, difference_atol : float
        The tolerances of the runs that take central differences (the
        inputs' divided by tighten).
    barrier_step_K, temperature_K, temperature_step_K : float
        The barrier step (step x T), the run temperature and its step, K.
    runs : int
        Runs made.
    checked : list of str
        Parameters run again at twice the step.
    failures : dict
        {parameter: the integrator's message} for runs that failed.
    relaxed : list of str
        Parameters whose runs relaxed the tolerance (their rows are flagged).
    restarted : list of str
        Parameters with a run whose integrator was restarted after failing on
        a step (their rows are flagged).
    runs_failed, runs_restarted : int
        Runs that failed, and runs that ran to the end with a restart.
    base : dict
        {output: the base run's values at the times}.
    times : list of float
        The times of the rows, s.
    units : dict
        The unit of value, per_100K_barrier and normalised, in words.
    closed : bool
        The runs were of closed vessels (sensitivity(closed=True)).

    Examples
    --------
    >>> s = zrb_surface.sensitivity(inputs, by="step", outputs="N_CH4")
    >>> s.table.head(), s.runs, s.failures
    """

    table: pd.DataFrame
    by: str
    method: str
    step: float
    tighten: float
    rtol: float
    atol: float
    difference_rtol: float
    difference_atol: float
    barrier_step_K: float
    temperature_K: float
    temperature_step_K: float
    runs: int
    checked: List[str]
    failures: Dict[str, str]
    relaxed: List[str]
    restarted: List[str]
    runs_failed: int
    runs_restarted: int
    base: Dict[str, List[float]]
    times: List[float]
    units: Dict[str, str]
    closed: bool = False

    def ranked(self, column: str = "value") -> pd.DataFrame:
        """The table ranked by |column| at the last time (zrb_surface.ranked)."""
        return ranked(self.table, column)

    def __repr__(self) -> str:
        outputs = self.table["output"].nunique() if len(self.table) else 0
        parameters = self.table["parameter"].nunique() if len(self.table) else 0
        flagged = int(self.table["flagged"].sum()) if len(self.table) else 0
        return (f"<Sensitivity by {self.by} ({self.method}): {parameters} parameters x {outputs} outputs x "
                f"{len(self.times)} times, {self.runs} runs, {flagged} rows flagged, "
                f"{len(self.failures)} failed>")


# ------------------------------------------------------------------ entry point

def sensitivity(inputs: Inputs, by: str = "reaction", outputs: Union[str, Sequence[str], None] = None,
                times: Union[str, Sequence[float]] = "final", *, method: str = "forward", fast: bool = False,
                threads: Optional[int] = None, parameters: Optional[Sequence[Any]] = None, step: float = 0.01,
                tighten: float = 100.0, check: int = 20, progress: Optional[bool] = None,
                client: Any = None, recover: bool = True, closed: bool = False) -> Sensitivity:
    """Local sensitivities of the outputs; a Sensitivity (see the module's text).

    Parameters
    ----------
    inputs : Inputs
        The base case.
    by : str
        "reaction", "step", "kie", "carbon", "switch" or "setting".
    outputs : str or sequence of str, optional
        Quantities by any of their names (zrb_surface.quantities(): D_12CH2D2,
        D_CH2D2(g)_sto, ...); the table names them as Result.isotopes does.
        Default: all 11 (the isotope file's ten columns and rate_CH4).
    times : "final", "all" or sequence of float
        The last row of the program's pass grid, every row of it (20 on the
        example), or increasing output times in s (run(output_times=...)).
    method : str
        "forward" (default): every entry from one run with forward
        sensitivities (the sensitivity equations integrated beside the state)
        and the rate stage's d ln K / d barrier and d ln K / d setting;
        "differences": central differences of runs with K (or the setting)
        moved by +-step. by="switch" runs each switch on and off either way.
    fast : bool
        Passed to every run (run(fast=True)).
    threads : int, optional
        Worker threads (default: one per processor).
    parameters : sequence, optional
        A subset: reaction numbers, step names, switch-k or setting names (either spelling).
    step : float
        The step in ln K (and the relative step of the settings) of every
        central difference (the differences method's values and its check at
        twice the step; the forward method's check).
    tighten : float
        RTOL and ATOL of every run that takes a difference are the inputs'
        divided by this (100); the forward run keeps the inputs' own.
    check : int
        Parameters per output (those with the largest |value|) checked:
        the differences method runs them again at twice the step (value_2h),
        the forward method takes their central difference (value_difference).
    progress : bool, optional
        A progress bar on standard error (default: when it is a terminal).
    client : dask.distributed.Client, optional
        Runs of differences on its workers (run_many's client).
    recover : bool
        Passed to every run (run(recover=True)): restart the integrator after
        ISTATE -4 or -5; the entries of restarted runs are flagged.
    closed : bool
        Every run a closed vessel (run(closed=True)): the H2, HD and CO
        sources consumed from the species file's amounts instead of held.
        Forward sensitivities are solved for the open system only: a closed
        vessel needs method="differences" (an InputError otherwise).

    Returns
    -------
    Sensitivity

    Raises
    ------
    InputError
        An unknown output, setting or switch name (listing the names).
    ValueError
        Another argument that cannot be used (the message says what to change).
    IntegrationError
        When the base run (the forward run) fails (a failed run of a
        difference only flags its entries).

    Examples
    --------
    >>> s = zrb_surface.sensitivity(inputs, by="kie", outputs="D_12CH2D2")
    >>> s.ranked().head()
    >>> zrb_surface.sensitivity(inputs, method="differences", parameters=[46])
    """
    if not isinstance(inputs, Inputs):
        raise TypeError("inputs must be zrb_surface.Inputs (Inputs.from_dir(path))")
    if by not in KINDS:
        raise ValueError(f"by must be one of {', '.join(BY)}, not {by!r}")
    if method not in METHODS:
        raise ValueError(f"method must be one of {', '.join(METHODS)}, not {method!r}")
    kind = KINDS[by]
    if outputs is not None and not isinstance(outputs, str) and len(outputs) == 0:
        raise InputError("outputs is empty: name at least one output (" + ", ".join(OUTPUTS)
                         + "), or leave it out (None) for all of them")
    outputs = list(dict.fromkeys(output_columns(outputs)))
    if not (step > 0 and math.isfinite(step)) or step > 0.5:
        raise ValueError(f"step must be a positive e-fold of K of at most 0.5 (0.01 is usual), not {step!r}")
    if not (tighten >= 1 and math.isfinite(tighten)):
        raise ValueError(f"tighten must be a number of at least 1 (100 is usual), not {tighten!r}")
    if isinstance(check, bool) or not isinstance(check, (int, np.integer)) or check < 0:
        raise ValueError(f"check must be a number of parameters per output, 0 or more, not {check!r}")
    output_times, keep = _times(times)
    forward = method == "forward" and by != "switch"
    if forward and closed:
        # The library solves forward sensitivities for the open system only.
        raise InputError("forward sensitivities are solved for the open system only; for a closed vessel "
                         "use sensitivity(..., method=\"differences\", closed=True) "
                         "(zrb-sensitivity --closed --method differences)")

    s = inputs.settings
    tight = inputs.with_settings(rtol=s["rtol"] / tighten, atol=s["atol"] / tighten)
    T = s["temperature"] + ZERO_CELSIUS_K
    ctx = Context(inputs=inputs, tight=tight, K=_barriers.coefficients(tight), step=step, T=T,
                  barrier_step=step * T, threads=threads, method="forward" if forward else "differences")
    if by in ("reaction", "step", "kie", "carbon"):
        ctx.per_barrier = _barriers.per_barrier(inputs)
    runner = Runner(tight, ctx.K, output_times, keep, fast, threads, progress, client, recover, closed)
    params = kind.parameters(ctx, parameters)
    if forward:
        result = _forward(inputs, kind, params, ctx, runner, outputs, output_times, keep, fast, threads,
                          recover, check)
    else:
        result = _differences(kind, params, ctx, runner, outputs, check)
    values, checked, times_kept, base_values, value_rtol, value_atol = result

    return Sensitivity(
        table=table(params, values, checked, outputs, times_kept, kind.unit, kind.integer_keys),
        by=by, method=method, step=step, tighten=tighten, rtol=value_rtol, atol=value_atol,
        difference_rtol=tight.settings["rtol"], difference_atol=tight.settings["atol"],
        barrier_step_K=ctx.barrier_step, temperature_K=T, temperature_step_K=step * T / 10.0,
        runs=runner.count, checked=sorted({str(k) for keys in checked.values() for k in keys}),
        failures=dict(runner.failures), relaxed=sorted(str(k) for k in runner.relaxed),
        restarted=sorted(str(k) for k in runner.restarted), runs_failed=runner.runs_failed,
        runs_restarted=runner.runs_restarted,
        base={o: base_values[:, OUTPUTS.index(o)].tolist() for o in outputs},
        times=np.asarray(times_kept).tolist(),
        units={"value": kind.value_units, "per_100K_barrier": PER_100K_UNITS, "normalised": NORMALISED_UNITS},
        closed=bool(closed))


def _differences(kind, params, ctx, runner, outputs, check):
    """The differences method: the base run, each parameter's runs, the check at twice the step."""
    jobs = [(("base", None), None)]
    for p in params:
        jobs += kind.jobs(p, ctx)
    done = runner.run(jobs)
    base = done[("base", None)]
    if isinstance(base, Exception):
        raise base

    values = {}
    for p in params:
        entries = Entries(p, done, base)
        kind.entries(entries, ctx)
        values[p.key] = entries.values

    # The step-size check on the largest entries of every output.
    checked = to_check(params, values, outputs, check, kind.checkable)
    again = set().union(*checked.values())
    jobs = []
    for p in params:
        if p.key in again:
            jobs += kind.check_jobs(p, ctx)
    done.update(runner.run(jobs))
    for p in params:
        if p.key in again:
            v = values[p.key]
            v["value_2h"] = check_value(p, done, kind.check_width(p, ctx))
            v["check_flag"] = doubled_step_flag(v["value"], v["value_2h"])

    kind.finish(params, values, ctx)
    rtol, atol = ctx.tight.settings["rtol"], ctx.tight.settings["atol"]
    return values, checked, base.times, base.values, rtol, atol


def _forward(inputs, kind, params, ctx, runner, outputs, output_times, keep, fast, threads, recover, check):
    """The forward method: one run with forward sensitivities, the chain rule per
    parameter, and central differences of the largest entries as the check."""
    if kind is KINDS["setting"]:
        names = [p.name for p in params]
        ctx.per_setting = dict(zip(names, _barriers.per_setting(inputs, names)))
    # Only the columns the entries need (a vector's values do not depend on the others).
    needed = set().union(*(kind.forward_coefficients(p, ctx) for p in params))
    fw = forward_run(inputs, output_times, keep, fast, threads, recover, coefficients=needed)
    runner.count += 1
    for state, noted in ((fw.relaxed, runner.relaxed), (fw.restarted, runner.restarted)):
        if state:
            noted.add(FORWARD_RUN)
    if fw.restarted:
        runner.runs_restarted += 1

    values = {}
    nan = np.full(fw.outputs.shape, np.nan)
    for p in params:
        v = blank_values(len(fw.times))
        value, per_100K = kind.forward(p, fw, ctx)
        v["value"] = value
        v["per_100K_barrier"] = per_100K if per_100K is not None else nan.copy()
        if p.scale is not None:
            v["normalised"] = value * p.scale
        # A relaxed or restarted forward run is behind every entry.
        v["relaxed"], v["restarted"] = fw.relaxed, fw.restarted
        values[p.key] = v

    # The check: central differences of the largest entries of every output.
    checked = to_check(params, values, outputs, check, kind.checkable)
    again = set().union(*checked.values())
    jobs = []
    for p in params:
        if p.key in again:
            jobs += kind.difference_jobs(p, ctx)
    done = runner.run(jobs)
    rtol = ctx.tight.settings["rtol"]
    for p in params:
        if p.key in again:
            v = values[p.key]
            first, second = done[(p.key, "+")], done[(p.key, "-")]
            width = kind.difference_width(p, ctx)
            d = difference(first, second, width)
            if d is None:
                d = np.full(fw.outputs.shape, np.nan)
            v["value_difference"] = d
            with np.errstate(invalid="ignore"):
                disagrees = np.abs(v["value"] - d) > check_tolerance(d, fw.outputs, rtol, width)
            v["check_flag"] = disagrees | ~np.isfinite(d)
            v["failed"] = isinstance(first, Exception) or isinstance(second, Exception)
            for what in ("relaxed", "restarted"):
                v[what] = v[what] or any(getattr(run, what, False) for run in (first, second))
    s = inputs.settings
    return values, checked, fw.times, fw.outputs, s["rtol"], s["atol"]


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


# ------------------------------------------------------------------ ranking

def ranked(frame: Union["Sensitivity", pd.DataFrame], column: str = "value") -> pd.DataFrame:
    """The table ranked: output by output (in the table's order), parameters by
    |column| at the last output time (rank 1 the largest; entries without a
    finite value last), then by time.

    Parameters
    ----------
    frame : Sensitivity or pandas.DataFrame
        A sensitivity() result, or its table (or a part of it).
    column : str
        value, per_100K_barrier or normalised.

    Returns
    -------
    pandas.DataFrame
        The rows of the table with the column rank, output, rank, parameter,
        label and time first.

    Examples
    --------
    >>> zrb_surface.ranked(zrb_surface.sensitivity(inputs, by="kie")).head(10)
    """
    if isinstance(frame, Sensitivity):
        frame = frame.table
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
    return out[columns + [c for c in out.columns if c not in columns]].reset_index(drop=True)
