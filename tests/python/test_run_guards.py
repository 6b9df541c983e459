"""zrb_surface.run under hostile use: what it refuses before a run, what it
writes (never through a planted link, never into a FIFO, never beside another
run in the same directory), and a run stopped by Ctrl-C.

Cases that crashed or hung the interpreter run in a child interpreter with a
time limit, so that a regression fails its case instead of the test run.
"""

import os
import signal
import subprocess
import sys
import threading
import time

import numpy as np
import pytest

import zrb_surface as zs
from conftest import EXAMPLE, copy_example

LOCKED = ("Another run is working in this directory (it holds ZRB_surface_EQ_inputs.dat); this run "
          "stops without touching its files")


def child(code):
    """A child interpreter running code with this package."""
    return subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, env=dict(os.environ))


def output_of(p, timeout, what):
    """The child's output once it has ended; the test fails ("what") if it
    has not ended within timeout seconds (it is killed)."""
    try:
        out, _ = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        pytest.fail(what)
    return out


# ---------------------------------------------------------------- coefficients

def _edited(table_edit):
    def make(example):
        table = zs.rates(example)
        table_edit(table)
        return {"inputs": example, "rates": table}
    return make


def _settings(**settings):
    return lambda example: {"inputs": example.with_settings(**settings)}


# Each of these ran to a normal end with negative abundances (dD of CH3 near
# -1e15 per mil), or ended in a corrector failure that named nothing.
@pytest.mark.parametrize("case, message", [
    (_edited(lambda t: t.__setitem__("K", t["K"].where(t.index != 45, -1.0))),
     r"The rate coefficient of reaction 45 \(CH3 \+ H --> CH4\) is K = -1, which is negative.*in the rate table"),
    (_edited(lambda t: t.__setitem__("K", t["K"].where(t.index != 902, np.nan))),
     r"The removal coefficient K\(902\) of gas-phase methane is K = NaN, which is not a finite number"),
    (_settings(fixed_rate=-10.0), r"reaction 351 .* is K = -10, .*setting 8 \(fixed rate\)"),
    (_settings(removal=-1.0), r"K\(902\) .* is K = -1, .*setting 11 \(removal coefficient\)"),
    (_settings(temperature=-273.0), r"reaction 19 \(CH \+ H --> CH2\) is K = NaN, which is not a finite number"),
    (_settings(temperature=1e308), r"is not a finite number"),
    (lambda example: {"inputs": example.with_barrier_shifts({19: 1e6})}, r"reaction 19 .* is K = NaN"),
], ids=["table K(45) = -1", "table K(902) NaN", "fixed_rate -10", "removal -1", "temperature -273",
        "temperature 1e308", "barrier shift 1e6 K"])
def test_a_coefficient_negative_or_not_finite_is_an_input_error(example, case, message):
    with pytest.raises(zs.InputError, match=message):
        zs.run(**case(example), output_times=[1.0, 10.0])


@pytest.mark.parametrize("rates, kind", [
    (lambda t: t["K"].to_numpy(), "ndarray"), (lambda t: list(t["K"]), "list"),
    (lambda t: dict(t["K"]), "dict")])
def test_rates_that_are_not_a_rates_table_are_a_type_error(example, rates, kind):
    with pytest.raises(TypeError, match=f"rates must be the table zrb_surface.rates.*not a {kind}"):
        zs.run(example, rates=rates(zs.rates(example)))


# ---------------------------------------------------------------- requests

def test_empty_output_times_and_species_outside_1_to_124_are_refused(example):
    with pytest.raises(ValueError, match="output_times is empty: give at least one time"):
        zs.run(example, output_times=[])
    r = zs.run(example, output_times=[1.0, 2.0])
    for i in (0, -1, 125):
        with pytest.raises(IndexError, match=f"species are numbered 1 to 124, not {i}"):
            r.abundance(i)
    assert r.abundance(124).tolist() == r.states[:, 123].tolist()


def test_a_result_too_large_for_memory_is_refused_before_the_run(example):
    # A row at each of 2^31 - 1 passes: terabytes.
    with pytest.raises(MemoryError, match=r"The run asks for 2147483648 rows: its result needs 2.9\d TB"):
        zs.run(example.with_settings(pass_count=2147483647), every=1)


def test_a_result_becomes_arrays_without_a_copy_of_it():
    # 200000 output times: about 270 MB of result. Made by copying, the
    # result was in memory twice at the end of the run.
    code = """
import resource
import numpy as np
import zrb_surface as zs
inputs = zs.Inputs.from_dir(%r)
# A row: its time and 124 abundances, 10 isotope values, and its console
# line of 136 characters, in C++ and once more as the Python console text.
size = 200000 * (8 * 125 + 8 * 10 + 2 * 136)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
r = zs.run(inputs, output_times=np.arange(1.0, 200001.0))
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(len(r.times), (peak - before) / size)
""" % EXAMPLE
    p = child(code)
    out = output_of(p, 120, "the run did not end")
    assert p.returncode == 0, out
    rows, ratio = out.split()
    assert rows == "200000" and float(ratio) < 1.3, out


