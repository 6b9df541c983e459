"""zrb_surface.run and friends against the program, and their interface."""

import os
import pickle
import threading

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from conftest import copy_example, run_program

ISOTOPE_HEADER = ["time", "dD_CH", "dD_CH2", "dD_CH3", "dD_CH4(g)", "d13C_CH2", "d13_CH3",
                  "d13_CH4(g)", "D_CH2D2(g)_sto", "D_13CH3D", "N(CH4)"]


def fields(line, widths):
    out, at = [], 0
    for w in widths:
        out.append(float(line[at:at + w]))
        at += w
    return out


def test_the_example_run_is_the_programs(tmp_path, example):
    status, console = run_program(copy_example(tmp_path))
    assert status == 0
    r = zs.run(example)
    assert r.console == console
    assert r.status == 2
    # The vector path is the processor's widest unless ZRB_SIMD forces one;
    # every path gives the same digits.
    simd = os.environ.get("ZRB_SIMD") or r.counters["simd"]
    assert simd in ("scalar", "sse2", "avx2")
    # The calls of the right-hand side made: 1002 outside the Jacobians, and
    # the 41 column groups of each of the 124, four (avx2), two (sse2) or one
    # (scalar) at a time.
    per_matrix = {"avx2": 11, "sse2": 21, "scalar": 41}[simd]
    assert r.counters == {"steps": 664, "f_evals": 16378, "jacobians": 124, "relaxations": 0,
                          "calls": 20000, "simd": simd, "mode": "exact",
                          "rhs_calls": 1002 + 124 * per_matrix, "restarts": 0}
    # The isotope file's columns, then whether gas methane is above the detection floor.
    assert list(r.isotopes.columns) == ISOTOPE_HEADER + ["resolved"]
    assert r.isotopes["resolved"].all()
    assert list(r.abundances.columns) == ["time"] + example.species_names
    # Exact times: 1 + 999 x 50, then every 1000 passes of 50 s, by repeated addition.
    grid, t = [], 1.0
    for n in range(20000):
        grid.append(t)
        t = t + 50.0
    assert r.abundances["time"].tolist() == grid[999::1000]
    # The file's rounded fields are the rounded values of the run: the time
    # (E12.4) and the isotope columns (F10.3, F11.4, E11.4) of the last row.
    last = open(tmp_path / "ZRB_isotope_results.dat").read().splitlines()[-1]
    widths = [13, 11, 11, 11, 12, 12, 12, 12, 14, 12, 15]
    written = fields(last, widths)
    decimals = [None, 3, 3, 3, 4, 4, 4, 4, 4, 4, None]
    for value, text, d in zip(r.isotopes.iloc[-1], written, decimals):
        if d is None:
            assert abs(value - text) <= 5e-5 * abs(value)
        else:
            assert abs(value - text) <= 0.5 * 10.0 ** -d + 1e-12


def test_a_run_prints_nothing_to_the_processes_descriptors(example, capfd):
    with pytest.raises(zs.IntegrationError):
        zs.run(example.with_settings(pass_count=10, rtol=-1.0))
    zs.run(example.with_settings(pass_count=1000))
    out, err = capfd.readouterr()
    assert out == "" and err == ""


def test_with_settings_changes_only_what_it_names(example):
    hot = example.with_settings(temperature=300, switch_7=1, rtol="1.0D-07")
    assert hot.settings["temperature"] == 300.0
    assert hot.settings["switch_7"] == 1
    assert hot.settings["rtol"] == 1e-7
    assert example.settings["temperature"] == 250.0
    unchanged = {k: v for k, v in hot.settings.items() if k not in ("temperature", "switch_7", "rtol")}
    assert unchanged == {k: v for k, v in example.settings.items() if k in unchanged}
    # The settings read back make the same inputs.
    assert example.with_settings(**example.settings) == example


@pytest.mark.parametrize("settings, message", [
    ({"temperature": "warm"}, "setting 6 (run temperature) must be a real number, found 'warm'"),
    ({"pass_count": 2.5}, "setting 1 (pass count) must be an integer"),
    ({"switch_8": 1}, "no setting named 'switch_8'"),
    ({"temperature": -274.0}, "above absolute zero"),
])
def test_bad_settings_say_what_to_change(example, settings, message):
    with pytest.raises((zs.InputError, KeyError), match=message.replace("(", r"\(").replace(")", r"\)")):
        example.with_settings(**settings)


