#!/usr/bin/python3
"""Clears the outputs of notebooks, so that they are committed as sources only.

    tools/clear_notebook_outputs.py [NOTEBOOK ...]          # default: examples/notebooks/*.ipynb
    tools/clear_notebook_outputs.py --check [NOTEBOOK ...]  # exit 1 if any still has outputs

Every code cell loses its outputs, its execution count and the timings a
notebook client records in its metadata (metadata "execution"); the cells'
sources and the notebook's own metadata stay. The file is written back with
nbformat (Debian's python3-nbformat), one-space JSON indentation as Jupyter
writes it. The tests (tests/notebooks) run the notebooks from these sources.
"""

import argparse
import pathlib
import sys

import nbformat

ROOT = pathlib.Path(__file__).resolve().parents[1]
VOLATILE_CELL_METADATA = ("execution", "collapsed", "scrolled")


def leftovers(notebook):
    """What a notebook carries beyond its sources, in words (empty when clean)."""
    found = []
    for number, cell in enumerate(notebook.cells, start=1):
        if cell.cell_type != "code":
            continue
        if cell.get("outputs"):
            found.append(f"cell {number} has {len(cell.outputs)} outputs")
        if cell.get("execution_count") is not None:
            found.append(f"cell {number} has execution count {cell.execution_count}")
        for key in VOLATILE_CELL_METADATA:
            if key in cell.get("metadata", {}):
                found.append(f"cell {number} has metadata {key!r}")
    return found


def cleared(notebook):
    """The notebook with every code cell's outputs, count and timings removed (in place)."""
    for cell in notebook.cells:
        if cell.cell_type == "code":
            cell.outputs = []
            cell.execution_count = None
            for key in VOLATILE_CELL_METADATA:
                cell.metadata.pop(key, None)
    return notebook


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("notebooks", nargs="*", type=pathlib.Path,
                        help="notebooks to clear (default: examples/notebooks/*.ipynb)")
    parser.add_argument("--check", action="store_true",
                        help="only report notebooks that still carry outputs; exit 1 if any")
    args = parser.parse_args(argv)
    paths = args.notebooks or sorted((ROOT / "examples" / "notebooks").glob("*.ipynb"))
    dirty = 0
    for path in paths:
        notebook = nbformat.read(path, as_version=4)
        found = leftovers(notebook)
        if args.check:
            if found:
                dirty += 1
                print(f"{path}: " + "; ".join(found))
            continue
        if found:
            nbformat.write(cleared(notebook), path)
            print(f"cleared {path}")
    if dirty:
        print(f"{dirty} notebooks carry outputs: run tools/clear_notebook_outputs.py", file=sys.stderr)
    return 1 if dirty else 0


if __name__ == "__main__":
    sys.exit(main())
