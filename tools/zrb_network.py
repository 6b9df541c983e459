"""The surface methane-formation network, expanded from network/network.table.

The table describes the 124 species (composition, phase, carbon-isotope
counterparts) and the 892 reactions in compact rows: runs over a variable,
recurring product lists, desorption pairs and the mirror that derives the
13C block from the 12C block. load() expands it into explicit species and
reactions and checks it: every index defined once, every row covering
exactly the reactions it names, every reaction balancing 12C, 13C, H, D and
O, every desorption pair joining a surface species to a gas of the same
composition.

Standard library only: the build runs this module to generate the
right-hand side, and the example-input tool runs it to write the species and
reaction files.

    network = load()                    # the table next to the sources
    network.reactions[j - 1]            # reaction j: .reactants, .products
    network.species[i - 1]              # species i: .name, .phase, .composition
"""

import dataclasses
import itertools
import os
import re
from dataclasses import dataclass, field

NSPECIES = 124
NREACTIONS = 892
ELEMENTS = ("C12", "C13", "H", "D", "O")

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
DEFAULT_TABLE = os.path.join(ROOT, "network", "network.table")


class TableError(ValueError):
    """A fault in the network table, with the line it was found on."""

    def __init__(self, lineno, message):
        super().__init__(f"network table line {lineno}: {message}" if lineno else message)


@dataclass
class Species:
    index: int
    formula: str                 # "" for the desorption co-reactant
    phase: str                   # "surface", "gas" or "source"
    carbon: int                  # 12, 13, or 0 without carbon
    composition: dict            # element -> atoms, for ELEMENTS
    entry: int = 1               # position among the entries of its column
    entries: int = 1             # number of entries in its column
    counterpart: int = 0         # 13C counterpart of a 12C species, else 0
    name: str = ""
    lineno: int = 0

    @property
    def held_fixed(self):
        return self.phase == "source"

    @property
    def is_methane(self):
        c = self.composition
        return c["C12"] + c["C13"] == 1 and c["H"] + c["D"] == 4 and c["O"] == 0


@dataclass
class Reaction:
    number: int
    reactants: tuple             # R1[, R2]: species indices
    products: tuple              # P1[, P2]
    lineno: int = 0


@dataclass
class Network:
    species: list = field(default_factory=list)      # species i at [i - 1]
    reactions: list = field(default_factory=list)    # reaction j at [j - 1]

    @property
    def held_fixed(self):
        return tuple(s.index for s in self.species if s.held_fixed)

    @property
    def gas_methane(self):
        """The gas-phase methane set, removed at the first-order rate K(902)."""
        return tuple(s.index for s in self.species if s.phase == "gas" and s.is_methane)

    @property
    def counterparts(self):
        return {s.index: s.counterpart for s in self.species if s.counterpart}

    def closed(self):
        """The network of a closed vessel: the held-fixed reservoirs that
        carry atoms (the H2, HD and CO sources) become gas species that their
        reactions consume like any other; only held-fixed entries without a
        composition (species 1, the desorption co-reactant) stay held."""
        species = [dataclasses.replace(s, phase="gas")
                   if s.held_fixed and any(s.composition.values()) else s
                   for s in self.species]
        return Network(species, self.reactions)


# ----------------------------------------------------------------- parsing

def parse_formula(formula, lineno):
    """'CH2D2' -> {'C': 1, 'H': 2, 'D': 2, 'O': 0}; '-' -> all zero."""
    atoms = {"C": 0, "H": 0, "D": 0, "O": 0}
    if formula == "-":
        return atoms
    if not re.fullmatch(r"([CHDO]\d*)+", formula):
        raise TableError(lineno, f"formula {formula!r} is not made of C, H, D, O with counts")
    for element, count in re.findall(r"([CHDO])(\d*)", formula):
        atoms[element] += int(count) if count else 1
    return atoms


