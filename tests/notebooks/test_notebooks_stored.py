"""The committed notebooks are sources only, and read what the tests give them.

Outputs in a committed notebook go stale the moment the model changes, and
they hide whether the notebook still runs; tools/clear_notebook_outputs.py
removes them.
"""

import importlib.util
import re

import nbformat
import pytest

from conftest import NOTEBOOK_DIR, ROOT, notebook_paths

NOTEBOOKS = ("temperature_series", "what_controls_clumping", "fitting_a_sample", "closed_vessel")
# zs._core or zrb_surface._private: not the public interface a reader should copy.
PRIVATE = re.compile(r"\b(zs|zrb_surface)\._\w")
# A string that starts with a path of two or more parts from the root ("/home/me/inputs").
ABSOLUTE_PATH = re.compile(r"""["'](/[\w.-]+){2,}""")


def _tool():
    spec = importlib.util.spec_from_file_location("clear_notebook_outputs",
                                                  ROOT / "tools" / "clear_notebook_outputs.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def _code(notebook):
    return [c for c in notebook.cells if c.cell_type == "code"]


def test_every_worked_notebook_is_there():
    assert sorted(p.stem for p in notebook_paths()) == sorted(NOTEBOOKS), NOTEBOOK_DIR


@pytest.mark.parametrize("path", notebook_paths(), ids=lambda p: p.stem)
def test_a_committed_notebook_has_no_outputs(path):
    notebook = nbformat.read(path, as_version=4)
    nbformat.validate(notebook)
    leftovers = [f"cell {n}" for n, c in enumerate(notebook.cells, start=1) if c.cell_type == "code"
                 and (c.outputs or c.execution_count is not None or "execution" in c.metadata)]
    assert not leftovers, (f"{path.name}: outputs or execution counts in {', '.join(leftovers)}; "
                           f"run tools/clear_notebook_outputs.py {path}")


@pytest.mark.parametrize("path", notebook_paths(), ids=lambda p: p.stem)
def test_a_notebook_runs_anywhere_on_the_public_interface(path):
    notebook = nbformat.read(path, as_version=4)
    assert notebook.metadata.kernelspec.name == "python3"
    source = "\n".join(c.source for c in _code(notebook))
    assert "import zrb_surface as zs" in source
    assert "%matplotlib inline" in source  # figures on the page whatever MPLBACKEND says
    assert "ZRB_EXAMPLE_DIR" in source     # the inputs from the environment or beside the notebook
    assert str(ROOT) not in source and not ABSOLUTE_PATH.search(source), \
        f"an absolute path: {(ABSOLUTE_PATH.search(source) or [str(ROOT)])[0]}"
    assert not PRIVATE.search(source), f"a private name: {PRIVATE.search(source).group(0)}"


def test_the_tool_clears_outputs_and_keeps_sources(tmp_path):
    tool = _tool()
    notebook = nbformat.v4.new_notebook(cells=[
        nbformat.v4.new_markdown_cell("# A question"),
        nbformat.v4.new_code_cell("print(1)", execution_count=3, outputs=[
            nbformat.v4.new_output("stream", name="stdout", text="1\n")],
            metadata={"execution": {"iopub.status.busy": "2024-01-01T00:00:00Z"}, "tags": ["keep"]}),
        nbformat.v4.new_code_cell("2", execution_count=4, outputs=[
            nbformat.v4.new_output("execute_result", data={"text/plain": "2"}, execution_count=4)]),
    ])
    path = tmp_path / "executed.ipynb"
    nbformat.write(notebook, path)
    assert tool.main(["--check", str(path)]) == 1
    assert tool.main([str(path)]) == 0
    assert tool.main(["--check", str(path)]) == 0
    after = nbformat.read(path, as_version=4)
    assert [c.source for c in after.cells] == ["# A question", "print(1)", "2"]
    assert all(c.outputs == [] and c.execution_count is None for c in _code(after))
    assert after.cells[1].metadata == {"tags": ["keep"]}
