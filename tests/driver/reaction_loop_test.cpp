// The reaction loop: record reading, species look-up, transition-state
// coefficient, tunnelling, Boltzmann factor and the rate report, driven
// with in-memory reaction records.
#include "driver/reaction_loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/physical_constants.h"
#include "driver/rate_rules.h"
#include "driver/tunnel_coeff.h"
#include "support/fields.h"
#include "test_inputs.h"

namespace {

using zrb::driver::ReactionRecord;
using zrb::driver::ReactionValues;
using zrb_test::default_reactions;
using zrb_test::ReactionEntry;
using zrb_test::split_lines;

constexpr double AMU = 1.66056e-27;
constexpr double T298 = 298.15;

zrb::driver::SpeciesName name8(const std::string& s) {
  zrb::driver::SpeciesName n;
  n.fill(' ');
  std::memcpy(n.data(), s.data(), std::min<std::size_t>(s.size(), 8));
  return n;
}

std::string format_value(double v) {  // 1PE12.4, as the report writes it
  char buf[16];
  char* end = zrb::put_scaled_exp(buf, v, 12, 4);
  return std::string(buf, end);
}

// A species table of "S001".."S124" with mass i amu, all surface species,
// with named entries replaced; masses in kg and partition functions at T.
struct Species {
  zrb::driver::SpeciesTable table{};
  Species(std::vector<std::pair<int, std::pair<std::string, double>>> changes = {}) {
    for (int i = 1; i <= zrb::NSPECIES; ++i) {
      char s[16];
      std::snprintf(s, sizeof s, "S%03d", i);
      table.names[i - 1] = name8(s);
      table.masses[i - 1] = i;
    }
    for (auto& [i, nm] : changes) {
      table.names[i - 1] = name8(nm.first);
      table.masses[i - 1] = nm.second;
    }
    zrb::driver::derive_species_properties(T298, &table);
  }
};

zrb::driver::RunSettings loop_settings() {
  zrb::driver::RunSettings s;
  s.exchange_prefactor = 1e10;
  s.fixed_rate = 0.03;
  s.fixed_rate_factor = 2;
  s.barrier_increment[0] = 100;
  s.barrier_increment[1] = 200;
  s.barrier_increment[2] = 300;
  s.barrier_width = 1e-10;
  s.width_factor = 1.2;
  return s;
}

const zrb::driver::EquilibriumFactors ALPHA = {1.005777063215679, 1.0197335825691123};

zrb::driver::ReactionRecord record(const std::string& R1, const std::string& R2, const std::string& P1 = "",
                      const std::string& P2 = "", double G = 1000) {
  ReactionRecord r{};
  r.number = 0;
  r.R1 = name8(R1);
  r.R2 = name8(R2);
  r.third = name8("");
  r.P1 = name8(P1);
  r.P2 = name8(P2);
  r.G = G;
  return r;
}

// The whole loop over in-memory records, with the report in memory.
struct LoopRun {
  bool ok;
  std::string report;
  std::string console;
  zrb::RateBlock K{};
  zrb::driver::RateDetails details{};
  double k(int j) const { return K.element[j - 1]; }
};

LoopRun run_loop(const std::string& reaction_text, const zrb::driver::RunSettings& settings = loop_settings(),
                 const Species& species = Species()) {
  static LoopRun r;  // large; one at a time
  r = LoopRun{};
  zrb_test::MemoryStream in(reaction_text);
  zrb::Console console;
  zrb::driver::ReactionFile reactions(in.get(), "ZRBXrxns.rates", console);
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  zrb::driver::RateReport report(out, "ZRB_rates_ouput.dat", console);
  zrb::driver::RateInputs inputs{settings, ALPHA, species.table, T298};
  testing::internal::CaptureStdout();
  r.ok = zrb::driver::compute_rates(reactions, report, inputs, r.K, &r.details);
  r.console = testing::internal::GetCapturedStdout();
  std::fclose(out);
  r.report.assign(buffer, size);
  std::free(buffer);
  return r;
}

// Lines 1..10 of reaction j in a report.
std::vector<std::string> report_of(const std::string& report, int j) {
  auto lines = split_lines(report);
  return std::vector<std::string>(lines.begin() + 10 * (j - 1), lines.begin() + 10 * j);
}

TEST(ReactionLoop, ReportLayoutByteForByte) {
  auto reactions = default_reactions();
  reactions[0] = {"1", "S001", "S001", "", "S002", "S003", "    1.0000", "  1.0", "1000.0"};
  reactions[23].G = "1000.0";  // reaction 24, raised by barrier increment 1
  LoopRun r = run_loop(zrb_test::reaction_file(reactions));
  ASSERT_TRUE(r.ok) << r.console;
  // Reaction 1 between two 1-amu surface species at 298.15 K, worked in
  // decimal arithmetic:
  //   Q1 = Q2 = 9.78204234646691979e15 per cm^2 (Qt of 1 amu);
  //   QTS = 2 x that = 1.95640846929338396e16 (two-dimensional, 2 amu);
  //   kB T / h = 6.21238449604447812e12 per s;
  //   k = 6.21238e12 x 1.95641e16 / (9.78204e15)^2 = 1.27016103100152056e-3;
  //   K = exp(-1000 / 298.15) k = 0.0349437226917771568 k = 4.43841548412189027e-5.
  EXPECT_EQ(report_of(r.report, 1), (std::vector<std::string>{
                                        "    1 S001    +   S001     -->  S002    +  S003    ",
                                        "          R1 Qt =   9.7820E+15",
                                        "          R2 Qt =   9.7820E+15",
                                        "          TS Qt =   1.9564E+16",
                                        "          Pre-exponential =   1.2702E-03 cm^2 per s if bimolecular",
                                        "          Tunneling correction =   1.0000E+00",
                                        "          Activiation energy/kb =   1.0000E+03",
                                        "          Rate constant =   4.4384E-05",
                                        "",
                                        "",
                                    }));
  // Reaction 351 has the fixed rate F = 0.03 as its final coefficient.
  EXPECT_EQ(report_of(r.report, 351)[7], "          Rate constant =   3.0000E-02");
  // Reaction 24 shows its barrier after increment 1 (100 K): 1100 K.
  EXPECT_EQ(report_of(r.report, 24)[6], "          Activiation energy/kb =   1.1000E+03");
  // Reaction 415: alpha(CH2D2) x P = 1.0197e10 as pre-exponential, R x F = 0.06 at the end.
  EXPECT_EQ(report_of(r.report, 415)[4], "          Pre-exponential =   1.0197E+10 cm^2 per s if bimolecular");
  EXPECT_EQ(report_of(r.report, 415)[7], "          Rate constant =   6.0000E-02");
  // Reaction 797: P x 0.997006 = 9.9701e9, and zero in the end.
  EXPECT_EQ(report_of(r.report, 797)[4], "          Pre-exponential =   9.9701E+09 cm^2 per s if bimolecular");
  EXPECT_EQ(report_of(r.report, 797)[7], "          Rate constant =   0.0000E+00");
}

TEST(ReactionLoop, TenLinesPerReaction) {
  auto reactions = default_reactions();
  reactions[99].number = "9999";  // the number as read, not the position
  reactions[100].number = "";
  LoopRun r = run_loop(zrb_test::reaction_file(reactions));
  ASSERT_TRUE(r.ok) << r.console;
  auto lines = split_lines(r.report);
  ASSERT_EQ(lines.size(), 8920u);
  for (int j = 1; j <= 892; ++j) {
    const std::string& first = lines[10 * (j - 1)];
    std::string number = j == 100 ? "9999" : j == 101 ? "   0" : zrb_test::right(std::to_string(j), 4);
    EXPECT_EQ(first.substr(0, 6), " " + number + " ") << j;
    EXPECT_EQ(lines[10 * (j - 1) + 1].substr(0, 18), "          R1 Qt = ") << j;
    EXPECT_EQ(lines[10 * (j - 1) + 7].substr(0, 26), "          Rate constant = ") << j;
    EXPECT_EQ(lines[10 * (j - 1) + 8], "") << j;
    EXPECT_EQ(lines[10 * (j - 1) + 9], "") << j;
  }
  // K(j) of every reaction went into the block, and A(j) was kept.
  EXPECT_EQ(r.k(351), 0.03);
  EXPECT_EQ(r.details(367).A, 1e10);
}

TEST(ReactionLoop, TransitionStateCoefficientAndBoltzmannFactor) {
  Species sp;
  zrb::driver::RunSettings s = loop_settings();
  zrb::driver::RateInputs in{s, ALPHA, sp.table, T298};
  zrb::RateBlock K{};
  zrb::driver::CarriedMasses m;
  // Reaction 200 (only split by 10 afterwards): S003 + S005.
  zrb::driver::ReactionValues v = zrb::driver::compute_reaction(200, record("S003", "S005", "", "", 1500), in, &m, K);
  using namespace zrb::physics;
  const double m1 = 3 * AMU, m2 = 5 * AMU;
  const double QTS = (((((m1 + m2) * 2) * PI) * KB) * T298 / (H * H)) * 0.0001;
  const double k = (T298 * KB / H) * (QTS / (sp.table.Qt(3) * sp.table.Qt(5)));
  EXPECT_EQ(v.Q1, sp.table.Qt(3));
  EXPECT_EQ(v.Q2, sp.table.Qt(5));
  EXPECT_EQ(v.QTS, QTS);
  EXPECT_EQ(v.A, k);
  EXPECT_EQ(v.kappa, 1.0);
  EXPECT_EQ(v.K, std::exp(-1500 / T298) * k / 10);
  EXPECT_EQ(v.K, zrb::driver::K(K, 200));
  // The transition state is a two-dimensional translator of mass m1 + m2:
  // the same as the surface partition function of that mass.
  EXPECT_NEAR(v.QTS / zrb::driver::partition_function(m1 + m2, T298, false), 1.0, 1e-15);
  EXPECT_EQ(m.m1, m1);
  EXPECT_EQ(m.m2, m2);
}

TEST(ReactionLoop, BlankReactantCarriesTheMassOver) {
  Species sp;
  zrb::driver::RunSettings s = loop_settings();
  zrb::driver::RateInputs in{s, ALPHA, sp.table, T298};
  zrb::RateBlock K{};
  zrb::driver::CarriedMasses m;
  // Outside the tunnelling ranges: reaction 199 sets m2 = 5 amu, reaction
  // 200 with a blank R2 has Q2 = 1 and still m2 = 5 amu in QTS.
  zrb::driver::compute_reaction(199, record("S001", "S005"), in, &m, K);
  zrb::driver::ReactionValues v = zrb::driver::compute_reaction(200, record("S001", ""), in, &m, K);
  EXPECT_EQ(v.Q2, 1.0);
  using namespace zrb::physics;
  EXPECT_EQ(v.QTS, ((((((1 * AMU) + (5 * AMU)) * 2) * PI) * KB) * T298 / (H * H)) * 0.0001);
  // Inside: reaction 29 sets m2 = 2 amu; reaction 30 (blank R2) tunnels
  // with that mass.
  zrb::driver::compute_reaction(29, record("S001", "S002"), in, &m, K);
  v = zrb::driver::compute_reaction(30, record("S001", "        ", "", "", 800), in, &m, K);
  EXPECT_EQ(v.kappa, zrb::driver::tunnel_coeff(1e-10, 2 * AMU, 800, T298).kappa);
  // A name that matches no species behaves the same way.
  v = zrb::driver::compute_reaction(31, record("S001", "NOSUCH", "", "", 800), in, &m, K);
  EXPECT_EQ(v.Q2, 1.0);
  EXPECT_EQ(v.kappa, zrb::driver::tunnel_coeff(1e-10, 2 * AMU, 800, T298).kappa);
  // Before any match the carried masses are zero.
  zrb::driver::CarriedMasses fresh;
  v = zrb::driver::compute_reaction(200, record("NOSUCH", ""), in, &fresh, K);
  EXPECT_EQ(v.QTS, 0.0);
  EXPECT_EQ(v.A, 0.0);
}

TEST(ReactionLoop, LowerCaseGReactantTwoCountsItsMassNotItsPartitionFunction) {
  // gH2: a gas-phase collision partner (g first, so not a gas by the marker).
  Species sp({{2, {"gH2", 2.0}}, {3, {"H2g", 2.0}}});
  zrb::driver::RunSettings s = loop_settings();
  zrb::driver::RateInputs in{s, ALPHA, sp.table, T298};
  zrb::RateBlock K{};
  zrb::driver::CarriedMasses m;
  zrb::driver::ReactionValues v = zrb::driver::compute_reaction(200, record("S001", "gH2"), in, &m, K);
  EXPECT_EQ(v.Q2, 1.0);
  EXPECT_EQ(m.m2, 2 * AMU);
  EXPECT_NE(sp.table.Qt(2), 1.0);
  // The rule looks at reactant 2 only, and at a leading g only.
  v = zrb::driver::compute_reaction(200, record("gH2", "H2g"), in, &m, K);
  EXPECT_EQ(v.Q1, sp.table.Qt(2));
  EXPECT_EQ(v.Q2, sp.table.Qt(3));  // the gas-phase (three-dimensional) Qt
  EXPECT_GT(v.Q2, 1e23);
}

TEST(ReactionLoop, LaterEqualNameWins) {
  Species sp({{3, {"CH3", 15.0}}, {9, {"CH3", 16.0}}});
  zrb::driver::RunSettings s = loop_settings();
  zrb::driver::RateInputs in{s, ALPHA, sp.table, T298};
  zrb::RateBlock K{};
  zrb::driver::CarriedMasses m;
  zrb::driver::ReactionValues v = zrb::driver::compute_reaction(200, record("CH3", "CH3"), in, &m, K);
  EXPECT_EQ(m.m1, 16.0 * AMU);
  EXPECT_EQ(m.m2, 16.0 * AMU);
  EXPECT_EQ(v.Q1, sp.table.Qt(9));
}

TEST(ReactionLoop, FormationReactionsLookUpTheirProducts) {
  Species sp;
  zrb::driver::RunSettings s = loop_settings();
  zrb::driver::RateInputs in{s, ALPHA, sp.table, T298};
  zrb::RateBlock K{};
  for (int j : {13, 14, 18, 443, 448}) {
    zrb::driver::CarriedMasses m;
    zrb::driver::ReactionValues v = zrb::driver::compute_reaction(j, record("S001", "S002", "S010", "S020"), in, &m, K);
    EXPECT_EQ(v.Q1, sp.table.Qt(10)) << j;
    EXPECT_EQ(v.Q2, sp.table.Qt(20)) << j;
    EXPECT_EQ(m.m1, 10 * AMU) << j;  // and these masses carry over
    EXPECT_EQ(m.m2, 20 * AMU) << j;
  }
  for (int j : {12, 19, 442, 449}) {
    zrb::driver::CarriedMasses m;
    zrb::driver::ReactionValues v = zrb::driver::compute_reaction(j, record("S001", "S002", "S010", "S020"), in, &m, K);
    EXPECT_EQ(v.Q1, sp.table.Qt(1)) << j;
    EXPECT_EQ(v.Q2, sp.table.Qt(2)) << j;
  }
  // A product that matches nothing leaves the reactant's values; the g rule
  // does not apply to products.
  Species gsp({{20, {"gX", 20.0}}});
  zrb::driver::RateInputs gin{s, ALPHA, gsp.table, T298};
  zrb::driver::CarriedMasses m;
  zrb::driver::ReactionValues v = zrb::driver::compute_reaction(15, record("S001", "S002", "NONE", "gX"), gin, &m, K);
  EXPECT_EQ(v.Q1, gsp.table.Qt(1));
  EXPECT_EQ(m.m1, 1 * AMU);
  EXPECT_EQ(v.Q2, gsp.table.Qt(20));

  // In the report: reaction 14 shows the products' partition functions.
  auto reactions = default_reactions();
  reactions[13] = {"14", "S001", "S002", "", "S010", "S020", "", "", "500.0"};
  LoopRun r = run_loop(zrb_test::reaction_file(reactions));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(report_of(r.report, 14)[1], "          R1 Qt = " + format_value(sp.table.Qt(10)));
  EXPECT_EQ(report_of(r.report, 14)[2], "          R2 Qt = " + format_value(sp.table.Qt(20)));
  EXPECT_EQ(format_value(sp.table.Qt(10)), "  9.7820E+16");  // 10 x Qt of 1 amu
}

TEST(ReactionLoop, TunnellingRangesAndTheBarrierIncrement) {
  Species sp;
  zrb::driver::RunSettings s = loop_settings();
  zrb::driver::RateInputs in{s, ALPHA, sp.table, T298};
  struct {
    int j;
    double width;  // 0: no tunnelling
  } cases[] = {{18, 0},     {19, 1e-10},   {114, 1e-10}, {115, 0},   {448, 0},
               {449, 1.2 * 1e-10}, {544, 1.2 * 1e-10}, {545, 0}, {20, 1e-10}};
  for (const auto& c : cases) {
    zrb::RateBlock K{};
    zrb::driver::CarriedMasses m;
    zrb::driver::ReactionValues v = zrb::driver::compute_reaction(c.j, record("S001", "S002", "", "", 900), in, &m, K);
    const double kappa = c.width == 0 ? 1.0 : zrb::driver::tunnel_coeff(c.width, 2 * AMU, 900, T298).kappa;
    EXPECT_EQ(v.kappa, kappa) << c.j;
    if (c.width != 0) {
      EXPECT_GT(v.kappa, 1.0) << c.j;
    }
  }
  // Reaction 24: G is raised by B1 before tunnelling and the Boltzmann
  // factor, so both see 1100 K; no rule scales it further.
  zrb::RateBlock K{};
  zrb::driver::CarriedMasses m;
  zrb::driver::ReactionValues v = zrb::driver::compute_reaction(24, record("S001", "S002", "", "", 1000), in, &m, K);
  EXPECT_EQ(v.G, 1100.0);
  EXPECT_EQ(v.kappa, zrb::driver::tunnel_coeff(1e-10, 2 * AMU, 1100, T298).kappa);
  EXPECT_EQ(v.K, std::exp(-1100 / T298) * (v.A * v.kappa));
  // Reaction 115 reports no tunnelling.
  auto reactions = default_reactions();
  LoopRun r = run_loop(zrb_test::reaction_file(reactions));
  EXPECT_EQ(report_of(r.report, 115)[5], "          Tunneling correction =   1.0000E+00");
}

TEST(ReactionLoop, NonFiniteTunnellingIsReportedNotFatal) {
  // A zero barrier in a tunnelling range: kappa = 0/0.
  auto reactions = default_reactions();
  reactions[19].G = "0";
  LoopRun r = run_loop(zrb_test::reaction_file(reactions));
  ASSERT_TRUE(r.ok);
  auto lines = report_of(r.report, 20);
  EXPECT_EQ(lines[5], "          Tunneling correction =          NaN");
  EXPECT_EQ(lines[7], "          Rate constant =          NaN");
  EXPECT_TRUE(std::isnan(r.k(20)));
  EXPECT_EQ(split_lines(r.report).size(), 8920u);
}

TEST(ReactionLoop, NumericFieldsOfTheRecord) {
  struct {
    const char* G;
    double value;
  } cases[] = {
      {"10000", 1000.0},   // one implied decimal
      {"1000.", 1000.0},   {"1.5D3", 1500.0},  {"1.5E+03", 1500.0},
      {" 1 2 .5", 12.5},   // blanks inside are ignored
      {"", 0.0},           // all blank
      {"-25", -2.5},
  };
  for (const auto& c : cases) {
    ReactionEntry e{"7", "A", "B", "", "C", "D", "12345", "250", c.G};
    std::string line = zrb_test::reaction_record(e);
    zrb::driver::ReactionRecord rec{};
    const zrb::driver::NumericColumn* bad = nullptr;
    ASSERT_TRUE(zrb::driver::parse_reaction_record(zrb::FixedRecord(line.data(), line.size()), &rec, &bad)) << c.G;
    EXPECT_EQ(rec.G, c.value) << c.G;
    EXPECT_EQ(rec.coefficient1, 1.2345);  // four implied decimals
    EXPECT_EQ(rec.coefficient2, 2.5);     // two implied decimals
    EXPECT_EQ(rec.number, 7);
    EXPECT_EQ(rec.R1, name8("A"));
    EXPECT_EQ(rec.P2, name8("D"));
  }
  // A record that ends early reads as padded with blanks.
  std::string short_line = "   8 H       +";
  zrb::driver::ReactionRecord rec{};
  const zrb::driver::NumericColumn* bad = nullptr;
  ASSERT_TRUE(zrb::driver::parse_reaction_record(zrb::FixedRecord(short_line.data(), short_line.size()), &rec, &bad));
  EXPECT_EQ(rec.R1, name8("H"));
  EXPECT_EQ(rec.R2, name8(""));
  EXPECT_EQ(rec.G, 0.0);
}

TEST(ReactionLoop, UnreadableRecordStopsTheLoopWithCompleteReportLines) {
  struct {
    int j;
    int field;  // 0 number, 1 coefficient 1, 2 coefficient 2, 3 G
    const char* text;
    const char* message;
  } cases[] = {
      {5, 3, "abc",
       " Error in reaction file ZRBXrxns.rates, record 5: the activation energy/kB (columns 80-87) is "
       "not a number: '     abc'"},
      {1, 0, "x1", " Error in reaction file ZRBXrxns.rates, record 1: the reaction number (columns 1-4) is "
                   "not a number: '  x1'"},
      {300, 1, "1.0.0", " Error in reaction file ZRBXrxns.rates, record 300: the first coefficient (columns "
                        "61-70) is not a number: '     1.0.0'"},
      {892, 2, "1E", " Error in reaction file ZRBXrxns.rates, record 892: the second coefficient (columns "
                     "74-78) is not a number: '   1E'"},
  };
  for (const auto& c : cases) {
    auto reactions = default_reactions();
    ReactionEntry& e = reactions[c.j - 1];
    (c.field == 0 ? e.number : c.field == 1 ? e.coefficient1 : c.field == 2 ? e.coefficient2 : e.G) = c.text;
    LoopRun r = run_loop(zrb_test::reaction_file(reactions));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.console, std::string(c.message) + "\n");
    // The reactions before it are complete, nothing of record j is written.
    EXPECT_EQ(split_lines(r.report).size(), 10u * (c.j - 1)) << c.j;
    EXPECT_TRUE(r.report.empty() || r.report.substr(r.report.size() - 3) == "\n\n\n");
  }
}