def composition_of(atoms, carbon):
    return {"C12": atoms["C"] if carbon == 12 else 0,
            "C13": atoms["C"] if carbon == 13 else 0,
            "H": atoms["H"], "D": atoms["D"], "O": atoms["O"]}


def parse_indices(text, lineno):
    text = text.strip()
    if text == "-":
        return []
    try:
        return [int(t) for t in text.split()]
    except ValueError:
        raise TableError(lineno, f"expected species indices, got {text!r}") from None


def logical_lines(text):
    """Yields (line number, line) with comments removed and continuations joined."""
    current, start = None, 0
    for lineno, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            continue
        if line[0] in " \t":
            if current is None:
                raise TableError(lineno, "continuation line with nothing to continue")
            current += " " + line.strip()
            continue
        if current is not None:
            yield start, current
        current, start = line.strip(), lineno
    if current is not None:
        yield start, current


class _Expander:
    def __init__(self):
        self.species = {}          # index -> Species
        self.held_fixed = []
        self.lists = {}            # name -> list of product entries (tuples of terms)
        self.pairs = {}            # name -> list of (s, g)
        self.reactions = {}        # number -> Reaction
        self.pending_mirrors = []  # (lineno, first, last, src_first, src_last)

    # -- species
    def add_species(self, index, formula, phase, carbon, entry, entries, lineno):
        if not 1 <= index <= NSPECIES:
            raise TableError(lineno, f"species index {index} outside 1..{NSPECIES}")
        if index in self.species:
            raise TableError(lineno, f"species {index} defined twice "
                                     f"(first on line {self.species[index].lineno})")
        atoms = parse_formula(formula, lineno)
        if (atoms["C"] > 0) != (carbon != 0):
            raise TableError(lineno, f"{formula} belongs in a 'carbon' row exactly when it has carbon")
        self.species[index] = Species(index, "" if formula == "-" else formula, phase, carbon,
                                      composition_of(atoms, carbon), entry, entries, lineno=lineno)

    def species_line(self, lineno, words):
        if len(words) < 4 or words[-1] not in ("surface", "gas"):
            raise TableError(lineno, "expected: species INDEX... FORMULA surface|gas")
        formula, phase = words[-2], words[-1]
        indices = parse_indices(" ".join(words[1:-2]), lineno)
        for k, index in enumerate(indices, 1):
            self.add_species(index, formula, phase, 0, k, len(indices), lineno)

    def carbon_line(self, lineno, rest):
        formula, _, columns = rest.partition(" ")
        parts = columns.split("|")
        if len(parts) != 4:
            raise TableError(lineno, "expected: carbon FORMULA 12C-surface | 12C-gas | 13C-surface | 13C-gas")
        surf12, gas12, surf13, gas13 = (parse_indices(p, lineno) for p in parts)
        if len(surf12) != len(surf13) or len(gas12) != len(gas13):
            raise TableError(lineno, "the 12C and 13C columns must have the same number of entries")
        if gas12 and len(gas12) != len(surf12):
            raise TableError(lineno, "a gas column pairs entry by entry with its surface column")
        for column, phase, carbon in ((surf12, "surface", 12), (gas12, "gas", 12),
                                      (surf13, "surface", 13), (gas13, "gas", 13)):
            for k, index in enumerate(column, 1):
                self.add_species(index, formula, phase, carbon, k, len(column), lineno)
        for a, b in zip(surf12 + gas12, surf13 + gas13):
            self.species[a].counterpart = b

    # -- reactions
    def product_entries(self, text, lineno):
        entries = []
        for part in text.split(";"):
            part = part.strip()
            if re.fullmatch(r"[A-Za-z]\w*", part) and part in self.lists:
                entries.extend(self.lists[part])
            else:
                entries.append(self.terms(part, lineno))
        return entries

    @staticmethod
    def terms(text, lineno):
        terms = tuple(t.strip() for t in text.split("+"))
        if not 1 <= len(terms) <= 2 or not all(re.fullmatch(r"\d+|[A-Za-z]\w*", t) for t in terms):
            raise TableError(lineno, f"expected 'a' or 'a + b', got {text!r}")
        return terms

    def loops(self, text, lineno):
        """'p in 36 40, (s g) in water' -> list of binding dicts, outer loop first."""
        levels = []
        for clause in re.split(r",\s*(?=\(|[A-Za-z]\w*\s+in\b)", text):
            m = re.fullmatch(r"\s*(\(\s*\w+\s+\w+\s*\)|\w+)\s+in\s+(.+?)\s*", clause)
            if not m:
                raise TableError(lineno, f"expected 'v in x y z' or '(s g) in PAIRS', got {clause!r}")
            target, values = m.groups()
            if target.startswith("("):
                names = target.strip("() ").split()
                if values not in self.pairs:
                    raise TableError(lineno, f"no pairs named {values!r}")
                levels.append([dict(zip(names, pair)) for pair in self.pairs[values]])
            else:
                levels.append([{target: v} for v in parse_indices(values, lineno)])
        bindings = []
        for combo in itertools.product(*levels):
            merged = {}
            for b in combo:
                merged.update(b)
            bindings.append(merged)
        return bindings

    @staticmethod
    def resolve(terms, binding, lineno):
        out = []
        for t in terms:
            if t.isdigit():
                out.append(int(t))
            elif t in binding:
                out.append(binding[t])
            else:
                raise TableError(lineno, f"{t!r} is neither a species index nor a loop variable")
        return tuple(out)

    def add_reaction(self, number, reactants, products, lineno):
        if number in self.reactions:
            raise TableError(lineno, f"reaction {number} defined twice")
        self.reactions[number] = Reaction(number, reactants, products, lineno)

    def reaction_line(self, lineno, line):
        m = re.fullmatch(r"(\d+)(?:-(\d+))?\s+(.+)", line)
        if not m:
            raise TableError(lineno, "expected: FIRST[-LAST] REACTANTS -> PRODUCTS [for LOOPS]")
        first, last, body = int(m.group(1)), int(m.group(2) or m.group(1)), m.group(3)
        mirror = re.fullmatch(r"mirror\s+(\d+)-(\d+)", body)
        if mirror:
            src_first, src_last = int(mirror.group(1)), int(mirror.group(2))
            if src_last - src_first != last - first:
                raise TableError(lineno, "a mirror covers as many reactions as its source")
            self.pending_mirrors.append((lineno, first, last, src_first, src_last))
            return
        template, _, loop_text = body.partition(" for ")
        lhs, arrow, rhs = template.partition("->")
        if not arrow:
            raise TableError(lineno, "expected 'REACTANTS -> PRODUCTS'")
        reactant_terms = self.terms(lhs, lineno)
        entries = self.product_entries(rhs, lineno)
        bindings = self.loops(loop_text, lineno) if loop_text.strip() else [{}]
        expanded = [(self.resolve(reactant_terms, b, lineno), self.resolve(e, b, lineno))
                    for b in bindings for e in entries]
        if len(expanded) != last - first + 1:
            raise TableError(lineno, f"row {first}-{last} names {last - first + 1} reactions "
                                     f"but expands to {len(expanded)}")
        for number, (reactants, products) in enumerate(expanded, first):
            self.add_reaction(number, reactants, products, lineno)

    def apply_mirrors(self):
        for lineno, first, last, src_first, src_last in self.pending_mirrors:
            def swap(index):
                s = self.species.get(index)
                if s is None:
                    raise TableError(lineno, f"species {index} is not defined")
                if s.carbon == 13:
                    raise TableError(lineno, f"the mirror source holds 13C species {index}")
                return s.counterpart if s.carbon == 12 else index
            for k in range(src_last - src_first + 1):
                src = self.reactions.get(src_first + k)
                if src is None:
                    raise TableError(lineno, f"mirror source reaction {src_first + k} is not defined")
                self.add_reaction(first + k, tuple(map(swap, src.reactants)),
                                  tuple(map(swap, src.products)), lineno)

    # -- whole table
    def run(self, text):
        for lineno, line in logical_lines(text):
            words = line.split()
            keyword = words[0]
            if keyword == "species":
                self.species_line(lineno, words)
            elif keyword == "carbon":
                self.carbon_line(lineno, line[len("carbon"):].strip())
            elif keyword == "held-fixed":
                self.held_fixed.extend(parse_indices(" ".join(words[1:]), lineno))
            elif keyword == "list":
                m = re.fullmatch(r"list\s+([A-Za-z]\w*)\s*=\s*(.+)", line)
                if not m:
                    raise TableError(lineno, "expected: list NAME = ENTRY; ENTRY; ...")
                self.lists[m.group(1)] = self.product_entries(m.group(2), lineno)
            elif keyword == "pairs":
                m = re.fullmatch(r"pairs\s+([A-Za-z]\w*)\s*=\s*(.+)", line)
                pairs = re.findall(r"\(\s*(\d+)\s+(\d+)\s*\)", m.group(2)) if m else []
                if not pairs or re.sub(r"\(\s*\d+\s+\d+\s*\)", "", m.group(2)).strip():
                    raise TableError(lineno, "expected: pairs NAME = (s g) (s g) ...")
                self.pairs[m.group(1)] = [(int(s), int(g)) for s, g in pairs]
            elif keyword[0].isdigit():
                self.reaction_line(lineno, line)
            else:
                raise TableError(lineno, f"unknown line {keyword!r}")
        missing = sorted(set(range(1, NSPECIES + 1)) - set(self.species))
        if missing:
            raise TableError(0, f"species not defined: {missing}")
        self.apply_mirrors()
        return self.finish()

    def finish(self):
        for index in self.held_fixed:
            if index not in self.species or self.species[index].phase != "gas":
                raise TableError(0, f"held-fixed species {index} must be a gas entry (a reservoir)")
            self.species[index].phase = "source"
        missing = sorted(set(range(1, NREACTIONS + 1)) - set(self.reactions))
        extra = sorted(set(self.reactions) - set(range(1, NREACTIONS + 1)))
        if missing or extra:
            raise TableError(0, f"reactions missing {missing} or outside 1..{NREACTIONS} {extra}")
        for name, pairs in self.pairs.items():
            for s, g in pairs:
                ss, gs = self.species[s], self.species[g]
                if ss.phase != "surface" or gs.phase != "gas" or ss.composition != gs.composition:
                    raise TableError(0, f"pair ({s} {g}) of {name!r} is not a surface species "
                                        f"and a gas of the same composition")
        network = Network([self.species[i] for i in range(1, NSPECIES + 1)],
                          [self.reactions[j] for j in range(1, NREACTIONS + 1)])
        check(network)
        for s in network.species:
            s.name = species_name(s)
        check_names(network)
        return network


