"""Runs the model over a grid of run settings and collects the results.

    zrb-sweep BASE_INPUT_DIR --set NAME=v1,v2,... [--set NAME=...] [--out DIR]
              [--threads N] [--write none|results|all] [--fast] [--no-recover] [--no-progress]
              [--closed] [--sigma-D-13CH3D S13 --sigma-D-12CH2D2 S12 [--rho R]]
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

--closed runs closed vessels (zrb_surface.run(closed=True), the program's
--closed): the H2, HD and CO sources are consumed instead of held.

The apparent temperatures of sweep.csv and sweep_rows.csv (T_13CH3D_C,
T_12CH2D2_C) gain their 68 % and 95 % intervals given --sigma-D-13CH3D
and --sigma-D-12CH2D2 (1-sigma errors in per mil, as a measurement of the
methane would have them; --rho their correlation), and with both the
equilibrium test: equilibrium_chi2 (1 degree of freedom), equilibrium_p,
concordant (p >= 0.05; empty without both errors). The errors are kept in
the manifest for --collect.

BASE_INPUT_DIR holds the three input files of one run. Every combination of
the --set values (settings named as in zrb_surface.settings_table(), with - or _: pass-count,
time-step, atol, rtol, temperature, ..., switch-1 .. switch-7) gets its own
directory under DIR (default ./sweep, which must not exist or be empty),
named by its run number and values (0003_temperature=150_switch-7=1), with
a copy of the base inputs whose run-inputs file has the combination's
values in place of the base values; every other line, and the comment after
each value, stays as it was. The runs then go in parallel, N at a time
(--threads N, also --jobs N; default: the number of cores), with a progress bar on stderr
(--no-progress: none).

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
import math
import os
import shlex
import sys

from ..io import _output_files as output_files
from ..model import _settings as settings
from ..errors import ResultsFormatError, RunInputsError
from ._options import add_closed_option, add_run_options, add_thermometer_options, thermometer_errors, threads_of
from ._sweep_common import SWEEP_CSV, UsageError, parse_grid, summary, write_tables  # noqa: F401
from ._sweep_in_process import WRITE_CHOICES, run_in_process
from ._sweep_common import Stopped, set_up, signals_ignored
from ._sweep_processes import DEFAULT_MODEL, collect, run_all, run_command, write_summary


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
    add_run_options(parser, scheduler=False,
                    threads_help="runs at a time, on threads or as processes (default: one per processor); "
                                 "--jobs is the same option",
                    fast_help="the fast mode (analytic Jacobian, sparse LU): about twice as fast, "
                              "digits that differ from the exact mode's in the last places; "
                              "sweep.csv's mode column says which made each row")
    add_closed_option(parser)
    add_thermometer_options(parser)
    parser.add_argument("--svg", action="store_true", help="write the figures as SVG too")
    parser.add_argument("--collect", metavar="DIR",
                        help="collect the runs of sweep directory DIR into DIR/sweep.csv")
    args = parser.parse_args(argv)
    formats = ("png", "svg") if args.svg else ("png",)
    try:
        try:
            errors = thermometer_errors(args)
        except ValueError as e:
            raise UsageError(str(e)) from None
        if args.collect:
            if args.base or args.set or args.emit_jobs:
                raise UsageError("--collect DIR takes no base directory, --set or --emit-jobs")
            results, figure = collect(args.collect, formats=formats, errors=errors)
            return finished(args.collect, results, figure)
        if not args.base:
            raise UsageError("give BASE_INPUT_DIR (or --collect DIR)")
        jobs = threads_of(args)
        if jobs < 1:
            raise UsageError("--threads (--jobs) must be at least 1")
        if args.timeout is not None and not 0 < args.timeout < math.inf:
            raise UsageError("--timeout must be a positive, finite number of seconds")
        grid = parse_grid(args.set)
        processes = args.processes or args.model or args.timeout is not None or args.emit_jobs
        if not processes:
            results, long_rows, stop = run_in_process(args.base, grid, args.out, jobs, args.write,
                                                      args.fast, args.recover, args.progress, args.closed, errors)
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
                                                args.recover, args.closed)) + "\n"
                         for run in manifest["runs"]]
                if args.emit_jobs == "-":
                    sys.stdout.writelines(lines)
                else:
                    with output_files.replaced(args.emit_jobs) as f:
                        f.writelines(lines)
                return len(lines)

            manifest = set_up(args.base, grid, args.out, model, args.timeout, then=emit, fast=args.fast,
                              recover=args.recover, closed=args.closed, errors=errors)
            print(f"zrb-sweep: {len(manifest['runs'])} jobs for {args.out}; when they have run: "
                  f"{shlex.quote(sys.argv[0])} --collect {shlex.quote(args.out)}", file=sys.stderr)
            return 0
        manifest = set_up(args.base, grid, args.out, model, args.timeout, fast=args.fast,
                          recover=args.recover, closed=args.closed, errors=errors)
        stop = run_all(args.out, manifest, jobs, args.progress)
        if stop:
            # Stopped: the summary first from the status files (a moment),
            # then the rows read and the tables enriched, with no signal
            # able to cut either short.
            with signals_ignored():
                write_summary(args.out, stop[1])
                results, figure = collect(args.out, stop[1], formats, errors)
        else:
            results, figure = collect(args.out, (), formats, errors)
        if stop:
            print(f"zrb-sweep: stopped ({stop[0]}): {summary(results)}; "
                  f"{os.path.join(args.out, SWEEP_CSV)} holds what there is (again later: "
                  f"zrb-sweep --collect {shlex.quote(args.out)})", file=sys.stderr)
            return 130
    except UsageError as e:
        print(f"zrb-sweep: {e}", file=sys.stderr)
        return 2
    except (RunInputsError, ResultsFormatError) as e:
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
