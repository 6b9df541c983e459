"""zrb-csv: the CSV files hold exactly what the fixed-column files hold.

The values are checked by writing each CSV cell back in the field's own
Fortran form with an independent formatter (below) and comparing with the
field text of the model's file, character for character; the names are
checked against the species file.
"""

import csv
import os

import pytest

import zrb_results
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
                       "D_13CH3D_permil", "N_CH4"]
    with open(small_run / zrb_results.ISOTOPE_FILE) as f:
        lines = f.read().splitlines()[1:]
    assert len(rows) == len(lines) == 3
    for line, row in zip(lines, rows):
        rebuilt = [form(float(cell), w, d) for cell, (form, w, d) in zip(row, ISOTOPE_FORMS)]
        # The row's layout: blank, time, then the fields with their separators.
        assert (" " + rebuilt[0] + " " + " ".join(rebuilt[1:8]) + "   " + rebuilt[8] + " "
                + rebuilt[9] + "    " + rebuilt[10]) == line
    assert rows[0][0] == "49950.0"  # 0.4995E+05: TOUT 49951 s to four digits


def test_csv_goes_next_to_the_run_by_default(small_run):
    result = run_tool("zrb-csv", small_run)
    assert "3 rows" in result.stdout
    assert (small_run / zrb_results.ABUNDANCE_CSV).stat().st_size > 0
    assert (small_run / zrb_results.ISOTOPE_CSV).stat().st_size > 0


# ---------------------------------------------------------------- hand-made fields

def test_asterisks_non_finite_values_and_three_digit_exponents(tmp_path):
    run_tool("zrb-csv", NONFINITE_RUN, "--out", tmp_path)
    columns, rows = read_csv(tmp_path / zrb_results.ISOTOPE_CSV)
    # Row 1 of the fixture: ********** NaN Infinity -Infinity Inf -Inf
    # -37.3917 *********** -1.7148 0.1000+100 (0.1 x 10^100 = 1e99).
    assert rows[0] == ["49950.0", "", "", "", "", "", "", "-37.3917", "", "-1.7148", "1e+99"]
    # Row 2: 0.1000-120 (1e-121), 0.500, -0.000 (a signed zero), -.5000,
    # -0.0001, 1234.5678, 0.0000, ..., -.1000E+01 (the optional zero dropped).
    assert rows[1] == ["1e-121", "0.5", "-0.0", "-0.5", "-0.0001", "1234.5678", "0.0", "-37.3917",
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
