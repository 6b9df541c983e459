"""Converts the two result files of a run into CSV.

    zrb-csv RUN_DIR [--out DIR] [--sigma-D-13CH3D S13 --sigma-D-12CH2D2 S12 [--rho R]]

Reads RUN_DIR/ZRB_results.dat and RUN_DIR/ZRB_isotope_results.dat and
writes, into DIR (default RUN_DIR):

  ZRB_results.csv           time_s, then one column per species, named as
                            in the file's header (species 15-42 and 49-69)
  ZRB_isotope_results.csv   time_s, dD_CH_permil, dD_CH2_permil,
                            dD_CH3_permil, dD_CH4g_permil, d13C_CH2_permil,
                            d13C_CH3_permil, d13C_CH4g_permil,
                            D_CH2D2_permil, D_13CH3D_permil, N_CH4, then
                            the apparent temperatures of the row's clumped
                            values: T_13CH3D_C, T_12CH2D2_C, their 68 % and
                            95 % intervals (T_13CH3D_low68_C, ...; given the
                            errors --sigma-D-13CH3D, --sigma-D-12CH2D2),
                            equilibrium_chi2 (1 degree of freedom),
                            equilibrium_p and concordant (p >= 0.05; both
                            errors needed; empty otherwise)
                            (zrb_surface.apparent_temperature)

One row per output point. Every number is the value of the decimal text in
the fixed-column file, written as the shortest text that reads back to the
same double (1.23457E-05 becomes 1.23457e-05, 1.00000-120 becomes 1e-120).
A field of asterisks (a value too wide for its field) or a non-finite
value (NaN, Infinity) becomes an empty cell.

The rows go from file to CSV one at a time, so a file of any length
converts in little memory. Both CSV files are written under temporary
names and take their names only when both are complete: after a failure
(a damaged results file, a full disk) no CSV file is new or half written.

Exit status: 0 when both files were converted, 2 when a file is missing,
unreadable or not in the model's layout (the message names the file, the
line and the columns), or when a CSV file cannot be written (the message
names it).
"""

import argparse
import os
import sys

from ..model import _apparent as apparent
from ._options import add_thermometer_options, thermometer_errors
from ..io import _output_files as output_files
from ..io import _results_files as results_files
from ._options import stops_on_ctrl_c

CONVERSIONS = (
    (results_files.ABUNDANCE_FILE, "abundance", results_files.ABUNDANCE_CSV),
    (results_files.ISOTOPE_FILE, "isotope", results_files.ISOTOPE_CSV),
)


def with_apparent(columns, rows, errors=apparent.NO_ERRORS):
    """The rows with the apparent temperatures of their clumped values appended
    (apparent.ROW_COLUMNS: T_13CH3D_C, T_12CH2D2_C, the intervals given errors,
    equilibrium_chi2, equilibrium_p, concordant; empty where a value is outside
    its curve or needs an error not given)."""
    k13, k22 = columns.index("D_13CH3D_permil"), columns.index("D_CH2D2_permil")
    for row in rows:
        yield list(row) + list(apparent.row_values(row[k13], row[k22], errors))


@stops_on_ctrl_c("zrb-csv", "every CSV file is complete or absent")
def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="zrb-csv", description="Converts ZRB_results.dat and ZRB_isotope_results.dat to CSV.")
    parser.add_argument("run_dir", metavar="RUN_DIR", help="directory of a model run")
    parser.add_argument("--out", metavar="DIR", help="where the CSV files go (default: RUN_DIR)")
    add_thermometer_options(parser)
    args = parser.parse_args(argv)
    try:
        errors = thermometer_errors(args)
    except ValueError as e:
        parser.error(str(e))
    out_dir = args.out or args.run_dir
    try:
        sources = [results_files.rows(os.path.join(args.run_dir, name), layout)
                   for name, layout, _ in CONVERSIONS]
        output_files.make_directory(out_dir)
        paths = [os.path.join(out_dir, csv_name) for _, _, csv_name in CONVERSIONS]
        written = []
        # Both CSV files take their names when the block ends without an error.
        # The isotope rows gain the apparent temperatures of their clumped values.
        columns, each_row = sources[1]
        sources[1] = (tuple(columns) + apparent.ROW_COLUMNS, with_apparent(columns, each_row, errors))
        with output_files.replaced_all(paths) as files:
            for f, path, (columns, each_row) in zip(files, paths, sources):
                written.append((path, results_files.write_csv_rows(f, columns, each_row), len(columns)))
        for path, n, width in written:
            print(f"{path}: {n} rows, {width} columns")
    except OSError as e:
        print(f"zrb-csv: {output_files.error_text(e)}", file=sys.stderr)
        return 2
    except results_files.ResultsFormatError as e:
        print(f"zrb-csv: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
