"""zrb-sweep's process engine: the program ZRB_surface_EQ once per combination.

Each run goes in its run directory (made by set_up) as a shell command that
writes the console and the exit status beside the model's files
(run_command: also the jobs --emit-jobs writes), N at a time in sessions of
their own, so that a stop reaches each run's shell, timeout and model
together; collect reads the run directories back into the tables.
"""

import json
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor, as_completed

from ..io import _results_files as results_files
from ..io import _run_inputs as run_inputs
from . import csv as csv_module
from ._sweep_common import (CONSOLE_FILE, MANIFEST, RESULT_COLUMNS, STATUS_FILE, Progress, Stopped, UsageError,
                            EQUILIBRIUM_COLUMNS, SWEEP_CSV, _stop, add_equilibrium, errors_of, setting_number,
                            write_tables)

# The program for the runs as processes: next to the package in a build
# tree (build/python/zrb_surface/cli -> build/program/ZRB_surface_EQ), else the
# one installed with the commands, on PATH.
_BUILT_MODEL = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "..",
                                             "..", "program", "ZRB_surface_EQ"))
DEFAULT_MODEL = _BUILT_MODEL if os.path.isfile(_BUILT_MODEL) else (
    shutil.which("ZRB_surface_EQ") or "ZRB_surface_EQ")

# One run, as a shell script with its paths as arguments ($1 run directory,
# $2 model, $3 time limit), so that no path or value is ever part of the
# script text. It records the model's exit status in the directory, writing
# it under a temporary name first so that a reader never sees half a file,
# and exits with that status. timeout runs in the foreground, that is in
# the script's own process group, so that a signal to the group (from this
# sweep, from GNU parallel or a batch system) reaches the model too; by
# default timeout would move itself and the model into a group of their own.
RUN_SCRIPT = ('cd "$1" || exit 2; rm -f {status}; '
              '{launch} >{console} 2>&1; s=$?; '
              'echo "$s" >{status}.tmp && mv {status}.tmp {status}; exit "$s"')
TIMEOUT_LAUNCH = 'timeout --foreground -k 10 "$3" "$2"'
TIMED_OUT = 124  # coreutils timeout's status for a command it stopped
STOP_GRACE = 10  # seconds a stopped run has to end before it is killed


def run_command(out, run, model, timeout, fast=False, recover=False, closed=False):
    """The argument list that runs one combination; also the emitted job."""
    launch = '"$2"' if timeout is None else TIMEOUT_LAUNCH
    if fast:
        launch += " --fast"
    if recover:
        launch += " --recover"
    if closed:
        launch += " --closed"
    script = RUN_SCRIPT.format(status=STATUS_FILE, console=CONSOLE_FILE, launch=launch)
    argv = ["sh", "-c", script, "zrb-run", os.path.join(os.path.abspath(out), run["directory"]),
            model]
    if timeout is not None:
        # The shortest text that reads back as the same number: a rounded
        # text could read as 0, which timeout takes for no limit at all.
        argv.append(repr(float(timeout)))
    return argv