def test_a_bad_file_raises_the_programs_message(tmp_path):
    copy_example(tmp_path)
    lines = open(tmp_path / "ZRBX.specs").read().splitlines(True)
    lines[6] = lines[6][:15] + "       abc" + lines[6][25:]
    (tmp_path / "ZRBX.specs").write_text("".join(lines))
    status, console = run_program(tmp_path)
    assert status == 2
    with pytest.raises(zs.InputError) as e:
        zs.Inputs.from_dir(tmp_path)
    # The program's two lines, without their column-1 blank; the library
    # names the file by the path it opened.
    program = [l[1:] for l in console.splitlines()[-2:]]
    assert str(e.value).splitlines() == [program[0], program[1].replace("ZRBX.specs", str(tmp_path / "ZRBX.specs"))]
    assert "record 7: the initial abundance (columns 16-25) is not a number: '       abc'" in str(e.value)


def test_a_negative_tolerance_is_an_integration_error_with_istate_minus_3(example):
    with pytest.raises(zs.IntegrationError) as e:
        zs.run(example.with_settings(rtol=-1.0, pass_count=10))
    assert e.value.istate == -3
    assert "RTOL(I1) is R1 .LT. 0.0" in str(e.value)
    assert e.value.result.status == -3
    assert " Error halt.. ISTATE = -3" in e.value.result.console


def test_output_times_and_every(example):
    times = np.geomspace(1.0, 1.0e6, 13)
    r = zs.run(example, output_times=times)
    assert r.isotopes["time"].to_numpy().tolist() == times.tolist()
    short = example.with_settings(pass_count=2000)
    a, b = zs.run(short), zs.run(short, every=500)
    assert len(b.abundances) == 4 and b.counters["steps"] == a.counters["steps"]
    pd.testing.assert_frame_equal(b.abundances.iloc[[1, 3]].reset_index(drop=True), a.abundances)
    assert zs.run(short, fast=True).counters["mode"] == "fast"


def test_rates_table_and_edited_coefficients(example):
    table = zs.rates(example)
    assert table.index.tolist() == list(range(1, 893)) + [902]
    assert table.loc[902, "K"] == example.settings["removal"]
    assert table.loc[45, "reactants"] == ("CH3", "H") and table.loc[45, "products"] == ("CH4",)
    assert table.loc[351, "K"] == example.settings["fixed_rate"]
    # Outside the tunnelling ranges and the rules, K = A exp(-G/T) exactly
    # (reaction 121, CH4 + OH -> CH3 + H2O, has no rule).
    T = example.settings["temperature"] + 273.15
    row = table.loc[121]
    assert row["tunnelling_correction"] == 1.0
    assert row["K"] == np.exp(-row["barrier_K"] / T) * row["pre_exponential"]
    short = example.with_settings(pass_count=2000)
    same = zs.run(short, rates=table)
    assert same == zs.run(short)
    no_desorption = table.copy()
    no_desorption.loc[351:366, "K"] = 0.0
    r = zs.run(short, rates=no_desorption)
    assert (r.isotopes["N(CH4)"] == 0.0).all()


def test_run_many_keeps_order_and_bits(example):
    cases = [example.with_settings(pass_count=2000, temperature=T) for T in (150, 200, 250, 300)]
    serial = [zs.run(c) for c in cases]
    parallel = zs.run_many(cases + [{"inputs": cases[0], "every": 500}], threads=4, progress=False)
    assert parallel[:4] == serial
    assert len(parallel[4].abundances) == 4
    failing = zs.run_many([cases[0], cases[1].with_settings(rtol=-1.0)], progress=False, errors="return")
    assert failing[0] == serial[0] and isinstance(failing[1], zs.IntegrationError)
    with pytest.raises(zs.IntegrationError):
        zs.run_many([cases[1].with_settings(rtol=-1.0)], progress=False)


def test_runs_release_the_interpreter(example):
    # While a run integrates in one thread, another thread keeps running Python.
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    zs.run(example)
    done.set()
    t.join()
    assert len(ticks) > 1000


def test_inputs_and_results_pickle(example):
    r = zs.run(example.with_settings(pass_count=1000))
    assert pickle.loads(pickle.dumps(example)) == example
    again = pickle.loads(pickle.dumps(r))
    assert again == r
    pd.testing.assert_frame_equal(again.isotopes, r.isotopes)


def test_files_on_request(tmp_path, example):
    (tmp_path / "program").mkdir()
    status, _ = run_program(copy_example(tmp_path / "program"))
    assert status == 0
    out = tmp_path / "library"
    out.mkdir()
    zs.run(example, files="all", directory=out)
    for name in ("ZRB_results.dat", "ZRB_isotope_results.dat", "ZRB_rates_ouput.dat"):
        assert (out / name).read_bytes() == (tmp_path / "program" / name).read_bytes(), name
    with pytest.raises(zs.OutputError, match="ZRB_results.dat"):
        zs.run(example.with_settings(pass_count=1), files="results", directory=tmp_path / "missing")
