"""The network table's expander rejects faulty tables and says where.

Run by CTest with the build's Python (standard library only). Each case
edits one line of the real table and checks that loading fails with a
message naming the fault and its line.
"""

import os
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import zrb_network  # noqa: E402

with open(zrb_network.DEFAULT_TABLE, encoding="ascii") as f:
    TABLE = f.read()


def expand(text):
    return zrb_network._Expander().run(text)


def edited(old, new):
    assert TABLE.count(old) == 1, old
    return TABLE.replace(old, new)


def line_of(text):
    return TABLE[:TABLE.index(text)].count("\n") + 1


class TableFaults(unittest.TestCase):
    def assertFault(self, text, *fragments):
        with self.assertRaises(zrb_network.TableError) as caught:
            expand(text)
        for fragment in fragments:
            self.assertIn(fragment, str(caught.exception))

    def test_the_real_table_expands(self):
        network = expand(TABLE)
        self.assertEqual(len(network.reactions), 892)
        self.assertEqual(len(network.species), 124)

    def test_row_covering_the_wrong_number_of_reactions(self):
        text = edited("8-9      113 + 3 -> 119; 120", "8-10     113 + 3 -> 119; 120")
        self.assertFault(text, f"line {line_of('8-9      113')}", "expands to 2")

    def test_reaction_that_does_not_balance(self):
        text = edited("5        109 + 2 -> 113", "5        109 + 2 -> 116")
        self.assertFault(text, "reaction 5", "does not conserve H")

    def test_species_defined_twice(self):
        text = edited("species 43       OD   surface", "species 43 25    OD   surface")
        self.assertFault(text, "species 25 defined twice")

    def test_missing_species(self):
        text = edited("species 96       D2O  surface", "")
        self.assertFault(text, "species not defined: [96]")

    def test_source_formed_by_a_reaction(self):
        text = edited("1        110 -> 109", "1        109 -> 110")
        self.assertFault(text, "reaction 1 forms held-fixed species 110")

    def test_desorption_pair_of_different_compositions(self):
        text = edited("(45 44) (71 73)", "(45 73) (71 44)")
        self.assertFault(text, "pair (45 73)")

    def test_unknown_loop_variable(self):
        text = edited("50-61    v + 2 -> 36", "50-61    w + 2 -> 36")
        self.assertFault(text, "'w' is neither a species index nor a loop variable")

    def test_counterpart_columns_of_unequal_length(self):
        text = edited("carbon  CHD      13 14              | -                  | 17 16",
                      "carbon  CHD      13 14              | -                  | 17")
        self.assertFault(text, "same number of entries")

    def test_gas_marker_rule(self):
        # The model takes a species for a gas when character 3 or 4 of its
        # name is a lower-case g; the expander checks every name with this.
        self.assertTrue(zrb_network.has_gas_marker("H2g"))
        self.assertTrue(zrb_network.has_gas_marker("H2Og"))
        self.assertTrue(zrb_network.has_gas_marker("12gH2D2a"))
        self.assertFalse(zrb_network.has_gas_marker("CH3Dg"))
        self.assertFalse(zrb_network.has_gas_marker("gas"))


if __name__ == "__main__":
    unittest.main()
