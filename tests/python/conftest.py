"""Fixtures of the package's tests: the example inputs, the built program, runs of it.

CTest runs these with PYTHONPATH=build/python (the package as the build
leaves it), ZRB_MODEL (the program) and ZRB_EXAMPLE_DIR set.
"""

import importlib.util
import os
import shutil
import subprocess
import sys

import pytest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
EXAMPLE = os.environ.get("ZRB_EXAMPLE_DIR", os.path.join(ROOT, "examples", "default"))
MODEL = os.environ.get("ZRB_MODEL", os.path.join(ROOT, "build", "program", "ZRB_surface_EQ"))
INPUT_FILES = ("ZRB_surface_EQ_inputs.dat", "ZRBX.specs", "ZRBXrxns.rates")


@pytest.fixture(scope="session")
def example():
    import zrb_surface
    return zrb_surface.Inputs.from_dir(EXAMPLE)


@pytest.fixture(scope="session")
def example_inputs(example):
    """The example inputs (the fit tests' name for them)."""
    return example


def load_tool(name):
    """A script of tools/ as a module, for tests that use its functions
    (tools/fit_recovery.py makes the fits' noise-free samples)."""
    spec = importlib.util.spec_from_file_location(name, os.path.join(ROOT, "tools", name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def write_inputs(directory, **settings):
    """The example's input files in directory with settings overridden (pass_count=2000)."""
    args = [sys.executable, os.path.join(ROOT, "tools", "make_example_inputs.py"), "--out", str(directory)]
    for name, value in settings.items():
        args += ["--set", f"{name.replace('_', '-')}={value}"]
    subprocess.run(args, check=True)
    return directory


def run_program(directory):
    """The built program in directory; returns (exit status, standard output)."""
    if not os.access(MODEL, os.X_OK):
        pytest.skip(f"no program at {MODEL} (set ZRB_MODEL)")
    done = subprocess.run([MODEL], cwd=directory, capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout


def copy_example(directory):
    for name in INPUT_FILES:
        shutil.copy(os.path.join(EXAMPLE, name), directory)
    return directory
