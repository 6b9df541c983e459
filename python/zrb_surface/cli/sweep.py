"""Runs the model over a grid of run settings and collects the results.

    zrb-sweep BASE_INPUT_DIR --set NAME=v1,v2,... [--set NAME=...] [--out DIR]
              [--jobs N] [--write none|results|all] [--fast] [--no-recover]
    zrb-sweep BASE_INPUT_DIR --set ... --processes [--model PATH] [--timeout SECONDS]
              [--emit-jobs FILE]
    zrb-sweep --collect DIR

By default the runs go in this process, side by side on N threads, with the
library (zrb_surface.run): no files but what --write asks for. --write none
(the default) writes DIR/sweep.csv, DIR/sweep_rows.csv and the figure only;
--write results adds a directory per run with its two result files;
--write all makes each run directory as a run of the program leaves it
(inputs, the three files, console.txt, exit-status), which --collect reads.
sweep.csv then holds each run's exact final time and values, not the
rounded digits of the files. --processes (implied by --model, --timeout and
--emit-jobs) runs the program ZRB_surface_EQ once per combination instead,
each in its run directory, as described below.

--fast runs every combination in the fast mode (in process, or the program
with --fast): the same method with the analytic Jacobian and a sparse LU,
about twice as fast, with results that differ from the exact mode's in
the last digits. sweep.csv's mode column (exact or fast) says which mode
made each row.

Every run recovers from the integrator's failures on a step (ISTATE -4 or
-5): in process through zrb_surface.run(recover=True), as processes through
the program's --recover. The integrator is started again from where it
gave up, at most 10 times per run; sweep.csv's restarts column counts the
restarts of each run, and the summary counts the restarted runs apart from
the failed ones. --no-recover runs without recovery, as the program runs
without options: such a failure ends the run.

BASE_INPUT_DIR holds the three input files of one run. Every combination of
the --set values (settings named as in zrb_surface.settings: pass-count,
time-step, atol, rtol, temperature, ..., switch-1 .. switch-7) gets its own
directory under DIR (default ./sweep, which must not exist or be empty),
named by its run number and values (0003_temperature=150_switch-7=1), with
a copy of the base inputs whose run-inputs file has the combination's
values in place of the base values; every other line, and the comment after
each value, stays as it was. The runs then go in parallel, N at a time
(default: the number of cores), with a progress bar on stderr.

Each run directory keeps the model's files, its console output (console.txt)
and its exit status (exit-status). When all runs are done, DIR/sweep.csv gets
one row per run: its settings, exit status and outcome, the number of
relaxations ("Fixing resolution...") and of restarts, the error halt line and ISTATE of a
failed run with the integrator's message, the counters of " No. steps =
..." (steps, f_evals, J_evals), the number of rows written, and the values
of the last isotope row (time_s, dD_CH_permil, ..., N_CH4). DIR/sweep_clumped.png
shows the final Delta 13CH3D and Delta CH2D2 of the runs that ended normally
over the equilibrium curve. A failed run is a row like any other.

--emit-jobs FILE sets the directories up and, instead of running, writes
one self-contained shell command per run to FILE ('-' for stdout). Each
command runs one combination in its directory by absolute paths, so it can
run on any host that sees the same paths, for example under GNU parallel
(parallel -S host1,host2 < FILE) or as a task of a batch-scheduler job
array. Afterwards --collect DIR writes sweep.csv and the figure from
whatever the runs left.

--timeout SECONDS stops a run that takes longer (coreutils timeout); its
outcome is "timed out".

A species file named by a relative path is copied from BASE_INPUT_DIR to
the same place in every run directory (a name with '..' in it is refused:
the copy would land outside); one named by an absolute path is read where
it is by every run. When the set-up fails, nothing of it is left in DIR.

SIGTERM or SIGINT (Ctrl-C) stops every run that is going, the model and
coreutils timeout with it, starts no more, and writes sweep.csv from what
there is: the runs that finished with their outcome, the stopped ones as
"stopped", the rest as "not run"; the exit status is then 130.

sweep.csv has numbers for numbers: the settings as the model reads them,
the final row's exact time (time_s) and isotope values, and beside them the
equilibrium clumped values at the run temperature (1000 (alpha - 1) of the
model's equilibrium factors) and the departures of the final values from
them. sweep_rows.csv is the long form: every output row of every run, with
the run's number and settings.

Exit status: 0 when every run ended normally (or the jobs were written), 1
when some run failed or has not run, 2 for a usage error or unusable
inputs.
"""

