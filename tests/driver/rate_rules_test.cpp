// The reaction-specific rate rules (stages A to D), driven with synthetic
// coefficients.
#include "driver/rate_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

using zrb::RateBlock;

// Distinct, exactly representable stand-ins for the transition-state
// coefficient exp(-G/T) kappa k of every reaction.
double own(int j) { return 1000.0 + j; }

// Settings with values that make every replacement recognisable.
zrb::driver::RunSettings rule_settings() {
  // The rule switches are left at their defaults here. The switch 0 cases and the baseline runs
  // use these settings as they are, so they rely on no default being 1.
  zrb::driver::RunSettings s;
  s.exchange_prefactor = 0.3;  // P
  s.fixed_rate = 7.25;         // F
  s.fixed_rate_factor = 0.1;   // R
  // Only stage B reads these, and run_rules does not call it. The three values differ, so the sum
  // shows which increment was added.
  s.barrier_increment[0] = 11;
  s.barrier_increment[1] = 22;
  s.barrier_increment[2] = 33;
  return s;
}

// Passed in as literals, so the expected products do not depend on the polynomials that compute
// these factors.
const zrb::driver::EquilibriumFactors ALPHA = {1.005777063215679, 1.0197335825691123};
// The tests compare with EXPECT_EQ, so this has to match the factor used by the rules to the last
// bit.
constexpr double C = 0.997006355715797;

// K holds the coefficients after the last stage, A the values as stage A left them. Both are
// addressed by reaction number: k(j) shifts to the zero-based block, while A has 893 entries so
// that A[892] exists and A[0] stays unused.
struct Result {
  RateBlock K;
  double A[893];  // pre-exponential factors, from 1
  double k(int j) const { return K.element[j - 1]; }
};

// The rule points of the reaction loop over j = 1..892, in order, with
// own(j) in place of the physics: K(j) = own(j), stage A (which sets A),
// then, as if tunnelling and the Boltzmann factor were 1, stages C and D.
Result run_rules(const zrb::driver::RunSettings& s) {
  // Value-initialised, so every run starts from an all-zero block and nothing carries over from an
  // earlier one.
  Result r{};
  // Ascending order matters because a rule may read a lower-numbered reaction that has already
  // been through all its stages. With switch 3 on, K(10) is final, split included, before K(11) is
  // set to half of it.
  for (int j = 1; j <= zrb::NREACTIONS; ++j) {
    double k = own(j);
    zrb::driver::K(r.K, j) = k;
    // Stage A has to update both k and the block. Nothing here copies k back, yet K(367) must end
    // at P, and stages C and D see only the block.
    zrb::driver::replace_preexponential(j, &k, r.K, s, ALPHA);
    // Taken before stages C and D, so A keeps the stage A value even where K is replaced later.
    // Reaction 415 keeps alpha x P, about 0.306, in A while its K ends at R x F = 0.725.
    r.A[j] = k;
    // Switches come before the range rules so that a copied coefficient is still split. With
    // switch 3, K(8) becomes 1007 / 0.76158 = 1322.26 and is then halved to 661.13; in the other
    // order the copy would overwrite the split.
    zrb::driver::apply_switch_rules(j, r.K, s);
    zrb::driver::apply_range_rules(j, r.K, s);
  }
  return r;
}

// Switches are numbered from 1, so n must be 1 to 7; n = 0 would write before the array. The value
// is stored unchanged, which lets a test try settings other than 1.
zrb::driver::RunSettings with_switch(int n, int value = 1) {
  zrb::driver::RunSettings s = rule_settings();
  s.rule_switch[n - 1] = value;
  return s;
}

struct Case {
  const char* what;
  int rule_switch;  // 0: all off
  int j;
  // Receives the finished run, so a row can be stated either from own() alone or relative to
  // another reaction's final coefficient, as in 0.5 K(10).
  std::function<double(const Result&)> expected;
};

