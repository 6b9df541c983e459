"""zrb-fit: fit the model to measured methane samples.

    zrb-fit SAMPLES.csv|SAMPLES.xlsx BASE_INPUT_DIR --vary temperature=100:300 \\
            --vary exchange_prefactor=1e-4:1e-1 [--vary switch_7=0:1] [--out DIR]

SAMPLES has a row per sample (zrb_surface.read_samples, CSV or Excel): a
`sample`, `name` or `id` column names it; values of any of d13C, dD,
D_13CH3D, D_12CH2D2 (per mil; the results' names such as D_CH2D2(g)_sto
are accepted), each with its uncertainty as sigma_X (1 sigma), sigma2_X
(2 sigma) or se2_X (2 standard errors); optionally the correlation of the
clumped pair, rho_D_13CH3D_D_12CH2D2; an empty cell is a value not
measured. A column that looks like a quantity but is none of these is an
error (exit status 2) that lists the accepted names; --ignore NAME keeps
one as a label. BASE_INPUT_DIR holds the three input files of the base
run. Each --vary NAME=LOW:HIGH[:log|:lin] varies a setting (by its name),
dD or d13C of the source, or a step's barrier (step_N, K); an integer
setting takes every integer from LOW to HIGH. Time is a continuous
parameter, by default from 1e3 s to the longer of 1e7 s and the inputs'
pass grid; --vary time=LOW:HIGH (s) sets its range.

Written to --out (default: the working directory): fit_results.csv (one
row per sample: best values, chi-square, degrees of freedom, p-value,
whether the model explains the sample, the runs that failed and those
whose integrator was restarted, and per parameter the 68 % and 95 %
intervals and whether constrained), fit_intervals.csv (the same as a
long table), fit_failed.csv (the parameter values whose runs failed, with
ISTATE and the time of failure; the runs restart the integrator after
ISTATE -4 or -5 unless --no-recover), the report on standard output, and per
sample the figures fit_<sample>_clumped.png, fit_<sample>_bulk.png and
fit_<sample>_profiles.png (--no-figures: none). A progress bar of the runs
goes to standard error (--no-progress: none). --scheduler ADDRESS sends
the runs to a Dask cluster whose workers import zrb_surface. Exit status
0, or 2 with a message for unusable input; 130 after Ctrl-C, the fits of
the samples that had finished written.
"""

import argparse
import os
import re
import sys

import pandas as pd

import zrb_surface as zs
from ..io import _output_files as output_files
from ..plot import _samples as figures_samples
from ._options import INTERRUPTED, add_closed_option, add_run_options, client_of, stops_on_ctrl_c

SAFE = re.compile(r"[^A-Za-z0-9_.-]+")


def _vary(text):
    if "=" not in text:
        raise argparse.ArgumentTypeError(f"give NAME=LOW:HIGH, not {text!r}")
    name, spec = text.split("=", 1)
    parts = spec.split(":")
    if len(parts) not in (2, 3):
        raise argparse.ArgumentTypeError(f"give NAME=LOW:HIGH or NAME=LOW:HIGH:log, not {text!r}")
    try:
        low, high = float(parts[0]), float(parts[1])
    except ValueError:
        raise argparse.ArgumentTypeError(f"{name}: the limits must be numbers, not {spec!r}") from None
    return name.strip(), (low, high) + ((parts[2],) if len(parts) == 3 else ())


def parser():
    p = argparse.ArgumentParser(prog="zrb-fit", description=__doc__.split("\n\n")[0],
                                formatter_class=argparse.RawDescriptionHelpFormatter,
                                epilog=__doc__.split("\n\n", 1)[1])
    p.add_argument("samples", help="CSV or Excel (.xlsx) file of samples")
    p.add_argument("inputs", help="directory with the base run's input files")
    p.add_argument("--vary", action="append", type=_vary, required=True, metavar="NAME=LOW:HIGH",
                   help="a parameter and its range (repeat for more)")
    p.add_argument("--method", choices=("profile", "mcmc"), default="profile",
                   help="intervals from profile chi-square (default) or MCMC (emcee)")
    p.add_argument("--ignore", action="append", default=[], metavar="COLUMN",
                   help="a column of the samples kept as a label (repeat for more)")
    p.add_argument("--scale-by-chi2", action="store_true",
                   help="widen the intervals by the reduced chi-square (when above 1)")
    p.add_argument("--out", default=".", help="directory for the tables and figures")
    p.add_argument("--no-figures", action="store_true", help="write no figures")
    p.add_argument("--walkers", type=int, default=24, help="MCMC walkers")
    p.add_argument("--steps", type=int, default=300, help="MCMC steps per walker")
    p.add_argument("--burn", type=int, default=100, help="MCMC steps discarded")
    p.add_argument("--seed", type=int, default=0, help="seed of the design and the chains")
    add_run_options(p, fast_help="the fast mode of the runs (about twice as fast; the model's last digits "
                                 "differ from the exact mode's, far below any sigma)")
    add_closed_option(p)
    return p