import argparse
import itertools
import json
import math
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor, as_completed

from ..equilibrium import factors
from . import csv as csv_module
from .. import apparent
from .. import output_files
from .. import results_files
from .. import run_inputs
from .. import settings
from ..run import processors

MANIFEST = "sweep.json"
SWEEP_CSV = "sweep.csv"
SWEEP_ROWS_CSV = "sweep_rows.csv"
SWEEP_FIGURE = "sweep_clumped"
CONSOLE_FILE = "console.txt"
STATUS_FILE = "exit-status"
REACTIONS_FILE = "ZRBXrxns.rates"
# The program for the runs as processes: next to the package in a build
# tree (build/python/zrb_surface -> build/program/ZRB_surface_EQ), else the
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


class UsageError(Exception):
    pass


# ================================================================ the grid

def parse_grid(items):
    """[(name, [values])] from --set NAME=v1,v2,..., in the order given."""
    grid, seen = [], set()
    for item in items:
        name, sep, values_text = item.partition("=")
        name = name.strip()
        if not sep:
            raise UsageError(f"--set expects NAME=v1,v2,..., got {item!r}")
        try:
            settings.setting(name)
        except KeyError as e:
            raise UsageError(e.args[0]) from None
        if name in seen:
            raise UsageError(f"setting {name} is given by two --set options")
        seen.add(name)
        values = []
        for text in values_text.split(","):
            try:
                value = settings.parse_value(name, text)
            except ValueError as e:
                raise UsageError(e.args[0]) from None
            if value in values:
                raise UsageError(f"{name}: the value {value} is listed twice")
            values.append(value)
        grid.append((name, values))
    if not grid:
        raise UsageError("nothing to sweep: give at least one --set NAME=v1,v2,...")
    return grid


_UNSAFE = re.compile(r"[^A-Za-z0-9._+=-]")


def directory_name(number, width, combination):
    """Run number and values, with every character outside [A-Za-z0-9._+=-]
    replaced by '_', so the name needs no quoting in any shell; the number
    at its front keeps names unique and never lets one begin with '-'."""
    words = [f"{number:0{width}d}"] + [f"{name}={value}" for name, value in combination]
    return _UNSAFE.sub("_", "_".join(words))[:120]


def species_file_of(inputs, combination):
    value = dict(combination).get("species-file", inputs.value("species-file"))
    return value[:20].rstrip()  # the model opens the first 20 characters


# ================================================================ set-up

def species_copy(name):
    """Where in a run directory the species file `name` goes (a relative
    path), or None for an absolute name, which every run reads where it is.
    A name that could lead out of the run directory is refused."""
    if os.path.isabs(name):
        return None
    parts = name.replace("\\", "/").split("/")
    if ".." in parts:
        raise UsageError(f"the species file name {name!r} has '..' in it: its copy would land outside "
                         "the run directory; name a file inside the base directory, or give an "
                         "absolute path")
    return os.path.normpath(name)


def check_out(out):
    """The sweep directory must be new or empty."""
    if os.path.exists(out) and (not os.path.isdir(out) or os.listdir(out)):
        raise UsageError(f"{out} already exists and is not an empty directory; "
                         "choose another --out")


