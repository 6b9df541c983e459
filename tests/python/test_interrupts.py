"""Ctrl-C during ensembles and commands: they stop within two seconds,
keep what finished and never abort the interpreter.

Each case runs in a child interpreter (or the command as a child process)
that is sent SIGINT once it is busy; a child that does not end within its
time limit is killed and fails the case.
"""

import io
import os
import signal
import subprocess
import sys
import time

import pandas as pd
import pytest

import zrb_surface as zs
from conftest import EXAMPLE
from zrb_surface.cli import fit as fit_cli

FIT = os.path.join(os.environ.get("PYTHONPATH", "").split(os.pathsep)[0], "bin", "zrb-fit")

SAMPLES = """sample,d13C,sigma_d13C,dD,sigma_dD,D_13CH3D,sigma_D_13CH3D,D_12CH2D2,sigma_D_12CH2D2
a,-0.5,0.2,-250,2,0.8,0.3,2.0,1.0
"""

RUN_MANY = """
import sys, time
import zrb_surface as zs
inputs = zs.Inputs.from_dir(%r).with_settings(pass_count=200000)
print("running", flush=True)
try:
    zs.run_many([inputs] * 20000, threads=%d, progress=False)
except KeyboardInterrupt as e:
    done = [r for r in e.results if r is not None and r.outcome == "normal end"]
    stopped = [r for r in e.results if r is not None and r.outcome == "interrupted"]
    print("stopped", time.monotonic(), e.finished, len(done), len(stopped), len(e.results), flush=True)
"""


def started(argv, ready, **kwargs):
    """The child, once it has printed the line `ready` (on standard output)."""
    p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    assert p.stdout.readline().strip() == ready
    return p


def ended(p, timeout):
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        p.kill()
        p.communicate()
        pytest.fail("the child did not stop after Ctrl-C")
    return out, err


@pytest.mark.parametrize("threads", [1, 4])
def test_run_many_stops_within_two_seconds_keeping_what_finished(threads):
    p = started([sys.executable, "-c", RUN_MANY % (EXAMPLE, threads)], "running")
    time.sleep(1.5)
    sent = time.monotonic()
    p.send_signal(signal.SIGINT)
    out, err = ended(p, 20)
    assert p.returncode == 0, err
    word, at, finished, done, stopped, total = out.split()
    assert word == "stopped" and float(at) - sent < 2.0
    # Everything that finished is there, in its place; the 20000 cases were
    # not all run (20 ms a case: about 75 a second a thread).
    assert int(finished) == int(done) > 10 and int(total) == 20000
    assert int(done) < 5000 and int(stopped) <= threads


def test_ctrl_c_three_times_in_a_row_ends_run_many_with_what_finished():
    p = started([sys.executable, "-c", RUN_MANY % (EXAMPLE, 4)], "running")
    time.sleep(1.0)
    sent = time.monotonic()
    for _ in range(3):
        p.send_signal(signal.SIGINT)
        time.sleep(0.05)
    out, err = ended(p, 20)
    # Never an abort (SIGABRT); a later Ctrl-C may reach the script's own
    # code after run_many has raised (then Python ends by SIGINT).
    assert "terminate called" not in err and p.returncode in (0, -signal.SIGINT), err
    assert "Traceback" not in err or "zrb_surface" not in err.split("KeyboardInterrupt")[0], err
    if p.returncode == 0:  # the later signals came after the results were in
        assert out.split()[0] == "stopped" and float(out.split()[1]) - sent < 2.0


def test_zrb_fit_exits_130_within_two_seconds(tmp_path):
    if not os.access(FIT, os.X_OK):
        pytest.skip(f"no zrb-fit at {FIT}")
    samples = tmp_path / "samples.csv"
    samples.write_text(SAMPLES)
    out = tmp_path / "fit"
    # A Python wrapper that says when the fit has begun, then runs the command.
    code = ("import sys, runpy; print('running', flush=True); sys.argv = %r; "
            "runpy.run_path(%r, run_name='__main__')"
            % ([FIT, str(samples), EXAMPLE, "--vary", "temperature=100:300", "--vary",
                "exchange_prefactor=1e-4:1e-1", "--vary", "switch_7=0:1", "--out", str(out),
                "--no-progress", "--threads", "4"], FIT))
    p = started([sys.executable, "-c", code], "running")
    time.sleep(3.0)
    sent = time.monotonic()
    p.send_signal(signal.SIGINT)
    _, err = ended(p, 20)
    took = time.monotonic() - sent
    assert p.returncode == 130, err
    assert "zrb-fit: interrupted" in err and "Traceback" not in err
    assert took < 2.0
    assert not (out / "fit_results.csv").exists()


def test_zrb_fit_interrupted_writes_the_fits_that_had_finished(tmp_path, monkeypatch, capsys):
    # The samples are fitted side by side; Ctrl-C comes when one of two is done.
    inputs = zs.Inputs.from_dir(EXAMPLE)
    (row,) = pd.read_csv(io.StringIO(SAMPLES)).to_dict("records")
    finished = zs.fit(inputs, row, {"temperature": (150, 250)}, progress=False, fast=True)

    def interrupted_fit(*args, **kwargs):
        e = KeyboardInterrupt()
        e.results, e.finished, e.total = [finished, None], 1, 2
        raise e

    monkeypatch.setattr(zs, "fit", interrupted_fit)
    samples = tmp_path / "samples.csv"
    samples.write_text(SAMPLES + "b,-0.4,0.2,-240,2,0.9,0.3,2.5,1.0\n")
    out = tmp_path / "fit"
    status = fit_cli.main([str(samples), EXAMPLE, "--vary", "temperature=150:250", "--out", str(out),
                           "--no-progress", "--no-figures"])
    assert status == 130
    assert "the fits of 1 sample(s) that had finished are written" in capsys.readouterr().err
    assert pd.read_csv(out / "fit_results.csv")["sample"].tolist() == ["a"]
