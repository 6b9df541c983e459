"""Reading what a run of ZRB_surface_EQ leaves behind.

    from zrb_surface import results_files
    abundances = results_files.read_abundance_results("run/ZRB_results.dat")
    isotopes = results_files.read_isotope_results("run/ZRB_isotope_results.dat")
    isotopes.columns          # ('time_s', 'dD_CH_permil', ..., 'N_CH4')
    isotopes.column("D_13CH3D_permil")
    console = results_files.read_console("run/console.txt")
    console.counters          # (steps, f-evals, J-evals) or None

The two result files have fixed columns, and every field is read by its
position, never by splitting on blanks:

  ZRB_results.dat          header of 699 characters, then rows of 698: a blank,
                           the time (E10.2), a blank, then 49 x (a blank and
                           an abundance in 1PE13.5)
  ZRB_isotope_results.dat  header of 131 characters, then rows of 135: the
                           time (E12.4), seven deltas (F10.3 and F11.4), the
                           two clumped values (F11.4) and N(CH4) (E11.4)

A number field may hold any Fortran form: fixed point ("-506.461"),
exponent form with the letter ("0.50E+05", "1.23457E-05", "-.1000E+01"),
the three-digit exponent without the letter ("1.00000-120" is 1e-120,
"0.1000+100" is 1e99), D as the exponent letter. A field that is all
asterisks (the value did not fit) or holds a non-finite value ("NaN",
"Infinity", "-Infinity", "Inf", "-Inf") has no value: it reads as None.
The value of every other field is the double nearest to its decimal text,
so repr() of it writes that text's value back exactly.

Anything else that does not fit the layout (a wrong line length, a field
that is not a number, text in a separator column) raises ResultsFormatError
naming the file, the line and the columns. The files are read a line at a
time, and a line longer than LINE_LIMIT stops the reading at once (a link
to /dev/zero, a binary file), so that no file can fill the memory; rows()
gives the rows one at a time for a file of any length.

    columns, each_row = results_files.rows("run/ZRB_results.dat", "abundance")
    for row in each_row: ...

Only the standard library is used, so every tool can import this module.
"""

from __future__ import annotations

import os
from typing import Union
import contextlib
import csv
import math
import re
from collections import namedtuple

from ..errors import ResultsFormatError
from . import _output_files as output_files

ABUNDANCE_FILE = "ZRB_results.dat"
ISOTOPE_FILE = "ZRB_isotope_results.dat"
INPUTS_FILE = "ZRB_surface_EQ_inputs.dat"
ABUNDANCE_CSV = "ZRB_results.csv"
ISOTOPE_CSV = "ZRB_isotope_results.csv"

TIME_COLUMN = "time_s"

# The longest line a result file or a console may have, in bytes; the rows
# of the result files have 698 and 135 characters, console lines fewer than
# 200.
LINE_LIMIT = 65536


# ================================================================ number fields

# Mantissa, then either the exponent letter (E or D) with an optional sign,
# or, for an exponent of three digits, the sign alone.
_NUMBER = re.compile(r"(?P<mantissa>[+-]?(?:\d+\.?\d*|\.\d+))"
                     r"(?:[EeDd](?P<lettered>[+-]?\d+)|(?P<bare>[+-]\d+))?")
_NON_FINITE = re.compile(r"[+-]?(?:nan|inf|infinity)", re.IGNORECASE)


def field_value(text):
    """The value of one fixed-column number field: a float, or None.

    None for a field of asterisks or a non-finite value. Raises ValueError
    for anything that is not a number.
    """
    s = text.strip()
    if s and s.strip("*") == "":
        return None
    if _NON_FINITE.fullmatch(s):
        return None
    m = _NUMBER.fullmatch(s)
    if not m:
        raise ValueError(f"not a number: {text!r}")
    exponent = m.group("lettered") or m.group("bare")
    value = float(m.group("mantissa") + ("e" + exponent if exponent else ""))
    # A decimal text beyond the double range: no finite value to give.
    return value if math.isfinite(value) else None


# ================================================================ line layouts

# A field: CSV column name and its columns, counted from 1 as in the file.
Field = namedtuple("Field", "name first last")

ABUNDANCE_ROW_LENGTH = 698
ABUNDANCE_HEADER_LENGTH = 699
ABUNDANCE_SPECIES = 49
ABUNDANCE_TIME_LABEL = " " + "     Time  " + " "


