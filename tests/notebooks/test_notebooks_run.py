"""Each worked notebook runs end to end in a fresh kernel, as a reader would run it.

A cell that raises fails the test (nbclient's CellExecutionError names the
cell and shows the traceback). So does a figure that does not reach the page
(a cell that calls plt.show() without a PNG among its outputs: a backend
switched away from inline) and anything a cell writes to standard error
(warnings, progress bars): a notebook a reader follows shows only what it means to.
"""

import os
import pathlib

import nbformat
import pytest
from nbclient import NotebookClient

from conftest import notebook_paths

CELL_TIMEOUT = 240  # s; a whole notebook runs in well under a minute on this machine


def _stream_text(output):
    text = output.get("text", "")
    return "".join(text) if isinstance(text, list) else text


def problems_of(executed):
    """What an executed notebook shows that it should not, cell by cell, in words."""
    problems = []
    for number, cell in enumerate(executed.cells, start=1):
        if cell.cell_type != "code":
            continue
        outputs = cell.get("outputs", [])
        if "plt.show()" in cell.source and not any("image/png" in o.get("data", {}) for o in outputs):
            problems.append(f"cell {number} calls plt.show() but shows no figure")
        for o in outputs:
            if o.get("output_type") == "stream" and o.get("name") == "stderr":
                problems.append(f"cell {number} wrote to standard error:\n{_stream_text(o)}")
    if not any("image/png" in o.get("data", {}) for c in executed.cells if c.cell_type == "code"
               for o in c.get("outputs", [])):
        problems.append("the notebook shows no figure at all")
    return problems


@pytest.mark.parametrize("path", notebook_paths(), ids=lambda p: p.stem)
def test_the_notebook_runs_end_to_end(path, python3_kernel, tmp_path):
    notebook = nbformat.read(path, as_version=4)
    client = NotebookClient(notebook, timeout=CELL_TIMEOUT, kernel_name=python3_kernel,
                            resources={"metadata": {"path": str(path.parent)}})
    try:
        client.execute()
    finally:
        # The executed copy, outside the source tree, to look at its figures.
        out = pathlib.Path(os.environ.get("ZRB_NOTEBOOK_OUT", tmp_path))
        out.mkdir(parents=True, exist_ok=True)
        nbformat.write(notebook, out / path.name)
    problems = problems_of(notebook)
    assert not problems, f"{path.name} (executed copy in {out}):\n" + "\n".join(problems)