# ---------------------------------------------------------------- files

def test_a_second_writer_in_a_directory_is_refused(tmp_path, example):
    long = example.with_settings(pass_count=2000000)
    outcome = {}

    def first():
        try:
            outcome["first"] = zs.run(long, files="results", directory=tmp_path)
        except Exception as e:  # noqa: BLE001 - looked at below
            outcome["first"] = e

    thread = threading.Thread(target=first)
    thread.start()
    while not (tmp_path / "ZRB_isotope_results.dat").exists() and thread.is_alive():
        time.sleep(0.005)
    with pytest.raises(zs.OutputError, match=LOCKED.replace("(", r"\(").replace(")", r"\)")):
        zs.run(example.with_settings(pass_count=1000), files="results", directory=tmp_path)
    thread.join()
    assert isinstance(outcome["first"], zs.Result) and outcome["first"].ok
    assert len((tmp_path / "ZRB_isotope_results.dat").read_text().splitlines()) == 2001


@pytest.mark.parametrize("name, files", [("ZRB_results.dat", "results"), ("ZRB_isotope_results.dat", "results"),
                                         ("ZRB_rates_ouput.dat", "all")])
def test_a_link_at_an_output_name_is_replaced_not_followed(tmp_path, example, name, files):
    outside = tmp_path / "outside.txt"
    outside.write_text("an unrelated file\n")
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    (run_dir / name).symlink_to(outside)
    zs.run(example.with_settings(pass_count=1000), files=files, directory=run_dir)
    assert outside.read_text() == "an unrelated file\n"
    assert not (run_dir / name).is_symlink() and (run_dir / name).stat().st_size > 0


@pytest.mark.parametrize("planted", ["input", "output"])
def test_a_fifo_is_refused_not_waited_on(tmp_path, planted):
    copy_example(tmp_path)
    name = "ZRBX.specs" if planted == "input" else "ZRB_results.dat"
    (tmp_path / name).unlink(missing_ok=True)
    os.mkfifo(tmp_path / name)
    code = f"""
import zrb_surface as zs
try:
    inputs = zs.Inputs.from_dir({str(tmp_path)!r})
    zs.run(inputs.with_settings(pass_count=1000), files="results", directory={str(tmp_path)!r})
except (zs.InputError, zs.OutputError) as e:
    print(type(e).__name__, e)
"""
    p = child(code)
    out = output_of(p, 30, "the run waited on the FIFO")
    assert p.returncode == 0, out
    assert f"{name}" in out and "Is a FIFO (a named pipe), not a regular file" in out
    assert out.startswith("InputError" if planted == "input" else "OutputError")


# ---------------------------------------------------------------- Ctrl-C

def test_ctrl_c_stops_a_long_run_within_two_seconds_with_its_rows():
    # Two thousand million passes (a row every 100000) take minutes.
    code = """
import sys, time
import zrb_surface as zs
inputs = zs.Inputs.from_dir(%r).with_settings(pass_count=2000000000)
print("running", flush=True)
try:
    zs.run(inputs, every=100000)
except KeyboardInterrupt as e:
    r = e.result
    print("stopped", time.monotonic(), len(r.times), r.outcome, r.ok, flush=True)
""" % EXAMPLE
    p = child(code)
    assert p.stdout.readline().strip() == "running"
    time.sleep(1.0)
    sent = time.monotonic()
    p.send_signal(signal.SIGINT)
    out = output_of(p, 10, "Ctrl-C did not stop the run")
    ended = time.monotonic()
    assert p.returncode == 0, out
    word, at, rows, outcome, ok = out.split()
    assert word == "stopped" and outcome == "interrupted" and ok == "False"
    assert float(at) - sent < 2.0 and ended - sent < 4.0
    assert int(rows) > 0


def test_ctrl_c_three_times_during_runs_on_threads_never_aborts_the_interpreter():
    # The interpreter, shutting down while runs go on in other threads, ends
    # those threads as they take the GIL back; that ending once passed
    # through a destructor and aborted the process ("terminate called
    # without an active exception", SIGABRT).
    code = """
import zrb_surface as zs
inputs = zs.Inputs.from_dir(%r).with_settings(pass_count=200000)
print("running", flush=True)
zs.run_many([inputs] * 600, threads=4, progress=False)
""" % EXAMPLE
    p = child(code)
    assert p.stdout.readline().strip() == "running"
    time.sleep(1.0)
    for _ in range(3):
        p.send_signal(signal.SIGINT)
        time.sleep(0.3)
    out = output_of(p, 120, "the interpreter did not end")
    assert p.returncode in (-signal.SIGINT, 1), out
    assert "terminate called" not in out and "KeyboardInterrupt" in out
