"""What the isotopomer labels of the species names stand for, as the network shows it.

A composition that the species table lists several times in one column
(CH3D on the surface: four entries) gets the letters a, b, c, ... in column
order; the names carry them (CH3Da, 12gH3Db, 13CH2D2e, HDOa, HDga). This
module reads off the network what can be said of the letters, without
assuming more:

  entry_counts()    per composition: entries per column against the number
                    of ways of placing its d D atoms on its n H/D sites,
                    n! / (d! (n - d)!)
  label_groups()    the reactions grouped by isotopologue (labels dropped,
                    carbon kept), and per group which label combinations
                    occur: every combination, the same letter on both
                    sides, or a listed set
  phase_partners()  surface entry -> the gas entry it desorbs to, and gas
                    entry -> the surface entry it adsorbs to

Standard library only.
"""

import itertools
import math
import os
import sys
from dataclasses import dataclass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zrb_steps  # noqa: E402

LETTERS = "abcdefgh"


# ---------------------------------------------------------- entry counts

@dataclass(frozen=True)
class EntryCount:
    formula: str
    sites: int             # H + D atoms
    deuterium: int         # D atoms
    placements: int        # sites! / (deuterium! (sites - deuterium)!)
    columns: tuple         # (column name, entries), e.g. ("12C surface", 4)

    @property
    def matches(self):
        return all(n == self.placements for _, n in self.columns)


def column_name(species):
    phase = "surface" if species.phase == "surface" else "gas"
    return f"{species.carbon}C {phase}" if species.carbon else phase


COLUMNS = ("surface", "gas", "12C surface", "12C gas", "13C surface", "13C gas")


def entry_counts(network):
    """One EntryCount per composition with H or D, in the order of the
    network table's rows."""
    by_formula = {}
    for s in sorted(network.species, key=lambda s: (s.lineno, s.index)):
        c = s.composition
        if not s.formula or c["H"] + c["D"] == 0:
            continue
        sample, columns = by_formula.setdefault(s.formula, (s, {}))
        columns[column_name(s)] = s.entries
    counts = []
    for formula, (sample, columns) in by_formula.items():
        n = sample.composition["H"] + sample.composition["D"]
        d = sample.composition["D"]
        ordered = tuple((name, columns[name]) for name in COLUMNS if name in columns)
        counts.append(EntryCount(formula, n, d, math.comb(n, d), ordered))
    return counts


# --------------------------------------------------------- label groups

@dataclass(frozen=True)
class Slot:
    position: int          # 0.. over reactants then products
    text: str              # isotopologue, e.g. "CH3D", "13CH3D", "HDO(g)"
    entries: int           # entries of its column


@dataclass(frozen=True)
class LabelGroup:
    equation: str          # "CH2D + H -> CH3D", labels dropped
    reactions: tuple       # reaction numbers, increasing
    slots: tuple           # the lettered species, as Slot
    combinations: tuple    # distinct letter tuples over the slots, in reaction order
    copies: int            # how often each combination occurs (2: the reactions without carbon)
    pattern: str           # "every", "same letter" or "listed"
    letters: tuple         # per slot: the letters that occur, "abc"


def _isotopologue_key(network, reaction):
    def side(indices):
        return tuple((s.carbon, s.formula, zrb_steps.is_gas(s))
                     for s in (network.species[i - 1] for i in indices) if zrb_steps.has_atoms(s))
    return side(reaction.reactants), side(reaction.products)


