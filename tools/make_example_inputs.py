#!/usr/bin/env python3
"""Writes the three input files of a model run from the network table.

    make_example_inputs.py --out DIR [--set NAME=VALUE ...]
    make_example_inputs.py --check DIR      # DIR holds exactly what --out writes

Files written:
  ZRB_surface_EQ_inputs.dat   the 23 run settings, one per line, each followed
                              by a short comment that the model ignores
  ZRBX.specs                  124 species records: index, name, initial
                              abundance, mass in amu (the file is named by the
                              species-file setting)
  ZRBXrxns.rates              892 reaction records: number, reactant and
                              product names, activation energy/kB in kelvin

Species and reactions come from network/network.table through
tools/zrb_network.py, in the network's order and with its names, so the files
always match the compiled-in network. --set overrides any run setting by its
name (see tools/zrb_settings.py), for example --set temperature=150 or
--set switch-7=0; the value is written as given.

The numbers below are illustrative values chosen for the bundled example
(CO hydrogenation to methane on a Ni- or Ru-like metal surface), not a
published data set. All of them are in this one section.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zrb_network  # noqa: E402
import zrb_settings  # noqa: E402

# ======================================================= the example's numbers

# Run settings, by name, as written to the run-inputs file.
SETTINGS = {
    "pass-count": "20000",        # 20 output rows (one every 1000 passes)
    "unused": "1000",
    "time-step": "50.0",          # s: rows every ~5e4 s, the run covers ~1e6 s (11.6 days)
    "atol": "1.0E-04",            # abundance units; far below the smallest reported abundance (~1)
    "rtol": "1.0E-06",
    "temperature": "250.0",       # deg C (523.15 K)
    "fixed-rate-factor": "1.0E-06",  # readsorption of gas methane: 1e-6 x fixed rate
    "fixed-rate": "1.0E+01",      # 1/s: desorption of adsorbed methane
    "species-file": "ZRBX.specs",
    "exchange-prefactor": "1.0E-03",  # cm2/s, a surface bimolecular pre-factor
    "removal": "1.0E-05",         # 1/s: gas methane residence time ~1.2 days
    "barrier-1": "0.0",           # K
    "barrier-2": "0.0",
    "barrier-3": "0.0",
    "barrier-width": "1.0E-10",   # m
    "width-factor": "1.0",
    "switch-1": "0",
    "switch-2": "0",
    "switch-3": "0",
    "switch-4": "0",
    "switch-5": "0",
    "switch-6": "0",
    "switch-7": "0",
}

# Initial abundances: surface species per cm2, gas species per cm3 (the
# units of the model's partition functions). Every species not listed
# starts at 0. The model itself sets HD (5, 6) to H2 x 0.000155576 and 13CO
# (111) to CO x 0.0112372 (VSMOW and VPDB ratios); the file carries the same.
D_H_REFERENCE = 0.000155576
C13_C12_REFERENCE = 0.0112372
INITIAL = {
    1: 1.0,        # desorption co-reactant: desorption becomes first order in the adsorbate
    4: 2.75e5,     # H2 reservoir
    110: 1.0e5,    # CO reservoir
}
INITIAL[5] = INITIAL[6] = INITIAL[4] * D_H_REFERENCE
INITIAL[111] = INITIAL[110] * C13_C12_REFERENCE

# Activation energy / kB in kelvin (1 eV = 11604.5 K) of the 12C block, by
# reaction range; reaction 430 + k of the 13C block takes the value of
# reaction k. Where a rule of the model replaces the coefficient outright
# (methane desorption and readsorption, the 13C exchange block), the value
# only appears in the rate report.
ACTIVATION_12C = (
    (1, 1, 0.0, "CO adsorption, not activated"),
    (2, 4, 600.0, "dissociative H2 / HD adsorption"),
    (5, 6, 12500.0, "CO + H/D -> CHO/CDO (about 1.08 eV)"),
    (7, 12, 7000.0, "CHO + H/D -> CH2O and isotopologues"),
    (13, 18, 1500.0, "C-O scission of CH2O -> CH + OH (the product-side pre-factor is small)"),
    (19, 24, 8500.0, "CH + H/D -> CH2 (about 0.73 eV)"),
    (25, 44, 8500.0, "CH2 + H/D -> CH3 (about 0.73 eV)"),
    (45, 114, 11000.0, "CH3 + H/D -> CH4 (about 0.95 eV)"),
    (115, 120, 9000.0, "OH + H/D -> H2O"),
    (121, 342, 11000.0, "CH4 + OH/OD -> CH3 + H2O: H abstraction from adsorbed methane"),
    (343, 346, 5000.0, "water desorption (about 0.43 eV)"),
    (347, 350, 0.0, "water readsorption, not activated"),
    (351, 366, 2300.0, "methane desorption (coefficient set by the fixed rate)"),
    (367, 414, 6000.0, "surface methane isotope exchange CH4 + CH2D2 <-> 2 CH3D"),
    (415, 430, 0.0, "methane readsorption (coefficient set by the fixed rate)"),
)
ACTIVATION_CROSS = (
    (861, 892, 6000.0, "12C/13C methane exchange, as the 12C exchange"),
)

# Atomic masses in amu.
ATOMIC_MASS = {"C12": 12.0, "C13": 13.00335, "H": 1.00783, "D": 2.01410, "O": 15.99491}

# ================================================================ file layout

INPUTS_FILE = "ZRB_surface_EQ_inputs.dat"
REACTIONS_FILE = "ZRBXrxns.rates"


def activation_energies():
    """G(j) for j = 1..892 from the range tables; every reaction exactly once."""
    g = {}
    for first, last, value, _ in ACTIVATION_12C:
        for j in range(first, last + 1):
            if j in g:
                raise ValueError(f"reaction {j} has two activation energies")
            g[j] = value
            g[j + 430] = value
    for first, last, value, _ in ACTIVATION_CROSS:
        for j in range(first, last + 1):
            if j in g:
                raise ValueError(f"reaction {j} has two activation energies")
            g[j] = value
    missing = sorted(set(range(1, zrb_network.NREACTIONS + 1)) - set(g))
    if missing:
        raise ValueError(f"reactions without an activation energy: {missing}")
    return g


def mass_of(species):
    return sum(ATOMIC_MASS[e] * n for e, n in species.composition.items())


def inputs_text(settings):
    lines = []
    for s in zrb_settings.SETTINGS:
        unit = f" [{s.unit}]" if s.unit else ""
        lines.append(f"{settings[s.name]:<14s} {s.name}: {s.meaning}{unit}")
    return "\n".join(lines) + "\n"


def species_text(network):
    lines = []
    for s in network.species:
        abundance = f"{INITIAL.get(s.index, 0.0):10.4E}"
        mass = f"{mass_of(s):9.5f}"
        if len(abundance) != 10 or len(mass) != 9:
            raise ValueError(f"species {s.index}: abundance or mass does not fit its field")
        # Columns: 2-5 index, 7-14 name, 16-25 abundance, 27-35 mass.
        lines.append(f" {s.index:4d} {s.name:<8s} {abundance} {mass}")
    return "\n".join(lines) + "\n"


def reactions_text(network):
    g = activation_energies()
    name = {s.index: s.name for s in network.species}
    lines = []
    for r in network.reactions:
        reactants = list(r.reactants)
        # Desorption (species 1 + s): the record names the adsorbate first, so
        # that the co-reactant, whose name begins with a lower-case g, is
        # reactant 2 and its partition function is taken as 1.
        if len(reactants) == 2 and reactants[0] == 1:
            reactants.reverse()
        r1, r2 = (name[i] for i in reactants) if len(reactants) == 2 else (name[reactants[0]], "")
        p1, p2 = (name[i] for i in r.products) if len(r.products) == 2 else (name[r.products[0]], "")
        activation = f"{g[r.number]:8.1f}"
        if len(activation) != 8:
            raise ValueError(f"reaction {r.number}: activation energy does not fit its field")
        # Columns: 1-4 number, 6-13 R1, 15-22 R2, 24-31 third name (unused),
        # 33-40 P1, 42-49 P2, 51-54 and 56-59 short fields, 61-70 and 74-78
        # coefficients (unused, blank), 80-87 activation energy/kB.
        lines.append(f"{r.number:4d} {r1:<8s} {r2:<8s} {'':8s} {p1:<8s} {p2:<8s} "
                     f"{'':4s} {'':4s} {'':10s}   {'':5s} {activation}")
    return "\n".join(lines) + "\n"


def example_files(overrides=()):
    """{file name: text} of the three input files."""
    settings = dict(SETTINGS)
    assert tuple(settings) == zrb_settings.NAMES, "SETTINGS must list the 23 settings in file order"
    for item in overrides:
        key, sep, value = item.partition("=")
        if not sep:
            raise ValueError(f"--set expects NAME=VALUE, got {item!r}")
        zrb_settings.setting(key)
        settings[key] = zrb_settings.parse_value(key, value)
    for key, value in settings.items():
        zrb_settings.parse_value(key, value)
    network = zrb_network.load()
    species_file = settings["species-file"][:20]
    return {
        INPUTS_FILE: inputs_text(settings),
        species_file: species_text(network),
        REACTIONS_FILE: reactions_text(network),
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    action = parser.add_mutually_exclusive_group(required=True)
    action.add_argument("--out", metavar="DIR", help="write the files into DIR")
    action.add_argument("--check", metavar="DIR", help="verify that DIR holds exactly these files")
    parser.add_argument("--set", metavar="NAME=VALUE", action="append", default=[],
                        help="override a run setting (names: " + ", ".join(zrb_settings.NAMES) + ")")
    args = parser.parse_args(argv)
    try:
        files = example_files(args.set)
    except (ValueError, KeyError) as e:
        parser.error(e.args[0])
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        for file_name, text in files.items():
            with open(os.path.join(args.out, file_name), "w", encoding="ascii", newline="\n") as f:
                f.write(text)
        return 0
    stale = []
    for file_name, text in files.items():
        path = os.path.join(args.check, file_name)
        try:
            with open(path, encoding="ascii", newline="") as f:
                same = f.read() == text
        except OSError:
            same = False
        if not same:
            stale.append(path)
    for path in stale:
        print(f"{path} differs from what tools/make_example_inputs.py writes", file=sys.stderr)
    if stale:
        print("regenerate with: tools/make_example_inputs.py --out " + args.check, file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