def read_grid(base, grid):
    """The base run-inputs, every combination of the grid, and the input
    files the runs need (each checked to be there and to stay inside a run
    directory when copied)."""
    inputs = run_inputs.RunInputs.read(os.path.join(base, results_files.INPUTS_FILE))
    combinations = [tuple(zip([n for n, _ in grid], values))
                    for values in itertools.product(*[v for _, v in grid])]
    needed = {REACTIONS_FILE} | {species_file_of(inputs, c) for c in combinations}
    for name in sorted(needed):
        species_copy(name)
        if not os.path.isfile(os.path.join(base, name)):
            where = "there is" if os.path.isabs(name) else f"{base} has"
            raise UsageError(f"{where} no file {name!r}, which the runs need")
    return inputs, combinations, needed


def set_up(base, grid, out, model, timeout, then=None, fast=False, recover=True):
    """Makes the run directories and the manifest; then(manifest), if given,
    is the last step. When any step fails, DIR is left as it was found."""
    inputs, combinations, needed = read_grid(base, grid)
    check_out(out)
    made_out = not os.path.exists(out)
    try:
        output_files.make_directory(out)
        runs = _make_run_directories(base, inputs, combinations, out)
        manifest = {"base": os.path.abspath(base), "model": model, "timeout": timeout,
                    "fast": bool(fast), "recover": bool(recover),
                    "settings": [name for name, _ in grid], "runs": runs}
        with output_files.replaced(os.path.join(out, MANIFEST)) as f:
            json.dump(manifest, f, indent=1)
            f.write("\n")
        if then is not None:
            then(manifest)
    except BaseException:
        # Nothing half made may stay: it would block the next attempt.
        if made_out:
            shutil.rmtree(out, ignore_errors=True)
        elif os.path.isdir(out):
            for entry in os.listdir(out):
                shutil.rmtree(os.path.join(out, entry), ignore_errors=True)
        raise
    return manifest


def _make_run_directories(base, inputs, combinations, out):
    width = max(4, len(str(len(combinations))))
    runs = []
    for number, combination in enumerate(combinations, start=1):
        directory = directory_name(number, width, combination)
        path = os.path.join(out, directory)
        os.mkdir(path)
        species = species_file_of(inputs, combination)
        copies = [(REACTIONS_FILE, REACTIONS_FILE)]
        if species_copy(species) is not None:
            copies.append((species, species_copy(species)))
        for source, target in copies:
            target = os.path.join(path, target)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            try:
                shutil.copyfile(os.path.join(base, source), target)
            except OSError as e:
                # shutil names both files of a failed copy: the write failed.
                raise output_files.named(e, target if e.filename2 else e.filename or target) from None
        # Written last, so that no copy can take its place.
        text = inputs.with_values(dict(combination))
        with open(os.path.join(path, results_files.INPUTS_FILE), "w", encoding=run_inputs.ENCODING,
                  errors=run_inputs.ERRORS, newline="") as f:
            f.write(text)
        runs.append({"run": number, "directory": directory, "values": dict(combination)})
    return runs


def run_command(out, run, model, timeout, fast=False, recover=False):
    """The argument list that runs one combination; also the emitted job."""
    launch = '"$2"' if timeout is None else TIMEOUT_LAUNCH
    if fast:
        launch += " --fast"
    if recover:
        launch += " --recover"
    script = RUN_SCRIPT.format(status=STATUS_FILE, console=CONSOLE_FILE, launch=launch)
    argv = ["sh", "-c", script, "zrb-run", os.path.join(os.path.abspath(out), run["directory"]),
            model]
    if timeout is not None:
        # The shortest text that reads back as the same number: a rounded
        # text could read as 0, which timeout takes for no limit at all.
        argv.append(repr(float(timeout)))
    return argv


# ================================================================ running

