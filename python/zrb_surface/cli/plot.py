"""Figures of a run's isotope results.

    zrb-plot RUN_DIR [--svg] [--out DIR] [--time-axis auto|log|linear] [--console FILE]
             [--detection-floor N]

Reads RUN_DIR/ZRB_isotope_results.dat and the run temperature (setting 6
of RUN_DIR/ZRB_surface_EQ_inputs.dat) and writes, into DIR (default
RUN_DIR), as PNG (and SVG with --svg):

  isotope_deltas       delta D of surface CH, CH2, CH3 and gas CH4 and
                       delta 13C of surface CH2, CH3 and gas CH4 against time
  clumped_vs_time      Delta 13CH3D and Delta CH2D2 of gas methane against
                       time, with their equilibrium values at the run
                       temperature as reference lines
  clumped_trajectory   Delta 13CH3D against Delta CH2D2 through the run, over
                       the equilibrium curve from 0 to 1000 deg C

The equilibrium values are 1000 x (alpha - 1) per mil, from the model's
equilibrium factors at the run temperature. When the run's console output
is at hand (--console FILE, or console.txt / console.log in RUN_DIR), the
factors it printed are checked against the ones computed here, and so is
the temperature; a mismatch is reported on stderr.

Rows whose gas 12CH4 (N_CH4) lies below the detection floor (default 100 x
the run's ATOL, --detection-floor N per cm^3) are drawn over in grey: their
isotope values are ratios of numbers the integration does not resolve.

The time axis is logarithmic when the output times span two decades or
more (--time-axis auto), or as chosen.

Each figure file is written under a temporary name and takes its name only
when complete, so a full disk or an unwritable --out leaves no empty or
half-written figure.

Exit status: 0 when the figures were written; 1 when the run has no output
rows; 2 when a file is missing or not in the model's layout, or a figure
cannot be written (the message names the file).
"""

import argparse
import decimal
import math
import os
import sys

from ..io import _output_files as output_files
from ..io import _results_files as results_files
from ..io import _run_inputs as run_inputs
from ..model._equilibrium import factors
from ..plot import _common as fig_
from ..plot._common import DEG_C
from ..model._results import DETECTION_FLOOR_ATOL
from ..plot._runs import clumped_trajectory_figure, clumped_vs_time_figure, isotope_deltas_figure, unresolved_rows
from ._options import stops_on_ctrl_c

CONSOLE_NAMES = ("console.txt", "console.log")

def check_console(console, temperature_text, temperature, eq):
    """Warnings where the console's temperature or factors differ from ours."""
    warnings = []
    if console.temperature is not None:
        try:
            printed = float(console.temperature)
        except ValueError:
            printed = None
        if printed is not None and printed != temperature:
            warnings.append(f"the console shows temperature {console.temperature} C, "
                            f"the run-inputs file {temperature_text}")
    for species, ours in (("13CH3D", eq.alpha_13CH3D), ("CH2D2", eq.alpha_CH2D2)):
        text = console.alpha.get(species)
        if text is None:
            continue
        try:
            printed = float(text.replace("D", "E").replace("d", "e"))
        except ValueError:
            warnings.append(f"the console's Alpha_EQ {species}/CH4 {text!r} is not a number")
            continue
        # The printed value may be rounded: half a unit of its last digit.
        last_digit = decimal.Decimal(text.replace("D", "E").replace("d", "e")).as_tuple().exponent
        tolerance = 0.5 * 10.0 ** last_digit + 4 * abs(ours) * sys.float_info.epsilon
        if abs(printed - ours) > tolerance:
            warnings.append(f"the console's Alpha_EQ {species}/CH4 = {text} differs from "
                            f"{ours!r} computed for {temperature:g} C")
    return warnings


def completeness_warnings(run_dir, table, inputs, console):
    """Warnings for a run that did not end normally or left fewer rows than
    its pass count asks for: its figures show only what it wrote."""
    warnings = []
    if console is not None and not console.done:
        why = console.error_halt or "no \"DONE...\" in its console"
        warnings.append(f"the run did not end normally ({why}); the figures show the "
                        f"{len(table.rows)} rows written before it stopped")
    status_path = os.path.join(run_dir, "exit-status")
    if os.path.isfile(status_path):
        with open(status_path, encoding="ascii", errors="replace") as f:
            status = f.read().strip()
        if status != "0":
            warnings.append(f"its exit status is {status}, not 0: the run did not end normally")
    try:
        expected = max(0, int(inputs.value("pass-count"))) // 1000
    except (ValueError, run_inputs.RunInputsError):
        expected = None
    relaxed = console is not None and console.relaxations > 0
    if expected is not None and len(table.rows) < expected and not relaxed and not warnings:
        warnings.append(f"{table.path} has {len(table.rows)} rows where the pass count asks for "
                        f"{expected}: the run may have stopped early, or may still be running")
    return warnings


def restart_note(console):
    """What the figures should say about a run whose integrator was restarted
    (the program's --recover), or None."""
    if console is None or console.restarts == 0:
        return None
    times = "once" if console.restarts == 1 else f"{console.restarts} times"
    return (f"the integrator was restarted {times} after failing on a step (ISTATE -4 or -5, "
            f"--recover); the rows after the first restart come from the restarted integration")