def check(network):
    """Index ranges, element balance, sources never formed."""
    for r in network.reactions:
        for i in r.reactants + r.products:
            if not 1 <= i <= NSPECIES:
                raise TableError(r.lineno, f"reaction {r.number}: species {i} outside 1..{NSPECIES}")
        for element in ELEMENTS:
            before = sum(network.species[i - 1].composition[element] for i in r.reactants)
            after = sum(network.species[i - 1].composition[element] for i in r.products)
            if before != after:
                raise TableError(r.lineno, f"reaction {r.number} {r.reactants} -> {r.products} "
                                           f"does not conserve {element}")
        for i in r.products:
            if network.species[i - 1].held_fixed:
                raise TableError(r.lineno, f"reaction {r.number} forms held-fixed species {i}")


# ------------------------------------------------------------------- names

def species_name(s):
    """Species names for the input files (8 characters at most).

    The model takes a species for a gas when character 3 or 4 of its name is
    a lower-case g, so every gas or source name carries one there and no
    surface name does:
      surface:               [13]FORMULA[entry]    CH3Da, 13CH2D2f, HDOb, H
      gas, no carbon:        FORMULAg[entry]       H2g, HDga, H2Og, HDOgb
      gas with carbon:       12g|13g + FORMULA     12gCO, 13gCO
                             (methane drops its C to fit: 12gH4, 13gH2D2a)
      desorption co-reactant: gas  (a leading lower-case g makes the model
                             take its partition function as 1)
    The entry letter a, b, c, ... appears when a column has several entries of
    one composition; entry k of a surface column desorbs to entry k of its
    gas column and has entry k of the 13C column as its counterpart.
    """
    if not s.formula:
        return "gas"
    letter = "abcdefgh"[s.entry - 1] if s.entries > 1 else ""
    if s.phase == "surface":
        return ("13" if s.carbon == 13 else "") + s.formula + letter
    if not s.carbon:
        return s.formula + "g" + letter
    formula = s.formula[1:] if s.is_methane else s.formula
    return f"{s.carbon}g{formula}{letter}"