// Each row is compared exactly, so its expression has to multiply and divide in the same order as
// the rule. Rearranging one that looks equivalent can change the last bit and fail the row.
TEST(RateRules, TableOfCases) {
  const zrb::driver::RunSettings s = rule_settings();
  const double P = s.exchange_prefactor, F = s.fixed_rate, R = s.fixed_rate_factor;
  const std::vector<Case> cases = {
      // ---- all switches off: stage D alone
      {"untouched", 0, 3, [](const Result&) { return own(3); }},
      {"untouched", 0, 7, [](const Result&) { return own(7); }},
      {"untouched", 0, 45, [](const Result&) { return own(45); }},
      {"untouched", 0, 114, [](const Result&) { return own(114); }},
      {"untouched", 0, 115, [](const Result&) { return own(115); }},
      {"untouched", 0, 121, [](const Result&) { return own(121); }},
      {"untouched", 0, 345, [](const Result&) { return own(345); }},
      {"untouched", 0, 775, [](const Result&) { return own(775); }},
      {"channel split x0.5", 0, 8, [](const Result&) { return 0.5 * own(8); }},
      {"channel split x0.5", 0, 441, [](const Result&) { return own(441) * 0.5; }},
      {"channel split /3", 0, 26, [](const Result&) { return own(26) / 3; }},
      {"channel split /3", 0, 473, [](const Result&) { return own(473) / 3; }},
      {"channel split x0.25", 0, 61, [](const Result&) { return own(61) * 0.25; }},
      {"channel split /6", 0, 97, [](const Result&) { return own(97) / 6; }},
      {"channel split /6", 0, 492, [](const Result&) { return own(492) / 6; }},
      {"channel split x0.25", 0, 113, [](const Result&) { return own(113) * 0.25; }},
      {"channel split x0.5", 0, 549, [](const Result&) { return own(549) * 0.5; }},
      {"channel split /5", 0, 122, [](const Result&) { return own(122) / 5; }},
      {"channel split /7", 0, 604, [](const Result&) { return own(604) / 7; }},
      {"channel split /10", 0, 234, [](const Result&) { return own(234) / 10; }},
      {"channel split /7", 0, 665, [](const Result&) { return own(665) / 7; }},
      {"channel split /10", 0, 746, [](const Result&) { return own(746) / 10; }},
      {"channel split /5", 0, 341, [](const Result&) { return own(341) / 5; }},
      {"channel split /5", 0, 771, [](const Result&) { return own(771) / 5; }},
      {"fixed rate", 0, 351, [F](const Result&) { return F; }},
      {"fixed rate", 0, 796, [F](const Result&) { return F; }},
      {"R x F", 0, 430, [R, F](const Result&) { return R * F; }},
      {"R x F", 0, 845, [R, F](const Result&) { return R * F; }},
      {"13C copy of reaction 1", 0, 431, [](const Result& r) { return r.k(1); }},
      {"off", 0, 432, [](const Result&) { return 0.0; }},
      {"off", 0, 434, [](const Result&) { return 0.0; }},
      // ---- stage A: exchange pre-factors, products left to right as written
      {"P", 0, 367, [P](const Result&) { return P; }},
      {"P", 0, 390, [P](const Result&) { return P; }},
      {"alpha(CH2D2) x P", 0, 391, [P](const Result&) { return ALPHA.alpha_CH2D2 * P; }},
      {"alpha(CH2D2) x P", 0, 414, [P](const Result&) { return ALPHA.alpha_CH2D2 * P; }},
      {"readsorption ends at R x F", 0, 415, [R, F](const Result&) { return R * F; }},
      {"13C exchange off", 0, 797, [](const Result&) { return 0.0; }},
      {"13C exchange off", 0, 844, [](const Result&) { return 0.0; }},
      {"(alpha(13CH3D) x P) x C", 0, 861, [P](const Result&) { return (ALPHA.alpha_13CH3D * P) * C; }},
      {"(alpha(13CH3D) x P) x C", 0, 876, [P](const Result&) { return (ALPHA.alpha_13CH3D * P) * C; }},
      {"P x C", 0, 877, [P](const Result&) { return P * C; }},
      {"P x C", 0, 892, [P](const Result&) { return P * C; }},
      // ---- switch 1
      {"K(2)/0.781025", 1, 3, [](const Result&) { return own(2) / 0.781025; }},
      {"K(3)", 1, 4, [](const Result& r) { return r.k(3); }},
      // ---- switch 2
      {"K(5)/0.62", 2, 6, [](const Result&) { return own(5) / 0.62; }},
      {"K(435)/0.62", 2, 436, [](const Result&) { return own(435) / 0.62; }},
      // ---- switch 3: a copied coefficient is split again
      {"K(7)/sqrt(0.58) x 0.5", 3, 8, [](const Result&) { return own(7) / 0.7615773105863908 * 0.5; }},
      {"0.25 K(7)/sqrt(0.58)", 3, 9, [](const Result&) { return 0.25 * own(7) / 0.7615773105863908; }},
      {"K(7)/sqrt(0.58) x 0.5", 3, 10, [](const Result&) { return own(7) / 0.7615773105863908 * 0.5; }},
      {"0.5 K(10)", 3, 11, [](const Result& r) { return 0.5 * r.k(10); }},
      {"K(7)/0.58, no split", 3, 12, [](const Result&) { return own(7) / 0.58; }},
      {"K(437)/sqrt(0.58) x 0.5", 3, 438, [](const Result&) { return own(437) / 0.7615773105863908 * 0.5; }},
      {"0.5 K(438)", 3, 439, [](const Result& r) { return 0.5 * r.k(438); }},
      {"0.5 K(440)", 3, 441, [](const Result& r) { return 0.5 * r.k(440); }},
      {"K(437)/0.58", 3, 442, [](const Result&) { return own(437) / 0.58; }},
      // ---- switch 4
      {"K(13)/sqrt(1.11) x 0.5", 4, 14, [](const Result&) { return own(13) / 1.0535653752852738 * 0.5; }},
      {"0.5 K(14)", 4, 15, [](const Result& r) { return 0.5 * r.k(14); }},
      {"0.5 K(16)", 4, 17, [](const Result& r) { return 0.5 * r.k(16); }},
      {"K(13)/1.11", 4, 18, [](const Result&) { return own(13) / 1.11; }},
      {"K(443)/sqrt(1.11) x 0.5", 4, 446, [](const Result&) { return own(443) / 1.0535653752852738 * 0.5; }},
      {"K(443)/1.11", 4, 448, [](const Result&) { return own(443) / 1.11; }},
      // ---- switch 5
      {"K(19)/sqrt(0.67) x 0.5", 5, 20, [](const Result&) { return own(19) / 0.8185352771872451 * 0.5; }},
      {"0.5 K(20)", 5, 21, [](const Result& r) { return 0.5 * r.k(20); }},
      {"0.5 K(22)", 5, 23, [](const Result& r) { return 0.5 * r.k(22); }},
      {"K(19)/0.67 unscaled", 5, 24, [](const Result&) { return own(19) / 0.67; }},
      {"0.5 K(450)", 5, 451, [](const Result& r) { return 0.5 * r.k(450); }},
      {"K(449)/0.67", 5, 454, [](const Result&) { return own(449) / 0.67; }},
      // ---- switch 6: the 13C block from the 12C base reaction 25
      {"K(25)/0.57^(1/3)/3", 6, 26, [](const Result&) { return own(25) / 0.8291344295549589 / 3; }},
      {"K(25)/0.57^(1/3)/3", 6, 31, [](const Result&) { return own(25) / 0.8291344295549589 / 3; }},
      {"K(25)/0.57^(2/3)/3", 6, 32, [](const Result&) { return own(25) / 0.687463902273427 / 3; }},
      {"K(25)/0.57^(2/3)/3", 6, 34, [](const Result&) { return own(25) / 0.687463902273427 / 3; }},
      {"K(25)/0.57^(1/3)/3", 6, 35, [](const Result&) { return own(25) / 0.8291344295549589 / 3; }},
      {"K(25)/0.57^(1/3)/3", 6, 37, [](const Result&) { return own(25) / 0.8291344295549589 / 3; }},
      {"K(25)/0.57^(2/3)/3", 6, 38, [](const Result&) { return own(25) / 0.687463902273427 / 3; }},
      {"K(25)/0.57^(2/3)/3", 6, 43, [](const Result&) { return own(25) / 0.687463902273427 / 3; }},
      {"K(25)/0.57", 6, 44, [](const Result&) { return own(25) / 0.57; }},
      {"K(25)/0.57^(1/3)/3, not K(455)", 6, 456, [](const Result&) { return own(25) / 0.8291344295549589 / 3; }},
      {"K(25)/0.57^(1/3)/3", 6, 467, [](const Result&) { return own(25) / 0.8291344295549589 / 3; }},
      {"K(25)/0.57^(2/3)/3", 6, 462, [](const Result&) { return own(25) / 0.687463902273427 / 3; }},
      {"K(25)/0.57^(2/3)/3", 6, 473, [](const Result&) { return own(25) / 0.687463902273427 / 3; }},
      {"K(25)/0.57, not K(455)", 6, 474, [](const Result&) { return own(25) / 0.57; }},
      // ---- switch 7
      {"0.25 K(45)", 7, 46, [](const Result&) { return 0.25 * own(45); }},
      {"K(45)/6", 7, 62, [](const Result&) { return own(45) / 6; }},
      {"0.25 K(45)", 7, 113, [](const Result&) { return 0.25 * own(45); }},
      {"K(45) unscaled", 7, 114, [](const Result&) { return own(45); }},
      {"0.25 K(475)", 7, 476, [](const Result&) { return 0.25 * own(475); }},
      {"K(475) unscaled", 7, 544, [](const Result&) { return own(475); }},
  };
  for (const Case& c : cases) {
    // Switch 0 takes the plain settings, since with_switch accepts only 1 to 7. Each row gets a
    // full run of its own with at most one switch on.
    Result r = run_rules(c.rule_switch ? with_switch(c.rule_switch) : s);
    // A row stated relative to another reaction checks only the ratio between the two. For K(11) =
    // 0.5 K(10), it is the separate row for reaction 10 that fixes the absolute value.
    EXPECT_EQ(r.k(c.j), c.expected(r)) << "switch " << c.rule_switch << ", K(" << c.j << "): " << c.what;
  }
}