class Progress:
    """A progress bar on a terminal; one plain line per finished run otherwise."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.stream = total, stream
        self.done = self.failed = 0
        self.start = time.monotonic()
        self.tty = stream.isatty()
        self.lock = threading.Lock()
        if self.tty:
            self._draw()

    def finished(self, directory, status):
        with self.lock:
            self.done += 1
            self.failed += status != 0
            if self.tty:
                self._draw()
            else:
                print(f"zrb-sweep: [{self.done}/{self.total}] {directory}: exit status {status}",
                      file=self.stream, flush=True)

    def _draw(self):
        elapsed = time.monotonic() - self.start
        left = ""
        if 0 < self.done < self.total:
            left = f", about {elapsed / self.done * (self.total - self.done):.0f} s left"
        counts = f" {self.done}/{self.total} runs, {self.failed} failed, {elapsed:.0f} s{left}"
        width = max(10, min(40, shutil.get_terminal_size().columns - 50))
        filled = width * self.done // self.total
        self.stream.write("\r[" + "#" * filled + "." * (width - filled) + "]" + counts + "\033[K")
        self.stream.flush()

    def close(self):
        if self.tty:
            self.stream.write("\n")
            self.stream.flush()


class Stopped(Exception):
    """SIGTERM (from a batch system, say) or SIGINT arrived during the runs."""


def _stop(signum, frame):
    raise Stopped(signal.Signals(signum).name)


def run_all(out, manifest, jobs):
    """Runs every combination, `jobs` at a time. Returns None when all have
    run, or (signal name, numbers of the runs stopped) when SIGTERM or SIGINT
    came first: then no run starts any more, each one going is sent SIGTERM
    (SIGKILL after STOP_GRACE seconds) through its process group, and this
    returns once they have all ended."""
    runs = manifest["runs"]
    progress = Progress(len(runs))
    started = {}  # run number -> Popen of the runs going
    lock = threading.Lock()
    stopping = threading.Event()

    def one(run):
        argv = run_command(out, run, manifest["model"], manifest["timeout"], manifest.get("fast", False),
                           manifest.get("recover", False))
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


# ================================================================ collecting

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


RESULT_COLUMNS = ("exit_status", "outcome", "mode", "relaxations", "restarts", "error_halt", "istate",
                  "message",
                  "steps", "f_evals", "J_evals", "rows") + results_files.ISOTOPE_COLUMNS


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
    if os.path.isfile(console_path):
        try:
            console = results_files.read_console(console_path)
        except (OSError, results_files.ResultsFormatError) as e:
            row["message"] = str(e)
            return row
        row.update(relaxations=console.relaxations, restarts=console.restarts,
                   error_halt=console.error_halt, istate=console.istate, message=console.message)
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


EQUILIBRIUM_COLUMNS = ("D_13CH3D_eq_permil", "D_CH2D2_eq_permil", "D_13CH3D_departure_permil",
                       "D_CH2D2_departure_permil") + apparent.ROW_COLUMNS


def setting_number(name, text):
    """A setting's value as the model reads it: an int, a float, or the text."""
    kind = settings.setting(name).kind
    if kind == "int":
        return int(text)
    if kind == "real":
        return float(text.replace("D", "E").replace("d", "e"))
    return text


def add_equilibrium(row, temperature):
    """The equilibrium clumped values at the run temperature and the final
    values' departures from them."""
    row["temperature_C"] = temperature
    if temperature is None:
        return row
    eq = factors(temperature)
    row["D_13CH3D_eq_permil"] = eq.Delta_13CH3D
    row["D_CH2D2_eq_permil"] = eq.Delta_CH2D2
    if row.get("D_13CH3D_permil") is not None:
        row["D_13CH3D_departure_permil"] = row["D_13CH3D_permil"] - eq.Delta_13CH3D
    if row.get("D_CH2D2_permil") is not None:
        row["D_CH2D2_departure_permil"] = row["D_CH2D2_permil"] - eq.Delta_CH2D2
    row.update(zip(apparent.ROW_COLUMNS,
                   apparent.row_values(row.get("D_13CH3D_permil"), row.get("D_CH2D2_permil"))))
    return row


