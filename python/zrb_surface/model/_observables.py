"""The outputs a sensitivity analysis follows, taken from a run's Result.

    values = zrb_surface.model._observables.observables(result)    # rows x 11 numpy array
    zrb_surface.model._observables.OUTPUTS                          # their names

The first ten are the isotope file's columns, named as its header names
them: dD_CH, dD_CH2, dD_CH3, dD_CH4(g) (delta D, per mil against VSMOW),
d13C_CH2, d13_CH3, d13_CH4(g) (delta 13C, per mil against VPDB),
D_CH2D2(g)_sto, D_13CH3D (Delta 12CH2D2 and Delta 13CH3D of gas methane,
per mil against the stochastic distribution) and N(CH4) (the gas 12CH4
abundance). The eleventh, rate_CH4, is the methane formation rate:

    rate_CH4 = sum of the methane desorption rates - sum of the methane
               readsorption rates,

over all 32 methane isotopologues (12C and 13C, every H/D count and label),
that is the net rate at which methane reaches the gas, in the gas abundance
units of N(CH4) per s. It is the observable production rate of the
catalyst; in a steady state it equals the net rate of CH3 + H -> CH4 and
the removal of gas methane. Each reaction's rate is K(j) Y(a) [Y(b)],
formed as zrb_surface.model._fluxes forms it (result.step_fluxes has the same sum
as its column "methane desorption, net of methane readsorption").
"""

import functools

import numpy as np

from ._network import network
from ._quantities import ISOTOPE_COLUMNS, canonical, quantity

RATE = "rate_CH4"
OUTPUTS = tuple(ISOTOPE_COLUMNS) + (RATE,)
_OUTPUT_QUANTITIES = tuple(canonical(o) for o in OUTPUTS)
# Outputs followed as logarithms (their sensitivities are d ln output / d ln K);
# the others are per mil values, followed as they are.
LOGARITHMIC = ("N(CH4)", RATE)

DESORPTION = "methane desorption"
READSORPTION = "methane readsorption"

# The outputs in words, for figures and tables.
WORDS = {
    "dD_CH": "δD of surface CH",
    "dD_CH2": "δD of surface CH₂",
    "dD_CH3": "δD of surface CH₃",
    "dD_CH4(g)": "δD of gas methane",
    "d13C_CH2": "δ¹³C of surface CH₂",
    "d13_CH3": "δ¹³C of surface CH₃",
    "d13_CH4(g)": "δ¹³C of gas methane",
    "D_CH2D2(g)_sto": "Δ¹²CH₂D₂ of gas methane",
    "D_13CH3D": "Δ¹³CH₃D of gas methane",
    "N(CH4)": "gas ¹²CH₄ abundance N(CH₄)",
    RATE: "methane formation rate",
}


@functools.lru_cache(maxsize=1)
def _step_terms():
    """(reaction indices 0-based, first reactant, second reactant or -1, sign) of
    the desorption and readsorption reactions, in reaction order."""
    net = network()
    rows = []
    for step, sign in ((DESORPTION, 1.0), (READSORPTION, -1.0)):
        for j, reactants in net.loc[net["step"] == step, "reactant_species"].items():
            rows.append((j - 1, reactants[0] - 1, reactants[1] - 1 if len(reactants) == 2 else -1, sign))
    j, a, b, sign = (np.array(c) for c in zip(*rows))
    return j, a, b, sign


def methane_formation_rate(states, K):
    """rate_CH4 (see the module's text) for rows of states (rows x 124) and the
    893 coefficients K(1..892), K(902); a numpy array, one value per row."""
    j, a, b, sign = _step_terms()
    K = np.asarray(K, dtype=float)
    rate = K[j] * states[:, a]
    two = b >= 0
    rate[:, two] = rate[:, two] * states[:, b[two]]
    desorption = rate[:, sign > 0].sum(axis=1)
    readsorption = rate[:, sign < 0].sum(axis=1)
    return desorption - readsorption


def output_column(name):
    """The output called `name` (any name of its quantity: D_12CH2D2, D_CH2D2(g)_sto,
    D_CH2D2_permil, ...), as OUTPUTS names it; InputError listing them for another."""
    return quantity(name, among=_OUTPUT_QUANTITIES).column


def output_columns(names):
    """output_column of each name (one name or a sequence); None gives all of OUTPUTS."""
    if names is None:
        return list(OUTPUTS)
    if isinstance(names, str):
        names = [names]
    return [output_column(n) for n in names]


def observables(result):
    """The 11 outputs (OUTPUTS, in that order) at every output row: rows x 11.

    The isotope values are result.isotopes': the program's, or against the
    standards when the inputs set a source (zrb_surface.model._source)."""
    out = np.empty((len(result.times), len(OUTPUTS)))
    if result.inputs is not None and result.inputs.source["set"]:
        out[:, :len(ISOTOPE_COLUMNS)] = result.isotopes[list(ISOTOPE_COLUMNS)].to_numpy()
    else:
        out[:, :len(ISOTOPE_COLUMNS)] = result.isotope_values
    out[:, -1] = methane_formation_rate(result.states, result.coefficients)
    return out
