"""zrb-sensitivity: what controls the isotope signatures of a run.

    zrb-sensitivity BASE_INPUT_DIR [--by reaction|step|kie|carbon|switch|setting]
                    [--method forward|differences] [--outputs NAME ...] [--times final|all] [--parameters P ...]
                    [--set NAME=VALUE ...] [--out DIR] [--top N] [--per-100K]
                    [--step S] [--tighten F] [--check N] [--threads N] [--fast] [--no-recover] [--quiet]

Runs zrb_surface.sensitivity on the three input files of BASE_INPUT_DIR
(with the --set values in place of the file's) and writes into DIR (default
./sensitivity). --method forward (the default) takes every entry from one
run with forward sensitivities, and checks the --check (20) largest entries of
each output against central differences of runs (column value_difference;
flagged where they disagree); --method differences takes every entry by
central differences of runs and checks the largest at twice the step
(column value_2h).

  sensitivity_BY.csv        every entry, ranked: output by output, the
                            parameters by |value| at the last time (column
                            rank), then by time; columns as
                            the Python frame's (value in per mil per e-fold
                            of K, or normalised for N(CH4) and rate_CH4;
                            per_100K_barrier; flagged ...)
  tornado_OUTPUT.png        the --top largest entries of each output at the
                            last time, named in words
  heat_map_OUTPUT.png       the --top entries of each output with the
                            largest |value| at any time, over time (with
                            --times all)

--per-100K draws the change per 100 K of barrier instead of per e-fold of
K; by setting the figures show the normalised values (per e-fold of the
setting). The CSV has all columns either way. A summary of the largest
entries goes to standard output, a progress bar to standard error.

A run whose integrator gives up on a step (ISTATE -4 or -5) is restarted
from where it stopped (zrb_surface.run(recover=True)); standard error
counts such runs, and their entries are flagged. --no-recover lets them
fail instead.

Exit status: 0 when every run ended normally (restarted runs included), 1
when some run failed (its entries are NaN and flagged), 2 for a usage error
or unusable inputs or output directory.
"""

import argparse
import os
import re
import sys

import zrb_surface as zs

from ..analysis._sensitivity import BY, METHODS, ranked
from ..io._output_files import replaced
from ..model._observables import OUTPUTS, WORDS
from ..plot import _sensitivity as figures
from ._options import add_closed_option, add_run_options, client_of, output_names, setting_values, stops_on_ctrl_c

OUTPUT_DEFAULT = "sensitivity"


def _parser():
    p = argparse.ArgumentParser(
        prog="zrb-sensitivity",
        description="Local sensitivities of the isotope values, N(CH4) and the methane formation rate.")
    p.add_argument("base", metavar="BASE_INPUT_DIR", help="directory with the three input files")
    p.add_argument("--by", choices=BY, default="reaction", help="what is varied (default: reaction)")
    p.add_argument("--method", choices=METHODS, default="forward",
                   help="forward: every entry from one run's forward sensitivities; differences: central "
                        "differences of runs (default: forward)")
    p.add_argument("--outputs", nargs="+", metavar="NAME",
                   help="outputs to follow, by any name of the quantity (default: all): " + ", ".join(OUTPUTS))
    p.add_argument("--times", choices=("final", "all"), default="final",
                   help="the last output row, or every row of the run (default: final)")
    p.add_argument("--parameters", nargs="+", metavar="P",
                   help="a subset: reaction numbers, step names, switch-k or setting names")
    p.add_argument("--set", action="append", default=[], metavar="NAME=VALUE",
                   help="a setting of the base case in place of the file's (repeatable)")
    p.add_argument("--out", default=OUTPUT_DEFAULT, metavar="DIR",
                   help=f"directory for the CSV and figures (default: ./{OUTPUT_DEFAULT})")
    p.add_argument("--top", type=int, default=15, metavar="N", help="entries in each figure (default: 15)")
    p.add_argument("--per-100K", action="store_true", dest="per_100K",
                   help="figures in per mil per 100 K of barrier instead of per e-fold of K")
    p.add_argument("--step", type=float, default=0.01, help="step in ln K (default: 0.01)")
    p.add_argument("--tighten", type=float, default=100.0,
                   help="RTOL and ATOL of the runs are the inputs' divided by this (default: 100)")
    p.add_argument("--check", type=int, default=20, metavar="N",
                   help="entries per output checked: by a central difference (forward) or again at twice "
                        "the step (differences) (default: 20)")
    p.add_argument("--quiet", action="store_true", help="no progress bar and no summary")
    add_run_options(p)
    add_closed_option(p)
    return p


def _parameters(by, given):
    if given is None:
        return None
    if by == "reaction":
        try:
            return [int(p) for p in given]
        except ValueError:
            raise ValueError(f"--by reaction takes reaction numbers 1..892, not {given}") from None
    return list(given)