def abundance_species_index(column):
    """Species (index in the species file) of abundance column 1..49."""
    return 14 + column if column <= 28 else 20 + column


def _abundance_value_fields(names):
    # Column c: a blank at 13 + 14(c-1), the 13-column value after it.
    fields = [Field(TIME_COLUMN, 2, 11)]
    for c, name in enumerate(names, start=1):
        first = 14 + 14 * (c - 1)
        fields.append(Field(name, first, first + 12))
    return fields


ISOTOPE_HEADER = ("      Time        dD_CH     dD_CH2     dD_CH3     dD_CH4(g)   d13C_CH2"
                  "    d13_CH3    d13_CH4(g)   D_CH2D2(g)_sto  D_13CH3D   N(CH4)")
ISOTOPE_ROW_LENGTH = 135
ISOTOPE_FIELDS = (
    Field(TIME_COLUMN, 2, 13),             # E12.4, seconds
    Field("dD_CH_permil", 15, 24),         # F10.3, surface CD / CH
    Field("dD_CH2_permil", 26, 35),        # F10.3, surface CHD / CH2
    Field("dD_CH3_permil", 37, 46),        # F10.3, surface CH2D / CH3
    Field("dD_CH4g_permil", 48, 58),       # F11.4, gas methane
    Field("d13C_CH2_permil", 60, 70),      # F11.4, surface 13CH2 / CH2
    Field("d13C_CH3_permil", 72, 82),      # F11.4, surface 13CH3 / CH3
    Field("d13C_CH4g_permil", 84, 94),     # F11.4, gas methane
    Field("D_CH2D2_permil", 98, 108),      # F11.4, clumped CH2D2 against stochastic
    Field("D_13CH3D_permil", 110, 120),    # F11.4, clumped 13CH3D against stochastic
    Field("N_CH4", 125, 135),              # E11.4, gas CH4 abundance, per cm3
)
ISOTOPE_COLUMNS = tuple(f.name for f in ISOTOPE_FIELDS)
assert len(ISOTOPE_HEADER) == 131


class Table:
    """Rows of one result file: columns[k] names value k of every row."""

    def __init__(self, path, columns, rows):
        self.path = path
        self.columns = tuple(columns)
        self.rows = rows

    def column(self, name):
        k = self.columns.index(name)
        return [row[k] for row in self.rows]

    def last_row(self):
        """{column: value} of the last row, or None when there is none."""
        return dict(zip(self.columns, self.rows[-1])) if self.rows else None


def _lines(path, what="a result file of the model", encoding="ascii"):
    """(line number, line) of the file in turn, without the line feed or a
    carriage return before it. Lines end at a line feed only; bytes that
    cannot be decoded read as U+FFFD."""
    with open(path, "rb") as f:
        number = 0
        while True:
            raw = f.readline(LINE_LIMIT + 1)
            if not raw:
                return
            number += 1
            if len(raw) > LINE_LIMIT:
                raise ResultsFormatError(path, number, f"the line is longer than {LINE_LIMIT} "
                                         f"characters; this is not {what}")
            line = raw.decode(encoding, errors="replace")
            if line.endswith("\n"):
                line = line[:-1]
            yield number, line[:-1] if line.endswith("\r") else line


def _check_blank(path, number, line, first, last):
    if line[first - 1:last].strip():
        raise ResultsFormatError(path, number, f"expected blanks, found {line[first - 1:last]!r}",
                                 (first, last))


def _read_row(path, number, line, length, fields):
    if len(line) != length:
        raise ResultsFormatError(path, number, f"a row has {length} characters, this one {len(line)}")
    values = []
    previous_last = 0
    for f in fields:
        _check_blank(path, number, line, previous_last + 1, f.first - 1)
        try:
            values.append(field_value(line[f.first - 1:f.last]))
        except ValueError as e:
            raise ResultsFormatError(path, number, f"{f.name}: {e}", (f.first, f.last)) from None
        previous_last = f.last
    return values


def _unique_names(names):
    """Species names as CSV column names: blank or repeated names get the
    species index, so that every column has a name of its own."""
    counts = {}
    for n in names:
        counts[n] = counts.get(n, 0) + 1
    out = []
    for c, n in enumerate(names, start=1):
        i = abundance_species_index(c)
        out.append(f"Y{i}" if not n else (n if counts[n] == 1 else f"{n}_Y{i}"))
    return out


