"""Runs in process: one, or many side by side.

    r = zrb_surface.run(inputs)                          # as the program, in memory
    r = zrb_surface.run(inputs, output_times=numpy.geomspace(1, 1e6, 60))
    runs = zrb_surface.run_many([inputs.with_settings(temperature=T) for T in (150, 200, 250)])
"""

from __future__ import annotations

from typing import Any, Iterable, List, Optional, Sequence, Union

import os

import pandas as pd

from .. import _core
from ._dense_output import species_numbers
from ..errors import IntegrationError
from ._inputs import Inputs
from ._rates import coefficient_vector
from ._results import Result
from ._forward_sensitivities import request
from ..parallel import current_stop, parallel_map

FILES = ("none", "results", "all")


def run(inputs: Inputs, rates: Optional[pd.DataFrame] = None, *, output_times: Optional[Sequence[float]] = None,
        every: int = 1000, fast: bool = False, files: str = "none", directory: Union[str, os.PathLike] = ".",
        flux_totals: bool = False, max_steps: int = 500, dense_species: Union[str, Sequence[int], None] = None,
        sensitivities: Union[bool, dict] = False, stop: Any = None, closed: bool = False,
        recover: bool = True, detection_floor: Optional[float] = None) -> Result:
    """One run of the model; returns a Result.

    Ctrl-C (SIGINT) stops a run in the main thread within about 20 ms: the
    KeyboardInterrupt (or whatever the signal's handler raises) carries the
    rows done as .result (a Result whose outcome is "interrupted"). A run
    stopped by `stop` raises KeyboardInterrupt with .result likewise.

    Parameters
    ----------
    inputs : Inputs
        The run's inputs.
    rates : pandas.DataFrame, optional
        None (the rate stage of the inputs) or a table from zrb_surface.rates() whose K
        column may have been changed
    output_times : sequence of float, optional
        None (the program's pass grid: TOUT = 1 s, then + time step per pass) or increasing
        times in s from 0: one integrator call to each, a row exactly there
    every : int
        with the pass grid, a row every `every` integrator calls (the program's 1000); it
        does not change the integration
    fast : bool
        the fast mode for ensembles: the same method with the analytic Jacobian and a sparse
        LU, about twice as fast; its results differ from the exact mode's in the last digits
        (within a few tens of tolerances RTOL |y| + ATOL on the example).
        result.counters["mode"] says which mode made a result
    files : str
        "none", "results" (the two result files) or "all" (and the rate report), written
        into `directory`
    directory : str or os.PathLike
        Where the files of `files` go (the program's run directory; one run at a time
        in a directory: another run holding it is an OutputError).
    flux_totals : bool
        integrate every reaction's rate and the removal during the run (result.flux_totals,
        result.budgets); adds about a third to its time
    max_steps : int
        steps one integrator call may take before the run relaxes RTOL tenfold, as the
        program does at 500; tight tolerances need more
    dense_species : str or sequence of int, optional
        "methane" or species numbers 1..124 whose step polynomials are kept
        (result.dense, result.methane_at(times)): the values at any time inside the
        run; it does not change the integration
    sensitivities : bool or dict
        True (all 893 coefficients) or a dict of options (parameters, threads,
        in_error_test, keep_states): the forward sensitivities of the outputs to ln K,
        result.sensitivities (zrb_surface.model._forward_sensitivities)
    stop : zrb_surface.StopFlag, optional
        a zrb_surface.StopFlag: set() from another thread stops the run within about
        20 ms (as Ctrl-C does in the main thread); by default, inside parallel_map
        (run_many and every analysis), the ensemble's flag, set when it is interrupted
    closed : bool
        a closed vessel instead of the program's open system: the H2, HD and CO sources
        (species 4, 5, 6, 110, 111) are consumed by their reactions from the amounts of the
        species file (HD and 13CO seeded from H2 and CO as always); only species 1 stays
        held. Either mode; not with sensitivities (ValueError). The isotope values stay
        against the initial source ratios, as in an open run; result.sources follows the
        sources (conversions, dD, d13C) and result.budgets closes with zero supply
    recover : bool
        True (default): when the integrator gives up on a step (ISTATE -4, repeated error-
        test failures, or -5, repeated corrector failures), start it again from the time and
        state it reached, with the run's tolerances and up to 5000 steps per call for the
        rest of the run, and go on to the same output times; at most 10 restarts.
        result.counters["restarts"] and result.recoveries say what was done; rows before the
        first failure are those of the run without recovery. False: such a failure ends the
        run, as in the program without --recover
    detection_floor : float, optional
        gas 12CH4 (molecules per cm^3) below which a row's isotope values are not resolved
        (result.isotopes' column `resolved` False there; figures grey those points);
        default 100 x the run's ATOL

    Returns
    -------
    Result

    Raises
    ------
    InputError
        an input the program refuses, also a rate coefficient that is negative
        or not finite, from the rates table or the rate stage (named)
    OutputError
        a file that cannot be written, also when another run holds `directory`
    TypeError
        rates that are not a rates() table
    IntegrationError
        the integrator gave up (ISTATE -2 to -6; with recover, a failure after
        10 restarts or one a restart cannot help: -2, -3, -6). A step-limit
        return -1 only relaxes RTOL, as in the program.

    Examples
    --------
    >>> import zrb_surface as zs
    >>> inputs = zs.example_inputs()
    >>> r = zs.run(inputs.with_settings(temperature=200))
    >>> r.isotopes_named()["D_12CH2D2"].iloc[-1]
    >>> r = zs.run(inputs, output_times=numpy.geomspace(1, 1e6, 60), fast=True)
    """
    if not isinstance(inputs, Inputs):
        raise TypeError("inputs must be zrb_surface.Inputs (Inputs.from_dir(path))")
    if files not in FILES:
        raise ValueError(f"files must be one of {FILES}, not {files!r}")
    if rates is not None and not isinstance(rates, (pd.DataFrame, pd.Series)):
        raise TypeError("rates must be the table zrb_surface.rates(inputs) returns (a DataFrame indexed by "
                        "reaction, its K column changed as wanted) or a Series of K by reaction, not a "
                        f"{type(rates).__name__}")
    K = None if rates is None else coefficient_vector(rates)
    if stop is None:
        stop = current_stop()  # the ensemble's, when this run is one of parallel_map's tasks
    raw = _core.run(inputs._core, K, output_times, int(every), files, os.fspath(directory), bool(fast),
                    bool(flux_totals), int(max_steps), stop,
                    dense_species=species_numbers(dense_species),
                    sensitivities=request(sensitivities), closed=bool(closed), recover=bool(recover))
    result = Result(raw, inputs, detection_floor)
    if raw["stopped"]:
        stopped = raw["raised"] if raw["raised"] is not None else KeyboardInterrupt(
            f"the run was stopped after {len(result.times)} rows")
        stopped.result = result
        raise stopped
    if not result.ok:
        text = _core.integrator_message_text(result.messages) or "the integrator failed"
        raise IntegrationError(f"The integration failed with ISTATE {result.status}:\n{text}",
                               result.status, result.messages, result)
    return result


