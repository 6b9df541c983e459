"""zrb-csv: the CSV files hold exactly what the fixed-column files hold.

The values are checked by writing each CSV cell back in the field's own
Fortran form with an independent formatter (below) and comparing with the
field text of the model's file, character for character; the names are
checked against the species file.
"""

import csv
import math
import os
import threading

import pytest

import zrb_surface as zs
from zrb_surface.io import _results_files as zrb_results
from conftest import FIXTURES, run_tool

NONFINITE_RUN = os.path.join(FIXTURES, "nonfinite_run")


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    return rows[0], rows[1:]


# ---------------------------------------------------------------- Fortran forms

def _exponent_part(exponent):
    # Two digits after the letter E, or the sign and three digits without it.
    sign = "-" if exponent < 0 else "+"
    return f"E{sign}{abs(exponent):02d}" if abs(exponent) <= 99 else f"{sign}{abs(exponent):03d}"


def fortran_e(value, w, d):
    """Ew.d: 0.d1d2..dd, then the exponent (value = 0.d1.. x 10^e)."""
    if value == 0:
        body = "0." + "0" * d + "E+00"
    else:
        mantissa, exponent = f"{abs(value):.{d - 1}e}".split("e")
        body = "0." + mantissa.replace(".", "") + _exponent_part(int(exponent) + 1)
    return (("-" if value < 0 else "") + body).rjust(w)


def fortran_1pe(value, w, d):
    """1PEw.d: d1.d2..d(d+1), then the exponent."""
    mantissa, exponent = f"{abs(value):.{d}e}".split("e")
    body = mantissa + _exponent_part(int(exponent) if value != 0 else 0)
    return (("-" if value < 0 else "") + body).rjust(w)


def fortran_f(value, w, d):
    return f"{value:.{d}f}".rjust(w)


ISOTOPE_FORMS = [(fortran_e, 12, 4)] + [(fortran_f, 10, 3)] * 3 + [(fortran_f, 11, 4)] * 6 + \
    [(fortran_e, 11, 4)]


def test_formatter_reproduces_hand_made_fields():
    # The examples of the model's documentation of its result files.
    assert fortran_e(1500.0, 10, 2) == "  0.15E+04"
    assert fortran_1pe(0.00001234567, 13, 5) == "  1.23457E-05"
    assert fortran_1pe(1e-120, 13, 5) == "  1.00000-120"
    assert fortran_f(0.5, 10, 3) == "     0.500"


# ---------------------------------------------------------------- a real run

def test_abundance_csv_matches_the_fixed_column_file(small_run, tmp_path):
    run_tool("zrb-csv", small_run, "--out", tmp_path)
    columns, rows = read_csv(tmp_path / zrb_results.ABUNDANCE_CSV)

    # Names: species 15-42 and 49-69 of the species file (columns 7-14).
    with open(small_run / "ZRBX.specs") as f:
        species = [line[6:14].strip() for line in f]
    expected_names = [species[i - 1] for i in list(range(15, 43)) + list(range(49, 70))]
    assert columns == ["time_s"] + expected_names

    with open(small_run / zrb_results.ABUNDANCE_FILE) as f:
        lines = f.read().splitlines()[1:]
    assert len(rows) == len(lines) == 3  # 3000 passes: a row every 1000
    for line, row in zip(lines, rows):
        assert fortran_e(float(row[0]), 10, 2) == line[1:11]
        for c in range(1, 50):
            first = 13 + 14 * (c - 1)  # 0-based start of value column c
            assert fortran_1pe(float(row[c]), 13, 5) == line[first:first + 13], (c, row[c])
    # Hand-read: the first row is written at TOUT = 1 + 999 x 50 s = 49951 s,
    # shown as 0.50E+05.
    assert rows[0][0] == "50000.0"