def run_all(out, manifest, jobs, progress=None):
    """Runs every combination, `jobs` at a time. Returns None when all have
    run, or (signal name, numbers of the runs stopped) when SIGTERM or SIGINT
    came first: then no run starts any more, each one going is sent SIGTERM
    (SIGKILL after STOP_GRACE seconds) through its process group, and this
    returns once they have all ended."""
    runs = manifest["runs"]
    progress = Progress(len(runs), shown=progress)
    started = {}  # run number -> Popen of the runs going
    lock = threading.Lock()
    stopping = threading.Event()

    def one(run):
        argv = run_command(out, run, manifest["model"], manifest["timeout"], manifest.get("fast", False),
                           manifest.get("recover", False), manifest.get("closed", False))
        with lock:
            if stopping.is_set():
                return
            # A session of its own, so that a stop reaches the run's shell,
            # timeout and the model together, by the group of this child,
            # and a Ctrl-C at the terminal reaches only this sweep.
            p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, start_new_session=True)
            started[run["run"]] = p
        _, err = p.communicate()
        with lock:
            del started[run["run"]]
        if err.strip():
            print(f"zrb-sweep: {run['directory']}: {err.decode(errors='replace').strip()}",
                  file=sys.stderr)
        if not stopping.is_set():
            progress.finished(run["directory"], p.returncode)

    def signal_groups(processes, signum):
        for p in processes:
            try:
                os.killpg(p.pid, signum)
            except ProcessLookupError:
                pass

    # The runs sit in sessions of their own, out of reach of a signal to
    # this process group: stop them here on SIGTERM as on an interrupt.
    handled = [signal.SIGTERM]
    if signal.getsignal(signal.SIGINT) is signal.default_int_handler:
        handled.append(signal.SIGINT)
    previous = {signum: signal.getsignal(signum) for signum in handled}
    pool = ThreadPoolExecutor(max_workers=max(1, min(jobs, len(runs))))
    try:
        for signum in handled:
            signal.signal(signum, _stop)
        for future in as_completed([pool.submit(one, run) for run in runs]):
            future.result()
    except Stopped as e:
        # A second signal must not cut the clean-up short.
        for signum in handled:
            signal.signal(signum, signal.SIG_IGN)
        stopping.set()
        with lock:
            victims = dict(started)
        signal_groups(victims.values(), signal.SIGTERM)
        deadline = time.monotonic() + STOP_GRACE
        while True:
            with lock:
                going = [p for n, p in started.items() if n in victims]
            if not going:
                break
            if time.monotonic() > deadline:
                signal_groups(going, signal.SIGKILL)
                deadline = math.inf
            time.sleep(0.02)
        pool.shutdown(wait=True, cancel_futures=True)
        progress.close()
        return e.args[0], sorted(victims)
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)
    pool.shutdown(wait=True)
    progress.close()
    return None


def outcome(status, timeout):
    if status is None:
        return "not run"
    if status == 0:
        return "normal end"
    if status == 1:
        return "integrator failure"
    if status == 2:
        return "file error"
    if status == TIMED_OUT and timeout is not None:
        return "timed out"
    if status > 128:
        return f"stopped by signal {status - 128}"
    return f"exit status {status}"


def read_status(path):
    try:
        with open(path, encoding="ascii") as f:
            text = f.read().strip()
    except FileNotFoundError:
        return None
    return int(text) if re.fullmatch(r"\d+", text) else None


def collect_run(out, run, timeout, stopped=False, fast=False):
    """{column: value} of one run, from what its directory holds; `stopped`
    says that this sweep stopped it before it could finish, `fast` that the
    program ran in its fast mode."""
    path = os.path.join(out, run["directory"])
    status = read_status(os.path.join(path, STATUS_FILE))
    row = dict.fromkeys(RESULT_COLUMNS)
    row.update(exit_status=status,
               outcome="stopped" if status is None and stopped else outcome(status, timeout),
               mode="fast" if fast else "exact")
    if status is None:
        return row
    console_path = os.path.join(path, CONSOLE_FILE)
    if status == 1:
        # The model's status 1 is an integrator failure only when its console
        # says so (an ISTATE); any other program exiting 1 is said as such.
        row["outcome"] = "exit status 1"
    if os.path.isfile(console_path):
        try:
            console = results_files.read_console(console_path)
        except (OSError, results_files.ResultsFormatError) as e:
            row["message"] = str(e)
            return row
        row.update(relaxations=console.relaxations, restarts=console.restarts,
                   error_halt=console.error_halt, istate=console.istate, message=console.message)
        if status == 1 and console.istate is not None and console.istate < 0:
            row["outcome"] = "integrator failure"
        if console.counters:
            row.update(zip(("steps", "f_evals", "J_evals"), console.counters))
    # The rows one at a time: only their number and the last one are kept.
    try:
        columns, each_row = results_files.rows(os.path.join(path, results_files.ISOTOPE_FILE), "isotope")
        n, last = 0, None
        for last in each_row:
            n += 1
    except FileNotFoundError:
        return row
    except (OSError, results_files.ResultsFormatError) as e:
        row["message"] = "; ".join(filter(None, (row["message"], str(e))))
        return row
    row["rows"] = n
    if last is not None:
        row.update(zip(columns, last))
    return row


MANIFEST_LIMIT = 256 << 20  # bytes; about two hundred bytes a run