def _abundance_layout(path, header):
    """The fields of the abundance rows, from the header line."""
    if len(header) != ABUNDANCE_HEADER_LENGTH or not header.startswith(ABUNDANCE_TIME_LABEL):
        raise ResultsFormatError(path, 1, "not the header of an abundance results file "
                                 f"({ABUNDANCE_HEADER_LENGTH} characters starting with the time label)")
    names = []
    for c in range(1, ABUNDANCE_SPECIES + 1):
        # A blank, then the 8-character name right-justified in 13 columns
        # (one column to the right of its value column in the rows).
        first = 14 + 14 * (c - 1)
        _check_blank(path, 1, header, first, first + 5)
        names.append(header[first + 5:first + 13].strip())
    return _abundance_value_fields(_unique_names(names)), ABUNDANCE_ROW_LENGTH


def _isotope_layout(path, header):
    if header != ISOTOPE_HEADER:
        raise ResultsFormatError(path, 1, "not the header of an isotope results file")
    return ISOTOPE_FIELDS, ISOTOPE_ROW_LENGTH


_LAYOUTS = {"abundance": _abundance_layout, "isotope": _isotope_layout}


def rows(path, layout):
    """(columns, iterator over the rows) of a result file whose layout is
    'abundance' (ZRB_results.dat) or 'isotope' (ZRB_isotope_results.dat).
    The header is read and checked at once, each row when the iterator
    reaches it, so a file of any length takes the memory of one row."""
    lines = _lines(path)
    first = next(lines, None)
    if first is None:
        raise ResultsFormatError(path, 1, "the file is empty; the header line is missing")
    try:
        fields, length = _LAYOUTS[layout](path, first[1])
    except ResultsFormatError:
        lines.close()
        raise

    def each_row():
        with contextlib.closing(lines):
            for number, line in lines:
                yield _read_row(path, number, line, length, fields)

    return tuple(f.name for f in fields), each_row()


def read_abundance_results(path: Union[str, os.PathLike]) -> "Table":
    """ZRB_results.dat as a Table: time_s, then the 49 species named as in
    the header (names without their padding blanks).

    Parameters
    ----------
    path : str or os.PathLike
        The file.

    Returns
    -------
    Table
        .columns, .rows, .column(name), .last_row().

    Raises
    ------
    OSError
        The file cannot be read.
    ResultsFormatError
        A line that does not have the model's layout (path, line and columns named).

    Examples
    --------
    >>> t = zrb_surface.read_abundance_results("build/example-run/ZRB_results.dat")
    """
    columns, each_row = rows(path, "abundance")
    return Table(path, columns, list(each_row))


def read_isotope_results(path: Union[str, os.PathLike]) -> "Table":
    """ZRB_isotope_results.dat as a Table with the columns ISOTOPE_COLUMNS.

    Parameters
    ----------
    path : str or os.PathLike
        The file.

    Returns
    -------
    Table
        .columns, .rows, .column(name), .last_row().

    Raises
    ------
    OSError
        The file cannot be read.
    ResultsFormatError
        A line that does not have the model's layout (path, line and columns named).

    Examples
    --------
    >>> t = zrb_surface.read_isotope_results("build/example-run/ZRB_isotope_results.dat")
    """
    columns, each_row = rows(path, "isotope")
    return Table(path, columns, list(each_row))


# ================================================================ CSV

def csv_cell(value):
    """'' for a missing value; repr() of a float (its shortest round-trip
    text); other values as str()."""
    if value is None:
        return ""
    if isinstance(value, float):
        return repr(value) if math.isfinite(value) else ""
    return str(value)


def write_csv_rows(f, columns, values):
    """Writes the header and the rows of values to an open text file;
    returns the number of rows."""
    w = csv.writer(f, lineterminator="\n")
    w.writerow(columns)
    n = 0
    for row in values:
        w.writerow([csv_cell(v) for v in row])
        n += 1
    return n


def write_csv(path, columns, values):
    """The CSV file, whole or not at all (output_files.replaced); returns the
    number of rows."""
    with output_files.replaced(path) as f:
        return write_csv_rows(f, columns, values)


