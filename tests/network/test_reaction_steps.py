"""The classification into chemical steps and 13C mirrors rejects faulty
step tables and networks, and says what to change.

Each fault case edits one row of the step table (tools/zrb_steps.py) or one
line of the real network table and checks that classify() fails with a
message naming the fault. The checks of a partition and of a mirror are fed
broken maps directly, since a correct classifier never builds one. The
classification of the real network is checked in C++ on the generated data
(tests/network/reaction_steps_test.cpp).
"""

import os
import sys

import pytest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import zrb_network  # noqa: E402
import zrb_steps  # noqa: E402

with open(zrb_network.DEFAULT_TABLE, encoding="ascii") as f:
    TABLE = f.read()

NETWORK = zrb_network.load()


def edited_table(old, new):
    assert TABLE.count(old) == 1, old
    return TABLE.replace(old, new)


def step_table(**renamed):
    """STEP_NAMES with rows replaced: stripped reaction -> new row, or None to drop it."""
    rows = []
    for row in zrb_steps.STEP_NAMES:
        if row[0] in renamed:
            if renamed[row[0]] is not None:
                rows.append(renamed[row[0]])
        else:
            rows.append(row)
    return tuple(rows)


STEP_TABLE_FAULTS = [
    pytest.param(step_table(**{"CO + H -> CHO": None}),
                 ["reaction 5 belongs to the step 'CO + H -> CHO', which has no name", "STEP_NAMES"],
                 id="stripped-reaction-without-a-name"),
    pytest.param(zrb_steps.STEP_NAMES + (("CH3 + CH3 -> CH2 + CH4", "disproportionation", None),),
                 ["names ['CH3 + CH3 -> CH2 + CH4'] but no reaction"],
                 id="row-naming-no-step-of-the-network"),
    pytest.param(zrb_steps.STEP_NAMES + (("CO(g) -> CO", "CO sticking", None),),
                 ["names 'CO(g) -> CO' twice"],
                 id="stripped-reaction-twice"),
    pytest.param(step_table(**{"CH + H -> CH2": ("CH + H -> CH2", "CH2 + H -> CH3", None)}),
                 ["share the name 'CH2 + H -> CH3'"],
                 id="two-steps-with-one-name"),
    pytest.param(step_table(**{"H2O -> H2O(g)": ("H2O -> H2O(g)", "water desorption", "water evaporation")}),
                 ["'water desorption' names 'water evaporation' as its reverse, but no step"],
                 id="reverse-that-is-no-step"),
    pytest.param(step_table(**{"CH4(g) -> CH4": ("CH4(g) -> CH4", "methane readsorption", None)}),
                 ["'methane desorption' names 'methane readsorption' as its reverse, but "
                  "'methane readsorption' does not name it back"],
                 id="reverse-not-named-back"),
    pytest.param(step_table(**{
        "H2O -> H2O(g)": ("H2O -> H2O(g)", "water desorption", "methane readsorption"),
        "H2O(g) -> H2O": ("H2O(g) -> H2O", "water readsorption", None),
        "CH4(g) -> CH4": ("CH4(g) -> CH4", "methane readsorption", "water desorption"),
        "CH4 -> CH4(g)": ("CH4 -> CH4(g)", "methane desorption", None)}),
                 ["read backwards is step 'water readsorption': name each as the other's reverse"],
                 id="reverses-paired-wrongly"),
    pytest.param(step_table(**{
        "CO(g) -> CO": ("CO(g) -> CO", "CO adsorption", "H2/HD dissociation"),
        "H2(g) -> H + H": ("H2(g) -> H + H", "H2/HD dissociation", "CO adsorption")}),
                 ["'CO adsorption' (CO(g) -> CO) and its reverse 'H2/HD dissociation' (H2(g) -> H + H) "
                  "are not each other read backwards"],
                 id="reverse-that-is-not-read-backwards"),
    pytest.param(step_table(**{
        "H2O -> H2O(g)": ("H2O -> H2O(g)", "water desorption", None),
        "H2O(g) -> H2O": ("H2O(g) -> H2O", "water readsorption", None)}),
                 ["'water desorption' (H2O -> H2O(g)) read backwards is step 'water readsorption'"],
                 id="reverse-pair-not-declared"),
]


@pytest.mark.parametrize("step_names, fragments", STEP_TABLE_FAULTS)
def test_step_table_faults_are_reported(step_names, fragments):
    with pytest.raises(zrb_network.TableError) as caught:
        zrb_steps.classify(NETWORK, step_names)
    for fragment in fragments:
        assert fragment in str(caught.value)


CROSS_BACK = "877-892  23 + s -> 31 + q             for q in 36 40 41 38, s in 52 54 55 50"

