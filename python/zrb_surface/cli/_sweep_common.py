"""What both engines of zrb-sweep share: the grid, the run directories, the tables.

The grid is every combination of the --set values; set_up makes a
directory per combination with the base inputs and the combination's values
in place (both the processes and the in-process runs with --write all use
it); the tables are sweep.csv (one row per run, with the equilibrium values
at the run temperature and the departures from them) and sweep_rows.csv
(every output row of every run), and the figures. Progress reports the
finished runs, and Stopped carries a SIGTERM or SIGINT out of the runs.
"""

import itertools
import json
import contextlib
import os
import re
import shutil
import signal
import sys
import threading
import time

from ..errors import InputError
from ..io import _output_files as output_files
from ..io import _results_files as results_files
from ..io import _run_inputs as run_inputs
from ..model import _apparent as apparent
from ..model import _settings as settings
from ..model._equilibrium import factors
from ..plot import _sweep as figures

MANIFEST = "sweep.json"
SWEEP_CSV = "sweep.csv"
SWEEP_ROWS_CSV = "sweep_rows.csv"
SWEEP_FIGURE = "sweep_clumped"
CONSOLE_FILE = "console.txt"
STATUS_FILE = "exit-status"
REACTIONS_FILE = "ZRBXrxns.rates"


class UsageError(Exception):
    pass


def parse_grid(items):
    """[(name, [values])] from --set NAME=v1,v2,..., in the order given."""
    grid, seen = [], set()
    for item in items:
        name, sep, values_text = item.partition("=")
        name = name.strip()
        if not sep:
            raise UsageError(f"--set expects NAME=v1,v2,..., got {item!r}")
        try:
            name = settings.setting_name(name)  # either spelling: exchange_prefactor, exchange-prefactor
        except InputError as e:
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


def set_up(base, grid, out, model, timeout, then=None, fast=False, recover=True, closed=False,
           errors=apparent.NO_ERRORS):
    """Makes the run directories and the manifest; then(manifest), if given,
    is the last step. When any step fails, DIR is left as it was found."""
    inputs, combinations, needed = read_grid(base, grid)
    check_out(out)
    made_out = not os.path.exists(out)
    try:
        output_files.make_directory(out)
        runs = _make_run_directories(base, inputs, combinations, out)
        manifest = {"base": os.path.abspath(base), "model": model, "timeout": timeout,
                    "fast": bool(fast), "recover": bool(recover), "closed": bool(closed),
                    "errors": {"sigma_D_13CH3D": errors.sigma_D_13CH3D,
                               "sigma_D_12CH2D2": errors.sigma_D_12CH2D2, "rho": errors.rho},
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
        with output_files.replaced(os.path.join(path, results_files.INPUTS_FILE), binary=True) as f:
            f.write(text.encode(run_inputs.ENCODING, run_inputs.ERRORS))
        runs.append({"run": number, "directory": directory, "values": dict(combination)})
    return runs


class Progress:
    """A progress bar on a terminal; one plain line per finished run otherwise.

    shown: None as said, True a bar even off a terminal, False nothing
    (--progress, --no-progress).
    """

    def __init__(self, total, stream=sys.stderr, shown=None):
        self.total, self.stream = total, stream
        self.done = self.failed = 0
        self.start = time.monotonic()
        self.tty = stream.isatty() if shown is None else bool(shown)
        self.silent = shown is False
        self.lock = threading.Lock()
        if self.tty:
            self._draw()

    def finished(self, directory, status):
        with self.lock:
            self.done += 1
            self.failed += status != 0
            if self.tty:
                self._draw()
            elif not self.silent:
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


@contextlib.contextmanager
def signals_ignored():
    """SIGTERM and SIGINT ignored in the block (what a stopped sweep writes
    must not be cut short by a second signal), their handlers back after."""
    previous = {signum: signal.getsignal(signum) for signum in (signal.SIGTERM, signal.SIGINT)}
    for signum in previous:
        signal.signal(signum, signal.SIG_IGN)
    try:
        yield
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)


def _stop(signum, frame):
    raise Stopped(signal.Signals(signum).name)


RESULT_COLUMNS = ("exit_status", "outcome", "mode", "relaxations", "restarts", "error_halt", "istate",
                  "message",
                  "steps", "f_evals", "J_evals", "rows") + results_files.ISOTOPE_COLUMNS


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


def errors_of(manifest):
    """The thermometers' errors a manifest keeps (none in a manifest without them)."""
    e = manifest.get("errors") or {}
    return apparent.Errors(e.get("sigma_D_13CH3D"), e.get("sigma_D_12CH2D2"), e.get("rho", 0.0))


def add_equilibrium(row, temperature, errors=apparent.NO_ERRORS):
    """The equilibrium clumped values at the run temperature, the final
    values' departures from them and their apparent temperatures (with
    intervals and the equilibrium test given `errors`)."""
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
                   apparent.row_values(row.get("D_13CH3D_permil"), row.get("D_CH2D2_permil"), errors)))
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


def sweep_figures(out, names, results, formats=("png",)):
    """The clumped-plane figure and, when the temperature varies, the
    Delta-against-temperature figure; returns the files written."""
    return (figures.clumped_plane(out, names, results, stem=SWEEP_FIGURE, formats=formats,
                                  title=f"{os.path.basename(os.path.abspath(out))}: final clumped values")
            + figures.against_temperature(out, names, results, formats=formats))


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
