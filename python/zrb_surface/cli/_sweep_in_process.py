"""zrb-sweep's in-process engine: every combination run by zrb_surface.run on threads.

The runs share this process's library and write only what --write asks for
(nothing, their result files, or everything a run of the program leaves,
which --collect reads); sweep.csv holds each run's exact final values.
"""

import os
import signal
import threading
from concurrent.futures import ThreadPoolExecutor

from ..errors import InputError, IntegrationError, OutputError
from ..io import _output_files as output_files
from ..io import _results_files as results_files
from ..io import _run_inputs as run_inputs
from ..model._inputs import Inputs
from ..model._apparent import NO_ERRORS
from ..model._run import run as run_one
from ..parallel import StopFlag
from . import csv as csv_module
from ._sweep_common import (CONSOLE_FILE, REACTIONS_FILE, RESULT_COLUMNS, STATUS_FILE, Progress, Stopped, _stop,
                            add_equilibrium, check_out, directory_name, read_grid, set_up, setting_number,
                            species_file_of)

WRITE_CHOICES = ("none", "results", "all")


def _read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def in_process_plan(base, grid, out, write, fast=False, recover=True, closed=False, errors=NO_ERRORS):
    """The runs of the grid as (run entry, Inputs or the InputError's text),
    with the run directories made when `write` asks for them. When any step
    of the set-up fails, DIR is left as it was found."""

    inputs, combinations, needed = read_grid(base, grid)
    texts = {name: _read_bytes(os.path.join(base, name)) for name in needed}
    plan = []
    if write == "all":
        # Directories as the program's runs leave them, with the manifest
        # that --collect reads.
        runs = set_up(base, grid, out, None, None, fast=fast, recover=recover, closed=closed,
                      errors=errors)["runs"]
    else:
        width = max(4, len(str(len(combinations))))
        runs = [{"run": k, "directory": directory_name(k, width, c), "values": dict(c)}
                for k, c in enumerate(combinations, start=1)]
        check_out(out)
        output_files.make_directory(out)
        if write == "results":
            for run in runs:
                os.mkdir(os.path.join(out, run["directory"]))
    for run, combination in zip(runs, combinations):
        text = inputs.with_values(dict(combination)).encode(run_inputs.ENCODING, run_inputs.ERRORS)
        species = texts[species_file_of(inputs, combination)]
        try:
            case = Inputs.from_texts(text, species, texts[REACTIONS_FILE],
                                     name=os.path.join(out, run["directory"]))
        except InputError as e:
            case = str(e)
        plan.append((run, case))
    return plan


def _in_process_row(run, names, outcome_, result=None, error=None):
    row = dict.fromkeys(RESULT_COLUMNS)
    row.update(run=run["run"], directory=run["directory"],
               **{n: setting_number(n, run["values"][n]) for n in names})
    if result is None:
        row.update(exit_status=None if outcome_ in ("not run", "stopped") else 2, outcome=outcome_,
                   message=error)
        return row
    console = results_files.Console(result.console)
    row.update(exit_status=0 if result.ok else 1, outcome="normal end" if result.ok else "integrator failure",
               mode=result.counters["mode"],
               relaxations=result.counters["relaxations"], restarts=result.counters["restarts"],
               error_halt=console.error_halt,
               istate=console.istate, message=console.message,
               steps=result.counters["steps"], f_evals=result.counters["f_evals"],
               J_evals=result.counters["jacobians"], rows=len(result.times))
    if len(result.times):
        row.update(zip(results_files.ISOTOPE_COLUMNS, [float(result.times[-1]),
                                                        *map(float, result.isotope_values[-1])]))
    return row


def run_in_process(base, grid, out, jobs, write, fast=False, recover=True, progress=None, closed=False,
                   errors=NO_ERRORS):
    """Runs the grid in this process; returns (results, long rows, stop signal
    or None). On SIGTERM or SIGINT no run starts any more, those going stop
    within about 20 ms ("stopped") and the rest are "not run"."""

    names = [n for n, _ in grid]
    plan = in_process_plan(base, grid, out, write, fast, recover, closed, errors)
    progress = Progress(len(plan), shown=progress)
    stopping = threading.Event()
    flag = StopFlag()  # set with stopping: the runs going on stop within about 20 ms
    files = {"none": "none", "results": "results", "all": "all"}[write]

    def one(entry):
        run, case = entry
        if stopping.is_set():
            return _in_process_row(run, names, "not run"), []
        if isinstance(case, str):
            progress.finished(run["directory"], 2)
            return _in_process_row(run, names, "input error", error=case), []
        directory = os.path.join(out, run["directory"])
        try:
            result = run_one(case, files=files, directory=directory if write != "none" else ".",
                             fast=fast, recover=recover, closed=closed, stop=flag)
        except KeyboardInterrupt:
            return _in_process_row(run, names, "stopped"), []
        except IntegrationError as e:
            result = e.result
        except OutputError as e:
            progress.finished(run["directory"], 2)
            return _in_process_row(run, names, "file error", error=str(e)), []
        if write == "all":
            with output_files.replaced(os.path.join(directory, CONSOLE_FILE)) as f:
                f.write(result.console)
            with output_files.replaced(os.path.join(directory, STATUS_FILE)) as f:
                f.write(f"{0 if result.ok else 1}\n")
        progress.finished(run["directory"], 0 if result.ok else 1)
        row = add_equilibrium(_in_process_row(run, names, None, result), case.settings["temperature"], errors)
        values = [row[n] for n in names]
        long_rows = []
        # About 8 ms a row for the apparent temperatures: a stop ends this
        # work too (the run's own row is kept, its rows are left out and said so).
        for k, r in enumerate(csv_module.with_apparent(
                results_files.ISOTOPE_COLUMNS,
                ([float(t), *map(float, iso)] for t, iso in zip(result.times, result.isotope_values)), errors)):
            if k % 64 == 0 and stopping.is_set():
                row["message"] = "; ".join(filter(None, (row["message"], "the sweep was stopped before this "
                                                         f"run's {len(result.times)} rows went into sweep_rows.csv")))
                return row, []
            long_rows.append([run["run"], *values, *r])
        return row, long_rows

    handled = [signal.SIGTERM]
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        handled.append(signal.SIGINT)
    previous = {signum: signal.getsignal(signum) for signum in handled}
    stop = None
    pool = ThreadPoolExecutor(max_workers=max(1, min(jobs, len(plan))))
    futures = []
    try:
        for signum in handled:
            signal.signal(signum, _stop)
        futures = [pool.submit(one, entry) for entry in plan]
        for future in futures:
            future.result()
    except Stopped as e:
        for signum in handled:
            signal.signal(signum, signal.SIG_IGN)
        stopping.set()
        flag.set()
        stop = e.args[0]
    finally:
        pool.shutdown(wait=True)
        for signum, handler in previous.items():
            signal.signal(signum, handler)
        progress.close()
    results, long_rows = [], []
    for (run, _), future in zip(plan, futures):
        if future.done() and not future.cancelled() and future.exception() is None:
            row, rows = future.result()
        else:
            row, rows = _in_process_row(run, names, "not run"), []
        results.append(row)
        long_rows.extend(rows)
    return results, long_rows, stop