def result_bytes(inputs, output_times=None, every=1000, flux_totals=False):
    """The bytes a run's result takes (its rows, the Python copy of its console), before the run."""
    if output_times is not None and len(output_times) == 0:
        return 0.0
    return float(_core.result_size(inputs._core, output_times, int(every), bool(flux_totals))["bytes"])


def check_memory(total_bytes, what, remedy):
    """Refuses a request whose results cannot fit in the memory this process may use.

    Raises
    ------
    MemoryError
        Naming `what`, its size and the memory there is, and `remedy`.
    """
    if not _core.fits_in_memory(float(total_bytes)):
        raise MemoryError(f"{what} needs {_core.byte_size_text(float(total_bytes))} for its results, more than the "
                          f"{_core.byte_size_text(_core.available_memory())} of memory this process can have; "
                          f"{remedy}")


def _case_arguments(case):
    if isinstance(case, Inputs):
        return {"inputs": case}
    if isinstance(case, dict) and "inputs" in case:
        return case
    raise TypeError("a case is an Inputs or a dict of run()'s keyword arguments with 'inputs'")


def run_many(cases: Iterable[Union[Inputs, dict]], *, threads: Optional[int] = None, progress: Optional[bool] = None,
             errors: str = "raise", client: Any = None) -> List[Union[Result, Exception]]:
    """Runs the cases side by side; returns their Results in the order of the cases.

    Every case runs with run()'s defaults unless its dict says otherwise, so
    with recovery from the integrator's failures (recover=True); count the
    restarted runs with result.counters["restarts"].

    Parameters
    ----------
    cases : sequence of Inputs or dict
        Inputs, or dicts of run()'s keyword arguments including 'inputs'
    threads : int, optional
        worker threads (default: one per processor); each run releases the GIL, so they run
        in parallel
    progress : bool, optional
        a tqdm progress bar on standard error (default: when it is a terminal)
    errors : str
        "raise": every case runs, then the first failing case's error is raised, naming the
        case (its index and its values of the settings that are not the same in every case),
        with .case, .changed_settings, .failed_cases (the indices of every failing case) and
        .results (every case's Result, or its exception where it failed); "return": the
        failing case's place in the list holds its exception instead
    client : dask.distributed.Client, optional
        a dask.distributed Client: the cases run on its workers, which must import
        zrb_surface (the results are the same bits)

    Returns
    -------
    list of Result (with errors="return", an exception where a case failed)

    Raises
    ------
    IntegrationError, InputError, OutputError, ...
        with errors="raise", the first failing case's error, as described above
    MemoryError
        before any run, when the results of all the cases cannot fit in memory
    KeyboardInterrupt
        on Ctrl-C: the runs going on stop within about 20 ms, the cases not
        started are not run; .results holds every finished case's Result (a
        stopped run's partial Result, outcome "interrupted"; None for a case
        not run) and .finished counts the finished cases

    Examples
    --------
    >>> import zrb_surface as zs
    >>> inputs = zs.example_inputs()
    >>> runs = zs.run_many([inputs.with_settings(temperature=T) for T in (150, 200, 250)],
    ...                    threads=3, progress=False)
    """
    arguments = [_case_arguments(c) for c in cases]
    if errors not in ("raise", "return"):
        raise ValueError("errors must be 'raise' or 'return'")
    # Every result is kept: their sum must fit before the first run.
    total = sum(result_bytes(a["inputs"], a.get("output_times"), a.get("every", 1000), a.get("flux_totals", False))
                for a in arguments if isinstance(a.get("inputs"), Inputs))
    check_memory(total, f"run_many of {len(arguments)} cases",
                 "run fewer cases at a time, or ask each for fewer output times (or a larger every)")

    def one(kwargs):
        try:
            return run(**kwargs)
        except Exception as e:  # noqa: BLE001 - handed back to the caller
            return e

    outcomes = parallel_map(one, arguments, threads=threads, client=client, progress=progress, unit="run")
    if errors == "raise":
        failed = [k for k, outcome in enumerate(outcomes) if isinstance(outcome, Exception)]
        if failed:
            raise _case_error(failed, outcomes, arguments)
    return outcomes


