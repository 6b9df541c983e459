"""The quantities the package reads and reports, and every name each is accepted under.

    zrb_surface.quantities()                    # the table, one row per quantity
    zrb_surface.quantity("D_CH2D2(g)_sto").name # 'D_12CH2D2'
    zrb_surface.quantity("Delta_12CH2D2").column  # 'D_CH2D2(g)_sto', in result.isotopes

One row per quantity: its canonical name (the one the analyses report and
the figures label), its symbol and unit, a description, the column of
Result.isotopes (the isotope file's header name, which scripts rely on),
the column of the isotope CSV that zrb-csv writes, and the other names it
is accepted under. Every function and command that takes a quantity
(sensitivity outputs, sample columns, monte_carlo, figures, the zrb-*
options) resolves it here, so the canonical name, the results' column, the
CSV column and every alias name the same quantity; an unknown name is an
InputError listing them.

Canonical names: dD, d13C, D_13CH3D, D_12CH2D2 (gas methane: delta D,
delta 13C, the two clumped values), N_CH4 (gas 12CH4 abundance), rate_CH4
(the methane formation rate), and the surface fragments' isotope values
dD_CH, dD_CH2, dD_CH3, d13C_CH2, d13C_CH3.

The per mil values of a run are against the seeded source ratios as the
program computes them, and against VSMOW (D/H 155.76e-6) and VPDB (13C/12C
0.0112372) when the inputs set a source (Inputs.with_source). The clumped
values are against the stochastic distribution.

Uncertainties in a sample table are columns of their own, named by a
prefix and the quantity's name (any accepted name): sigma_X (1 standard
deviation), sigma2_X (2 standard deviations), se2_X (2 standard errors, a
mean's 1-sigma twice over); each is divided by its factor to a 1-sigma
error. rho_D_13CH3D_D_12CH2D2 is the correlation of the two clumped values
of one measurement.
"""

from __future__ import annotations

from typing import NamedTuple, Optional, Sequence, Tuple

import pandas as pd

from ..errors import InputError


class Quantity(NamedTuple):
    """One quantity: canonical name, symbol, unit, description, columns, aliases.

    Examples
    --------
    >>> zrb_surface.quantity("Delta_12CH2D2").column
    'D_CH2D2(g)_sto'
    """

    name: str
    symbol: str
    unit: str
    description: str
    column: str          # the column of Result.isotopes (or rate_CH4, computed from a run)
    csv_column: str      # the column of the isotope CSV (zrb-csv)
    aliases: Tuple[str, ...]
    measured: bool       # a sample table may hold it (zrb_surface.fit)


PERMIL_VSMOW = "per mil (VSMOW when a source is set)"
PERMIL_VPDB = "per mil (VPDB when a source is set)"

# In the isotope file's column order, then the two quantities of methane's yield.
_TABLE = (
    Quantity("dD_CH", "δD(CH)", PERMIL_VSMOW, "delta D of surface CH", "dD_CH", "dD_CH_permil", (), False),
    Quantity("dD_CH2", "δD(CH₂)", PERMIL_VSMOW, "delta D of surface CH2", "dD_CH2", "dD_CH2_permil", (), False),
    Quantity("dD_CH3", "δD(CH₃)", PERMIL_VSMOW, "delta D of surface CH3", "dD_CH3", "dD_CH3_permil", (), False),
    Quantity("dD", "δD", PERMIL_VSMOW, "delta D of gas methane", "dD_CH4(g)", "dD_CH4g_permil",
             ("dD_CH4",), True),
    Quantity("d13C_CH2", "δ¹³C(CH₂)", PERMIL_VPDB, "delta 13C of surface CH2", "d13C_CH2", "d13C_CH2_permil",
             ("d13_CH2",), False),
    Quantity("d13C_CH3", "δ¹³C(CH₃)", PERMIL_VPDB, "delta 13C of surface CH3", "d13_CH3", "d13C_CH3_permil",
             (), False),
    Quantity("d13C", "δ¹³C", PERMIL_VPDB, "delta 13C of gas methane", "d13_CH4(g)", "d13C_CH4g_permil",
             ("d13C_CH4",), True),
    Quantity("D_12CH2D2", "Δ¹²CH₂D₂", "per mil", "Delta 12CH2D2 of gas methane (against stochastic)",
             "D_CH2D2(g)_sto", "D_CH2D2_permil", ("D_CH2D2", "Delta_12CH2D2", "Delta_CH2D2"), True),
    Quantity("D_13CH3D", "Δ¹³CH₃D", "per mil", "Delta 13CH3D of gas methane (against stochastic)",
             "D_13CH3D", "D_13CH3D_permil", ("Delta_13CH3D",), True),
    Quantity("N_CH4", "N(CH₄)", "per cm^3", "gas 12CH4 abundance", "N(CH4)", "N_CH4", (), False),
    Quantity("rate_CH4", "r(CH₄)", "per cm^3 per s",
             "methane formation rate: methane desorption minus readsorption, all isotopologues",
             "rate_CH4", "rate_CH4", ("methane_formation_rate",), False),
)