def test_isotope_csv_matches_the_fixed_column_file(small_run, tmp_path):
    run_tool("zrb-csv", small_run, "--out", tmp_path)
    columns, rows = read_csv(tmp_path / zrb_results.ISOTOPE_CSV)
    assert columns == ["time_s", "dD_CH_permil", "dD_CH2_permil", "dD_CH3_permil", "dD_CH4g_permil",
                       "d13C_CH2_permil", "d13C_CH3_permil", "d13C_CH4g_permil", "D_CH2D2_permil",
                       "D_13CH3D_permil", "N_CH4", "T_13CH3D_C", "T_12CH2D2_C",
                       "T_13CH3D_low68_C", "T_13CH3D_high68_C", "T_13CH3D_low95_C", "T_13CH3D_high95_C",
                       "T_12CH2D2_low68_C", "T_12CH2D2_high68_C", "T_12CH2D2_low95_C", "T_12CH2D2_high95_C",
                       "equilibrium_chi2", "equilibrium_p", "concordant"]
    with open(small_run / zrb_results.ISOTOPE_FILE) as f:
        lines = f.read().splitlines()[1:]
    assert len(rows) == len(lines) == 3
    for line, row in zip(lines, rows):
        # The apparent temperatures of the row's clumped values follow the
        # file's eleven fields.
        expected = zs.apparent_temperature(float(row[9]), float(row[8]))
        for cell, key in ((row[11], "T_13CH3D"), (row[12], "T_12CH2D2")):
            assert (cell == "" and math.isnan(expected[key])) or float(cell) == expected[key]
        # Without errors: no intervals and no equilibrium test.
        assert row[13:] == [""] * 11 and expected["concordant"] is None
        rebuilt = [form(float(cell), w, d) for cell, (form, w, d) in zip(row[:11], ISOTOPE_FORMS)]
        # The row's layout: blank, time, then the fields with their separators.
        assert (" " + rebuilt[0] + " " + " ".join(rebuilt[1:8]) + "   " + rebuilt[8] + " "
                + rebuilt[9] + "    " + rebuilt[10]) == line
    assert rows[0][0] == "49950.0"  # 0.4995E+05: TOUT 49951 s to four digits


def test_csv_goes_next_to_the_run_by_default(small_run):
    result = run_tool("zrb-csv", small_run)
    assert "3 rows" in result.stdout
    assert (small_run / zrb_results.ABUNDANCE_CSV).stat().st_size > 0
    assert (small_run / zrb_results.ISOTOPE_CSV).stat().st_size > 0


def test_isotope_csv_with_errors_has_intervals_and_the_equilibrium_test(small_run, tmp_path):
    run_tool("zrb-csv", small_run, "--out", tmp_path, "--sigma-D-13CH3D", "0.2", "--sigma-D-12CH2D2", "0.6",
             "--rho", "0.3")
    columns, rows = read_csv(tmp_path / zrb_results.ISOTOPE_CSV)
    for row in rows:
        cells = dict(zip(columns, row))
        expected = zs.apparent_temperature(float(cells["D_13CH3D_permil"]), float(cells["D_CH2D2_permil"]),
                                           0.2, 0.6, 0.3)
        for key in ("T_13CH3D_low68", "T_12CH2D2_high95"):
            cell = cells[key + "_C"]
            assert (cell == "" and math.isnan(expected[key])) or float(cell) == expected[key]
        assert float(cells["equilibrium_p"]) == expected["equilibrium_p"]
        assert cells["concordant"] == str(expected["concordant"])
    bad = run_tool("zrb-csv", small_run, "--out", tmp_path, "--sigma-D-13CH3D", "-1", check=False)
    assert bad.returncode == 2 and "--sigma-D-13CH3D must be a positive" in bad.stderr


# ---------------------------------------------------------------- hand-made fields

def test_asterisks_non_finite_values_and_three_digit_exponents(tmp_path):
    run_tool("zrb-csv", NONFINITE_RUN, "--out", tmp_path)
    columns, rows = read_csv(tmp_path / zrb_results.ISOTOPE_CSV)
    # Row 1 of the fixture: ********** NaN Infinity -Infinity Inf -Inf
    # -37.3917 *********** -1.7148 0.1000+100 (0.1 x 10^100 = 1e99).
    assert rows[0] == ["49950.0", "", "", "", "", "", "", "-37.3917", "", "-1.7148", "1e+99"] + [""] * 13
    # Row 2: 0.1000-120 (1e-121), 0.500, -0.000 (a signed zero), -.5000,
    # -0.0001, 1234.5678, 0.0000, ..., -.1000E+01 (the optional zero dropped).
    assert rows[1][:11] == ["1e-121", "0.5", "-0.0", "-0.5", "-0.0001", "1234.5678", "0.0", "-37.3917",
                            "-2.7915", "-1.7148", "-1.0"]
    assert len(rows) == 3

    columns, rows = read_csv(tmp_path / zrb_results.ABUNDANCE_CSV)
    assert columns[:3] == ["time_s", "CH3", "13CHDb"]
    # Row 1: 1.00000-120, Infinity, 13 asterisks, -Infinity, NaN, Inf,
    # 1.00000+120, -1.2345E-05 in the first eight species columns.
    assert rows[0][:9] == ["50000.0", "1e-120", "", "", "", "", "", "1e+120", "-1.2345e-05"]
    assert rows[1][0] == "1e+99"  # time 0.10+100


