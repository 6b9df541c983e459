#!/usr/bin/env python3
"""Writes the right-hand side of the network, as straight-line C++.

    gen_odes1.py [--table network/network.table] [--closed] --out rate_equations.cpp
    gen_odes1.py [--table network/network.table] [--closed] --lanes --out rate_equations_lanes.cpp

The function is zrb::rate_equations(K, Y, YDOT) of network/odes1.h, with the
rate coefficients of the run it belongs to as its first argument; odes1, the
process-wide routine over bl1, calls it.

With --lanes the same statements are written over vectors of 2 or 4
doubles: zrb::rate_equations_x2 and zrb::rate_equations_x4 evaluate the
right-hand side at 2 or 4 states at once (the finite-difference columns of
the iteration matrix), lane k of every value belonging to state k. Each lane
performs the operations of rate_equations in the same order (a rate
coefficient is the same double in every lane), so lane k gives the bits
rate_equations gives for state k.

Formation-loss form, one line per species at the end,
    YDOT(i) = F(i) - L(i) * Y(i),
with every term in a fixed order, so that the result is reproducible to the
last bit:
  r(j) = (K(j) * Y(a)) * Y(b)    (K(j) * Y(a) for a one-reactant reaction)
  F(i) = r(j) summed over the product occurrences of i, in increasing j and
         P1 before P2 (a species formed twice in one reaction adds r(j) twice)
  L(i) = K(j) * Y(other reactant) summed over the reactant occurrences of i,
         in increasing j and R1 before R2 (K(j) alone for one reactant; two
         identical reactants add K(j) * Y(i) twice), then + K(902) for the
         gas-phase methane set
Each sum starts from its first term and adds left to right. The held-fixed
species get exactly 0.0.

With --closed the functions are those of the closed vessel,
zrb::closed::rate_equations (and _x2, _x4): the network of
zrb_network.Network.closed, in which the H2, HD and CO sources (4, 5, 6,
110, 111) are consumed by their reactions and only species 1 is held. No
reaction forms a source, so theirs are written YDOT(i) = -(L(i) * Y(i)),
L(i) summed as above; every other statement is the open system's.

The sums are accumulated reaction by reaction rather than written out as one
long expression per species: the additions into one sum form a serial chain
(the water and methane sums have up to 146 terms), and walking the reactions
interleaves the chains of different species so that the processor overlaps
them. The order of the additions within every sum, and so every bit of the
result, is the same as for the per-species expressions; the call takes about
40 % less time.

Each YDOT(i) is written as soon as the last reaction that involves species i
has been added (the removal term, for the gas-phase methane set, right
before it), not all at the end: most species of the 12C block take no part
after reaction 430 and most of the 13C block none after 860, so their two
sums stop occupying registers halfway through, which saves the compiler
spilling them. Only where a statement stands changes, not what it adds.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zrb_network  # noqa: E402

K_REMOVAL = 902


def formation_loss_terms(network):
    """Per species i: the reactions forming it (with repeats) and its loss terms."""
    formed = {i: [] for i in range(1, zrb_network.NSPECIES + 1)}
    lost = {i: [] for i in range(1, zrb_network.NSPECIES + 1)}
    for r in network.reactions:
        for p in r.products:
            formed[p].append(r.number)
        for position, a in enumerate(r.reactants):
            other = r.reactants[1 - position] if len(r.reactants) == 2 else None
            lost[a].append((r.number, other))
    return formed, lost


class Scalar:
    """rate_equations over doubles."""

    value = "double"
    zero = "0.0"

    @staticmethod
    def ydot(i, expr):
        return f"YDOT({i}) = {expr};"

    @staticmethod
    def from_rate(term):
        return term


class Lanes:
    """The same statements over a vector type V of support/lanes.h."""

    value = "V"
    zero = "V{}"

    @staticmethod
    def ydot(i, expr):
        return f"YDOT({i}, {expr});"

    @staticmethod
    def from_rate(term):
        # A rate coefficient alone starting a sum: the same double in every lane.
        return f"zrb::broadcast_lanes<V>({term})"


def generate_scalar(network, table_path, closed=False):
    return generate(network, table_path, Scalar, closed)


def generate_lanes(network, table_path, closed=False):
    return generate(network, table_path, Lanes, closed)


def generate(network, table_path, dialect=Scalar, closed=False):
    T = dialect.value
    fixed = set(network.held_fixed)
    removed = set(network.gas_methane)
    formed, lost = formation_loss_terms(network)
    for i in range(1, zrb_network.NSPECIES + 1):
        has_loss = bool(lost[i]) or i in removed
        # In the closed vessel a source is a reservoir that is only consumed.
        if i not in fixed and not ((formed[i] or closed) and has_loss):
            raise zrb_network.TableError(0, f"species {i} lacks a formation or a loss term")
    scope = "zrb::closed::" if closed else "zrb::"

    out = []
    w = out.append
    flag = (" --closed" if closed else "") + (" --lanes" if dialect is Lanes else "")
    w(f"// Generated by tools/gen_odes1.py{flag} from {zrb_network.relative_to_root(table_path)}.")
    w("// Do not edit: change the table or the generator and rebuild.")
    w("//")
    if closed:
        w("// The right-hand side of the 124 rate equations of the surface")
        w("// methane-formation network in a closed vessel: mass action over the 892")
        w("// reactions, the H2, HD and CO sources (4, 5, 6, 110, 111) consumed by")
        w("// their reactions, species 1 held at exactly zero, first-order removal")
        w("// K(902) of the 32 gas-phase methane species, in formation-loss form")
        w("//   YDOT(i) = F(i) - L(i) * Y(i),  YDOT(i) = -(L(i) * Y(i)) for a source.")
    else:
        w("// The right-hand side of the 124 rate equations of the surface")
        w("// methane-formation network: mass action over the 892 reactions, the six")
        w("// held-fixed sources at exactly zero, first-order removal K(902) of the 32")
        w("// gas-phase methane species, in formation-loss form")
        w("//   YDOT(i) = F(i) - L(i) * Y(i).")
    w("// Reaction by reaction, r(j) = K(j) * Y(a) [* Y(b)] is added to F of each")
    w("// product and K(j) * Y(other reactant) (K(j) alone for one reactant) to L")
    w("// of each reactant, so every sum runs over increasing j, P1 before P2 and")
    w("// R1 before R2, starting from its first term; the gas-phase methane set")
    w("// adds K(902) last. YDOT(i) is written once species i takes no further part.")
    if dialect is Lanes:
        w("//")
        w("// Over vectors: lane k of Y(i), YDOT(i) and of every value below belongs")
        w("// to the k-th of 2 or 4 states (Y(i) of state k is y[(i - 1) W + k]);")
        w("// each lane performs the operations of rate_equations in its order, a rate")
        w("// coefficient being the same double in every lane.")
    w("#include \"network/odes1.h\"")
    if dialect is Lanes:
        w("#include \"support/lanes.h\"")
    w("")
    # Y, YDOT and the rates never overlap (YDOT is the integrator's scratch
    # vector): restrict lets the compiler keep values of Y and K across the
    # stores.
    if dialect is Lanes:
        w("namespace {")
        w("")
        w("template <class V>")
        w("ZRB_LANE_INLINE void rate_equations_lanes(const double* __restrict rates,")
        w("                                          const double* __restrict y,")
        w("                                          double* __restrict ydot) {")
        w("  constexpr int W = zrb::lane_width<V>;")
        w("  auto K = [rates](int j) __attribute__((always_inline)) { return rates[j - 1]; };")
        w("  auto Y = [y](int i) __attribute__((always_inline)) {")
        w("    return zrb::load_lanes<V>(y + (i - 1) * W);")
        w("  };")
        w("  auto YDOT = [ydot](int i, V v) __attribute__((always_inline)) {")
        w("    zrb::store_lanes(ydot + (i - 1) * W, v);")
        w("  };")
    else:
        pad = " " * len(f"void {scope}rate_equations(")
        w(f"void {scope}rate_equations(const double* __restrict rates, const double* __restrict y,")
        w(f"{pad}double* __restrict ydot) {{")
        w("  auto K = [rates](int j) { return rates[j - 1]; };")
        w("  auto Y = [y](int i) { return y[i - 1]; };")
        w("  auto YDOT = [ydot](int i) -> double& { return ydot[i - 1]; };")
    started = set()

    def accumulate(sum_name, i, term, rate_only=False):
        name = f"{sum_name}{i}"
        if name in started:
            w(f"  {name} += {term};")
        else:
            w(f"  {T} {name} = {dialect.from_rate(term) if rate_only else term};")
        started.add(name)

    # The last reaction in which each species takes part, as reactant or product.
    last_reaction = {}
    for r in network.reactions:
        for i in list(r.reactants) + list(r.products):
            last_reaction[i] = r.number
    finished_by = {}
    for i in range(1, zrb_network.NSPECIES + 1):
        if i not in fixed:
            finished_by.setdefault(last_reaction[i], []).append(i)

    def finish(i):
        if i in removed:
            accumulate("L", i, f"K({K_REMOVAL})  /* removal of gas-phase methane */",
                       rate_only=True)
        balance = f"F{i} - L{i} * Y({i})" if formed[i] else f"-(L{i} * Y({i}))"
        w(f"  {dialect.ydot(i, balance)}  // {network.species[i - 1].name}")

    for i in sorted(fixed):
        w(f"  {dialect.ydot(i, dialect.zero)}  // {network.species[i - 1].name}, held fixed")
    for r in network.reactions:
        j = r.number
        w(f"  // {j}: {' + '.join(map(str, r.reactants))} -> {' + '.join(map(str, r.products))}")
        if len(r.reactants) == 1:
            (a,) = r.reactants
            w(f"  const {T} r{j} = K({j}) * Y({a});")
            loss = [(a, f"K({j})", True)]
        else:
            a, b = r.reactants
            # K(j) * Y(a) is both the first product of r(j) and the loss term of b.
            w(f"  const {T} ka{j} = K({j}) * Y({a});")
            if a != b and b not in fixed:
                # Added to L(b) before r(j) is formed from it, so that the
                # multiplication can overwrite it in its register (two-operand
                # SSE) instead of copying it first. L(a) and L(b) are
                # different sums here, so no sum changes its order.
                accumulate("L", b, f"ka{j}")
                loss = [(a, f"K({j}) * Y({b})", False)]
            else:
                loss = [(a, f"K({j}) * Y({b})", False), (b, f"ka{j}", False)]
            w(f"  const {T} r{j} = ka{j} * Y({b});")
        for p in r.products:
            accumulate("F", p, f"r{j}")
        for i, term, rate_only in loss:
            if i not in fixed:
                accumulate("L", i, term, rate_only)
        for i in finished_by.get(j, []):
            finish(i)
    w("}")
    if dialect is Lanes:
        w("")
        w("}  // namespace")
        w("")
        w(f"void {scope}rate_equations_x2(const double* rates, const double* y, double* ydot) {{")
        w("  rate_equations_lanes<zrb::DoubleX2>(rates, y, ydot);")
        w("}")
        w("")
        head = f"__attribute__((target(\"avx2\"))) void {scope}rate_equations_x4("
        indent = " " * (len(head) + 1)
        w(f"{head}const double* rates,")
        w(f"{indent}const double* y,")
        w(f"{indent}double* ydot) {{")
        w("  rate_equations_lanes<zrb::DoubleX4>(rates, y, ydot);")
        w("}")
    return "\n".join(out) + "\n"


def main(argv=None):
    argv = list(sys.argv[1:] if argv is None else argv)
    lanes = "--lanes" in argv
    if lanes:
        argv.remove("--lanes")
    zrb_network.generator_main(generate_lanes if lanes else generate_scalar,
                               __doc__.splitlines()[0], argv, closed=True)


if __name__ == "__main__":
    main()