def write_tables(out, names, results, long_rows, formats=("png",)):
    """DIR/sweep.csv (one row per run), DIR/sweep_rows.csv (every output row
    of every run) and the figures; returns the figures' files."""
    columns = ("run", "directory") + tuple(names) + RESULT_COLUMNS + EQUILIBRIUM_COLUMNS
    results_files.write_csv(os.path.join(out, SWEEP_CSV), columns,
                            [[r.get(c) for c in columns] for r in results])
    long_columns = ("run",) + tuple(names) + results_files.ISOTOPE_COLUMNS + apparent.ROW_COLUMNS
    results_files.write_csv(os.path.join(out, SWEEP_ROWS_CSV), long_columns, long_rows)
    return sweep_figures(out, names, results, formats)


def collect(out, stopped=(), formats=("png",)):
    """Writes DIR/sweep.csv, sweep_rows.csv and the figure from the run
    directories; `stopped` lists the numbers of the runs this sweep stopped."""
    manifest = read_manifest(out)
    names = manifest["settings"]
    results, long_rows = [], []
    for run in manifest["runs"]:
        values = {n: setting_number(n, run["values"][n]) for n in names}
        row = {"run": run["run"], "directory": run["directory"], **values}
        row.update(collect_run(out, run, manifest.get("timeout"), run["run"] in stopped,
                               manifest.get("fast", False)))
        results.append(add_equilibrium(row, run_temperature(out, row)))
        path = os.path.join(out, run["directory"], results_files.ISOTOPE_FILE)
        if row["rows"]:
            columns, each = results_files.rows(path, "isotope")
            long_rows.extend([run["run"], *values.values(), *r] for r in csv_module.with_apparent(columns, each))
    return results, write_tables(out, names, results, long_rows, formats)


def run_temperature(out, run_row):
    """The run temperature (deg C) in a run's own run-inputs file, or None."""
    path = os.path.join(out, run_row["directory"], results_files.INPUTS_FILE)
    try:
        return run_inputs.RunInputs.read(path).real("temperature")
    except (OSError, run_inputs.RunInputsError):
        return None


def sweep_figures(out, names, results, formats=("png",)):
    """The clumped-plane figure and, when the temperature varies, the
    Delta-against-temperature figure; returns the files written."""
    # matplotlib only here, so that setting up and emitting jobs do not need it.
    from .. import sweep_figures as figures
    return (figures.clumped_plane(out, names, results, stem=SWEEP_FIGURE, formats=formats,
                                  title=f"{os.path.basename(os.path.abspath(out))}: final clumped values")
            + figures.against_temperature(out, names, results, formats=formats))


# ================================================================ in process

WRITE_CHOICES = ("none", "results", "all")


def _read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def in_process_plan(base, grid, out, write, fast=False, recover=True):
    """The runs of the grid as (run entry, Inputs or the InputError's text),
    with the run directories made when `write` asks for them. When any step
    of the set-up fails, DIR is left as it was found."""
    from ..errors import InputError
    from ..inputs import Inputs

    inputs, combinations, needed = read_grid(base, grid)
    texts = {name: _read_bytes(os.path.join(base, name)) for name in needed}
    plan = []
    if write == "all":
        # Directories as the program's runs leave them, with the manifest
        # that --collect reads.
        runs = set_up(base, grid, out, None, None, fast=fast, recover=recover)["runs"]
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