TEST(ReactionLoop, ShortReactionFile) {
  auto reactions = default_reactions();
  reactions.resize(891);
  LoopRun r = run_loop(zrb_test::reaction_file(reactions));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.console,
            " Error in reaction file ZRBXrxns.rates: the file ends after record 891; 892 reaction "
            "records are needed\n");
  EXPECT_EQ(split_lines(r.report).size(), 8910u);

  LoopRun empty = run_loop("");
  EXPECT_FALSE(empty.ok);
  EXPECT_NE(empty.console.find("the file ends after record 0;"), std::string::npos);
  EXPECT_EQ(empty.report, "");
}

TEST(ReactionLoop, ReportWriteFailureIsDetected) {
  std::FILE* full = std::fopen("/dev/full", "w");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  zrb::Console out;
  zrb::driver::RateReport report(full, "ZRB_rates_ouput.dat", out);
  zrb::driver::ReactionRecord rec = record("S001", "S002");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(report.write_reaction_line(rec));
  EXPECT_FALSE(report.write_values(zrb::driver::ReactionValues{1, 1, 1, 1, 1, 1, 1}));  // stays failed, one message
  std::string console = testing::internal::GetCapturedStdout();
  std::fclose(full);
  EXPECT_EQ(console, " Could not write the rate report ZRB_rates_ouput.dat: No space left on device\n");
}

}  // namespace