def test_field_values_round_trip():
    # Each decimal text reads as the double nearest to it, and repr() of
    # that double reads back to the same double.
    for text in ("1.00000-120", "0.1000+100", "1.23457E-05", "4.94066E-324", "1.79769E+308",
                 "-.1000E+01", "0.1000D+01", "-506.461"):
        value = zrb_results.field_value(text)
        assert float(repr(value)) == value
    assert zrb_results.field_value("1.00000-120") == 1e-120
    assert zrb_results.field_value("0.1000+100") == 1e99
    assert zrb_results.field_value("0.1000D+01") == 1.0
    # Beyond the double range there is no finite value.
    assert zrb_results.field_value("0.1000+999") is None


@pytest.mark.parametrize("text", ["*", "**********", "NaN", "nan", "Infinity", "-Infinity", "Inf",
                                  "-Inf", "+Inf"])
def test_fields_without_a_value(text):
    assert zrb_results.field_value(text.rjust(11)) is None


def test_a_damaged_file_is_reported_with_its_line_not_a_traceback(small_run, tmp_path):
    run_dir = tmp_path / "damaged"
    run_dir.mkdir()
    for name in (zrb_results.ABUNDANCE_FILE, zrb_results.ISOTOPE_FILE):
        (run_dir / name).write_text((small_run / name).read_text())
    lines = (run_dir / zrb_results.ISOTOPE_FILE).read_text().splitlines()
    lines[2] = lines[2][:60]  # a row cut short
    (run_dir / zrb_results.ISOTOPE_FILE).write_text("\n".join(lines) + "\n")
    result = run_tool("zrb-csv", run_dir, check=False)
    assert result.returncode == 2
    assert "ZRB_isotope_results.dat, line 3" in result.stderr
    assert "Traceback" not in result.stderr

    lines[2] = lines[3][:20] + "x" + lines[3][21:]  # a letter inside a number field
    (run_dir / zrb_results.ISOTOPE_FILE).write_text("\n".join(lines) + "\n")
    result = run_tool("zrb-csv", run_dir, check=False)
    assert result.returncode == 2
    assert "line 3, columns 15-24" in result.stderr


def test_a_missing_file_is_reported(tmp_path):
    result = run_tool("zrb-csv", tmp_path, check=False)
    assert result.returncode == 2
    assert "ZRB_results.dat: No such file or directory" in result.stderr


# ---------------------------------------------------------------- failures

# Where --out goes, and what makes writing fail there. Of the small run,
# ZRB_results.csv takes 1802 bytes and ZRB_isotope_results.csv 463, one
# page each on a tmpfs; both are written before either takes its name.
WRITE_FAILURES = [
    # (case, how --out is made, the file the message names, the reason)
    ("out is a file", "file", "", "Not a directory"),
    ("out is under a file", "under file", "", "Not a directory"),
    ("file-size limit inside the abundance CSV", "limit 1000", zrb_results.ABUNDANCE_CSV,
     "File too large"),
    ("full disk", "disk 0", zrb_results.ABUNDANCE_CSV, "No space left on device"),
    ("disk with room for the abundance CSV only", "disk 1", zrb_results.ISOTOPE_CSV,
     "No space left on device"),
    ("read-only file system", "read-only disk", zrb_results.ABUNDANCE_CSV, "Read-only file system"),
]


@pytest.mark.parametrize("case, where, named, reason", WRITE_FAILURES,
                         ids=[c[0] for c in WRITE_FAILURES])
def test_a_csv_that_cannot_be_written_is_named_and_nothing_half_written_stays(
        small_run, tmp_path, small_disk, case, where, named, reason):
    limit = None
    if where == "file":
        out = tmp_path / "out"
        out.write_text("a file\n")
    elif where == "under file":
        (tmp_path / "plain").write_text("a file\n")
        out = tmp_path / "plain" / "out"
    elif where.startswith("limit"):
        out, limit = tmp_path / "out", int(where.split()[1])
        out.mkdir()
    else:
        out = small_disk(0 if where == "read-only disk" else int(where.split()[1]),
                         read_only=where == "read-only disk")
    before = sorted(os.listdir(out)) if out.is_dir() else None

    result = run_tool("zrb-csv", small_run, "--out", out, check=False, file_size_limit=limit)
    assert result.returncode == 2
    path = out / named if named else out
    assert result.stderr == f"zrb-csv: {path}: {reason}\n"
    assert result.stdout == ""
    if before is not None:
        assert sorted(os.listdir(out)) == before  # no CSV, no temporary file


