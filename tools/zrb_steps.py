"""The chemical steps of the network, each reaction's isotope variant and its 13C mirror.

A chemical step is the set of reactions that are one reaction once the
isotopes are stripped: 13C counted as C, D as H, the labels of the species
dropped and the desorption co-reactant (species 1, no atoms) left out. On
network/network.table that gives 15 steps, for example "CH2 + H -> CH3"
with 40 reactions or "methane exchange" with 128 (its forward, reverse and
12C/13C cross reactions together). STEP_NAMES below names the steps, keyed
by the stripped reaction, and gives each step's reverse where the network
has one: the step of the stripped reaction read backwards (desorption and
readsorption pair up, so a flux analysis can show the net of the two).

Each reaction has:
  variant   what tells it apart within its step, e.g.
            "12C; D added; CH2 + D -> CH2Da" or
            "13C; H from CH3D to OD; CH3Db + OD -> CH2Da + HDOa"
            (see variant_text for the parts)
  mirror    the number of the reaction with 12C and 13C swapped in every
            species and the labels kept; a reaction without carbon is its
            own mirror
  flags     whether a species of it carries D, whether one carries 13C
  phases    the phases of its reactants and of its products

    network = zrb_network.load()
    steps = classify(network)
    steps.steps[s - 1]          # step s: .name, .stripped, .reverse, .reactions
    steps.reactions[j - 1]      # reaction j: .step, .variant, .mirror, ...

Standard library only (the build runs it to generate C++ data and the docs).
classify() raises zrb_network.TableError when a stripped reaction has no
name, a row of STEP_NAMES names no step of the network, the steps do not
partition the reactions, a reverse does not pair up, or a mirror is missing,
ambiguous (a reaction with carbon listed twice) or not an involution.
"""

import os
import re
import sys
from dataclasses import dataclass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zrb_network  # noqa: E402
from zrb_network import TableError  # noqa: E402

# The chemical steps, keyed by the stripped reaction (each side sorted, "(g)"
# marking a gas, the co-reactant of the desorptions left out): the name, and
# the name of the reverse step where the network has one, the step of the
# stripped reaction read backwards. The methane exchange holds its own
# reverse reactions.
STEP_NAMES = (
    # stripped reaction            name                     reverse step
    ("CO(g) -> CO",                "CO adsorption",         None),
    ("H2(g) -> H + H",             "H2/HD dissociation",    None),
    ("CO + H -> CHO",              "CO + H -> CHO",         None),
    ("CHO + H -> CH2O",            "CHO + H -> CH2O",       None),
    ("CH2O -> CH + OH",            "CH2O -> CH + OH",       None),
    ("CH + H -> CH2",              "CH + H -> CH2",         None),
    ("CH2 + H -> CH3",             "CH2 + H -> CH3",        None),
    ("CH3 + H -> CH4",             "CH3 + H -> CH4",        None),
    ("H + OH -> H2O",              "OH + H -> H2O",         None),
    ("CH4 + OH -> CH3 + H2O",      "CH4 + OH abstraction",  None),
    ("H2O -> H2O(g)",              "water desorption",      "water readsorption"),
    ("H2O(g) -> H2O",              "water readsorption",    "water desorption"),
    ("CH4 -> CH4(g)",              "methane desorption",    "methane readsorption"),
    ("CH4 + CH4 -> CH4 + CH4",     "methane exchange",      None),
    ("CH4(g) -> CH4",              "methane readsorption",  "methane desorption"),
)

@dataclass(frozen=True)
class Step:
    number: int            # 1.. in the order of the steps' first reactions
    name: str
    stripped: str          # the stripped reaction, as keyed in STEP_NAMES
    reverse: int           # the reverse step (its stripped reaction read backwards), 0 if none
    reactions: tuple       # reaction numbers, increasing


@dataclass(frozen=True)
class ReactionClass:
    number: int
    step: int
    variant: str
    mirror: int
    has_deuterium: bool    # some reactant or product holds a D atom
    has_carbon13: bool     # some reactant or product holds a 13C atom
    reactant_phases: tuple  # "source", "surface" or "gas", in reactant order
    product_phases: tuple