def has_gas_marker(name):
    return name[2:3] == "g" or name[3:4] == "g"


def check_names(network):
    seen = {}
    for s in network.species:
        if len(s.name) > 8 or " " in s.name:
            raise TableError(s.lineno, f"species {s.index}: name {s.name!r} is not 8 characters or fewer")
        if s.name in seen:
            raise TableError(s.lineno, f"species {s.index} and {seen[s.name]} share the name {s.name!r}")
        seen[s.name] = s.index
        if s.formula and has_gas_marker(s.name) != (s.phase != "surface"):
            raise TableError(s.lineno, f"species {s.index}: name {s.name!r} breaks the gas-marker rule")
    if not network.species[0].name.startswith("g"):
        raise TableError(0, "species 1 must have a name that begins with a lower-case g")


# -------------------------------------------------------------------- load

def load(path=DEFAULT_TABLE):
    with open(path, encoding="ascii") as f:
        return _Expander().run(f.read())


def c_int_array(name, values, per_line):
    """A C++ definition `const int name[len] = {...};`, per_line values a line."""
    lines = [f"const int {name}[{len(values)}] = {{"]
    for start in range(0, len(values), per_line):
        lines.append("    " + ", ".join(str(v) for v in values[start:start + per_line]) + ",")
    lines.append("};")
    return lines