def write_table_csv(table, path):
    return write_csv(path, table.columns, table.rows)


# ================================================================ console

# " No. steps =" I5 ",  No. f-s =" I5 ",  No. J-s =" I5
_COUNTER_LINE = re.compile(r" No\. steps =(.{5}),  No\. f-s =(.{5}),  No\. J-s =(.{5})")
_ERROR_HALT = re.compile(r" Error halt\.\. ISTATE =(.{3})")
_RESTART = re.compile(r" Integrator restarted after ISTATE = (-\d+) at T = (\S+) s")
_ALPHA = re.compile(r" Alpha_EQ (13CH3D|CH2D2)/CH4 = +(\S+)")
_TEMPERATURE = re.compile(r" Temperature = +(\S+) +C")


def _int_field(text):
    text = text.strip()
    return int(text) if re.fullmatch(r"[+-]?\d+", text) else None


class Console:
    """What a run printed on standard output, as far as the tools use it.

    counters      (steps, f-evals, J-evals) of the counter line, each an int
                  or None for a field of asterisks; None when there is no line
    done          True when the run printed "DONE..."
    relaxations   number of "Fixing resolution..." lines
    restarts      number of " Integrator restarted after ISTATE = ..." lines
                  (a run with --recover, or in process with recover=True)
    error_halt    the last " Error halt.. ISTATE =" line (stripped) when the
                  run did not end normally, else None; istate its ISTATE
    message       the integrator's last diagnostic (its lines joined), or,
                  for a run stopped before the integration, the last line
    alpha         {'13CH3D': text, 'CH2D2': text} of the equilibrium factors
    temperature   the run temperature as printed (text), or None
    """

    def __init__(self, text):
        lines = text.split("\n")
        self.counters = None
        self.done = False
        self.relaxations = 0
        self.restarts = 0
        self.error_halt = None
        self.istate = None
        self.message = None
        self.alpha = {}
        self.temperature = None
        halt_line = None  # the last error halt not followed by a relaxation
        for k, line in enumerate(lines):
            m = _COUNTER_LINE.match(line)
            if m:
                self.counters = tuple(_int_field(g) for g in m.groups())
            elif line.strip() == "DONE...":
                self.done = True
            elif line.strip() == "Fixing resolution...":
                self.relaxations += 1
                halt_line = None
            elif _ERROR_HALT.match(line):
                halt_line = k
            elif _RESTART.match(line):
                self.restarts += 1
            elif _ALPHA.match(line):
                m = _ALPHA.match(line)
                self.alpha[m.group(1)] = m.group(2)
            elif _TEMPERATURE.match(line) and self.temperature is None:
                self.temperature = _TEMPERATURE.match(line).group(1)
        if self.done:
            return
        if halt_line is not None:
            self.error_halt = lines[halt_line].strip()
            self.istate = _int_field(_ERROR_HALT.match(lines[halt_line]).group(1))
            self.message = self._diagnostic_before(lines, halt_line)
        else:
            rest = [line.strip() for line in lines if line.strip()]
            self.message = rest[-1] if rest else None

    @staticmethod
    def _diagnostic_before(lines, end):
        # The integrator's message of this halt: the last line starting
        # "DLSODE-" since the previous halt, and the indented
        # lines after it, up to the next empty line.
        start = None
        for k in range(end - 1, -1, -1):
            text = lines[k].lstrip()
            if text.startswith("DLSODE-"):
                start = k
                break
            if text.startswith(("Error halt..", "Fixing resolution...", "Integrator restarted")):
                break
        if start is None:
            return None
        block = []
        for line in lines[start:end]:
            if not line.strip():
                break
            block.append(" ".join(line.split()))
        return "; ".join(block)


def read_console(path: Union[str, os.PathLike]) -> "Console":
    """The console output of a run; a line longer than LINE_LIMIT raises
    ResultsFormatError (the file is not a console).

    Parameters
    ----------
    path : str or os.PathLike
        The file.

    Returns
    -------
    Console

    Raises
    ------
    OSError
        The file cannot be read.
    ResultsFormatError
        A line that does not have the model's layout (path, line and columns named).

    Examples
    --------
    >>> t = zrb_surface.read_console("build/example-run/console.txt")
    """
    return Console("\n".join(line for _, line in _lines(path, "the console output of a run", "utf-8")))