@dataclass(frozen=True)
class Classification:
    steps: list            # step s at [s - 1]
    reactions: list        # reaction j at [j - 1]


# ------------------------------------------------------------ stripping

def plain_formula(formula):
    """The formula with D counted as H: 'CH2D2' -> 'CH4', 'HDO' -> 'H2O', 'OD' -> 'OH'."""
    counts = {}
    for element, count in re.findall(r"([CHDO])(\d*)", formula):
        element = "H" if element == "D" else element
        counts[element] = counts.get(element, 0) + (int(count) if count else 1)
    return "".join(e + (str(n) if n > 1 else "") for e, n in counts.items())


def is_gas(species):
    return species.phase != "surface"


def has_atoms(species):
    return any(species.composition.values())


def stripped_species(species):
    return plain_formula(species.formula) + ("(g)" if is_gas(species) else "")


def stripped_reaction(network, reaction):
    """'CH2 + H -> CH3' for every isotope variant of CH2 + H -> CH3."""
    def side(indices):
        terms = sorted(stripped_species(network.species[i - 1]) for i in indices
                       if has_atoms(network.species[i - 1]))
        return " + ".join(terms)
    return f"{side(reaction.reactants)} -> {side(reaction.products)}"


def reversed_reaction(stripped):
    left, _, right = stripped.partition(" -> ")
    return f"{right} -> {left}"


# -------------------------------------------------------------- the steps

def step_map(network, step_names=STEP_NAMES):
    """The steps of the network: reactions grouped by their stripped
    reaction, named from step_names, numbered by first reaction."""
    rows = {}
    for row in step_names:
        stripped, name, reverse = row
        if stripped in rows:
            raise TableError(0, f"the step table names {stripped!r} twice; keep one row")
        rows[stripped] = row
    seen_names = {}
    for stripped, name, _ in step_names:
        if name in seen_names:
            raise TableError(0, f"steps {seen_names[name]!r} and {stripped!r} share the name "
                                f"{name!r}; give each step a name of its own")
        seen_names[name] = stripped

    groups = {}
    for r in network.reactions:
        key = stripped_reaction(network, r)
        if key not in rows:
            raise TableError(r.lineno, f"reaction {r.number} belongs to the step {key!r}, which has "
                                       f"no name: add a row for it to STEP_NAMES in tools/zrb_steps.py")
        groups.setdefault(key, []).append(r.number)
    unused = [stripped for stripped, _, _ in step_names if stripped not in groups]
    if unused:
        raise TableError(0, f"the step table names {unused} but no reaction of the network is such "
                            f"a step; remove the row or correct its stripped reaction")

    ordered = sorted(groups, key=lambda key: groups[key][0])
    number_of_name = {rows[key][1]: s for s, key in enumerate(ordered, 1)}
    steps = []
    for s, key in enumerate(ordered, 1):
        _, name, reverse = rows[key]
        if reverse is not None and reverse not in number_of_name:
            raise TableError(0, f"step {name!r} names {reverse!r} as its reverse, but no step has "
                                f"that name")
        steps.append(Step(s, name, key, number_of_name[reverse] if reverse else 0, tuple(groups[key])))
    check_partition([s.reactions for s in steps], len(network.reactions))
    check_reverses(steps)
    return steps


def check_partition(step_reactions, nreactions):
    """Every reaction 1..nreactions in exactly one of the steps' reaction lists."""
    owner = {}
    for s, reactions in enumerate(step_reactions, 1):
        for j in reactions:
            if j in owner:
                raise TableError(0, f"reaction {j} is in step {owner[j]} and in step {s}")
            owner[j] = s
    missing = sorted(set(range(1, nreactions + 1)) - set(owner))
    extra = sorted(set(owner) - set(range(1, nreactions + 1)))
    if missing or extra:
        raise TableError(0, f"the steps do not partition reactions 1..{nreactions}: "
                            f"in no step {missing}, outside the range {extra}")


