// The bundled example inputs (examples/default) read the way the model reads
// them, in fixed columns, and checked against the compiled-in network: the
// species in network order with names that follow the model's gas-marker
// rule and masses from their compositions, the reactions naming the
// network's species, activation energies that the tunnelling correction can
// take, and 23 readable run settings.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "network/expanded_network.h"
#include "support/field_input.h"

namespace {

using zrb::NREACTIONS;
using zrb::NSPECIES;
using zrb::expanded::Phase;
using zrb::expanded::reaction;
using zrb::expanded::species;

std::vector<std::string> lines_of(const std::string& file) {
  std::ifstream in(std::string(ZRB_EXAMPLE_DIR) + "/" + file);
  EXPECT_TRUE(in.good()) << "cannot open " << file;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string field_text(const zrb::FixedRecord& r, int first, int width) {
  std::string s(width, ' ');
  r.text(first, width, &s[0]);
  return s;
}

std::string padded(const char* name) {
  std::string s(name);
  s.resize(8, ' ');
  return s;
}

// Character 3 or 4 a lower-case g: the model takes the species for a gas.
bool gas_marker(const std::string& name) { return name[2] == 'g' || name[3] == 'g'; }

TEST(ExampleInputs, SpeciesFileFollowsTheNetwork) {
  const auto lines = lines_of("ZRBX.specs");
  ASSERT_EQ(lines.size(), static_cast<size_t>(NSPECIES));
  // Atomic masses in amu: H 1.00783, D 2.01410, 12C 12.0, 13C 13.00335, O 15.99491.
  const double amu[5] = {12.0, 13.00335, 1.00783, 2.01410, 15.99491};
  std::set<std::string> names;
  for (int i = 1; i <= NSPECIES; ++i) {
    const std::string& line = lines[i - 1];
    const zrb::FixedRecord r(line.data(), line.size());
    const auto& s = species(i);
    int index = 0;
    double abundance = -1.0, mass = -1.0;
    ASSERT_TRUE(r.integer(2, 4, &index)) << line;
    ASSERT_TRUE(r.real(16, 10, 2, &abundance)) << line;
    ASSERT_TRUE(r.real(27, 9, 6, &mass)) << line;
    const std::string name = field_text(r, 7, 8);
    EXPECT_EQ(index, i);
    EXPECT_EQ(name, padded(s.name)) << "species " << i;
    EXPECT_TRUE(names.insert(name).second) << "species " << i << " repeats the name " << name;
    EXPECT_EQ(line.find('\t'), std::string::npos);
    EXPECT_GE(abundance, 0.0) << "species " << i;
    const int atoms[5] = {s.c12, s.c13, s.h, s.d, s.o};
    double expected_mass = 0.0;
    for (int e = 0; e < 5; ++e) expected_mass += atoms[e] * amu[e];
    EXPECT_NEAR(mass, expected_mass, 5e-6) << "species " << i;
    if (i == 1) {
      EXPECT_EQ(name[0], 'g') << "the desorption co-reactant's partition function is taken as 1";
      EXPECT_EQ(mass, 0.0);
    } else {
      EXPECT_EQ(gas_marker(name), s.phase != Phase::surface) << "species " << i << " " << name;
    }
  }
}

TEST(ExampleInputs, SourcesAreSeededAtTheReferenceRatios) {
  // The model overwrites Y(5), Y(6) and Y(111); the file carries the same
  // values (D/H 0.000155576, 13C/12C 0.0112372) to the digits of its field.
  const auto lines = lines_of("ZRBX.specs");
  ASSERT_EQ(lines.size(), static_cast<size_t>(NSPECIES));
  auto abundance = [&](int i) {
    const zrb::FixedRecord r(lines[i - 1].data(), lines[i - 1].size());
    double v = 0.0;
    EXPECT_TRUE(r.real(16, 10, 2, &v));
    return v;
  };
  EXPECT_NEAR(abundance(5), abundance(4) * 0.000155576, 1e-4 * abundance(5));
  EXPECT_NEAR(abundance(6), abundance(4) * 0.000155576, 1e-4 * abundance(6));
  EXPECT_NEAR(abundance(111), abundance(110) * 0.0112372, 1e-4 * abundance(111));
  EXPECT_EQ(abundance(1), 1.0);  // desorption is then first order in the adsorbate
}

TEST(ExampleInputs, ReactionFileNamesTheNetworksSpecies) {
  const auto lines = lines_of("ZRBXrxns.rates");
  ASSERT_EQ(lines.size(), static_cast<size_t>(NREACTIONS));
  const std::string blank(8, ' ');
  for (int j = 1; j <= NREACTIONS; ++j) {
    const std::string& line = lines[j - 1];
    const zrb::FixedRecord r(line.data(), line.size());
    const auto& rx = reaction(j);
    int number = 0;
    double g = -1.0;
    ASSERT_TRUE(r.integer(1, 4, &number)) << line;
    ASSERT_TRUE(r.real(80, 8, 1, &g)) << line;
    EXPECT_EQ(number, j);
    std::vector<int> want_reactants(rx.reactant, rx.reactant + rx.reactant_count);
    // Desorption, 1 + s in the network, is written with the adsorbate first,
    // so that the co-reactant is reactant 2.
    if (rx.reactant_count == 2 && rx.reactant[0] == 1) std::swap(want_reactants[0], want_reactants[1]);
    EXPECT_EQ(field_text(r, 6, 8), padded(species(want_reactants[0]).name)) << "reaction " << j;
    EXPECT_EQ(field_text(r, 15, 8), rx.reactant_count == 2 ? padded(species(want_reactants[1]).name) : blank)
        << "reaction " << j;
    EXPECT_EQ(field_text(r, 33, 8), padded(species(rx.product[0]).name)) << "reaction " << j;
    EXPECT_EQ(field_text(r, 42, 8), rx.product_count == 2 ? padded(species(rx.product[1]).name) : blank)
        << "reaction " << j;
    // Only species 1 may stand as reactant 2 with a leading lower-case g:
    // any other would lose its partition function.
    const std::string r2 = field_text(r, 15, 8);
    if (r2[0] == 'g') {
      EXPECT_EQ(r2, padded(species(1).name)) << "reaction " << j;
    }
    EXPECT_NE(field_text(r, 6, 8), padded(species(1).name)) << "reaction " << j;
    EXPECT_GE(g, 0.0) << "reaction " << j;
    // The tunnelling correction needs a positive barrier.
    if ((j >= 19 && j <= 114) || (j >= 449 && j <= 544)) {
      EXPECT_GT(g, 0.0) << "reaction " << j;
    }
  }
}

TEST(ExampleInputs, RunSettingsAreReadable) {
  // 23 values, one per line, each followed by a comment; integers without a
  // decimal point where the model reads an integer.
  const auto lines = lines_of("ZRB_surface_EQ_inputs.dat");
  ASSERT_EQ(lines.size(), 23u);
  const std::set<int> integer_lines = {1, 2, 17, 18, 19, 20, 21, 22, 23};
  for (int k = 1; k <= 23; ++k) {
    std::istringstream words(lines[k - 1]);
    std::string value;
    words >> value;
    ASSERT_FALSE(value.empty()) << "line " << k;
    if (k == 9) {
      EXPECT_EQ(value, "ZRBX.specs");
      continue;
    }
    if (integer_lines.count(k)) {
      int v = 0;
      EXPECT_TRUE(zrb::read_int_field(value.data(), value.size(), &v)) << "line " << k << ": " << value;
    } else {
      double v = 0.0;
      EXPECT_TRUE(zrb::read_real_field(value.data(), value.size(), 0, &v)) << "line " << k << ": " << value;
      EXPECT_NE(value.find('.'), std::string::npos) << "line " << k << ": a real is written with its point";
    }
  }
  // At least 20 result rows: one every 1000 passes.
  int passes = 0;
  ASSERT_TRUE(zrb::read_int_field(lines[0].data(), lines[0].find(' '), &passes));
  EXPECT_GE(passes, 20000);
}

}  // namespace
