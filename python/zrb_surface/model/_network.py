"""The reaction network as data: chemical steps, isotope variants, 13C mirrors.

    net = zrb_surface.network()            # species named as the bundled example names them
    net.loc[26]                            # reaction 26: CH2 + D -> CH2Da
    net[net.step == "CH2 + H -> CH3"]      # the 40 variants of one step
    zrb_surface.steps()                    # the 15 steps, with their reverse steps
    zrb_surface.species_table()            # compositions and phases

A step holds the reactions that are one reaction once the isotopes are
stripped (13C counted as C, D as H, labels dropped). The mirror of a
reaction is the reaction with 12C and 13C exchanged in every species and
the isotopomer labels kept; a reaction without carbon is its own mirror.
docs/network.md lists every step and variant and says what the labels
(a, b, c, ... on CHDa, CH3Dc, 12gH2D2e) mean.
"""

from __future__ import annotations

from typing import Optional, TYPE_CHECKING
import functools

import pandas as pd

from .. import _core

if TYPE_CHECKING:  # names for the annotations only; importing them would close a circle
    from ._inputs import Inputs

ELEMENTS = ("12C", "13C", "H", "D", "O")


@functools.lru_cache(maxsize=1)
def _species_rows():
    return tuple(_core.network_species())


@functools.lru_cache(maxsize=1)
def _reaction_rows():
    return tuple(_core.network_reactions())


@functools.lru_cache(maxsize=1)
def _step_rows():
    return tuple(_core.network_steps())


def species_table(inputs: Optional["Inputs"] = None) -> pd.DataFrame:
    """The 124 species: name, formula, phase (source, surface, gas), atoms of
    12C, 13C, H, D and O, the 13C counterpart (0 if none) and whether it is
    gas-phase methane (removed at K(902)); indexed by species number.

    Parameters
    ----------
    inputs : Inputs, optional
        Names the species as its species file does.

    Returns
    -------
    pandas.DataFrame
        Indexed by species number 1..124: name, formula, phase, 12C, 13C, H, D, O,
        counterpart, gas_methane.

    Examples
    --------
    >>> zrb_surface.species_table().loc[24, "gas_methane"]
    True
    """
    rows = _species_rows()
    names = inputs.species_names if inputs is not None else [r[1] for r in rows]
    frame = pd.DataFrame({
        "name": names,
        "formula": [r[2] for r in rows],
        "phase": [r[3] for r in rows],
        "12C": [r[4] for r in rows], "13C": [r[5] for r in rows], "H": [r[6] for r in rows],
        "D": [r[7] for r in rows], "O": [r[8] for r in rows],
        "counterpart": [r[9] for r in rows],
        "gas_methane": [bool(r[10]) for r in rows],
    }, index=pd.Index([r[0] for r in rows], name="species"))
    return frame


def steps() -> pd.DataFrame:
    """The 15 chemical steps: name, stripped reaction, reverse step (its name, or
    None), the number of reactions and their numbers; indexed by step number.

    Returns
    -------
    pandas.DataFrame
        Indexed by step number: name, stripped_reaction, reverse_step, reaction_count, reactions.

    Examples
    --------
    >>> len(zrb_surface.steps())
    15
    """
    rows = _step_rows()
    names = {r[0]: r[1] for r in rows}
    return pd.DataFrame({
        "name": [r[1] for r in rows],
        "stripped_reaction": [r[2] for r in rows],
        "reverse_step": [names.get(r[3]) for r in rows],
        "reaction_count": [len(r[4]) for r in rows],
        "reactions": [tuple(r[4]) for r in rows],
    }, index=pd.Index([r[0] for r in rows], name="step"))


def network(inputs: Optional["Inputs"] = None) -> pd.DataFrame:
    """Every reaction's step, variant, mirror, reactants, products and phases.

    Indexed by reaction number 1..892. reactants and products are tuples of
    species names as the species file of `inputs` names them (the bundled
    example's by default), in the network's order (the desorption
    co-reactant first). phases reads like "surface + surface -> surface".
    carries_D and carries_13C say whether any species of the reaction holds
    a D or a 13C atom.

    Parameters
    ----------
    inputs : Inputs, optional
        Names the species as its species file does (default: the bundled example's names).

    Returns
    -------
    pandas.DataFrame
        Indexed by reaction 1..892: step, step_number, variant, mirror, reactants,
        products, reactant_species, product_species, phases, carries_D, carries_13C.

    Examples
    --------
    >>> net = zrb_surface.network()
    >>> net[net.step == "CH2 + H -> CH3"].shape[0]
    40
    """
    species = _species_rows()
    names = inputs.species_names if inputs is not None else [r[1] for r in species]
    phase = {r[0]: r[3] for r in species}
    step_names = {r[0]: r[1] for r in _step_rows()}
    rows = _reaction_rows()
    return pd.DataFrame({
        "step": [step_names[r[3]] for r in rows],
        "step_number": [r[3] for r in rows],
        "variant": [r[4] for r in rows],
        "mirror": [r[5] for r in rows],
        "reactants": [tuple(names[i - 1] for i in r[1]) for r in rows],
        "products": [tuple(names[i - 1] for i in r[2]) for r in rows],
        "reactant_species": [tuple(r[1]) for r in rows],
        "product_species": [tuple(r[2]) for r in rows],
        "phases": [" + ".join(phase[i] for i in r[1]) + " -> " + " + ".join(phase[i] for i in r[2])
                   for r in rows],
        "carries_D": [bool(r[6]) for r in rows],
        "carries_13C": [bool(r[7]) for r in rows],
    }, index=pd.Index([r[0] for r in rows], name="reaction"))