def _manifest_problem(manifest):
    """What makes the manifest unusable, or None."""
    if not isinstance(manifest, dict):
        return "it is not a JSON object"
    settings = manifest.get("settings")
    if not isinstance(settings, list) or not all(isinstance(n, str) for n in settings):
        return "'settings' is not a list of setting names"
    timeout = manifest.get("timeout")
    if timeout is not None and (isinstance(timeout, bool) or not isinstance(timeout, (int, float))):
        return "'timeout' is not a number of seconds"
    runs = manifest.get("runs")
    if not isinstance(runs, list):
        return "'runs' is not a list"
    for k, run in enumerate(runs, start=1):
        if not isinstance(run, dict):
            return f"entry {k} of 'runs' is not a JSON object"
        if not isinstance(run.get("run"), int) or isinstance(run.get("run"), bool):
            return f"entry {k} of 'runs' has no run number"
        directory = run.get("directory")
        if (not isinstance(directory, str) or directory in ("", ".", "..")
                or any(c in directory for c in "/\\\0")):
            return f"entry {k} of 'runs': 'directory' is not the name of a directory in the sweep"
        values = run.get("values")
        if (not isinstance(values, dict) or not all(isinstance(v, str) for v in values.values())
                or not all(n in values for n in settings)):
            return f"entry {k} of 'runs': 'values' does not give every setting swept as a text"
    return None


def read_manifest(out):
    path = os.path.join(out, MANIFEST)
    try:
        with open(path, "rb") as f:
            data = f.read(MANIFEST_LIMIT + 1)
    except FileNotFoundError:
        raise UsageError(f"{out} holds no {MANIFEST}; is it a sweep directory?") from None
    if len(data) > MANIFEST_LIMIT:
        raise UsageError(f"{path} is larger than {MANIFEST_LIMIT} bytes: not a sweep manifest")
    try:
        manifest = json.loads(data.decode("utf-8"))
    except ValueError as e:  # not UTF-8, not JSON
        raise UsageError(f"{path} is damaged: {e}") from None
    problem = _manifest_problem(manifest)
    if problem:
        raise UsageError(f"{path} is damaged: {problem}")
    return manifest


def write_summary(out, stopped=()):
    """DIR/sweep.csv at once from what is known without reading the runs'
    files: each run's settings, exit status and outcome (the status files
    only). A stopped sweep writes it first, then collect() enriches it."""
    manifest = read_manifest(out)
    names = manifest["settings"]
    columns = ("run", "directory") + tuple(names) + RESULT_COLUMNS + EQUILIBRIUM_COLUMNS
    rows = []
    for run in manifest["runs"]:
        status = read_status(os.path.join(out, run["directory"], STATUS_FILE))
        row = dict.fromkeys(columns)
        row.update(run=run["run"], directory=run["directory"],
                   **{n: setting_number(n, run["values"][n]) for n in names})
        said = outcome(status, manifest.get("timeout"))
        row.update(exit_status=status, mode="fast" if manifest.get("fast", False) else "exact",
                   outcome="stopped" if status is None and run["run"] in stopped
                   # status 1: an integrator failure only once its console is read
                   else "exit status 1" if status == 1 else said)
        rows.append([row[c] for c in columns])
    results_files.write_csv(os.path.join(out, SWEEP_CSV), columns, rows)


def collect(out, stopped=(), formats=("png",), errors=None):
    """Writes DIR/sweep.csv, sweep_rows.csv and the figure from the run
    directories; `stopped` lists the numbers of the runs this sweep stopped.
    The thermometers' errors are `errors`, else those the manifest keeps."""
    manifest = read_manifest(out)
    if errors is None or errors.sigma_D_13CH3D is None and errors.sigma_D_12CH2D2 is None:
        errors = errors_of(manifest)
    names = manifest["settings"]
    results, long_rows = [], []
    for run in manifest["runs"]:
        values = {n: setting_number(n, run["values"][n]) for n in names}
        row = {"run": run["run"], "directory": run["directory"], **values}
        row.update(collect_run(out, run, manifest.get("timeout"), run["run"] in stopped,
                               manifest.get("fast", False)))
        results.append(add_equilibrium(row, run_temperature(out, row), errors))
        path = os.path.join(out, run["directory"], results_files.ISOTOPE_FILE)
        if row["rows"]:
            columns, each = results_files.rows(path, "isotope")
            long_rows.extend([run["run"], *values.values(), *r] for r in csv_module.with_apparent(columns, each, errors))
    return results, write_tables(out, names, results, long_rows, formats)


def run_temperature(out, run_row):
    """The run temperature (deg C) in a run's own run-inputs file, or None."""
    path = os.path.join(out, run_row["directory"], results_files.INPUTS_FILE)
    try:
        return run_inputs.RunInputs.read(path).real("temperature")
    except (OSError, run_inputs.RunInputsError):
        return None