def _results_row(fit):
    row = {"sample": fit.name, "chi2": fit.chi2, "dof": fit.dof, "p_value": fit.p_value,
           "explains": fit.explains, "measured": " ".join(fit.measured),
           "failed_runs": len(fit.failed), "restarted_runs": len(fit.restarted)}
    for name, iv in fit.intervals.iterrows():
        row[name] = iv["best"]
        for key in ("low68", "high68", "low95", "high95", "constrained"):
            row[f"{name}_{key}"] = iv[key]
    return row


@stops_on_ctrl_c("zrb-fit", "no fit had finished: nothing was written")
def main(argv=None):
    args = parser().parse_args(argv)
    try:
        samples = zs.read_samples(args.samples, ignore=args.ignore)
    except OSError as e:
        print(f"zrb-fit: cannot read the samples file {args.samples}: {e}", file=sys.stderr)
        return 2
    except ValueError as e:
        print(f"zrb-fit: the samples file {args.samples}: {e}", file=sys.stderr)
        return 2
    try:
        inputs = zs.Inputs.from_dir(args.inputs)
    except zs.InputError as e:
        print(f"zrb-fit: the base inputs in {args.inputs}:\n{e}", file=sys.stderr)
        return 2
    client = client_of(args, "zrb-fit")
    options = dict(vary=dict(args.vary), method=args.method, client=client, threads=args.threads,
                   seed=args.seed, walkers=args.walkers, steps=args.steps, burn=args.burn,
                   fast=args.fast, ignore=args.ignore, scale_by_chi2=args.scale_by_chi2,
                   progress=args.progress, recover=args.recover, closed=args.closed)
    try:
        fits = zs.fit(inputs, samples, **options)
    except (ValueError, KeyError, zs.InputError) as e:
        print(f"zrb-fit: {e.args[0] if e.args else e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt as e:
        # The samples are fitted side by side: those whose fit had finished
        # are written as usual, the others named.
        done = [f for f in (getattr(e, "results", None) or []) if isinstance(f, zs.Fit)]
        if done and _write(args, done) == 0:
            print(f"zrb-fit: interrupted; the fits of {len(done)} sample(s) that had finished are written "
                  f"into {args.out}, the other samples were not fitted", file=sys.stderr)
            return INTERRUPTED
        raise
    finally:
        if client is not None:
            client.close()
    return _write(args, fits if isinstance(fits, list) else [fits])


def _write(args, fits):
    """The tables, the reports and the figures of the fits; 0, or 2 when a file cannot be written."""
    try:
        output_files.make_directory(args.out)
        long = pd.concat([f.intervals.assign(sample=f.name).reset_index() for f in fits])
        # The runs are shared by the samples: every failed run once.
        tables = {"fit_results.csv": pd.DataFrame([_results_row(f) for f in fits]),
                  "fit_intervals.csv": long, "fit_failed.csv": fits[0].failed}
        # The three tables together, each whole or not at all (a link at a
        # name is replaced, never followed).
        with output_files.replaced_all([os.path.join(args.out, n) for n in tables]) as files:
            for f, table in zip(files, tables.values()):
                table.to_csv(f, index=False, lineterminator="\n")
        # Samples named alike (or alike once made safe for a file name) get
        # figures of their own: fit_a, fit_a_2, ...
        stems = output_files.unique_names(["fit_" + SAFE.sub("_", str(f.name)) for f in fits])
        for f, stem in zip(fits, stems):
            print(f.report())
            print()
            if args.no_figures:
                continue
            stem = os.path.join(args.out, stem)
            figures_samples.clumped_plane(f, stem + "_clumped.png")
            figures_samples.bulk_plane(f, stem + "_bulk.png")
            if f.method == "profile":
                figures_samples.profiles(f, stem + "_profiles.png")
    except OSError as e:
        print(f"zrb-fit: cannot write into {args.out}: {e}", file=sys.stderr)
        return 2
    return 0

if __name__ == "__main__":
    sys.exit(main())
