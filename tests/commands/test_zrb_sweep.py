"""zrb-sweep: one directory per combination, one CSV row per run, failures
recorded as rows, emitted jobs that run anywhere and are collected later."""

import csv
import json
import os
import re
import shlex
import shutil
import signal
import stat
import subprocess
import tempfile
import time

import pytest

from zrb_surface.io import _results_files as zrb_results
from conftest import COMMANDS, run_tool, write_inputs

INPUTS = zrb_results.INPUTS_FILE


@pytest.fixture(scope="module")
def base(tmp_path_factory):
    """Example inputs of 2000 passes: two result rows per run."""
    return write_inputs(tmp_path_factory.mktemp("base"), pass_count=2000)


def read_sweep_csv(out):
    with open(os.path.join(out, "sweep.csv"), newline="") as f:
        return list(csv.DictReader(f))


def counters_of(console_text):
    # The counter line, read here independently of the tools' parser.
    m = re.search(r"^ No\. steps =(.{5}),  No\. f-s =(.{5}),  No\. J-s =(.{5})$", console_text, re.M)
    return tuple(int(g) for g in m.groups())


def test_two_by_two_sweep(model, base, tmp_path):
    out = tmp_path / "sweep"
    result = run_tool("zrb-sweep", base, "--set", "temperature=150,250", "--set", "switch-7=0,1",
                      "--out", out, "--model", model, "--jobs", "4")
    dirs = sorted(d for d in os.listdir(out) if (out / d).is_dir())
    assert dirs == ["0001_temperature=150_switch-7=0", "0002_temperature=150_switch-7=1",
                    "0003_temperature=250_switch-7=0", "0004_temperature=250_switch-7=1"]
    # Not a terminal: one plain progress line per finished run.
    assert len(re.findall(r"^zrb-sweep: \[\d/4\] ", result.stderr, re.M)) == 4

    rows = read_sweep_csv(out)
    assert len(rows) == 4
    base_lines = (base / INPUTS).read_text().split("\n")
    for row, d in zip(rows, dirs):
        run_dir = out / d
        assert row["directory"] == d and row["exit_status"] == "0"
        assert row["outcome"] == "normal end"
        # The rewritten run-inputs file: lines 6 and 23 carry the values,
        # with their comments where they were; every other line unchanged.
        # The values as given on the command line, which the directory name
        # repeats; sweep.csv holds them as the numbers the model reads.
        given = dict(part.split("=") for part in d.split("_")[1:])
        lines = (run_dir / INPUTS).read_text().split("\n")
        assert len(lines) == len(base_lines)
        for k, (old, new) in enumerate(zip(base_lines, lines), start=1):
            if k == 6:
                assert new.startswith(given["temperature"] + " ")
                assert new.index("temperature:") == old.index("temperature:")
            elif k == 23:
                assert new == given["switch-7"] + old[1:]
            else:
                assert new == old
        assert float(row["temperature"]) == float(given["temperature"])
        assert row["switch-7"] == given["switch-7"]
        console = (run_dir / "console.txt").read_text()
        # The model read the value: its run summary shows it.
        assert f" Temperature = {float(given['temperature'])}" in console
        assert (int(row["steps"]), int(row["f_evals"]), int(row["J_evals"])) == counters_of(console)
        # The final values are the last isotope row, field by field.
        last = (run_dir / zrb_results.ISOTOPE_FILE).read_text().splitlines()[-1]
        assert row["rows"] == "2"
        assert float(row["D_13CH3D_permil"]) == float(last[109:120])
        assert float(row["D_CH2D2_permil"]) == float(last[97:108])
        assert float(row["N_CH4"]) == float(last[124:135])
    # switch-7 changes the CH3-level additions, so the runs differ.
    assert rows[0]["D_CH2D2_permil"] != rows[1]["D_CH2D2_permil"]
    assert (out / "sweep_clumped.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_a_failing_run_is_a_row_not_a_crash(model, base, tmp_path):
    out = tmp_path / "sweep"
    result = run_tool("zrb-sweep", base, "--set", "rtol=1.0E-06,-1", "--out", out, "--model", model,
                      check=False)
    assert result.returncode == 1  # the sweep finished; one run failed
    assert "Traceback" not in result.stderr
    good, bad = read_sweep_csv(out)
    assert good["exit_status"] == "0" and good["error_halt"] == "" and good["rows"] == "2"
    # A negative RTOL is illegal input to the integrator: ISTATE -3, exit 1.
    assert bad["exit_status"] == "1"
    assert bad["outcome"] == "integrator failure"
    assert bad["error_halt"] == "Error halt.. ISTATE = -3"
    assert bad["istate"] == "-3"
    assert "RTOL(I1) is R1 .LT. 0.0" in bad["message"]
    assert bad["steps"] == "" and bad["rows"] == "0" and bad["D_13CH3D_permil"] == ""


def test_emitted_jobs_run_elsewhere_and_are_collected(model, base, tmp_path):
    # A sweep directory whose path needs quoting, and a species file whose
    # name is full of shell syntax; neither may ever reach a shell unquoted.
    odd = "x;touch${IFS}PWNED;y"
    (base / odd).write_bytes((base / "ZRBX.specs").read_bytes())
    out = tmp_path / "my sweep $HOME 'q'"
    jobs = tmp_path / "jobs.txt"
    result = run_tool("zrb-sweep", base, "--set", f"species-file=ZRBX.specs,{odd}",
                      "--set", "time-step=50.0", "--out", out, "--model", model,
                      "--emit-jobs", jobs, cwd=tmp_path)
    assert "--collect" in result.stderr
    dirs = sorted(d for d in os.listdir(out) if (out / d).is_dir())
    assert dirs == ["0001_species-file=ZRBX.specs_time-step=50.0",
                    "0002_species-file=x_touch__IFS_PWNED_y_time-step=50.0"]
    commands = jobs.read_text().splitlines()
    assert len(commands) == 2
    # Nothing has run yet.
    assert not any((out / d / "exit-status").exists() for d in dirs)

    # Run the second job as GNU parallel or a job-array task would: the line
    # handed to a shell, from some other working directory.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    done = subprocess.run(commands[1], shell=True, cwd=elsewhere, timeout=60)
    assert done.returncode == 0
    assert not list(tmp_path.rglob("PWNED"))
    assert (out / dirs[1] / "exit-status").read_text() == "0\n"
    assert (out / dirs[1] / odd).exists()  # the run read the oddly named species file

    result = run_tool("zrb-sweep", "--collect", out, check=False)
    assert result.returncode == 1  # one job has not run
    first, second = read_sweep_csv(out)
    assert first["outcome"] == "not run" and first["exit_status"] == ""
    assert second["outcome"] == "normal end" and second["rows"] == "2"
    assert second["species-file"] == odd

    # Each line is one command: sh -c SCRIPT with the paths as arguments.
    argv = shlex.split(commands[0])
    assert argv[:2] == ["sh", "-c"] and argv[4:] == [str(out / dirs[0]), model]


def test_manifest_lists_the_runs_in_grid_order(model, base, tmp_path):
    out = tmp_path / "s"
    run_tool("zrb-sweep", base, "--set", "switch-1=0,1", "--set", "barrier-1=0.0,100.0,200.0",
             "--out", out, "--model", model, "--emit-jobs", "-")
    manifest = json.loads((out / "sweep.json").read_text())
    assert manifest["settings"] == ["switch-1", "barrier-1"]
    # The last setting varies fastest.
    assert [tuple(r["values"].values()) for r in manifest["runs"]] == [
        ("0", "0.0"), ("0", "100.0"), ("0", "200.0"), ("1", "0.0"), ("1", "100.0"), ("1", "200.0")]


def test_a_run_over_its_time_limit_is_stopped(base, tmp_path):
    # A stand-in for the model that never ends by itself.
    slow = tmp_path / "slow-model"
    slow.write_text("#!/bin/sh\nexec sleep 30\n")
    slow.chmod(slow.stat().st_mode | stat.S_IXUSR)
    out = tmp_path / "sweep"
    result = run_tool("zrb-sweep", base, "--set", "temperature=100", "--out", out,
                      "--model", slow, "--timeout", "0.5", check=False)
    assert result.returncode == 1
    (row,) = read_sweep_csv(out)
    assert row["outcome"] == "timed out" and row["exit_status"] == "124"


def test_thermometer_errors_give_intervals_and_the_equilibrium_test(model, base, tmp_path):
    # In process and as processes (the errors kept in the manifest for --collect), the
    # final values' apparent temperatures are apparent_temperature's with those errors.
    import zrb_surface as zs
    errors = ["--sigma-D-13CH3D", "0.3", "--sigma-D-12CH2D2", "1.0", "--rho", "0.2"]
    for engine in ([], ["--processes", "--model", model]):
        out = tmp_path / f"s{len(engine)}"
        run_tool("zrb-sweep", base, "--set", "temperature=200,300", "--out", out, "--no-progress", *errors, *engine)
        if engine:  # collected again, without the options: the manifest's errors
            with open(out / "sweep.json") as f:
                assert json.load(f)["errors"] == {"sigma_D_13CH3D": 0.3, "sigma_D_12CH2D2": 1.0, "rho": 0.2}
            run_tool("zrb-sweep", "--collect", out)
        for row in read_sweep_csv(out):
            a = zs.apparent_temperature(float(row["D_13CH3D_permil"]), float(row["D_CH2D2_permil"]), 0.3, 1.0, 0.2)
            assert float(row["equilibrium_p"]) == a["equilibrium_p"]
            assert row["concordant"] == str(a["concordant"])
            for key in ("T_13CH3D_low68", "T_12CH2D2_high95"):
                assert (row[key + "_C"] == "" and a[key] != a[key]) or float(row[key + "_C"]) == a[key]
    bad = run_tool("zrb-sweep", base, "--set", "temperature=200", "--out", tmp_path / "bad", "--rho", "1.5",
                   check=False)
    assert bad.returncode == 2 and "--rho must lie between -1 and 1" in bad.stderr


@pytest.mark.parametrize("args, message", [
    (["--set", "temprature=1,2"], "no setting named 'temprature'"),
    (["--set", "temperature=1,warm"], "'warm' is not a valid real value"),
    (["--set", "switch-7=0,1", "--set", "switch-7=1"], "given by two --set options"),
    (["--set", "rtol=1e-6,1e-6"], "listed twice"),
    (["--set", "species-file=nosuchfile"], "no file 'nosuchfile'"),
    ([], "nothing to sweep"),
])
def test_usage_errors(model, base, tmp_path, args, message):
    result = run_tool("zrb-sweep", base, *args, "--out", tmp_path / "s", "--model", model,
                      check=False)
    assert result.returncode == 2
    assert message in result.stderr
    assert not (tmp_path / "s").exists()


def test_an_earlier_sweep_is_never_overwritten(model, base, tmp_path):
    out = tmp_path / "s"
    out.mkdir()
    (out / "precious.txt").write_text("results")
    result = run_tool("zrb-sweep", base, "--set", "temperature=1", "--out", out, "--model", model,
                      check=False)
    assert result.returncode == 2 and "not an empty directory" in result.stderr
    assert os.listdir(out) == ["precious.txt"]


def running(pid):
    """Whether a process exists and is not a zombie waiting for a reaper."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def test_sigterm_stops_the_runs_too(base, tmp_path):
    # The runs live in sessions of their own; a SIGTERM to the sweep (as a
    # batch system sends) must not leave them running.
    slow = tmp_path / "slow-model"
    slow.write_text("#!/bin/sh\necho $$ > model.pid\nexec sleep 30\n")
    slow.chmod(slow.stat().st_mode | stat.S_IXUSR)
    out = tmp_path / "sweep"
    sweep = subprocess.Popen([os.path.join(COMMANDS, "zrb-sweep"), str(base), "--set", "temperature=1,2,3",
                              "--out", str(out), "--model", str(slow), "--jobs", "2"],
                             stderr=subprocess.PIPE, text=True)
    pid_files = []
    for _ in range(200):  # up to 10 s for both runs to start
        pid_files = [p for p in out.glob("*/model.pid") if p.read_text().strip()]
        if len(pid_files) == 2:
            break
        time.sleep(0.05)
    assert len(pid_files) == 2
    pids = [int(p.read_text()) for p in pid_files]
    sweep.send_signal(signal.SIGTERM)
    _, err = sweep.communicate(timeout=30)
    assert sweep.returncode == 130 and "zrb-sweep --collect" in err
    time.sleep(0.2)
    for pid in pids:
        assert not running(pid)
    # Nothing finished, so nothing has an exit status, and the third never started.
    assert not list(out.glob("*/exit-status"))


# ---------------------------------------------------------------- stopping

# A stand-in for the model: the run at temperature 1 ends at once, every
# other one notes its process and its parent (the shell, or timeout) and
# waits, as a long run would, then writes a file a stopped run must never
# write.
STAND_IN = """#!/bin/sh
t=$(sed -n 6p ZRB_surface_EQ_inputs.dat | cut -d' ' -f1)
[ "$t" = 1 ] && exit 0
echo $$ $PPID > model.pid
sleep 30
echo late > late.txt
"""


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
@pytest.mark.parametrize("timeout", [None, "30"], ids=["no time limit", "time limit"])
def test_a_stop_ends_every_run_and_sweep_csv_says_what_finished(base, tmp_path, signum, timeout):
    stand_in = tmp_path / "model"
    stand_in.write_text(STAND_IN)
    stand_in.chmod(0o755)
    out = tmp_path / "sweep"
    argv = [os.path.join(COMMANDS, "zrb-sweep"), str(base), "--set", "temperature=1,2,3,4",
            "--out", str(out), "--model", str(stand_in), "--jobs", "2"]
    argv += ["--timeout", timeout] if timeout else []
    # SIGINT at its default action in the sweep, as at a terminal.
    sweep = subprocess.Popen(argv, stderr=subprocess.PIPE, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    pid_files = []
    for _ in range(400):  # up to 20 s for runs 2 and 3 to start (run 1 ends at once)
        pid_files = [p for p in out.glob("*/model.pid") if p.read_text().strip()]
        if len(pid_files) == 2:
            break
        time.sleep(0.05)
    assert len(pid_files) == 2
    pids = [int(w) for p in pid_files for w in p.read_text().split()]
    sweep.send_signal(signum)
    _, err = sweep.communicate(timeout=60)
    assert sweep.returncode == 130
    assert f"stopped ({signal.Signals(signum).name})" in err and "Traceback" not in err
    # Nothing of a run is left going: not the stand-in, not its shell or timeout.
    for pid in pids:
        assert not running(pid), pid
    rows = read_sweep_csv(out)
    assert [r["outcome"] for r in rows] == ["normal end", "stopped", "stopped", "not run"]
    assert [r["exit_status"] for r in rows] == ["0", "", "", ""]
    assert not list(out.glob("*/late.txt"))


# ---------------------------------------------------------------- set-up

def base_with_species_name(tmp_path, base, name):
    """A copy of the base inputs whose run-inputs file names the species
    file `name` in quotes (the only way a name can hold a '/')."""
    copy = tmp_path / "base"
    copy.mkdir(parents=True)
    for f in base.iterdir():
        (copy / f.name).write_bytes(f.read_bytes())
    lines = (copy / INPUTS).read_text().split("\n")
    assert lines[8].startswith("ZRBX.specs ")
    lines[8] = f"'{name}'" + lines[8][len("ZRBX.specs"):]
    (copy / INPUTS).write_text("\n".join(lines))
    return copy


def test_a_species_file_name_that_leads_out_of_the_run_directory_is_refused(model, base, tmp_path):
    victim = tmp_path / "victim"
    victim.write_text("a file of the user's\n")
    base2 = base_with_species_name(tmp_path, base, "../../victim")
    out = tmp_path / "s"
    result = run_tool("zrb-sweep", base2, "--set", "temperature=1", "--out", out, "--model", model,
                      "--emit-jobs", "-", check=False)
    assert result.returncode == 2
    assert "the species file name '../../victim' has '..' in it" in result.stderr
    assert victim.read_text() == "a file of the user's\n"
    assert not out.exists()


def test_species_files_in_a_subdirectory_and_by_absolute_path(model, base, tmp_path):
    # A relative name is copied to the same place in each run directory; an
    # absolute one (20 characters at most reach the model) is read where it is.
    shared = tempfile.mkdtemp(prefix="zrb", dir="/tmp")
    try:
        absolute = os.path.join(shared, "s")
        assert len(absolute) <= 20
        with open(absolute, "wb") as f:
            f.write((base / "ZRBX.specs").read_bytes())
        for name, copied in (("sub/ZRBX.specs", "sub/ZRBX.specs"), (absolute, None)):
            base2 = base_with_species_name(tmp_path / name.replace("/", "_"), base, name)
            (base2 / "sub").mkdir()
            (base2 / "sub" / "ZRBX.specs").write_bytes((base / "ZRBX.specs").read_bytes())
            out = tmp_path / name.replace("/", "_") / "s"
            result = run_tool("zrb-sweep", base2, "--set", "temperature=150", "--out", out,
                              "--model", model, check=False)
            assert result.returncode == 0, result.stderr
            (row,) = read_sweep_csv(out)
            assert row["outcome"] == "normal end" and row["rows"] == "2"
            run_dir = out / row["directory"]
            assert f"Opening spec file: {name}" in (run_dir / "console.txt").read_text()
            files = sorted(str(p.relative_to(run_dir)) for p in run_dir.rglob("*") if p.is_file())
            assert ("sub/ZRBX.specs" in files) == (copied is not None)
            assert "ZRBX.specs" not in files
    finally:
        shutil.rmtree(shared)


@pytest.mark.parametrize("out_there", [False, True], ids=["new out", "empty out"])
@pytest.mark.parametrize("limit", ["file size", "full disk"])
def test_a_failed_set_up_leaves_nothing_and_a_rerun_works(model, base, tmp_path, small_disk, out_there,
                                                           limit):
    # The reaction file (78496 bytes) is the first copy that cannot be made.
    if limit == "full disk":
        out = small_disk(8) / "s"
        file_size = None
    else:
        out, file_size = tmp_path / "s", 50000
    if out_there:
        out.mkdir()
    args = ["zrb-sweep", base, "--set", "temperature=1,2", "--out", out, "--model", model,
            "--emit-jobs", "-"]
    result = run_tool(*args, check=False, file_size_limit=file_size)
    assert result.returncode == 2 and "Traceback" not in result.stderr
    reason = "File too large" if limit == "file size" else "No space left on device"
    assert result.stderr == f"zrb-sweep: {out}/0001_temperature=1/ZRBXrxns.rates: {reason}\n"
    assert os.listdir(out) == [] if out_there else not out.exists()
    if limit == "full disk":
        os.unlink(out.parent / "filler")
    rerun = run_tool(*args)
    assert len(rerun.stdout.splitlines()) == 2


# ---------------------------------------------------------------- time limits

@pytest.mark.parametrize("seconds", ["0.0004", "1e-05", "2.5", "1234.5678", "7"])
def test_the_time_limit_reaches_timeout_as_given(model, base, tmp_path, seconds):
    result = run_tool("zrb-sweep", base, "--set", "temperature=1", "--out", tmp_path / "s",
                      "--model", model, "--timeout", seconds, "--emit-jobs", "-")
    (command,) = result.stdout.splitlines()
    assert float(shlex.split(command)[-1]) == float(seconds)


def test_a_time_limit_below_a_millisecond_still_stops_a_run(base, tmp_path):
    slow = tmp_path / "slow-model"
    slow.write_text("#!/bin/sh\nexec sleep 30\n")
    slow.chmod(0o755)
    out = tmp_path / "sweep"
    result = run_tool("zrb-sweep", base, "--set", "temperature=100", "--out", out, "--model", slow,
                      "--timeout", "0.0004", check=False, timeout=20)
    assert result.returncode == 1
    (row,) = read_sweep_csv(out)
    assert row["outcome"] == "timed out"


@pytest.mark.parametrize("seconds", ["0", "-1", "inf", "nan"])
def test_a_time_limit_that_is_no_limit_is_refused(model, base, tmp_path, seconds):
    result = run_tool("zrb-sweep", base, "--set", "temperature=1", "--out", tmp_path / "s",
                      "--model", model, "--timeout", seconds, check=False)
    assert result.returncode == 2
    assert "--timeout must be a positive, finite number of seconds" in result.stderr


# ---------------------------------------------------------------- collecting

def _manifest_with(change):
    manifest = {"base": "/b", "model": "/m", "timeout": None, "settings": ["temperature"],
                "runs": [{"run": 1, "directory": "0001_temperature=1", "values": {"temperature": "1"}}]}
    change(manifest)
    return json.dumps(manifest).encode()


DAMAGED_MANIFESTS = [
    ("empty", b"", "sweep.json is damaged: Expecting value"),
    ("cut short", b'{"settings": ["temperature"], "ru', "sweep.json is damaged: "),
    ("not UTF-8", b"\xff\xfe{}", "sweep.json is damaged: 'utf-8' codec can't decode"),
    ("a list", b"[]", "sweep.json is damaged: it is not a JSON object"),
    ("no runs", _manifest_with(lambda m: m.pop("runs")), "'runs' is not a list"),
    ("settings not names", _manifest_with(lambda m: m.update(settings=[1])), "'settings' is not a list"),
    ("a run without a number", _manifest_with(lambda m: m["runs"][0].pop("run")), "has no run number"),
    ("a directory outside", _manifest_with(lambda m: m["runs"][0].update(directory="../x")),
     "'directory' is not the name of a directory in the sweep"),
    ("a run without its values", _manifest_with(lambda m: m["runs"][0].update(values={})),
     "'values' does not give every setting swept"),
    ("a time limit that is a text", _manifest_with(lambda m: m.update(timeout="10")),
     "'timeout' is not a number of seconds"),
]


@pytest.mark.parametrize("case, text, message", DAMAGED_MANIFESTS, ids=[c[0] for c in DAMAGED_MANIFESTS])
def test_a_damaged_manifest_is_reported_not_a_traceback(tmp_path, case, text, message):
    out = tmp_path / "s"
    out.mkdir()
    (out / "sweep.json").write_bytes(text)
    result = run_tool("zrb-sweep", "--collect", out, check=False)
    assert result.returncode == 2
    assert result.stderr.startswith(f"zrb-sweep: {out / 'sweep.json'} is damaged: ")
    assert message in result.stderr and "Traceback" not in result.stderr
    assert os.listdir(out) == ["sweep.json"]


# ---------------------------------------------------------------- in process

def test_in_process_sweep_gives_the_programs_values_at_exact_times(model, base, tmp_path):
    # The same grid in this process and as processes: the process rows hold
    # the files' rounded digits, the in-process rows the exact values.
    grid = ("--set", "temperature=150,250", "--set", "switch-7=0,1")
    run_tool("zrb-sweep", base, *grid, "--out", tmp_path / "p", "--model", model)
    result = run_tool("zrb-sweep", base, *grid, "--out", tmp_path / "i", "--jobs", "3")
    assert sorted(os.listdir(tmp_path / "i")) == ["sweep.csv", "sweep_clumped.png", "sweep_rows.csv",
                                                  "sweep_temperature.png"]
    assert "4 runs (4 normal end)" in result.stdout
    by_process, in_process = read_sweep_csv(tmp_path / "p"), read_sweep_csv(tmp_path / "i")
    last_time = 1.0
    for _ in range(1999):
        last_time = last_time + 50.0  # TOUT of pass 2000, by repeated addition
    for p, i in zip(by_process, in_process):
        assert float(i["time_s"]) == last_time and float(p["time_s"]) == 0.9995e5  # E12.4 in the file
        for column in ("steps", "f_evals", "J_evals", "rows", "relaxations", "temperature", "switch-7"):
            assert float(p[column]) == float(i[column]), column
        # Each file value is the exact value rounded to its 4 decimals.
        for column in ("dD_CH4g_permil", "D_CH2D2_permil", "D_13CH3D_permil"):
            assert abs(float(p[column]) - float(i[column])) <= 0.5e-4 + 1e-12, column
        # The equilibrium at the run temperature and the departure from it.
        assert float(i["D_13CH3D_departure_permil"]) == pytest.approx(
            float(i["D_13CH3D_permil"]) - float(i["D_13CH3D_eq_permil"]), abs=1e-12)
        assert float(p["D_CH2D2_eq_permil"]) == float(i["D_CH2D2_eq_permil"])
    # The long form: every row of every run, with its settings.
    with open(tmp_path / "i" / "sweep_rows.csv", newline="") as f:
        long_rows = list(csv.DictReader(f))
    assert len(long_rows) == 4 * 2
    assert [r["run"] for r in long_rows] == ["1", "1", "2", "2", "3", "3", "4", "4"]
    assert float(long_rows[-1]["time_s"]) == last_time


def test_fast_mode_in_process_and_as_processes(model, base, tmp_path):
    # --fast reaches every run either way, and the mode column says so; the
    # values stay within the fast mode's last digits of the exact sweep.
    grid = ("--set", "temperature=150,250")
    run_tool("zrb-sweep", base, *grid, "--out", tmp_path / "exact")
    run_tool("zrb-sweep", base, *grid, "--out", tmp_path / "fast", "--fast")
    run_tool("zrb-sweep", base, *grid, "--out", tmp_path / "p", "--model", model, "--fast")
    exact, fast, processes = (read_sweep_csv(tmp_path / d) for d in ("exact", "fast", "p"))
    assert [r["mode"] for r in exact] == ["exact"] * 2
    assert [r["mode"] for r in fast] == [r["mode"] for r in processes] == ["fast"] * 2
    for e, f, p in zip(exact, fast, processes):
        assert int(f["f_evals"]) < int(e["f_evals"]) / 4  # no finite-difference columns
        assert (f["steps"], f["f_evals"], f["J_evals"]) == (p["steps"], p["f_evals"], p["J_evals"])
        for column in ("dD_CH4g_permil", "D_CH2D2_permil", "D_13CH3D_permil"):
            assert abs(float(f[column]) - float(e[column])) < 0.01, column
            assert abs(float(p[column]) - float(f[column])) <= 0.5e-4 + 1e-12, column
    console = next(d / "console.txt" for d in sorted((tmp_path / "p").iterdir()) if d.is_dir())
    assert "Fast mode" in console.read_text()


@pytest.mark.parametrize("write, files", [
    ("results", {"ZRB_results.dat", "ZRB_isotope_results.dat"}),
    ("all", {"ZRB_results.dat", "ZRB_isotope_results.dat", "ZRB_rates_ouput.dat", "console.txt",
             "exit-status", INPUTS, "ZRBX.specs", "ZRBXrxns.rates"}),
])
def test_in_process_sweep_writes_what_is_asked(model, base, tmp_path, write, files):
    run_tool("zrb-sweep", base, "--set", "temperature=150,250", "--out", tmp_path / "i",
             "--write", write)
    run_tool("zrb-sweep", base, "--set", "temperature=150,250", "--out", tmp_path / "p",
             "--model", model)
    for d in ("0001_temperature=150", "0002_temperature=250"):
        assert set(os.listdir(tmp_path / "i" / d)) == files
        for name in ("ZRB_results.dat", "ZRB_isotope_results.dat"):
            assert (tmp_path / "i" / d / name).read_bytes() == (tmp_path / "p" / d / name).read_bytes()
    if write == "all":
        # A directory made in process is collected like one made by processes.
        run_tool("zrb-sweep", "--collect", tmp_path / "i")
        assert read_sweep_csv(tmp_path / "i") == read_sweep_csv(tmp_path / "p")


def test_in_process_failures_are_rows(base, tmp_path):
    result = run_tool("zrb-sweep", base, "--set", "rtol=1.0E-06,-1", "--set", "temperature=150,warm",
                      "--out", tmp_path / "s", check=False)
    assert result.returncode == 2 and "temperature: 'warm' is not a valid real value" in result.stderr
    result = run_tool("zrb-sweep", base, "--set", "rtol=1.0E-06,-1", "--out", tmp_path / "s",
                      check=False)
    assert result.returncode == 1
    good, bad = read_sweep_csv(tmp_path / "s")
    assert good["outcome"] == "normal end"
    assert bad["exit_status"] == "1" and bad["outcome"] == "integrator failure"
    assert bad["istate"] == "-3" and bad["error_halt"] == "Error halt.. ISTATE = -3"
    assert "RTOL(I1) is R1 .LT. 0.0" in bad["message"]
    with pytest.raises(AssertionError, match="--write is for runs in this process"):
        run_tool("zrb-sweep", base, "--set", "rtol=1.0E-06", "--out", tmp_path / "t", "--processes",
                 "--write", "all")


def test_recovery_in_process_and_as_processes(model, tmp_path):
    # The example at 154 C fails on its 19011th pass without recovery
    # (ISTATE -4); 153.5 C runs. Both engines restart it by default and say
    # so; --no-recover lets it fail as the program without options does.
    base = write_inputs(tmp_path / "base", pass_count=20000)
    grid = ("--set", "temperature=153.5,154.0")
    run_tool("zrb-sweep", base, *grid, "--out", tmp_path / "i")
    result = run_tool("zrb-sweep", base, *grid, "--out", tmp_path / "p", "--model", model)
    assert "1 restarted after an integrator failure (1 of them ended normally)" in result.stdout
    in_process, processes = read_sweep_csv(tmp_path / "i"), read_sweep_csv(tmp_path / "p")
    for rows in (in_process, processes):
        assert [r["restarts"] for r in rows] == ["0", "1"]
        assert [r["outcome"] for r in rows] == ["normal end"] * 2
        assert [r["rows"] for r in rows] == ["20", "20"] and rows[1]["error_halt"] == ""
    console = (tmp_path / "p" / "0002_temperature=154.0" / "console.txt").read_text()
    assert " Integrator restarted after ISTATE = -4 at T = 950492.8039948223 s" in console
    assert json.loads((tmp_path / "p" / "sweep.json").read_text())["recover"] is True

    for engine in ((), ("--model", model)):
        out = tmp_path / ("n" + str(len(engine)))
        result = run_tool("zrb-sweep", base, *grid, "--out", out, "--no-recover", *engine, check=False)
        assert result.returncode == 1 and "restarted" not in result.stdout
        good, bad = read_sweep_csv(out)
        assert good["restarts"] == bad["restarts"] == "0"
        assert bad["outcome"] == "integrator failure" and bad["istate"] == "-4"
        assert bad["error_halt"] == "Error halt.. ISTATE = -4" and bad["rows"] == "19"


def test_a_second_signal_while_collecting_never_loses_sweep_csv(model, base, tmp_path):
    # Run 1 leaves 60000 isotope rows (collecting them with their apparent
    # temperatures takes minutes); runs 2-4 wait. After SIGTERM the sweep
    # collects; a second SIGTERM and then SIGKILL come during that
    # collection. sweep.csv, written first from the exit statuses, is there
    # whole with every run's outcome.
    real = tmp_path / "real"
    shutil.copytree(base, real)
    subprocess.run([model], cwd=real, capture_output=True, check=True, timeout=120)
    lines = (real / zrb_results.ISOTOPE_FILE).read_text().splitlines(keepends=True)
    header = [l for l in lines if not l[:1].isspace() or not l.strip()[:1].isdigit()]
    data = [l for l in lines if l not in header]
    big = tmp_path / "big_isotopes.dat"
    big.write_text("".join(header + data * (60000 // len(data))))
    stand_in = tmp_path / "model"
    stand_in.write_text(STAND_IN.replace('[ "$t" = 1 ] && exit 0',
                                         f'[ "$t" = 1 ] && cp {big} {zrb_results.ISOTOPE_FILE} && exit 0'))
    stand_in.chmod(0o755)
    out = tmp_path / "sweep"
    sweep = subprocess.Popen([os.path.join(COMMANDS, "zrb-sweep"), str(base), "--set", "temperature=1,2,3,4",
                              "--out", str(out), "--model", str(stand_in), "--jobs", "2"],
                             stderr=subprocess.PIPE, text=True)
    for _ in range(400):
        if len([p for p in out.glob("*/model.pid") if p.read_text().strip()]) == 2:
            break
        time.sleep(0.05)
    sweep.send_signal(signal.SIGTERM)
    time.sleep(1.5)
    sweep.send_signal(signal.SIGTERM)
    time.sleep(0.5)
    still_collecting = sweep.poll() is None
    sweep.kill()
    sweep.communicate(timeout=30)
    assert still_collecting  # the case is only a test while the collection goes on
    rows = read_sweep_csv(out)
    assert [r["outcome"] for r in rows] == ["normal end", "stopped", "stopped", "not run"]
    assert [r["exit_status"] for r in rows] == ["0", "", "", ""]


def model_exiting_1(tmp):
    stand_in = tmp / "model"
    stand_in.write_text("#!/bin/sh\necho 'no such thing' >&2\nexit 1\n")
    stand_in.chmod(0o755)
    return stand_in


def test_a_model_exiting_1_is_not_called_an_integrator_failure(base, tmp_path):
    out = tmp_path / "sweep"
    result = run_tool("zrb-sweep", base, "--set", "temperature=150", "--out", out, "--model",
                      model_exiting_1(tmp_path), check=False)
    assert result.returncode == 1 and "Traceback" not in result.stderr
    (row,) = read_sweep_csv(out)
    assert row["exit_status"] == "1" and row["outcome"] == "exit status 1"


@pytest.mark.parametrize("signum", [signal.SIGTERM, signal.SIGINT], ids=["SIGTERM", "SIGINT"])
def test_a_stop_ends_an_in_process_sweep_within_two_seconds(tmp_path, signum):
    # Runs of two thousand million passes (minutes each) on two threads: the
    # signal stops the runs going on at once; sweep.csv says so.
    long_base = write_inputs(tmp_path / "base", pass_count=2000000000)
    out = tmp_path / "sweep"
    sweep = subprocess.Popen([os.path.join(COMMANDS, "zrb-sweep"), str(long_base), "--set",
                              "temperature=200,210,220,230", "--out", str(out), "--jobs", "2", "--no-progress"],
                             stderr=subprocess.PIPE, text=True,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    time.sleep(3.0)
    sent = time.monotonic()
    sweep.send_signal(signum)
    try:
        _, err = sweep.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        sweep.kill()
        sweep.communicate()
        pytest.fail("the runs went on after the signal")
    took = time.monotonic() - sent
    assert sweep.returncode == 130 and "Traceback" not in err, err
    assert took < 2.0
    rows = read_sweep_csv(out)
    assert [r["outcome"] for r in rows] == ["stopped", "stopped", "not run", "not run"]