@pytest.mark.parametrize("name", [zrb_results.ABUNDANCE_FILE, zrb_results.ISOTOPE_FILE])
def test_an_existing_csv_survives_a_failed_conversion(small_run, tmp_path, name):
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    for n in (zrb_results.ABUNDANCE_FILE, zrb_results.ISOTOPE_FILE):
        (run_dir / n).write_bytes((small_run / n).read_bytes())
    (run_dir / name).write_text("damaged\n")
    out = tmp_path / "out"
    out.mkdir()
    for csv_name in (zrb_results.ABUNDANCE_CSV, zrb_results.ISOTOPE_CSV):
        (out / csv_name).write_text("earlier\n")
    result = run_tool("zrb-csv", run_dir, "--out", out, check=False)
    assert result.returncode == 2 and f"{name}, line 1" in result.stderr
    assert sorted(os.listdir(out)) == sorted([zrb_results.ABUNDANCE_CSV, zrb_results.ISOTOPE_CSV])
    for csv_name in (zrb_results.ABUNDANCE_CSV, zrb_results.ISOTOPE_CSV):
        assert (out / csv_name).read_text() == "earlier\n"


# A results file that is an endless stream, or one with a line no results
# file has: reported by its line at once, in bounded memory (the limit of
# 1 GiB only guards the machine against a reader that slurps).
ENDLESS = [
    ("abundances from /dev/zero", zrb_results.ABUNDANCE_FILE, None, 1),
    ("isotopes from /dev/zero", zrb_results.ISOTOPE_FILE, None, 1),
    ("a row of 100000 characters", zrb_results.ISOTOPE_FILE, 3, 3),
]


@pytest.mark.parametrize("case, name, long_line, line", ENDLESS, ids=[c[0] for c in ENDLESS])
def test_a_line_that_never_ends_is_reported_by_its_number(small_run, tmp_path, case, name, long_line,
                                                           line):
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    for n in (zrb_results.ABUNDANCE_FILE, zrb_results.ISOTOPE_FILE):
        (run_dir / n).write_bytes((small_run / n).read_bytes())
    if long_line is None:
        (run_dir / name).unlink()
        (run_dir / name).symlink_to("/dev/zero")
    else:
        lines = (run_dir / name).read_text().split("\n")
        lines[long_line - 1] = "1" * 100000
        (run_dir / name).write_text("\n".join(lines))
    result = run_tool("zrb-csv", run_dir, "--out", tmp_path / "out", check=False,
                      memory_limit=1 << 30, timeout=60)
    assert result.returncode == 2
    assert result.stderr == (f"zrb-csv: {run_dir / name}, line {line}: the line is longer than 65536 "
                             "characters; this is not a result file of the model\n")
    assert not (tmp_path / "out" / zrb_results.ABUNDANCE_CSV).exists()


def test_rows_are_read_one_at_a_time(small_run, tmp_path):
    # A stream that gives the header and two rows, then nothing more for as
    # long as it stays open: the reader hands out both rows before it.
    fifo = tmp_path / "isotopes"
    os.mkfifo(fifo)
    lines = (small_run / zrb_results.ISOTOPE_FILE).read_bytes().split(b"\n")
    release = threading.Event()

    def feed():
        with open(fifo, "wb") as f:
            f.write(b"\n".join(lines[:3]) + b"\n")
            f.flush()
            release.wait(30)

    feeder = threading.Thread(target=feed)
    feeder.start()
    try:
        got = []

        def read_two():
            columns, each_row = zrb_results.rows(fifo, "isotope")
            got.extend(next(each_row) for _ in range(2))

        reader = threading.Thread(target=read_two, daemon=True)
        reader.start()
        reader.join(10)
        assert not reader.is_alive(), "the reader waited for the end of the stream"
        expected = zrb_results.read_isotope_results(small_run / zrb_results.ISOTOPE_FILE).rows[:2]
        assert got == expected
    finally:
        release.set()
        # A reader that failed before it opened the stream leaves the feeder
        # waiting in its open: one more reader lets it through.
        unblock = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        feeder.join()
        os.close(unblock)
