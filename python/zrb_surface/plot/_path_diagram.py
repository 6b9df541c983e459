"""The reaction-path diagram: compositions as nodes, steps as arrows whose
width shows how much each step has turned over.

    r = zrb_surface.run(inputs, flux_totals=True)
    zrb_surface.plot._path_diagram(r, "run/paths")        # run/paths.png, run/paths.svg

The nodes are the compositions with the isotopes stripped (CH3 stands for
CH3, CH2D, 13CH3, ...), the arrows the 15 chemical steps. Carbon steps run
from the carbon reactant to the carbon product, labelled with the carbon they
carried (atoms per cm^2 or cm^3) up to the chosen output row and its share of
the carbon supplied; hydrogen and water steps are grey, labelled with their
turnover. Widths grow with the logarithm of what an arrow carried. Drawn by
Graphviz's dot (Debian's graphviz).
"""

from __future__ import annotations

from typing import List, Sequence, TYPE_CHECKING
import math
import shutil
import subprocess

import numpy as np

from ..io._output_files import replaced
from ..model._fluxes import carbon_through_steps, totals_frame
from ..model._network import steps
from ..model._rates import REMOVAL

if TYPE_CHECKING:  # names for the annotations only; importing them would close a circle
    from ..model._results import Result


def _compositions(side):
    return [c.strip() for c in side.split("+")]


def _has_carbon(composition):
    return composition.startswith("C") and not composition.startswith("Cl")


def _width(value, low, high):
    if value <= 0 or not np.isfinite(value):
        return 0.6
    if high <= low:
        return 4.0
    return 0.8 + 7.2 * (math.log10(value) - low) / (high - low)


def dot_source(result: "Result", row: int = -1) -> str:
    """The diagram as Graphviz dot text.

    Parameters
    ----------
    result : Result
        A run with flux_totals=True.
    row : int
        The output row.

    Returns
    -------
    str

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> print(zplot.dot_source(r)[:40])
    """
    table = steps()
    totals = totals_frame(result).iloc[row]
    carbon = carbon_through_steps(result, row)
    turnover = {s["name"]: float(sum(totals[j] for j in s["reactions"])) for _, s in table.iterrows()}
    turnover["removal"] = float(totals[REMOVAL])
    positive = [v for v in list(turnover.values()) + list(carbon["carbon"]) if v > 0]
    low, high = (math.log10(min(positive)), math.log10(max(positive))) if positive else (0, 1)

    lines = ["digraph paths {",
             '  graph [rankdir=TB, fontname="Helvetica", fontsize=12, nodesep=0.5, ranksep=0.45,',
             f'         label="Reaction paths up to t = {result.times[row]:.4g} s '
             f'({result.times[row] / 86400:.3g} days)\\nblue: carbon carried (share of the CO supplied); '
             'grey: turnover; widths grow with the logarithm", labelloc=t];',
             '  node [shape=box, style="rounded,filled", fillcolor="#f4f4f4", fontname="Helvetica"];',
             '  edge [fontname="Helvetica", fontsize=9];',
             '  removed [label="removed", shape=plaintext, fillcolor=white];']
    for _, s in table.iterrows():
        reactants, products = (_compositions(x) for x in s["stripped_reaction"].split("->"))
        c_in = [c for c in reactants if _has_carbon(c)]
        c_out = [c for c in products if _has_carbon(c)]
        name = s["name"]
        if c_in or c_out:
            carried = float(carbon.loc[name, "carbon"]) if name in carbon.index else 0.0
            share = float(carbon.loc[name, "share"]) if name in carbon.index else float("nan")
            label = f"{name}\\n{carried:.3g} C ({100 * share:.3g} % of supply)"
            sources = c_in or [reactants[0]]
            targets = c_out or [products[0]]
            width = _width(carried, low, high)
            color = "#1f5fa8"
        else:
            label = f"{name}\\n{turnover[name]:.3g}"
            sources, targets = [reactants[0]], [p for p in products][:1]
            if len(reactants) > 1:  # H + OH -> H2O: from the heavier partner
                sources = [reactants[-1]]
            width = _width(turnover[name], low, high)
            color = "#9a9a9a"
        for a in sources[:1]:
            for b in targets[:1]:
                lines.append(f'  "{a}" -> "{b}" [label="{label}", penwidth={width:.2f}, color="{color}"];')
        # A carbon step that also releases a species without carbon (C-O
        # scission gives OH): a thin dashed arrow to it.
        for b in products:
            if c_in and not _has_carbon(b) and b != "H":
                lines.append(f'  "{c_in[0]}" -> "{b}" [style=dashed, color="#9a9a9a", arrowsize=0.6];')
    removal = float(carbon.loc["removal", "carbon"]) if "removal" in carbon.index else 0.0
    lines.append(f'  "CH4(g)" -> removed [label="removal\\n{removal:.3g} C", '
                 f'penwidth={_width(removal, low, high):.2f}, color="#1f5fa8"];')
    lines.append("}")
    return "\n".join(lines) + "\n"


def path_diagram(result: "Result", path: str, formats: Sequence[str] = ("png", "svg"), row: int = -1) -> List[str]:
    """Writes the diagram to path.png and path.svg (and path.dot); returns the files written.

    The run must keep its flux integrals (run(..., flux_totals=True)).

    Parameters
    ----------
    result : Result
        A run with flux_totals=True.
    path : str
        The files' path without extension.
    formats : sequence of str
        Graphviz formats.
    row : int
        The output row.

    Returns
    -------
    list of str
        The files written (path.dot and one per format).

    Raises
    ------
    ValueError
        A run without flux integrals.

    Examples
    --------
    >>> import zrb_surface.plot as zplot
    >>> zplot.path_diagram(zrb_surface.run(inputs, flux_totals=True), "paths")
    """
    dot = shutil.which("dot")
    if dot is None:
        raise RuntimeError("Graphviz's dot is not installed (Debian package graphviz)")
    source = dot_source(result, row)
    written = []
    # Every file whole or not at all, a link at its name replaced: dot
    # draws to its standard output, which is written as the file.
    with replaced(f"{path}.dot") as f:
        f.write(source)
    written.append(f"{path}.dot")
    for fmt in formats:
        out = f"{path}.{fmt}"
        done = subprocess.run([dot, f"-T{fmt}"], input=source.encode("utf-8"), capture_output=True)
        if done.returncode != 0:
            raise RuntimeError(f"dot could not draw {out}: {done.stderr.decode(errors='replace').strip()}")
        with replaced(out, binary=True) as f:
            f.write(done.stdout)
        written.append(out)
    return written