def label_groups(network):
    """The groups of reactions that hold lettered species, by first reaction."""
    groups = {}
    for r in network.reactions:
        groups.setdefault(_isotopologue_key(network, r), []).append(r)
    result = []
    for reactions in groups.values():
        first = reactions[0]
        shown = [network.species[i - 1] for i in first.reactants + first.products]
        shown = [s for s in shown if zrb_steps.has_atoms(s)]
        mixed = len({s.carbon for s in shown if s.carbon}) > 1
        texts = [zrb_steps.isotopologue(s, mixed) for s in shown]
        reactant_count = len(shown) - len(first.products)
        places = [f"reactant {k + 1}" if k < reactant_count else f"product {k - reactant_count + 1}"
                  for k in range(len(shown))]
        slots = tuple(Slot(k, texts[k] if texts.count(texts[k]) == 1 else f"{texts[k]} ({places[k]})",
                           s.entries)
                      for k, s in enumerate(shown) if s.entries > 1)
        if not slots:
            continue
        counted = {}
        for r in reactions:
            species = [network.species[i - 1] for i in r.reactants + r.products]
            species = [s for s in species if zrb_steps.has_atoms(s)]
            combo = tuple(LETTERS[species[slot.position].entry - 1] for slot in slots)
            counted[combo] = counted.get(combo, 0) + 1
        multiplicities = set(counted.values())
        if len(multiplicities) != 1:
            raise ValueError(f"reactions from {first.number}: label combinations occur unevenly {counted}")
        combos = tuple(counted)
        letters = tuple("".join(sorted({c[k] for c in combos})) for k in range(len(slots)))
        every = set(itertools.product(*letters)) == set(combos)
        same = (len(slots) == 2 and slots[0].entries == slots[1].entries
                and set(combos) == {(x, x) for x in LETTERS[:slots[0].entries]})
        pattern = "every" if every else "same letter" if same else "listed"
        reactants = [network.species[i - 1] for i in first.reactants]
        products = [network.species[i - 1] for i in first.products]
        side = lambda ss: " + ".join(zrb_steps.isotopologue(s, mixed)  # noqa: E731
                                     for s in ss if zrb_steps.has_atoms(s))
        result.append(LabelGroup(f"{side(reactants)} -> {side(products)}",
                                 tuple(r.number for r in reactions), slots, combos,
                                 multiplicities.pop(), pattern, letters))
    return result


def letter_span(letters, entries):
    """'a-d' for all four of four entries, 'a-c', 'b only', 'a, c'."""
    if len(letters) == 1:
        return f"{letters} only" if entries > 1 else letters
    if letters == LETTERS[LETTERS.index(letters[0]):LETTERS.index(letters[0]) + len(letters)]:
        span = f"{letters[0]}-{letters[-1]}"
    else:
        span = ", ".join(letters)
    return span if len(letters) == entries else f"{span} only"


def describe(group):
    """The group's label pattern in words."""
    if group.pattern == "same letter":
        text = (f"{group.slots[0].text} entry k gives {group.slots[1].text} entry k "
                f"(a-{LETTERS[group.slots[0].entries - 1]})")
    elif group.pattern == "every":
        names = [f"{slot.text} {letter_span(group.letters[k], slot.entries)}"
                 for k, slot in enumerate(group.slots)]
        text = f"each entry once: {names[0]}" if len(names) == 1 else \
            "every combination of " + ", ".join(names)
    else:
        listed = ", ".join("(" + " ".join(c) + ")" for c in group.combinations)
        text = f"these combinations of {', '.join(s.text for s in group.slots)}: {listed}"
    return text + (f"; each combination {group.copies} times (the reaction has {group.copies} copies)"
                   if group.copies > 1 else "")


def restricted(group):
    """True when some lettered species of the group takes only some of its letters."""
    return any(len(letters) < slot.entries for letters, slot in zip(group.letters, group.slots))


# ------------------------------------------------------- phase changes

def phase_partners(network, from_gas):
    """{species index: partner index} over the reactions that take one
    species to one species of its composition in the other phase: surface to
    gas (desorption), or with from_gas gas to surface (adsorption)."""
    partners = {}
    for r in network.reactions:
        before = [network.species[i - 1] for i in r.reactants]
        before = [s for s in before if zrb_steps.has_atoms(s)]
        after = [network.species[i - 1] for i in r.products]
        if (len(before) == 1 and len(after) == 1
                and zrb_steps.is_gas(before[0]) == from_gas and zrb_steps.is_gas(after[0]) != from_gas
                and before[0].composition == after[0].composition):
            previous = partners.setdefault(before[0].index, after[0].index)
            if previous != after[0].index:
                raise ValueError(f"species {before[0].index} changes phase to {previous} and to "
                                 f"{after[0].index}")
    return partners
