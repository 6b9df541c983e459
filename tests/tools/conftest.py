"""Shared fixtures of the tools' tests: the model, the tools, small runs.

CTest runs these with ZRB_MODEL set to the built executable; run by hand,
the tests look for build/driver/ZRB_surface_EQ and skip when it is missing.
Every run here is small (2000 to 3000 passes, two or three result rows), so
the whole suite takes seconds.
"""

import os
import subprocess
import sys

import pytest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOLS = os.path.join(ROOT, "tools")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
sys.path.insert(0, TOOLS)


def model_path():
    return os.environ.get("ZRB_MODEL") or os.path.join(ROOT, "build", "driver", "ZRB_surface_EQ")


@pytest.fixture(scope="session")
def model():
    path = model_path()
    if not os.access(path, os.X_OK):
        pytest.skip(f"no model executable at {path} (set ZRB_MODEL)")
    return os.path.abspath(path)


def run_tool(name, *args, cwd=None, check=True):
    """Runs tools/<name> as a user would; returns the CompletedProcess."""
    result = subprocess.run([os.path.join(TOOLS, name), *map(str, args)], cwd=cwd,
                            capture_output=True, text=True, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError(f"{name} {' '.join(map(str, args))} exited {result.returncode}:\n"
                             f"{result.stdout}\n{result.stderr}")
    return result


def write_inputs(directory, **settings):
    """The example's input files in directory, with settings overridden
    (keyword names use _ for -: pass_count=2000)."""
    args = [sys.executable, os.path.join(TOOLS, "make_example_inputs.py"), "--out", str(directory)]
    for name, value in settings.items():
        args += ["--set", f"{name.replace('_', '-')}={value}"]
    subprocess.run(args, check=True)
    return directory


def run_model(model, directory):
    """Runs the model in directory, its console output into console.txt."""
    with open(os.path.join(directory, "console.txt"), "w") as console:
        return subprocess.run([model], cwd=directory, stdout=console, stderr=subprocess.STDOUT,
                              timeout=120).returncode


@pytest.fixture(scope="session")
def small_run(model, tmp_path_factory):
    """A run of 3000 passes at the example's settings: three result rows."""
    directory = write_inputs(tmp_path_factory.mktemp("small_run"), pass_count=3000)
    assert run_model(model, directory) == 0
    return directory