def run_in_process(base, grid, out, jobs, write, fast=False, recover=True):
    """Runs the grid in this process; returns (results, long rows, stop signal
    or None). On SIGTERM or SIGINT no run starts any more; those going finish
    (a run takes a fraction of a second) and the rest are "not run"."""
    from ..errors import IntegrationError, OutputError
    from ..run import run as run_one

    names = [n for n, _ in grid]
    plan = in_process_plan(base, grid, out, write, fast, recover)
    progress = Progress(len(plan))
    stopping = threading.Event()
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
                             fast=fast, recover=recover)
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
        row = add_equilibrium(_in_process_row(run, names, None, result), case.settings["temperature"])
        values = [row[n] for n in names]
        long_rows = [[run["run"], *values, *r] for r in csv_module.with_apparent(
            results_files.ISOTOPE_COLUMNS,
            ([float(t), *map(float, iso)] for t, iso in zip(result.times, result.isotope_values)))]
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


def summary(results):
    """"20 runs: 18 normal end, 2 integrator failure; 3 restarted": the
    outcomes, and the runs whose integrator was restarted counted apart."""
    counts = {}
    for r in results:
        counts[r["outcome"]] = counts.get(r["outcome"], 0) + 1
    text = ", ".join(f"{n} {what}" for what, n in counts.items())
    restarted = sum(1 for r in results if (r.get("restarts") or 0) > 0)
    if restarted:
        ended = sum(1 for r in results if (r.get("restarts") or 0) > 0 and r["outcome"] == "normal end")
        text += (f"; {restarted} restarted after an integrator failure "
                 f"({ended} of them ended normally)")
    return text


# ================================================================ command line

def finished(out, results, figure):
    """Says what the sweep in `out` made; the exit status: 0 when every run
    ended normally, else 1."""
    print(f"{os.path.join(out, SWEEP_CSV)}: {len(results)} runs ({summary(results)})")
    print("\n".join(figure))
    return 0 if all(r["exit_status"] == 0 for r in results) else 1