NETWORK_FAULTS = [
    # The 12C-to-13C cross exchange written in the same direction as 861-876:
    # 13CH4 + CH3Da -> CH4 + 13CH3Da (861) has no reaction with the carbons swapped.
    pytest.param(edited_table(CROSS_BACK, "877-892  31 + q -> 23 + s             for q in 36 40 41 38, "
                                          "s in 52 54 55 50"),
                 ["reaction 861 (31, 36) -> (23, 52) has no reaction as its 13C mirror (23, 52) -> (31, 36)"],
                 id="reaction-without-a-mirror"),
    # 13CH3Da listed where 13CH3Dd belongs: 23 + 52 -> 31 + q twice for every q.
    pytest.param(edited_table(CROSS_BACK, CROSS_BACK.replace("52 54 55 50", "52 54 55 52")),
                 ["reaction 861", "several reactions [877, 880] as its 13C mirror"],
                 id="reaction-with-two-mirrors"),
]


@pytest.mark.parametrize("table, fragments", NETWORK_FAULTS)
def test_network_faults_are_reported(table, fragments):
    network = zrb_network._Expander().run(table)  # the expander itself accepts the table
    with pytest.raises(zrb_network.TableError) as caught:
        zrb_steps.classify(network)
    for fragment in fragments:
        assert fragment in str(caught.value)


@pytest.mark.parametrize("step_reactions, fragment", [
    ([[1, 2], [2, 3]], "reaction 2 is in step 1 and in step 2"),
    ([[1], [3]], "in no step [2]"),
    ([[1, 2, 3, 4]], "outside the range [4]"),
])
def test_a_map_that_is_not_a_partition_is_rejected(step_reactions, fragment):
    with pytest.raises(zrb_network.TableError) as caught:
        zrb_steps.check_partition(step_reactions, 3)
    assert fragment in str(caught.value)


def real_mirror():
    return {r.number: r.mirror for r in zrb_steps.classify(NETWORK).reactions}


@pytest.mark.parametrize("change, fragment", [
    # 5 (CO + H) -> 435 -> 5 made 5 -> 436 (CO + D in the 13C block): 436 mirrors to 6.
    ({5: 436}, "not an involution: reaction 5 mirrors to 436, which mirrors to 6"),
    # An involution that pairs reactions of different species: CO + H and CO + D.
    ({5: 436, 436: 5, 6: 435, 435: 6}, "reaction 436 is not reaction 5 with 12C and 13C exchanged"),
    # A reaction with carbon as its own mirror: 5 and 435 both self-mapped.
    ({5: 5, 435: 435}, "reaction 5 is not reaction 5 with 12C and 13C exchanged"),
])
def test_a_mirror_that_is_not_a_carbon_swapping_involution_is_rejected(change, fragment):
    mirror = real_mirror()
    mirror.update(change)
    with pytest.raises(zrb_network.TableError) as caught:
        zrb_steps.check_mirror(NETWORK, mirror)
    assert fragment in str(caught.value)


def test_a_mirror_missing_reactions_is_rejected():
    mirror = real_mirror()
    del mirror[892]
    with pytest.raises(zrb_network.TableError, match=r"reactions \[892\] have no mirror"):
        zrb_steps.check_mirror(NETWORK, mirror)


@pytest.mark.parametrize("formula, plain", [
    ("CH2D2", "CH4"), ("HDO", "H2O"), ("OD", "OH"), ("CHDO", "CH2O"), ("D", "H"), ("CD4", "CH4"),
    ("CO", "CO"),
])
def test_stripping_counts_d_as_h(formula, plain):
    assert zrb_steps.plain_formula(formula) == plain


def test_rows_name_the_species_as_the_species_file_does(tmp_path):
    # A species file whose names differ from the bundled ones: names are
    # taken from columns 7-14 of each record, whatever they say.
    bundled = os.path.join(ROOT, "examples", "default", "ZRBX.specs")
    with open(bundled, encoding="ascii") as f:
        records = f.read().splitlines()
    renamed = [r[:6] + f"sp{k:<6d}" + r[14:] for k, r in enumerate(records, 1)]
    path = tmp_path / "renamed.specs"
    path.write_text("\r\n".join(renamed) + "\r\n", encoding="ascii")
    classification = zrb_steps.classify(NETWORK)
    rows = zrb_steps.reaction_rows(NETWORK, classification, zrb_steps.species_names(str(path)))
    assert len(rows) == 892
    # 352: 1 + 36 -> 42, the desorption of CH3Da; its mirror 782: 1 + 52 -> 51.
    assert rows[351] == {
        "number": 352, "step": 13, "step_name": "methane desorption",
        "variant": "12C; CH3Da -> CH3Da(g)", "mirror": 782,
        "reactants": ("sp1", "sp36"), "products": ("sp42",),
        "phases": "source + surface -> gas", "has_deuterium": True, "has_carbon13": False,
    }
    assert zrb_steps.species_names(bundled)[35] == "CH3Da"


def test_a_short_species_file_is_refused(tmp_path):
    path = tmp_path / "short.specs"
    path.write_text("    1 gas      1.0000E+00   0.00000\n", encoding="ascii")
    with pytest.raises(ValueError, match="has 1 records; 124 are needed"):
        zrb_steps.species_names(str(path))
