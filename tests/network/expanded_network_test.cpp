// The expanded network table: reaction counts, the reactions the model
// description spells out, element balance, the species roles and the 13C
// mirror. The expected values are transcribed independently of
// network/network.table from the model description (species roles table,
// network table and its worked examples).
#include "network/expanded_network.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace {

using zrb::NREACTIONS;
using zrb::NSPECIES;
using zrb::expanded::Phase;
using zrb::expanded::reaction;
using zrb::expanded::species;

std::vector<int> reactants(int j) {
  const auto& r = reaction(j);
  return std::vector<int>(r.reactant, r.reactant + r.reactant_count);
}
std::vector<int> products(int j) {
  const auto& r = reaction(j);
  return std::vector<int>(r.product, r.product + r.product_count);
}
std::vector<int> range(int first, int last) {
  std::vector<int> v;
  for (int j = first; j <= last; ++j) v.push_back(j);
  return v;
}
std::vector<int> concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ExpandedNetwork, ReactantAndProductCounts) {
  // 60 one-reactant and 832 two-reactant reactions, 302 one-product and 590
  // two-product reactions (counts stated with the network table).
  int one_reactant = 0, two_reactants = 0, one_product = 0, two_products = 0;
  for (int j = 1; j <= NREACTIONS; ++j) {
    const auto& r = reaction(j);
    ASSERT_TRUE(r.reactant_count == 1 || r.reactant_count == 2) << j;
    ASSERT_TRUE(r.product_count == 1 || r.product_count == 2) << j;
    (r.reactant_count == 1 ? one_reactant : two_reactants)++;
    (r.product_count == 1 ? one_product : two_products)++;
    for (int k = 0; k < r.reactant_count; ++k) EXPECT_TRUE(r.reactant[k] >= 1 && r.reactant[k] <= NSPECIES);
    for (int k = 0; k < r.product_count; ++k) EXPECT_TRUE(r.product[k] >= 1 && r.product[k] <= NSPECIES);
  }
  EXPECT_EQ(one_reactant, 60);
  EXPECT_EQ(two_reactants, 832);
  EXPECT_EQ(one_product, 302);
  EXPECT_EQ(two_products, 590);
}

TEST(ExpandedNetwork, IdenticalReactantsAndProducts) {
  // Two identical reactants: 391..396 (36 + 36) and 821..826 (52 + 52).
  // Two identical products: 2 and 432 (2 + 2), 367..372 (36 + 36), 797..802 (52 + 52).
  std::vector<int> same_reactants, same_products;
  for (int j = 1; j <= NREACTIONS; ++j) {
    const auto& r = reaction(j);
    if (r.reactant_count == 2 && r.reactant[0] == r.reactant[1]) same_reactants.push_back(j);
    if (r.product_count == 2 && r.product[0] == r.product[1]) same_products.push_back(j);
  }
  EXPECT_EQ(same_reactants, concat(range(391, 396), range(821, 826)));
  EXPECT_EQ(same_products, concat(concat(concat({2}, range(367, 372)), {432}), range(797, 802)));
  for (int j : range(391, 396)) EXPECT_EQ(reactants(j), (std::vector<int>{36, 36}));
  for (int j : range(821, 826)) EXPECT_EQ(reactants(j), (std::vector<int>{52, 52}));
  for (int j : {2, 432}) EXPECT_EQ(products(j), (std::vector<int>{2, 2}));
  for (int j : range(367, 372)) EXPECT_EQ(products(j), (std::vector<int>{36, 36}));
  for (int j : range(797, 802)) EXPECT_EQ(products(j), (std::vector<int>{52, 52}));
}