def main(argv=None):
    parser = argparse.ArgumentParser(prog="zrb-sweep", description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="setting names: " + ", ".join(settings.NAMES))
    parser.add_argument("base", metavar="BASE_INPUT_DIR", nargs="?",
                        help="directory with the input files of one run")
    parser.add_argument("--set", metavar="NAME=v1,v2,...", action="append", default=[],
                        help="values of one setting; the sweep runs every combination")
    parser.add_argument("--out", metavar="DIR", default="sweep",
                        help="sweep directory, new or empty (default: ./sweep)")
    parser.add_argument("--jobs", metavar="N", type=int, default=processors(),
                        help="runs at a time (default: the number of cores, %(default)s)")
    parser.add_argument("--write", choices=WRITE_CHOICES, default="none",
                        help="in process: the files each run leaves, in a directory of its own: "
                             "none (default; only sweep.csv, sweep_rows.csv and the figure), "
                             "results (the two result files), all (as a run of the program)")
    parser.add_argument("--processes", action="store_true",
                        help="run the program ZRB_surface_EQ once per combination, each in its "
                             "run directory, instead of in this process")
    parser.add_argument("--model", metavar="PATH",
                        help="the ZRB_surface_EQ executable for --processes (implies it; default: "
                             f"$ZRB_MODEL or {DEFAULT_MODEL})")
    parser.add_argument("--timeout", metavar="SECONDS", type=float,
                        help="stop a run that takes longer than this")
    parser.add_argument("--emit-jobs", metavar="FILE",
                        help="set up, then write one shell command per run to FILE instead of "
                             "running ('-': stdout)")
    parser.add_argument("--fast", action="store_true",
                        help="the fast mode (analytic Jacobian, sparse LU): about twice as fast, "
                             "digits that differ from the exact mode's in the last places; "
                             "sweep.csv's mode column says which made each row")
    parser.add_argument("--no-recover", dest="recover", action="store_false",
                        help="no recovery from the integrator's failures on a step: ISTATE -4 or -5 "
                             "ends a run, as the program without --recover (default: the runs "
                             "restart the integrator, at most 10 times, and count it)")
    parser.add_argument("--svg", action="store_true", help="write the figures as SVG too")
    parser.add_argument("--collect", metavar="DIR",
                        help="collect the runs of sweep directory DIR into DIR/sweep.csv")
    args = parser.parse_args(argv)
    formats = ("png", "svg") if args.svg else ("png",)
    try:
        if args.collect:
            if args.base or args.set or args.emit_jobs:
                raise UsageError("--collect DIR takes no base directory, --set or --emit-jobs")
            results, figure = collect(args.collect, formats=formats)
            return finished(args.collect, results, figure)
        if not args.base:
            raise UsageError("give BASE_INPUT_DIR (or --collect DIR)")
        if args.jobs < 1:
            raise UsageError("--jobs must be at least 1")
        if args.timeout is not None and not 0 < args.timeout < math.inf:
            raise UsageError("--timeout must be a positive, finite number of seconds")
        grid = parse_grid(args.set)
        processes = args.processes or args.model or args.timeout is not None or args.emit_jobs
        if not processes:
            results, long_rows, stop = run_in_process(args.base, grid, args.out, args.jobs, args.write,
                                                      args.fast, args.recover)
            figure = write_tables(args.out, [n for n, _ in grid], results, long_rows, formats)
            if stop:
                print(f"zrb-sweep: stopped ({stop}): {summary(results)}; "
                      f"{os.path.join(args.out, SWEEP_CSV)} holds what there is", file=sys.stderr)
                return 130
            return finished(args.out, results, figure)
        if args.write != "none":
            raise UsageError("--write is for runs in this process; --processes always writes every file")
        model = os.path.abspath(args.model or os.environ.get("ZRB_MODEL") or DEFAULT_MODEL)
        if not (os.path.isfile(model) and os.access(model, os.X_OK)):
            raise UsageError(f"no executable model at {model}; build it (tools/run-example) "
                             "or give --model PATH")
        if args.emit_jobs:
            def emit(manifest):
                lines = [shlex.join(run_command(args.out, run, model, args.timeout, args.fast,
                                                args.recover)) + "\n"
                         for run in manifest["runs"]]
                if args.emit_jobs == "-":
                    sys.stdout.writelines(lines)
                else:
                    with output_files.replaced(args.emit_jobs) as f:
                        f.writelines(lines)
                return len(lines)

            manifest = set_up(args.base, grid, args.out, model, args.timeout, then=emit, fast=args.fast,
                              recover=args.recover)
            print(f"zrb-sweep: {len(manifest['runs'])} jobs for {args.out}; when they have run: "
                  f"{shlex.quote(sys.argv[0])} --collect {shlex.quote(args.out)}", file=sys.stderr)
            return 0
        manifest = set_up(args.base, grid, args.out, model, args.timeout, fast=args.fast,
                          recover=args.recover)
        stop = run_all(args.out, manifest, args.jobs)
        results, figure = collect(args.out, stop[1] if stop else (), formats)
        if stop:
            print(f"zrb-sweep: stopped ({stop[0]}): {summary(results)}; "
                  f"{os.path.join(args.out, SWEEP_CSV)} holds what there is (again later: "
                  f"zrb-sweep --collect {shlex.quote(args.out)})", file=sys.stderr)
            return 130
    except UsageError as e:
        print(f"zrb-sweep: {e}", file=sys.stderr)
        return 2
    except (run_inputs.RunInputsError, results_files.ResultsFormatError) as e:
        print(f"zrb-sweep: {e}", file=sys.stderr)
        return 2
    except OSError as e:
        print(f"zrb-sweep: {output_files.error_text(e)}", file=sys.stderr)
        return 2
    except (KeyboardInterrupt, Stopped) as e:
        print(f"zrb-sweep: stopped ({e or 'SIGINT'}); the runs that finished are in {args.out}: "
              f"zrb-sweep --collect {shlex.quote(args.out)}", file=sys.stderr)
        return 130
    return finished(args.out, results, figure)


if __name__ == "__main__":
    sys.exit(main())