def file_stem(output):
    """A file-name form of an output name: D_CH2D2(g)_sto -> D_CH2D2_g_sto."""
    return re.sub(r"_+", "_", re.sub(r"[^A-Za-z0-9]+", "_", output)).strip("_")


def _summary(table, outputs, column, lines=5):
    text = []
    last = table["time"].max()
    for o in outputs:
        rows = table[(table["output"] == o) & (table["time"] == last)].head(lines)
        text.append(f"{WORDS[o]} ({o}), at {last:g} s:")
        for _, r in rows.iterrows():
            mark = "  (flagged)" if r["flagged"] else ""
            extra = ""
            if column == "value" and "per_100K_barrier" in r and r["per_100K_barrier"] == r["per_100K_barrier"]:
                extra = f"   {r['per_100K_barrier']:+.4g} per 100 K"
            text.append(f"  {r['rank']:3d}. {r['value']:+12.5g} {r['unit']}{extra}   {r['label']}{mark}")
    return "\n".join(text)


@stops_on_ctrl_c("zrb-sensitivity", "no sensitivity table was written (the analysis needs all its runs)")
def main(argv=None):
    args = _parser().parse_args(argv)

    try:
        inputs = zs.Inputs.from_dir(args.base)
        if args.set:
            inputs = inputs.with_settings(**setting_values(args.set))
        parameters = _parameters(args.by, args.parameters)
        outputs = output_names(args.outputs)
        client = client_of(args, "zrb-sensitivity")
        os.makedirs(args.out, exist_ok=True)
    except (zs.InputError, ValueError, KeyError, OSError) as e:
        print(f"zrb-sensitivity: {e}", file=sys.stderr)
        return 2
    try:
        frame = zs.sensitivity(inputs, by=args.by, outputs=outputs, times=args.times, method=args.method,
                               fast=args.fast, threads=args.threads, client=client, parameters=parameters,
                               step=args.step, tighten=args.tighten, check=args.check,
                               progress=False if args.quiet else args.progress, recover=args.recover,
                               closed=args.closed)
    except (ValueError, zs.InputError) as e:
        print(f"zrb-sensitivity: {e}", file=sys.stderr)
        return 2
    except zs.IntegrationError as e:
        print(f"zrb-sensitivity: the base run failed: {e}", file=sys.stderr)
        return 1

    column = "per_100K_barrier" if args.per_100K else ("normalised" if args.by == "setting" else "value")
    if not frame.table[column].notna().any():
        print(f"zrb-sensitivity: --by {args.by} has no {column} values; drawing per e-fold", file=sys.stderr)
        column = "value"
    table = ranked(frame)
    outputs = list(dict.fromkeys(frame.table["output"]))
    written = []
    try:
        path = os.path.join(args.out, f"sensitivity_{args.by}.csv")
        with replaced(path) as f:  # whole or not at all; a link at the name is replaced
            table.to_csv(f, index=False, float_format="%.10g", lineterminator="\n")
        written.append(path)
        several_times = frame.table["time"].nunique() > 1
        for o in outputs:
            stem = file_stem(o)
            written.append(figures.save(figures.tornado(frame, o, top=args.top, column=column),
                                        os.path.join(args.out, f"tornado_{stem}.png")))
            if several_times:
                written.append(figures.save(figures.heat_map(frame, o, top=args.top, column=column),
                                            os.path.join(args.out, f"heat_map_{stem}.png")))
    except OSError as e:
        print(f"zrb-sensitivity: could not write into {args.out}: {e}", file=sys.stderr)
        return 2
    if not args.quiet:
        print(_summary(table, outputs, "value"))
        if not several_times:
            print("(one output time: no heat maps; --times all gives them)")
        print("\n".join(["Written:"] + [f"  {p}" for p in written]))
    if frame.runs_restarted:
        print(f"zrb-sensitivity: {frame.runs_restarted} of the {frame.runs} runs had "
              f"the integrator restarted after a failure; the entries of "
              f"{len(frame.restarted)} parameter(s) are flagged for it: "
              + ", ".join(frame.restarted[:20])
              + (" ..." if len(frame.restarted) > 20 else ""), file=sys.stderr)
    disagree = frame.table["checked"] & frame.table["flagged"] & frame.table["value_difference"].notna()
    if disagree.any():
        print(f"zrb-sensitivity: {int(disagree.sum())} checked entries disagree with their central "
              f"difference beyond the stated tolerance (flagged; column value_difference)", file=sys.stderr)
    if frame.failures:
        print(f"zrb-sensitivity: {len(frame.failures)} parameter(s) had a failed run: "
              + ", ".join(sorted(frame.failures)), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