TEST(ExpandedNetwork, SpelledOutReactions) {
  struct Case {
    int j;
    std::vector<int> reactants, products;
  };
  const Case cases[] = {
      // The worked examples given with the network table.
      {367, {23, 64}, {36, 36}},
      {373, {23, 64}, {36, 40}},
      {391, {36, 36}, {23, 64}},
      {397, {36, 40}, {23, 64}},
      {431, {111}, {112}},
      {797, {31, 86}, {52, 52}},
      {821, {52, 52}, {31, 86}},
      {861, {31, 36}, {23, 52}},
      {865, {31, 40}, {23, 52}},
      {877, {23, 52}, {31, 36}},
      // Read off the rows of the network table by hand: first and last
      // reactions of runs over v and of the product lists.
      {2, {4}, {2, 2}},
      {13, {116}, {7, 25}},
      {17, {120}, {7, 43}},
      {41, {19, 2}, {33}},
      {61, {21, 2}, {38}},         // 50-61: v = 22, 20, 21 x 4 products
      {62, {22, 3}, {63}},
      {79, {21, 3}, {64}},
      {122, {23, 43}, {15, 71}},   // P1, first entry
      {174, {38, 43}, {21, 71}},   // P2, last entry, v = 38
      {175, {63, 25}, {15, 96}},   // P3 begins with P2
      {182, {63, 25}, {34, 45}},   // P3, eighth entry
      {234, {64, 25}, {33, 45}},
      {276, {64, 43}, {57, 45}},   // P4, last entry
      {277, {94, 25}, {22, 96}},   // P5, first entry
      {336, {91, 43}, {57, 71}},   // P6, last entry
      {341, {105, 25}, {57, 71}},
      {342, {105, 43}, {57, 96}},
      {343, {1, 45}, {44}},        // desorption: 1 + s gives g
      {346, {1, 96}, {95}},
      {347, {44}, {45}},           // readsorption: g gives s
      {351, {1, 23}, {24}},
      {366, {1, 105}, {106}},
      {390, {23, 59}, {36, 38}},
      {414, {36, 38}, {23, 59}},
      {415, {24}, {23}},
      {430, {106}, {105}},
      {876, {31, 38}, {23, 50}},
      {892, {23, 50}, {31, 38}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reactants(c.j), c.reactants) << "reaction " << c.j;
    EXPECT_EQ(products(c.j), c.products) << "reaction " << c.j;
  }
}

int atoms(int i, int element) {
  const auto& s = species(i);
  const int counts[5] = {s.c12, s.c13, s.h, s.d, s.o};
  return counts[element];
}

TEST(ExpandedNetwork, EveryReactionConservesEachElement) {
  const char* names[5] = {"12C", "13C", "H", "D", "O"};
  for (int j = 1; j <= NREACTIONS; ++j) {
    for (int e = 0; e < 5; ++e) {
      int before = 0, after = 0;
      for (int i : reactants(j)) before += atoms(i, e);
      for (int i : products(j)) after += atoms(i, e);
      EXPECT_EQ(before, after) << "reaction " << j << " does not conserve " << names[e];
    }
  }
}

// The species roles, transcribed row by row: composition as (12C, 13C, H,
// D, O) and the species of each column.
struct Row {
  int c, h, d, o;
  std::vector<int> surface12, gas12, surface13, gas13;
};
const Row kCarbonRows[] = {
    {1, 0, 0, 1, {109}, {110}, {112}, {111}},                    // CO
    {1, 1, 0, 1, {113}, {}, {114}, {}},                          // CHO
    {1, 0, 1, 1, {115}, {}, {117}, {}},                          // CDO
    {1, 2, 0, 1, {116}, {}, {118}, {}},                          // CH2O
    {1, 1, 1, 1, {119, 120}, {}, {122, 121}, {}},                // CHDO
    {1, 0, 2, 1, {123}, {}, {124}, {}},                          // CD2O
    {1, 1, 0, 0, {7}, {}, {8}, {}},                              // CH
    {1, 0, 1, 0, {9}, {}, {11}, {}},                             // CD
    {1, 2, 0, 0, {10}, {}, {12}, {}},                            // CH2
    {1, 1, 1, 0, {13, 14}, {}, {17, 16}, {}},                    // CHD
    {1, 0, 2, 0, {19}, {}, {26}, {}},                            // CD2
    {1, 3, 0, 0, {15}, {}, {18}, {}},                            // CH3
    {1, 2, 1, 0, {22, 20, 21}, {}, {28, 29, 27}, {}},            // CH2D
    {1, 1, 2, 0, {34, 32, 33}, {}, {47, 46, 48}, {}},            // CHD2
    {1, 0, 3, 0, {57}, {}, {74}, {}},                            // CD3
    {1, 4, 0, 0, {23}, {24}, {31}, {30}},                        // CH4
    {1, 3, 1, 0, {36, 40, 41, 38}, {42, 39, 37, 35}, {52, 54, 55, 50}, {51, 56, 53, 49}},  // CH3D
    {1, 2, 2, 0, {63, 67, 66, 64, 59, 62}, {68, 61, 58, 65, 69, 60},
     {79, 76, 75, 86, 81, 85}, {84, 77, 78, 82, 80, 83}},       // CH2D2
    {1, 1, 3, 0, {87, 93, 94, 91}, {92, 89, 88, 90}, {101, 97, 99, 100}, {103, 98, 104, 102}},  // CHD3
    {1, 0, 4, 0, {105}, {106}, {108}, {107}},                    // CD4
};
struct PlainRow {
  int h, d, o;
  Phase phase;
  std::vector<int> entries;
};
const PlainRow kPlainRows[] = {
    {0, 0, 0, Phase::source, {1}},       // desorption co-reactant
    {1, 0, 0, Phase::surface, {2}},      // H
    {0, 1, 0, Phase::surface, {3}},      // D
    {2, 0, 0, Phase::source, {4}},       // H2
    {1, 1, 0, Phase::source, {5, 6}},    // HD
    {1, 0, 1, Phase::surface, {25}},     // OH
    {0, 1, 1, Phase::surface, {43}},     // OD
    {2, 0, 1, Phase::surface, {45}},     // H2O
    {2, 0, 1, Phase::gas, {44}},
    {1, 1, 1, Phase::surface, {71, 70}}, // HDO
    {1, 1, 1, Phase::gas, {73, 72}},
    {0, 2, 1, Phase::surface, {96}},     // D2O
    {0, 2, 1, Phase::gas, {95}},
};