def changed_settings(arguments, k):
    """What sets case k apart, as far as the cases tell: {name: case k's value}.

    Case k's values of the settings (keyword names, switch_7) that are not
    the same in every case; "barriers" naming the reactions whose
    activation energy differs from another case's (case 0, or case 1 for
    case 0), "source" when its isotope sources differ from that case's; and
    its values of the run() arguments that are not the same in every case
    ("rates": "given").
    """
    inputs = [a["inputs"] for a in arguments]
    every = [i.settings for i in inputs]
    changed = {}
    for name, value in every[k].items():
        if any(s[name] != value for s in every):
            changed[name] = value
    if len(inputs) > 1:
        other = 1 if k == 0 else 0
        shifted = [j for j in range(1, 893) if inputs[k].reaction(j)[4] != inputs[other].reaction(j)[4]]
        if shifted:
            changed["barriers"] = f"reactions {_listed(shifted)} differ from case {other}"
        if inputs[k].source != inputs[other].source:
            changed["source"] = {key: inputs[k].source[key] for key in ("dD", "d13C")}
    for key, value in arguments[k].items():
        if key == "inputs":
            continue
        if key == "rates":
            changed[key] = "given"
            continue
        mine = _key(value)
        if any(_key(a.get(key, _NOT_GIVEN)) != mine for a in arguments):
            changed[key] = value
    return changed


_NOT_GIVEN = ("not given",)


def _key(value):
    """A run() argument as something hashable: a sequence of times as a tuple."""
    if isinstance(value, (str, bytes, tuple)) or not hasattr(value, "__len__"):
        return value
    return tuple(float(v) for v in value)


def _shown(value):
    """A value for the message: a long sequence (output times) by its length and ends."""
    if not isinstance(value, (str, dict)) and hasattr(value, "__len__") and len(value) > 4:
        items = list(value)
        return f"[{len(items)} values from {items[0]!r} to {items[-1]!r}]"
    return repr(value)


def _listed(numbers, shown=8):
    text = ", ".join(map(str, numbers[:shown]))
    return text + (f" and {len(numbers) - shown} more" if len(numbers) > shown else "")


def _case_error(failed, outcomes, arguments):
    """The first failing case's error, saying which case it was and carrying
    every outcome."""
    k = failed[0]
    original = outcomes[k]
    changed = changed_settings(arguments, k)
    said = ", ".join(f"{name}={_shown(value)}" for name, value in changed.items()) or "no setting changed"
    others = f"; {len(failed) - 1} more of the {len(outcomes)} cases failed too" if len(failed) > 1 else ""
    text = (f"case {k} of {len(outcomes)} ({said}) failed{others}; the finished results are in "
            f".results:\n{original}")
    if isinstance(original, IntegrationError):
        error = IntegrationError(text, original.istate, original.messages, original.result)
    else:
        try:
            error = type(original)(text)
        except Exception:  # noqa: BLE001 - an error class that takes other arguments
            error = original
    error.case = k
    error.changed_settings = changed
    error.failed_cases = failed
    error.results = outcomes
    if error is not original:
        error.__cause__ = original
    return error