@stops_on_ctrl_c("zrb-plot", "every figure is complete or absent")
def main(argv=None):
    parser = argparse.ArgumentParser(prog="zrb-plot", description="Figures of a run's isotope results.")
    parser.add_argument("run_dir", metavar="RUN_DIR", help="directory of a model run")
    parser.add_argument("--out", metavar="DIR", help="where the figures go (default: RUN_DIR)")
    parser.add_argument("--svg", action="store_true", help="write SVG files as well as PNG")
    parser.add_argument("--time-axis", choices=("auto", "log", "linear"), default="auto",
                        help="time axis scale (default: log when the times span two decades)")
    parser.add_argument("--console", metavar="FILE",
                        help="the run's console output, to check the equilibrium factors against "
                             "(default: console.txt or console.log in RUN_DIR, if there)")
    parser.add_argument("--detection-floor", metavar="N", type=float, default=None,
                        help="gas 12CH4 (per cm^3) below which a row's isotope values are drawn grey, "
                             f"as not resolved (default: {DETECTION_FLOOR_ATOL:g} x the run's ATOL)")
    args = parser.parse_args(argv)
    out_dir = args.out or args.run_dir
    formats = ("png", "svg") if args.svg else ("png",)
    try:
        table = results_files.read_isotope_results(os.path.join(args.run_dir, results_files.ISOTOPE_FILE))
        inputs = run_inputs.RunInputs.read(os.path.join(args.run_dir, results_files.INPUTS_FILE))
        temperature = inputs.real("temperature")
        console_path = args.console
        if console_path is None:
            console_path = next((p for p in (os.path.join(args.run_dir, n) for n in CONSOLE_NAMES)
                                 if os.path.isfile(p)), None)
        console = results_files.read_console(console_path) if console_path else None
    except OSError as e:
        print(f"zrb-plot: {output_files.error_text(e)}", file=sys.stderr)
        return 2
    except (results_files.ResultsFormatError, run_inputs.RunInputsError) as e:
        print(f"zrb-plot: {e}", file=sys.stderr)
        return 2
    if not table.rows:
        if console is not None and console.istate is not None and console.istate < 0:
            said = f": {console.message}" if console.message else ""
            why = (f"the run failed before its first output row (ISTATE {console.istate}{said}); "
                   "see its console, mend the inputs and run it again")
        elif console is not None and console.error_halt:
            why = f"the run stopped before its first output row ({console.error_halt}); see its console"
        else:
            why = ("the run wrote none: it made fewer integrator calls than one output row needs (1000), "
                   "or it did not finish; more passes give rows")
        print(f"zrb-plot: {table.path} has no output rows: {why}", file=sys.stderr)
        return 1

    eq = factors(temperature)
    if console is not None:
        for w in check_console(console, inputs.value("temperature"), temperature, eq):
            print(f"zrb-plot: warning: {console_path}: {w}", file=sys.stderr)
    incomplete = completeness_warnings(args.run_dir, table, inputs, console)
    for w in incomplete:
        print(f"zrb-plot: warning: {args.run_dir}: {w}", file=sys.stderr)
    restarted = restart_note(console)
    if restarted:
        print(f"zrb-plot: note: {args.run_dir}: {restarted}", file=sys.stderr)

    floor = args.detection_floor
    if floor is None:
        floor = DETECTION_FLOOR_ATOL * inputs.real("atol")
    resolved = unresolved_rows(table, floor)
    if not all(resolved):
        print(f"zrb-plot: note: {args.run_dir}: {resolved.count(False)} of {len(resolved)} rows have gas "
              f"methane below the detection floor ({floor:g} per cm^3), drawn grey", file=sys.stderr)
    times = fig_.nan_for_missing(table.column(results_files.TIME_COLUMN))
    scale = fig_.choose_time_scale(times, args.time_axis)
    if scale == "log" and not all(t > 0 for t in times if math.isfinite(t)):
        scale = "linear"  # a log axis cannot show times of 0 or below
    run_name = os.path.basename(os.path.normpath(os.path.abspath(args.run_dir)))
    title = f"{run_name}: {temperature:g} {DEG_C}"
    if incomplete:
        title += " (the run did not end normally: see the warning)"
    elif restarted:
        title += (" (the integrator was restarted once)" if console.restarts == 1
                  else f" (the integrator was restarted {console.restarts} times)")
    figures = (("isotope_deltas", lambda: isotope_deltas_figure(table, times, scale, title, resolved)),
               ("clumped_vs_time", lambda: clumped_vs_time_figure(table, times, scale, title, eq, resolved)),
               ("clumped_trajectory", lambda: clumped_trajectory_figure(table, times, scale, title, eq, resolved)))
    try:
        output_files.make_directory(out_dir)
        for stem, draw in figures:
            for path in fig_.save(draw(), out_dir, stem, formats):
                print(path)
    except OSError as e:
        print(f"zrb-plot: {output_files.error_text(e)}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