void expect_species(int i, int c12, int c13, int h, int d, int o, Phase phase) {
  const auto& s = species(i);
  EXPECT_EQ(s.c12, c12) << "species " << i;
  EXPECT_EQ(s.c13, c13) << "species " << i;
  EXPECT_EQ(s.h, h) << "species " << i;
  EXPECT_EQ(s.d, d) << "species " << i;
  EXPECT_EQ(s.o, o) << "species " << i;
  EXPECT_EQ(s.phase, phase) << "species " << i;
}

TEST(ExpandedNetwork, SpeciesCompositionsAndPhases) {
  const std::set<int> sources = {1, 4, 5, 6, 110, 111};
  std::set<int> seen;
  auto gas_or_source = [&](int i) { return sources.count(i) ? Phase::source : Phase::gas; };
  for (const auto& row : kCarbonRows) {
    for (int i : row.surface12) expect_species(i, row.c, 0, row.h, row.d, row.o, Phase::surface);
    for (int i : row.gas12) expect_species(i, row.c, 0, row.h, row.d, row.o, gas_or_source(i));
    for (int i : row.surface13) expect_species(i, 0, row.c, row.h, row.d, row.o, Phase::surface);
    for (int i : row.gas13) expect_species(i, 0, row.c, row.h, row.d, row.o, gas_or_source(i));
    for (const auto* col : {&row.surface12, &row.gas12, &row.surface13, &row.gas13})
      for (int i : *col) EXPECT_TRUE(seen.insert(i).second) << "species " << i << " listed twice";
  }
  for (const auto& row : kPlainRows) {
    for (int i : row.entries) {
      expect_species(i, 0, 0, row.h, row.d, row.o, row.phase);
      EXPECT_TRUE(seen.insert(i).second) << "species " << i << " listed twice";
    }
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(NSPECIES));
}

TEST(ExpandedNetwork, HeldFixedAndGasMethaneSets) {
  std::vector<int> held, gas_methane;
  for (int i = 1; i <= NSPECIES; ++i) {
    if (species(i).held_fixed()) held.push_back(i);
    if (species(i).gas_methane) gas_methane.push_back(i);
  }
  EXPECT_EQ(held, (std::vector<int>{1, 4, 5, 6, 110, 111}));
  // The 32 gas entries of the rows CH4 to CD4 of both carbon isotopes; the
  // gas-phase water entries 44, 72, 73 and 95 are not members.
  EXPECT_EQ(gas_methane, (std::vector<int>{24, 30, 35, 37, 39, 42, 49, 51, 53, 56, 58, 60, 61, 65, 68, 69,
                                           77, 78, 80, 82, 83, 84, 88, 89, 90, 92, 98, 102, 103, 104, 106, 107}));
}