def check_reverses(steps):
    """A reverse is mutual and is the step of the stripped reaction read
    backwards; a step whose stripped reaction read backwards is another step
    names that step as its reverse."""
    by_number = {s.number: s for s in steps}
    by_stripped = {s.stripped: s for s in steps}
    for s in steps:
        backwards = by_stripped.get(reversed_reaction(s.stripped))
        if backwards is not None and backwards is not s and s.reverse != backwards.number:
            raise TableError(0, f"step {s.name!r} ({s.stripped}) read backwards is step "
                                f"{backwards.name!r}: name each as the other's reverse in STEP_NAMES")
        if not s.reverse:
            continue
        back = by_number[s.reverse]
        if back.reverse != s.number:
            raise TableError(0, f"step {s.name!r} names {back.name!r} as its reverse, but "
                                f"{back.name!r} does not name it back")
        if back.stripped != reversed_reaction(s.stripped):
            raise TableError(0, f"step {s.name!r} ({s.stripped}) and its reverse {back.name!r} "
                                f"({back.stripped}) are not each other read backwards")


# ------------------------------------------------------------- the mirror

def carbon_swap(network):
    """Species index -> the index with 12C and 13C exchanged (itself without carbon)."""
    swap = {s.index: s.index for s in network.species if not s.carbon}
    for s in network.species:
        if s.counterpart:
            swap[s.index] = s.counterpart
            swap[s.counterpart] = s.index
    return swap


def reaction_key(reaction):
    return tuple(sorted(reaction.reactants)), tuple(sorted(reaction.products))


def mirror_map(network):
    """Reaction number -> its 13C mirror. A reaction without carbon is its
    own mirror; for one with carbon there must be exactly one reaction whose
    species are its own with 12C and 13C exchanged."""
    swap = carbon_swap(network)
    by_key = {}
    for r in network.reactions:
        by_key.setdefault(reaction_key(r), []).append(r.number)
    mirror = {}
    for r in network.reactions:
        if not reaction_has_carbon(network, r):
            mirror[r.number] = r.number
            continue
        mirrored = zrb_network.Reaction(0, tuple(swap[i] for i in r.reactants),
                                        tuple(swap[i] for i in r.products))
        found = by_key.get(reaction_key(mirrored), [])
        if len(found) != 1:
            what = "no reaction" if not found else f"several reactions {found}"
            raise TableError(r.lineno, f"reaction {r.number} {r.reactants} -> {r.products} has {what} "
                                       f"as its 13C mirror {mirrored.reactants} -> {mirrored.products}; "
                                       f"the network needs exactly one")
        mirror[r.number] = found[0]
    check_mirror(network, mirror)
    return mirror


def check_mirror(network, mirror):
    """The mirror is an involution that exchanges 12C and 13C species."""
    swap = carbon_swap(network)
    missing = sorted(set(range(1, len(network.reactions) + 1)) - set(mirror))
    if missing:
        raise TableError(0, f"reactions {missing} have no mirror")
    for j, m in sorted(mirror.items()):
        if mirror.get(m) != j:
            raise TableError(0, f"the mirror is not an involution: reaction {j} mirrors to {m}, "
                                f"which mirrors to {mirror.get(m)}")
        r, image = network.reactions[j - 1], network.reactions[m - 1]
        swapped = zrb_network.Reaction(0, tuple(swap[i] for i in r.reactants),
                                       tuple(swap[i] for i in r.products))
        if reaction_key(swapped) != reaction_key(image):
            raise TableError(0, f"reaction {m} is not reaction {j} with 12C and 13C exchanged")


# ------------------------------------------------------------ the variants

def species_of(network, reaction):
    return [network.species[i - 1] for i in reaction.reactants + reaction.products]


def reaction_has_carbon(network, reaction):
    return any(s.carbon for s in species_of(network, reaction))


def label(species):
    return "abcdefgh"[species.entry - 1] if species.entries > 1 else ""


