"""The checks an executed notebook must pass find the faults they are there for."""

import nbformat
import pytest

from test_notebooks_run import problems_of

v4 = nbformat.v4
PNG = v4.new_output("display_data", data={"image/png": "iVBORw0KGgo=", "text/plain": "<Figure>"})
STDERR = v4.new_output("stream", name="stderr", text="FutureWarning: something changed\n")
STDOUT = v4.new_output("stream", name="stdout", text="250 C\n")

CASES = [
    # (what the cells show, the problems expected, as fragments)
    ("a figure where it is asked for", [("plt.show()", [PNG]), ("print(1)", [STDOUT])], []),
    ("a figure lost to a non-inline backend", [("plt.show()", []), ("x", [PNG])],
     ["cell 2 calls plt.show() but shows no figure"]),
    ("a warning on standard error", [("plt.show()", [PNG, STDERR])],
     ["cell 2 wrote to standard error:\nFutureWarning"]),
    ("no figure anywhere", [("print(1)", [STDOUT])], ["shows no figure at all"]),
]


@pytest.mark.parametrize("cells, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_problems_of_an_executed_notebook(cells, expected):
    notebook = v4.new_notebook(cells=[v4.new_markdown_cell("plt.show()")]
                               + [v4.new_code_cell(src, outputs=outs) for src, outs in cells])
    # Cells are numbered from 1 as a reader counts them, the markdown cell
    # first (its text names plt.show() but it runs nothing).
    found = problems_of(notebook)
    assert len(found) == len(expected), found
    for problem, fragment in zip(found, expected):
        assert fragment in problem
