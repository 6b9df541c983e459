"""The measured quantities of methane a sample can give, and the names accepted for them.

    QUANTITIES["D_12CH2D2"].model_column    # 'D_CH2D2(g)_sto'
    canonical("D_CH2D2(g)_sto")             # 'D_12CH2D2'
    accepted_names()                        # every name a sample table may use

One row per quantity: its canonical name (the one the fit reports), the
column of a run's isotope values it is compared with, its unit and words,
and the other names it is accepted under: the columns of Result.isotopes
and of the isotope CSV of zrb-csv, so that a table made from a run, or a
lab's sheet that follows them, reads as it is. Uncertainties are columns
of their own, named by a prefix and the quantity's name (any accepted
name): sigma_X (1 standard deviation), sigma2_X (2 standard deviations),
se2_X (2 standard errors, a mean's 1-sigma twice over); each is divided
by its factor to a 1-sigma error. rho_D_13CH3D_D_12CH2D2 is the correlation
of the two clumped values of one measurement.
"""

from collections import namedtuple

Quantity = namedtuple("Quantity", "name model_column unit words aliases")

QUANTITIES = {q.name: q for q in (
    Quantity("d13C", "d13_CH4(g)", "per mil VPDB", "delta 13C of methane",
             ("d13_CH4(g)", "d13C_CH4g_permil", "d13C_CH4")),
    Quantity("dD", "dD_CH4(g)", "per mil VSMOW", "delta D of methane",
             ("dD_CH4(g)", "dD_CH4g_permil", "dD_CH4")),
    Quantity("D_13CH3D", "D_13CH3D", "per mil", "Delta 13CH3D of methane",
             ("D_13CH3D_permil", "Delta_13CH3D")),
    Quantity("D_12CH2D2", "D_CH2D2(g)_sto", "per mil", "Delta 12CH2D2 of methane",
             ("D_CH2D2(g)_sto", "D_CH2D2_permil", "D_CH2D2", "Delta_12CH2D2")),
)}
NAMES = tuple(QUANTITIES)  # the canonical names, in the fit's order

# Uncertainty columns: prefix, the factor that makes the value 1 sigma, in words.
UNCERTAINTIES = (("sigma_", 1.0, "1 sigma"), ("sigma2_", 2.0, "2 sigma"),
                 ("se2_", 2.0, "2 standard errors"))

# The correlation of the two clumped values (either order of the names).
CORRELATION = "rho_D_13CH3D_D_12CH2D2"
CORRELATION_NAMES = (CORRELATION, "rho_D_12CH2D2_D_13CH3D")

_BY_NAME = {}
for _q in QUANTITIES.values():
    for _n in (_q.name,) + _q.aliases:
        _BY_NAME[_n] = _q.name


def canonical(name):
    """The canonical name of a quantity named `name`, or None."""
    return _BY_NAME.get(str(name).strip())


def uncertainty(column):
    """(quantity, factor, words) for an uncertainty column such as sigma2_dD, or None."""
    column = str(column).strip()
    for prefix, factor, words in sorted(UNCERTAINTIES, key=lambda u: -len(u[0])):
        if column.startswith(prefix):
            name = canonical(column[len(prefix):])
            if name is not None:
                return name, factor, words
    return None


def accepted_names():
    """In words: every quantity with its aliases, the uncertainty prefixes, the correlation."""
    lines = [f"{q.name} ({q.words}, {q.unit}; also {', '.join(q.aliases)})" for q in QUANTITIES.values()]
    prefixes = ", ".join(f"{p}X ({w})" for p, _, w in UNCERTAINTIES)
    return "; ".join(lines) + f"; uncertainties {prefixes}; the correlation {CORRELATION}"