TEST(ExpandedNetwork, HeldFixedSpeciesOnlyReact) {
  // Species 1 is the co-reactant of the 40 desorption reactions; the other
  // sources feed reactions 1 to 4 and 431 to 434; no reaction forms a source.
  const std::vector<int> desorption =
      concat(concat(concat(range(343, 346), range(351, 366)), range(773, 776)), range(781, 796));
  std::vector<int> with_species_1, with_other_source;
  for (int j = 1; j <= NREACTIONS; ++j) {
    for (int i : products(j)) EXPECT_FALSE(species(i).held_fixed()) << "reaction " << j << " forms " << i;
    const auto r = reactants(j);
    if (std::count(r.begin(), r.end(), 1)) with_species_1.push_back(j);
    for (int i : r)
      if (i != 1 && species(i).held_fixed()) with_other_source.push_back(j);
  }
  EXPECT_EQ(with_species_1, desorption);
  EXPECT_EQ(with_other_source, concat(range(1, 4), range(431, 434)));
  for (int j : desorption) {
    ASSERT_EQ(reactants(j).size(), 2u);
    EXPECT_EQ(reactants(j)[0], 1) << "reaction " << j;  // written 1 + s
    const int s = reactants(j)[1], g = products(j).at(0);
    EXPECT_EQ(species(s).phase, Phase::surface) << "reaction " << j;
    EXPECT_EQ(species(g).phase, Phase::gas) << "reaction " << j;
    // Each desorption has its readsorption 4 (water) or 64 (methane) reactions later.
    const int back = j + ((j - 1) % 430 + 1 <= 346 ? 4 : 64);
    EXPECT_EQ(reactants(back), std::vector<int>{g}) << "reaction " << back;
    EXPECT_EQ(products(back), std::vector<int>{s}) << "reaction " << back;
  }
}

// The counterpart map of the 13C block, as the model description lists it.
const std::map<int, int> kCounterpart = {
    {7, 8},     {9, 11},    {10, 12},   {13, 17},   {14, 16},   {15, 18},   {19, 26},   {20, 29},
    {21, 27},   {22, 28},   {23, 31},   {24, 30},   {32, 46},   {33, 48},   {34, 47},   {35, 49},
    {36, 52},   {37, 53},   {38, 50},   {39, 56},   {40, 54},   {41, 55},   {42, 51},   {57, 74},
    {58, 78},   {59, 81},   {60, 83},   {61, 77},   {62, 85},   {63, 79},   {64, 86},   {65, 82},
    {66, 75},   {67, 76},   {68, 84},   {69, 80},   {87, 101},  {88, 104},  {89, 98},   {90, 102},
    {91, 100},  {92, 103},  {93, 97},   {94, 99},   {105, 108}, {106, 107}, {109, 112}, {110, 111},
    {113, 114}, {115, 117}, {116, 118}, {119, 122}, {120, 121}, {123, 124},
};

TEST(ExpandedNetwork, CounterpartMap) {
  for (int i = 1; i <= NSPECIES; ++i) {
    const auto it = kCounterpart.find(i);
    EXPECT_EQ(species(i).counterpart, it == kCounterpart.end() ? 0 : it->second) << "species " << i;
  }
}

TEST(ExpandedNetwork, ThirteenCBlockMirrorsTwelveCBlock) {
  // Reaction 430 + k is reaction k with every carbon species replaced by its
  // counterpart; species without carbon stay.
  auto swap = [](int i) {
    const auto it = kCounterpart.find(i);
    return it == kCounterpart.end() ? i : it->second;
  };
  for (int k = 1; k <= 430; ++k) {
    std::vector<int> r = reactants(k), p = products(k);
    std::transform(r.begin(), r.end(), r.begin(), swap);
    std::transform(p.begin(), p.end(), p.begin(), swap);
    EXPECT_EQ(reactants(430 + k), r) << "reaction " << 430 + k;
    EXPECT_EQ(products(430 + k), p) << "reaction " << 430 + k;
  }
  // The 12C block holds no 13C species, the 13C block no 12C species.
  for (int j = 1; j <= 860; ++j) {
    for (int i : concat(reactants(j), products(j))) {
      EXPECT_EQ(j <= 430 ? species(i).c13 : species(i).c12, 0) << "reaction " << j << " species " << i;
    }
  }
}

TEST(ExpandedNetwork, EverySpeciesThatIsNotHeldFixedIsFormedAndLost) {
  std::vector<int> formed(NSPECIES + 1), lost(NSPECIES + 1);
  for (int j = 1; j <= NREACTIONS; ++j) {
    for (int i : products(j)) formed[i]++;
    for (int i : reactants(j)) lost[i]++;
  }
  for (int i = 1; i <= NSPECIES; ++i) {
    if (species(i).held_fixed()) continue;
    EXPECT_GT(formed[i], 0) << "species " << i;
    EXPECT_GT(lost[i], 0) << "species " << i;
  }
}

}  // namespace