// Looks at both sides of the range edges: 366 and 416 keep own(j) around the block 367 to 415, and
// 845 and 860 do so between the two later blocks.
TEST(RateRules, PreExponentialFactorsOfStageA) {
  const zrb::driver::RunSettings s = rule_settings();
  const double P = s.exchange_prefactor;
  Result r = run_rules(s);
  EXPECT_EQ(r.A[366], own(366));
  EXPECT_EQ(r.A[367], P);
  EXPECT_EQ(r.A[415], ALPHA.alpha_CH2D2 * P);  // reported, though K(415) = R x F
  EXPECT_EQ(r.A[416], own(416));
  EXPECT_EQ(r.A[797], P * C);                        // reported, though K = 0
  // The grouping differs from that of reaction 861 below. Floating-point multiplication is not
  // associative, so the two orders may differ in the last bit and each is pinned as its rule
  // computes it.
  EXPECT_EQ(r.A[821], (P * C) * ALPHA.alpha_CH2D2);  // (P x C) x alpha
  EXPECT_EQ(r.A[844], (P * C) * ALPHA.alpha_CH2D2);
  EXPECT_EQ(r.A[845], own(845));
  EXPECT_EQ(r.A[861], (ALPHA.alpha_13CH3D * P) * C);  // (alpha x P) x C
  EXPECT_EQ(r.A[877], P * C);
  EXPECT_EQ(r.A[860], own(860));
  // Every reaction 797..844 ends at zero whatever its pre-exponential.
  for (int j = 797; j <= 844; ++j) EXPECT_EQ(r.k(j), 0.0) << j;
}