def isotopologue(species, carbon_prefix):
    """'CH3D', '13CH3D', 'HDO(g)': the species without its label."""
    prefix = f"{species.carbon}" if carbon_prefix and species.carbon else ""
    return prefix + species.formula + ("(g)" if is_gas(species) else "")


def term(species, carbon_prefix):
    """'CH3Db', '13CH3Db', 'HDb(g)': the species with its label."""
    prefix = f"{species.carbon}" if carbon_prefix and species.carbon else ""
    return prefix + species.formula + label(species) + ("(g)" if is_gas(species) else "")


def lone_atom(species):
    """'H' or 'D' for a single adsorbed atom, else None."""
    c = species.composition
    if sum(c.values()) == 1 and c["H"] + c["D"] == 1:
        return "H" if c["H"] else "D"
    return None


def transfer(before, after):
    """{'H': n, 'D': n}: atoms gained (negative: lost) from before to after,
    or None when anything but H and D changes (the pair is not one species)."""
    diff = {e: after.composition[e] - before.composition[e] for e in zrb_network.ELEMENTS}
    if any(diff[e] for e in ("C12", "C13", "O")):
        return None
    return {"D": diff["D"], "H": diff["H"]}


def count_of(n, atom):
    return f"{n} {atom}" if n > 1 else atom


def movement(reactants, products, carbon_prefix):
    """Which atoms move, in words, or '' when nothing moves between species:
      'D added'                      an atom adds to the other reactant
      'OD splits off'                a carbon species loses a group
      'H from CH4 to OD'             one atom passes from one reactant to the other
      'D from CH2D2 to CH4, H back'  a D passes one way and an H the other
      'D and H swap between the two CH3D'
    The reactants of a two-product reaction are paired with the products
    that keep their carbon and oxygen."""
    name = lambda s: isotopologue(s, carbon_prefix)  # noqa: E731
    if len(reactants) == 2 and len(products) == 1:
        atoms = [lone_atom(s) for s in reactants]
        atom = atoms[1] or atoms[0]
        return f"{atom} added" if atom else ""
    if len(reactants) == 1 and len(products) == 2 and reactants[0].carbon:
        split = [s for s in products if not s.carbon]
        return f"{name(split[0])} splits off" if len(split) == 1 else ""
    if len(reactants) != 2 or len(products) != 2:
        return ""
    a, b = reactants
    for a_after, b_after in (products, products[::-1]):
        gained = transfer(a, a_after)
        if gained is not None and transfer(b, b_after) is not None:
            break
    else:
        return ""
    parts = []     # (atom, count, from, to), D first
    for atom in ("D", "H"):
        n = gained[atom]
        if n:
            parts.append((atom, abs(n), b, a) if n > 0 else (atom, abs(n), a, b))
    if not parts:
        return ""
    if name(a) == name(b):
        return " and ".join(count_of(n, atom) for atom, n, _, _ in parts) + \
            f" {'swap' if len(parts) > 1 else 'moves'} between the two {name(a)}"
    atom, n, source, target = parts[0]
    text = f"{count_of(n, atom)} from {name(source)} to {name(target)}"
    for atom, n, source2, _ in parts[1:]:
        text += f", {count_of(n, atom)} back" if source2 is target else \
            f", {count_of(n, atom)} from {name(source2)} to {name(target)}"
    return text


def carbon_text(reactants):
    """'12C', '13C', '13C + 12C' (the reactants' carbons in order, when they
    differ), or 'no C'."""
    carbons = dict.fromkeys(s.carbon for s in reactants if s.carbon)
    return " + ".join(f"{c}C" for c in carbons) if carbons else "no C"