def relative_to_root(path):
    """Path as written in generated files: relative to the checkout when inside it."""
    path = os.path.abspath(path)
    rel = os.path.relpath(path, ROOT)
    return path if rel.startswith("..") else rel.replace(os.sep, "/")


if __name__ == "__main__":
    import sys
    net = load(sys.argv[1] if len(sys.argv) > 1 else DEFAULT_TABLE)
    for r in net.reactions:
        print(f"{r.number:4d}  {' + '.join(map(str, r.reactants)):>9} -> {' + '.join(map(str, r.products))}")


def generator_main(generate, description, argv=None, closed=False):
    """Command line of the build-time generators: --table (the network
    table) and --out (the generated source), which receives
    generate(network, table_path). With closed=True the generator also takes
    --closed: the closed vessel's network (Network.closed), handed over as
    generate(network, table_path, closed=True)."""
    import argparse

    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--table", default=DEFAULT_TABLE)
    parser.add_argument("--out", required=True)
    if closed:
        parser.add_argument("--closed", action="store_true",
                            help="the closed system: only species 1 held, the sources consumed")
    args = parser.parse_args(argv)
    network = load(args.table)
    if closed and args.closed:
        text = generate(network.closed(), args.table, closed=True)
    else:
        text = generate(network, args.table)
    with open(args.out, "w", encoding="ascii", newline="\n") as f:
        f.write(text)