// The reactions each switch changes, compared with a run with all off.
TEST(RateRules, EachSwitchChangesExactlyItsGroup) {
  // Expands closed ranges into one set, both ends included; a single reaction is written as a pair
  // of equal numbers.
  auto ranges = [](std::initializer_list<std::pair<int, int>> rs) {
    std::set<int> js;
    for (auto [a, b] : rs)
      for (int j = a; j <= b; ++j) js.insert(j);
    return js;
  };
  // The empty first entry lets groups[n] belong to switch n. For switches 2 to 7 the second range
  // is the first shifted by 430, for example 8 to 12 and 438 to 442; switch 1 has a single range.
  const std::set<int> groups[8] = {
      {},
      ranges({{3, 4}}),
      ranges({{6, 6}, {436, 436}}),
      ranges({{8, 12}, {438, 442}}),
      ranges({{14, 18}, {444, 448}}),
      ranges({{20, 24}, {450, 454}}),
      ranges({{26, 44}, {456, 474}}),
      ranges({{46, 114}, {476, 544}}),
  };
  const Result off = run_rules(rule_settings());
  for (int n = 1; n <= 7; ++n) {
    const Result on = run_rules(with_switch(n));
    std::set<int> changed;
    // A change shows only if the value differs, which is why own(j) is distinct for every
    // reaction. With switch 7, K(113) goes from 0.25 x 1113 = 278.25 to 0.25 x 1045 = 261.25.
    for (int j = 1; j <= zrb::NREACTIONS; ++j)
      if (on.k(j) != off.k(j)) changed.insert(j);
    // Comparing whole sets catches a reaction the switch misses as well as one it should leave
    // alone.
    EXPECT_EQ(changed, groups[n]) << "switch " << n;
  }
}