def variant_text(network, reaction, copy=None):
    """'CARBON; MOVEMENT; EQUATION', the movement left out when nothing moves:
      CARBON    12C, 13C, '13C + 12C' for the cross exchange (the reactants'
                carbons in order), or 'no C'; ', copy k of n' is added when n
                reactions of the network are this same reaction
      MOVEMENT  the atoms that move (see movement): 'D added', 'OD splits off',
                'H from CH3D to OD', 'D from CH2D2 to CH4, H back'
      EQUATION  the reaction with the labelled species, 'CH3Db + OD -> CH2Da + HDOa';
                '(g)' marks a gas, the desorption co-reactant is left out, and
                a reaction holding both carbons writes 12C/13C on each species
    """
    reactants = [network.species[i - 1] for i in reaction.reactants]
    products = [network.species[i - 1] for i in reaction.products]
    mixed = len({s.carbon for s in reactants + products if s.carbon}) > 1
    shown = lambda side: " + ".join(term(s, mixed) for s in side if has_atoms(s))  # noqa: E731
    carbon = carbon_text(reactants)
    if copy:
        carbon += f", copy {copy[0]} of {copy[1]}"
    with_atoms = [s for s in reactants if has_atoms(s)]
    parts = [carbon, movement(with_atoms, products, mixed), f"{shown(reactants)} -> {shown(products)}"]
    return "; ".join(p for p in parts if p)


def copies(network):
    """Reaction number -> (k, n) for the reactions that n reactions of the
    network share (the reactions without carbon appear in both carbon blocks)."""
    by_key = {}
    for r in network.reactions:
        by_key.setdefault(reaction_key(r), []).append(r.number)
    return {j: (k, len(group)) for group in by_key.values() if len(group) > 1
            for k, j in enumerate(group, 1)}


# ---------------------------------------------------------- classification

def classify(network, step_names=STEP_NAMES):
    """The steps of the network and the class of every reaction."""
    steps = step_map(network, step_names)
    step_of = {j: s.number for s in steps for j in s.reactions}
    mirror = mirror_map(network)
    shared = copies(network)  # only reactions without carbon: the mirror is unique
    reactions = []
    for r in network.reactions:
        involved = species_of(network, r)
        reactions.append(ReactionClass(
            r.number, step_of[r.number], variant_text(network, r, shared.get(r.number)),
            mirror[r.number],
            any(s.composition["D"] for s in involved),
            any(s.composition["C13"] for s in involved),
            tuple(network.species[i - 1].phase for i in r.reactants),
            tuple(network.species[i - 1].phase for i in r.products)))
    for s in steps:
        seen = {}
        for j in s.reactions:
            v = reactions[j - 1].variant
            if v in seen:
                raise TableError(0, f"reactions {seen[v]} and {j} of step {s.name!r} have the same "
                                    f"variant {v!r}")
            seen[v] = j
    return Classification(steps, reactions)


# ------------------------------------------------------ rows with species names

def species_names(path):
    """The 124 species names of a species file (columns 7-14 of each record)."""
    with open(path, encoding="latin-1", newline="") as f:
        lines = [line.rstrip("\r\n") for line in f]
    if len(lines) < zrb_network.NSPECIES:
        raise ValueError(f"species file {path} has {len(lines)} records; "
                         f"{zrb_network.NSPECIES} are needed")
    return [line[6:14].strip() for line in lines[:zrb_network.NSPECIES]]


def reaction_rows(network, classification, names):
    """One dict per reaction, in reaction order: number, step, step_name,
    variant, mirror, reactants and products (tuples of names[i - 1], in the
    network's reactant and product order), phases ('surface + surface ->
    surface'), has_deuterium, has_carbon13."""
    rows = []
    for r, c in zip(network.reactions, classification.reactions):
        rows.append({
            "number": r.number,
            "step": c.step,
            "step_name": classification.steps[c.step - 1].name,
            "variant": c.variant,
            "mirror": c.mirror,
            "reactants": tuple(names[i - 1] for i in r.reactants),
            "products": tuple(names[i - 1] for i in r.products),
            "phases": f"{' + '.join(c.reactant_phases)} -> {' + '.join(c.product_phases)}",
            "has_deuterium": c.has_deuterium,
            "has_carbon13": c.has_carbon13,
        })
    return rows