QUANTITIES = {q.name: q for q in _TABLE}
NAMES = tuple(QUANTITIES)
# The quantities a sample may hold, in the order of the fit's arrays.
MEASURED = ("d13C", "dD", "D_13CH3D", "D_12CH2D2")
assert set(MEASURED) == {q.name for q in _TABLE if q.measured}
# The isotope file's ten columns, as Result.isotopes names them.
ISOTOPE_COLUMNS = tuple(q.column for q in _TABLE[:10])
ISOTOPE_QUANTITIES = tuple(q.name for q in _TABLE[:10])
# The results' columns of the delta D and the delta 13C values (against VSMOW and VPDB when a source is set).
D_COLUMNS = tuple(q.column for q in _TABLE if q.unit == PERMIL_VSMOW)
C_COLUMNS = tuple(q.column for q in _TABLE if q.unit == PERMIL_VPDB)
# The results' column of each quantity -> its canonical name.
CANONICAL_OF_COLUMN = {q.column: q.name for q in _TABLE}

# Uncertainty columns: prefix, the factor that makes the value 1 sigma, in words.
UNCERTAINTIES = (("sigma_", 1.0, "1 sigma"), ("sigma2_", 2.0, "2 sigma"),
                 ("se2_", 2.0, "2 standard errors"))

# The correlation of the two clumped values (either order of the names).
CORRELATION = "rho_D_13CH3D_D_12CH2D2"
CORRELATION_NAMES = (CORRELATION, "rho_D_12CH2D2_D_13CH3D")


def _accepted(q: Quantity) -> Tuple[str, ...]:
    names = (q.name, q.column, q.csv_column) + q.aliases
    return tuple(dict.fromkeys(names))


_BY_NAME = {n: q.name for q in _TABLE for n in _accepted(q)}


def accepted(name: str) -> Tuple[str, ...]:
    """Every name the quantity `name` (any of its names) is accepted under."""
    return _accepted(quantity(name))


def canonical(name: object) -> Optional[str]:
    """The canonical name of a quantity named `name` (any accepted name), or None."""
    return _BY_NAME.get(str(name).strip())


def names_text(among: Sequence[str] = NAMES) -> str:
    """The quantities `among` with their other names, in words, for messages."""
    parts = []
    for n in among:
        q = QUANTITIES[n]
        others = [a for a in _accepted(q) if a != n]
        parts.append(f"{n} ({', '.join(others)})" if others else n)
    return "; ".join(parts)


def quantity(name: str, among: Sequence[str] = NAMES) -> Quantity:
    """The quantity called `name`: its canonical name, a results' column or an alias.

    Parameters
    ----------
    name : str
        Any accepted name: ``"D_12CH2D2"``, ``"D_CH2D2(g)_sto"``, ``"D_CH2D2_permil"``,
        ``"Delta_12CH2D2"`` ...
    among : sequence of str, optional
        The canonical names a caller takes (default: every quantity).

    Returns
    -------
    Quantity

    Raises
    ------
    InputError
        For a name that is none of them, listing the quantities and their names.

    Examples
    --------
    >>> quantity("D_CH2D2(g)_sto").name
    'D_12CH2D2'
    """
    found = canonical(name)
    if found is None or found not in among:
        raise InputError(f"no quantity named {name!r}; the quantities are: {names_text(among)}")
    return QUANTITIES[found]


def resolve(names, among: Sequence[str] = NAMES) -> list:
    """The canonical names of `names` (one name or a sequence), each checked by quantity()."""
    if isinstance(names, str):
        names = [names]
    return [quantity(n, among).name for n in names]


def quantity_names() -> Tuple[str, ...]:
    """The canonical names of every quantity, in the table's order.

    Returns
    -------
    tuple of str

    Examples
    --------
    >>> zrb_surface.quantity_names()[:4]
    ('dD_CH', 'dD_CH2', 'dD_CH3', 'dD')
    """
    return NAMES


def quantities() -> pd.DataFrame:
    """The table of quantities.

    Returns
    -------
    pandas.DataFrame
        Indexed by canonical name (``name``); columns symbol, unit, description,
        column (of Result.isotopes), csv_column (of the isotope CSV), aliases
        (a tuple of the other accepted names) and measured (a sample table may
        hold it).

    Examples
    --------
    >>> import zrb_surface as zs
    >>> zs.quantities().loc["D_12CH2D2", "column"]
    'D_CH2D2(g)_sto'
    """
    frame = pd.DataFrame([q._asdict() for q in _TABLE]).set_index("name")
    return frame


def axis_label(name: str) -> str:
    """A figure's axis text for a quantity (any name): its symbol and unit, "Δ¹²CH₂D₂ (‰)"."""
    q = quantity(name)
    unit = {PERMIL_VSMOW: "‰", PERMIL_VPDB: "‰", "per mil": "‰"}.get(q.unit, q.unit)
    return f"{q.symbol} of methane ({unit})" if q.name in ("dD", "d13C") else f"{q.symbol} ({unit})"


def uncertainty(column: object):
    """(quantity, factor, words) for an uncertainty column such as sigma2_dD, or None."""
    column = str(column).strip()
    for prefix, factor, words in sorted(UNCERTAINTIES, key=lambda u: -len(u[0])):
        if column.startswith(prefix):
            name = canonical(column[len(prefix):])
            if name is not None and name in MEASURED:
                return name, factor, words
    return None


def accepted_names() -> str:
    """In words: every measured quantity with its aliases, the uncertainty prefixes, the correlation."""
    lines = [f"{q.name} ({q.description}, {q.unit}; also {', '.join(a for a in _accepted(q) if a != q.name)})"
             for q in (QUANTITIES[n] for n in MEASURED)]
    prefixes = ", ".join(f"{p}X ({w})" for p, _, w in UNCERTAINTIES)
    return "; ".join(lines) + f"; uncertainties {prefixes}; the correlation {CORRELATION}"
