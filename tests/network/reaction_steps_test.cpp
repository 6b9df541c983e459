// The chemical steps, isotope variants and 13C mirrors against the expanded
// network: the steps partition the reactions with the ranges read off
// network/network.table by hand, the reverses pair desorption with
// readsorption, the mirror is an involution that exchanges every 12C species
// for its 13C counterpart and keeps the labels, and the D and 13C flags
// follow the compositions.
#include "network/reaction_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "network/expanded_network.h"

namespace {

using zrb::NREACTIONS;
using zrb::network::NSTEPS;
using zrb::network::reaction_step;
using zrb::network::step;

std::vector<int> species_of(int j) {
  const auto& r = zrb::expanded::reaction(j);
  std::vector<int> v(r.reactant, r.reactant + r.reactant_count);
  v.insert(v.end(), r.product, r.product + r.product_count);
  return v;
}

std::vector<int> sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<int> reactants(int j) {
  const auto& r = zrb::expanded::reaction(j);
  return sorted(std::vector<int>(r.reactant, r.reactant + r.reactant_count));
}

std::vector<int> products(int j) {
  const auto& r = zrb::expanded::reaction(j);
  return sorted(std::vector<int>(r.product, r.product + r.product_count));
}

std::vector<int> step_reactions(int s) {
  return std::vector<int>(step(s).reactions, step(s).reactions + step(s).reaction_count);
}

// The steps in the order of their first reactions, with their reaction
// ranges transcribed from the rows of network/network.table (each 12C row
// and its 13C mirror 430 reactions later; the cross exchange 861-892).
struct StepCase {
  const char* name;
  const char* stripped;
  std::vector<std::pair<int, int>> ranges;
  int count;
};
const StepCase kSteps[] = {
    {"CO adsorption", "CO(g) -> CO", {{1, 1}, {431, 431}}, 2},
    {"H2/HD dissociation", "H2(g) -> H + H", {{2, 4}, {432, 434}}, 6},
    {"CO + H -> CHO", "CO + H -> CHO", {{5, 6}, {435, 436}}, 4},
    {"CHO + H -> CH2O", "CHO + H -> CH2O", {{7, 12}, {437, 442}}, 12},
    {"CH2O -> CH + OH", "CH2O -> CH + OH", {{13, 18}, {443, 448}}, 12},
    {"CH + H -> CH2", "CH + H -> CH2", {{19, 24}, {449, 454}}, 12},
    {"CH2 + H -> CH3", "CH2 + H -> CH3", {{25, 44}, {455, 474}}, 40},
    {"CH3 + H -> CH4", "CH3 + H -> CH4", {{45, 114}, {475, 544}}, 140},
    {"OH + H -> H2O", "H + OH -> H2O", {{115, 120}, {545, 550}}, 12},
    {"CH4 + OH abstraction", "CH4 + OH -> CH3 + H2O", {{121, 342}, {551, 772}}, 444},
    {"water desorption", "H2O -> H2O(g)", {{343, 346}, {773, 776}}, 8},
    {"water readsorption", "H2O(g) -> H2O", {{347, 350}, {777, 780}}, 8},
    {"methane desorption", "CH4 -> CH4(g)", {{351, 366}, {781, 796}}, 32},
    {"methane exchange", "CH4 + CH4 -> CH4 + CH4", {{367, 414}, {797, 844}, {861, 892}}, 128},
    {"methane readsorption", "CH4(g) -> CH4", {{415, 430}, {845, 860}}, 32},
};

TEST(ReactionSteps, TheStepsPartitionTheReactions) {
  ASSERT_EQ(NSTEPS, static_cast<int>(std::size(kSteps)));
  std::vector<int> owner(NREACTIONS + 1, 0);
  int total = 0;
  for (int s = 1; s <= NSTEPS; ++s) {
    const auto& c = kSteps[s - 1];
    EXPECT_STREQ(step(s).name, c.name) << "step " << s;
    EXPECT_STREQ(step(s).stripped, c.stripped) << "step " << s;
    EXPECT_EQ(step(s).reaction_count, c.count) << c.name;
    std::vector<int> expected;
    for (const auto& [first, last] : c.ranges)
      for (int j = first; j <= last; ++j) expected.push_back(j);
    EXPECT_EQ(step_reactions(s), expected) << c.name;
    for (int j : step_reactions(s)) {
      ASSERT_TRUE(j >= 1 && j <= NREACTIONS) << c.name;
      EXPECT_EQ(owner[j], 0) << "reaction " << j << " is in steps " << owner[j] << " and " << s;
      owner[j] = s;
      EXPECT_EQ(reaction_step(j).step, s) << "reaction " << j;
    }
    total += step(s).reaction_count;
  }
  EXPECT_EQ(total, NREACTIONS);
  for (int j = 1; j <= NREACTIONS; ++j) EXPECT_NE(owner[j], 0) << "reaction " << j << " is in no step";
}

TEST(ReactionSteps, NamesAndStrippedReactionsAreUnique) {
  std::set<std::string> names, stripped;
  for (int s = 1; s <= NSTEPS; ++s) {
    EXPECT_TRUE(names.insert(step(s).name).second) << step(s).name;
    EXPECT_TRUE(stripped.insert(step(s).stripped).second) << step(s).stripped;
  }
}

std::string read_backwards(const std::string& stripped) {
  const auto arrow = stripped.find(" -> ");
  return stripped.substr(arrow + 4) + " -> " + stripped.substr(0, arrow);
}

TEST(ReactionSteps, ReverseStepsPairUp) {
  // Water desorption (11) with water readsorption (12), methane desorption
  // (13) with methane readsorption (15); the exchange holds its own reverse
  // reactions and the other steps have none.
  const std::map<int, int> expected = {{11, 12}, {12, 11}, {13, 15}, {15, 13}};
  for (int s = 1; s <= NSTEPS; ++s) {
    const auto it = expected.find(s);
    const int reverse = step(s).reverse;
    EXPECT_EQ(reverse, it == expected.end() ? 0 : it->second) << step(s).name;
    if (reverse == 0) continue;
    EXPECT_EQ(step(reverse).reverse, s) << step(s).name;
    EXPECT_EQ(read_backwards(step(s).stripped), step(reverse).stripped) << step(s).name;
    EXPECT_EQ(step(s).reaction_count, step(reverse).reaction_count) << step(s).name;
  }
}

// 12C species -> 13C counterpart and back; species without carbon map to
// themselves.
int carbon_swapped(int i) {
  if (zrb::expanded::species(i).counterpart) return zrb::expanded::species(i).counterpart;
  for (int k = 1; k <= zrb::NSPECIES; ++k)
    if (zrb::expanded::species(k).counterpart == i) return k;
  return i;
}

bool has_carbon(int j) {
  for (int i : species_of(j))
    if (zrb::expanded::species(i).c12 + zrb::expanded::species(i).c13 > 0) return true;
  return false;
}

// The isotopomer label of a species name: a trailing a-f ("CH3Db",
// "12gH2D2e", "HDOga"); a trailing g is the gas marker ("H2Og").
char label_of(int i) {
  const std::string name = zrb::expanded::species(i).name;
  const char last = name.back();
  return last >= 'a' && last <= 'f' ? last : ' ';
}

TEST(ReactionSteps, TheMirrorIsAnInvolutionThatSwapsTheCarbons) {
  int self_mirrors = 0;
  for (int j = 1; j <= NREACTIONS; ++j) {
    const int m = reaction_step(j).mirror;
    ASSERT_TRUE(m >= 1 && m <= NREACTIONS) << "reaction " << j;
    EXPECT_EQ(reaction_step(m).mirror, j) << "reaction " << j;
    EXPECT_EQ(reaction_step(m).step, reaction_step(j).step) << "reaction " << j;
    EXPECT_EQ(m == j, !has_carbon(j)) << "reaction " << j << " mirrors to " << m;
    self_mirrors += m == j;

    const auto& r = zrb::expanded::reaction(j);
    std::vector<int> swapped_reactants, swapped_products;
    for (int k = 0; k < r.reactant_count; ++k) swapped_reactants.push_back(carbon_swapped(r.reactant[k]));
    for (int k = 0; k < r.product_count; ++k) swapped_products.push_back(carbon_swapped(r.product[k]));
    EXPECT_EQ(sorted(swapped_reactants), reactants(m)) << "reaction " << j;
    EXPECT_EQ(sorted(swapped_products), products(m)) << "reaction " << j;

    std::multiset<char> labels, mirror_labels;
    for (int i : species_of(j)) labels.insert(label_of(i));
    for (int i : species_of(m)) mirror_labels.insert(label_of(i));
    EXPECT_EQ(labels, mirror_labels) << "reaction " << j;
  }
  // The reactions without carbon: 2-4, 115-120, 343-350 and their copies
  // 430 later.
  EXPECT_EQ(self_mirrors, 2 * (3 + 6 + 8));
  // Reaction 430 + k mirrors reaction k where k holds carbon; the cross
  // exchange 861 + 4q + s mirrors 877 + 4s + q (q, s = 0..3: the 12C and 13C
  // CH3D entries of the two loops of its rows).
  for (int k = 1; k <= 430; ++k) {
    if (!has_carbon(k)) continue;
    EXPECT_EQ(reaction_step(k).mirror, 430 + k) << "reaction " << k;
  }
  for (int q = 0; q < 4; ++q)
    for (int s = 0; s < 4; ++s) EXPECT_EQ(reaction_step(861 + 4 * q + s).mirror, 877 + 4 * s + q);
}

std::string carbons_swapped(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text.compare(k, 3, "12C") == 0 || text.compare(k, 3, "13C") == 0) {
      out += text[k + 1] == '2' ? "13C" : "12C";
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

TEST(ReactionSteps, VariantsAreUniqueWithinAStepAndMirrorWithTheCarbons) {
  for (int s = 1; s <= NSTEPS; ++s) {
    std::set<std::string> seen;
    for (int j : step_reactions(s))
      EXPECT_TRUE(seen.insert(reaction_step(j).variant).second) << "reaction " << j << ": " << reaction_step(j).variant;
  }
  for (int j = 1; j <= NREACTIONS; ++j)
    EXPECT_EQ(reaction_step(reaction_step(j).mirror).variant, carbons_swapped(reaction_step(j).variant))
        << "reaction " << j;
}

TEST(ReactionSteps, SpelledOutVariants) {
  // Read off the table rows: carbon, the atoms that move, the reaction with
  // the labels of the species (entry k of a column is letter k).
  const std::pair<int, const char*> cases[] = {
      {1, "12C; CO(g) -> CO"},
      {4, "no C, copy 1 of 2; HDa(g) -> H + D"},          // 4: 5 -> 2 + 3, HD entry 1
      {434, "no C, copy 2 of 2; HDa(g) -> H + D"},
      {15, "12C; OD splits off; CHDOa -> CH + OD"},       // 119 -> 7 + 43
      {26, "12C; D added; CH2 + D -> CH2Da"},             // 10 + 3 -> 22
      {43, "12C; H added; CD2 + H -> CHD2a"},             // 19 + 2 -> 34
      {158, "12C; H from CH3D to OD; CH3Db + OD -> CH2Da + HDOa"},  // 40 + 43 -> 22 + 71
      {175, "12C; 2 D from CH2D2 to OH, H back; CH2D2a + OH -> CH3 + D2O"},  // 63 + 25 -> 15 + 96
      {776, "no C, copy 2 of 2; D2O -> D2O(g)"},          // 1 + 96 -> 95
      {782, "13C; CH3Da -> CH3Da(g)"},                    // 1 + 52 -> 51
      {373, "12C; D from CH2D2 to CH4, H back; CH4 + CH2D2d -> CH3Da + CH3Db"},  // 23 + 64 -> 36 + 40
      {397, "12C; D and H swap between the two CH3D; CH3Da + CH3Db -> CH4 + CH2D2d"},
      {862, "13C + 12C; D from 12CH3D to 13CH4, H back; 13CH4 + 12CH3Da -> 12CH4 + 13CH3Db"},  // 31 + 36 -> 23 + 54
      {881, "12C + 13C; D from 13CH3D to 12CH4, H back; 12CH4 + 13CH3Da -> 13CH4 + 12CH3Db"},  // 23 + 52 -> 31 + 40
  };
  for (const auto& [j, variant] : cases) EXPECT_STREQ(reaction_step(j).variant, variant) << "reaction " << j;
}

TEST(ReactionSteps, DeuteriumAndCarbon13FlagsFollowTheCompositions) {
  int with_carbon13 = 0;
  for (int j = 1; j <= NREACTIONS; ++j) {
    bool d = false, c13 = false;
    for (int i : species_of(j)) {
      d = d || zrb::expanded::species(i).d > 0;
      c13 = c13 || zrb::expanded::species(i).c13 > 0;
    }
    EXPECT_EQ(reaction_step(j).has_deuterium, d) << "reaction " << j;
    EXPECT_EQ(reaction_step(j).has_carbon13, c13) << "reaction " << j;
    with_carbon13 += reaction_step(j).has_carbon13;
  }
  // The 13C block less its 17 reactions without carbon, and the 32 cross exchanges.
  EXPECT_EQ(with_carbon13, 430 - 17 + 32);
  // The variant text begins with the carbon of the reaction.
  for (int j = 1; j <= NREACTIONS; ++j) {
    const std::string v = reaction_step(j).variant;
    std::string carbon = "no C";
    if (has_carbon(j)) carbon = j > 860 ? (j <= 876 ? "13C + 12C; " : "12C + 13C; ")
                                        : (reaction_step(j).has_carbon13 ? "13C; " : "12C; ");
    EXPECT_EQ(v.rfind(carbon, 0), 0u) << v;
  }
}

}  // namespace
