"""The README's map of the package against the package: every name it gives
exists where it says, every public name is on the map, and every list of
columns it prints is the list the package makes."""

import builtins
import pathlib
import re

import pandas as pd
import pytest

import zrb_surface as zs
from zrb_surface.io._results_files import ISOTOPE_COLUMNS as CSV_ISOTOPE_COLUMNS
from zrb_surface.model._apparent import ROW_COLUMNS

README = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
PYTHON = README[README.index("## In Python\n"):README.index("## In C++\n")]
TICKED = re.compile(r"`([^`]+)`")


def _rows_of_table(text):
    return [line for line in text.splitlines() if line.startswith("| `zrb_surface.")]


@pytest.mark.parametrize("row", _rows_of_table(PYTHON))
def test_every_name_of_the_map_is_where_it_says(row):
    cells = row.split("|")
    package = TICKED.search(cells[1]).group(1)
    if package == "zrb_surface.cli":
        return
    module = __import__(package, fromlist=["_"])
    for name in TICKED.findall(cells[2]):
        parts = name.split("(")[0].split(".")
        if not all(p.isidentifier() for p in parts) or hasattr(builtins, parts[0]):
            continue  # Python's own (ValueError) or not a name
        owner = module
        for part in parts:
            assert hasattr(owner, part), f"{package} has no {name}"
            owner = getattr(owner, part)
        if package != "zrb_surface.plot":
            assert hasattr(zs, parts[0]), f"zrb_surface does not re-export {parts[0]}"


def test_every_public_name_is_on_the_map():
    mentioned = set(re.findall(r"[A-Za-z_][A-Za-z_0-9]*", PYTHON))
    missing = [n for n in zs.__all__ if n not in mentioned]
    assert missing == []


@pytest.fixture(scope="module")
def tables(example):
    short = example.with_settings(pass_count=2000)
    r = zs.run(short, flux_totals=True)
    return {
        "result.abundances": r.abundances, "result.isotopes": r.isotopes,
        "result.isotopes_named()": r.isotopes_named(), "result.sources": r.sources,
        "result.budgets": r.budgets, "result.recoveries": r.recoveries, "result.apparent": r.apparent,
        "sensitivity(...).table": zs.sensitivity(short, parameters=[45], outputs="D_13CH3D", check=0,
                                                 progress=False).table,
        "monte_carlo(...).bands": zs.monte_carlo(short, {8: 10.0}, n=2, threads=2, progress=False).bands,
        "rates(inputs)": zs.rates(short), "quantities()": zs.quantities(),
    }


def _column_lists():
    start = PYTHON.index("The tables and their columns:")
    lines = [l for l in PYTHON[start:].splitlines() if l.startswith("- `")]
    return [(TICKED.findall(l.split(":", 1)[0])[0], TICKED.findall(l.split(":", 1)[1])) for l in lines]


@pytest.mark.parametrize("table, columns", _column_lists())
def test_every_column_list_is_the_packages(tables, table, columns):
    actual = list(tables[table].columns)
    if table == "result.abundances":  # time, then the species of the species file
        assert actual[:1] == columns and len(actual) == 125
    else:
        assert actual == columns


def test_the_isotope_csv_columns_are_those_zrb_csv_writes():
    sentence = README[README.index("`ZRB_isotope_results.csv`\nhas"):]
    sentence = sentence[:sentence.index(". The fields")]
    assert TICKED.findall(sentence)[1:] == list(CSV_ISOTOPE_COLUMNS + ROW_COLUMNS)
    # and the command writes exactly those (tests/commands/test_zrb_csv.py reads its files)
    assert len(CSV_ISOTOPE_COLUMNS + ROW_COLUMNS) == 24
