"""Shared by the notebook tests: where the notebooks are, and a kernel to run them in.

CTest sets ZRB_NOTEBOOK_DIR (examples/notebooks), PYTHONPATH (the package as
the build leaves it), ZRB_EXAMPLE_DIR and, for a run test, ZRB_NOTEBOOK (the
one notebook to execute, by file name without .ipynb).
"""

import json
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
NOTEBOOK_DIR = pathlib.Path(os.environ.get("ZRB_NOTEBOOK_DIR", ROOT / "examples" / "notebooks"))


def notebook_paths():
    """Every notebook of examples/notebooks, or only the one ZRB_NOTEBOOK names."""
    paths = sorted(NOTEBOOK_DIR.glob("*.ipynb"))
    chosen = os.environ.get("ZRB_NOTEBOOK")
    if chosen:
        paths = [p for p in paths if p.stem == chosen]
        if not paths:
            raise pytest.UsageError(f"ZRB_NOTEBOOK={chosen}: no {chosen}.ipynb in {NOTEBOOK_DIR}")
    return paths


@pytest.fixture
def python3_kernel(tmp_path, monkeypatch):
    """The kernel "python3" of this interpreter (ipykernel), found before any user's own.

    A kernelspec in a directory of JUPYTER_PATH wins over ~/.local/share/jupyter,
    so a kernel a user registered for another Python cannot stand in. The
    connection files and IPython's profile go to the test's directory.
    """
    spec_dir = tmp_path / "jupyter" / "kernels" / "python3"
    spec_dir.mkdir(parents=True)
    spec = {"argv": [sys.executable, "-m", "ipykernel_launcher", "-f", "{connection_file}"],
            "display_name": f"Python 3 ({sys.executable})", "language": "python"}
    (spec_dir / "kernel.json").write_text(json.dumps(spec))
    monkeypatch.setenv("JUPYTER_PATH", str(tmp_path / "jupyter"))
    monkeypatch.setenv("JUPYTER_RUNTIME_DIR", str(tmp_path / "runtime"))
    monkeypatch.setenv("IPYTHONDIR", str(tmp_path / "ipython"))
    return "python3"