// Guards against treating any nonzero value as on: 2, -1 and 100 must give the same coefficients
// as 0.
TEST(RateRules, OnlyTheValueOneTurnsASwitchOn) {
  const Result off = run_rules(rule_settings());
  for (int n = 1; n <= 7; ++n) {
    for (int value : {2, -1, 0, 100}) {
      const Result r = run_rules(with_switch(n, value));
      // ASSERT ends the test at the first difference, so one wrong switch does not print hundreds
      // of failures. The message gives switch, value and reaction.
      for (int j = 1; j <= zrb::NREACTIONS; ++j) ASSERT_EQ(r.k(j), off.k(j)) << n << " " << value << " " << j;
    }
  }
}

TEST(RateRules, StageBRaisesTheBarrierOfSelectedSteps) {
  const zrb::driver::RunSettings s = rule_settings();  // B1 = 11, B2 = 22, B3 = 33
  // The rows sit at the edges of each group, such as 31 and 32, or 464 and 465. An increment of 0
  // means the barrier must come back unchanged.
  struct {
    int j;
    double increment;
  } cases[] = {
      {23, 0},  {24, 11}, {25, 0},  {31, 0},  {32, 22}, {34, 22}, {35, 0},  {37, 0},  {38, 33},
      {44, 33}, {45, 0},  {453, 0}, {454, 11}, {455, 0}, {462, 22}, {464, 22}, {465, 0}, {468, 33},
      {474, 33}, {475, 0}, {1, 0},  {892, 0},
  };
  for (const auto& c : cases) {
    // Reset for every row because raise_barrier adds in place. This start value and the increments
    // are exact in binary, so the sum can be compared exactly: reaction 32 gives 1234.5 + 22 =
    // 1256.5.
    double G = 1234.5;
    zrb::driver::raise_barrier(c.j, &G, s);
    EXPECT_EQ(G, c.increment + 1234.5) << c.j;
  }
}

}  // namespace
