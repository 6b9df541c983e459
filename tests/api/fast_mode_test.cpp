// The fast mode (analytic Jacobian, sparse LU) against the exact mode on
// the example and on two other input sets: the same output times, and
// every abundance at every output row within 100 x (RTOL |y| + ATOL) of
// the exact mode's, the tolerances the integrator was given. The largest
// differences of the isotope values are printed (bench/README.md records
// them). The fast mode is the same on every call and says which mode made
// a result. A closed vessel (its own generated functions) is held to the
// same bound.
#include "api/zrb_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const zrb::Inputs& example() {
  static const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  return inputs;
}

zrb::Result run(const zrb::Inputs& inputs, bool fast, bool closed = false) {
  zrb::RunOptions options;
  options.fast = fast;
  options.closed = closed;
  return zrb::run(inputs, options);
}

struct FastCase {
  const char* name;
  std::vector<std::pair<std::string, zrb::SettingValue>> settings;
  bool closed = false;
};

void PrintTo(const FastCase& c, std::ostream* os) { *os << c.name; }

class FastMode : public ::testing::TestWithParam<FastCase> {};

TEST_P(FastMode, StaysWithinAHundredTolerancesOfTheExactMode) {
  const zrb::Inputs inputs = example().with_settings(GetParam().settings);
  const zrb::Result exact = run(inputs, false, GetParam().closed);
  const zrb::Result fast = run(inputs, true, GetParam().closed);
  EXPECT_EQ(exact.counters.mode, "exact");
  EXPECT_EQ(fast.counters.mode, "fast");
  ASSERT_EQ(exact.counters.relaxations, 0);
  ASSERT_EQ(fast.counters.relaxations, 0);
  ASSERT_EQ(fast.times, exact.times);  // the pass grid's output points

  const double rtol = std::get<double>(inputs.setting("rtol")), atol = std::get<double>(inputs.setting("atol"));
  double worst = 0.0;  // the largest |fast - exact| / (rtol |exact| + atol)
  for (std::size_t k = 0; k < exact.rows(); ++k) {
    for (int i = 1; i <= zrb::NSPECIES; ++i) {
      const double e = exact.abundance(k, i), f = fast.abundance(k, i);
      const double ratio = std::fabs(f - e) / (rtol * std::fabs(e) + atol);
      worst = std::max(worst, ratio);
      EXPECT_LE(ratio, 100.0) << "row " << k << ", species " << i << ": " << f << " vs " << e;
    }
  }
  // The isotope values' largest differences, for the record.
  const char* names[] = {"dD_CH", "dD_CH2", "dD_CH3", "dD_CH4g", "d13C_CH2",
                         "d13C_CH3", "d13C_CH4g", "D_CH2D2", "D_13CH3D", "N_CH4 (rel.)"};
  double largest[10] = {};
  for (std::size_t k = 0; k < exact.rows(); ++k) {
    double e[10], f[10];
    static_assert(sizeof(zrb::IsotopeValues) == sizeof e, "ten isotope values");
    std::memcpy(e, &exact.isotope(k), sizeof e);
    std::memcpy(f, &fast.isotope(k), sizeof f);
    for (int v = 0; v < 10; ++v) {
      const double d = v == 9 ? std::fabs(f[v] - e[v]) / std::fabs(e[v]) : std::fabs(f[v] - e[v]);
      largest[v] = std::max(largest[v], d);
    }
  }
  std::printf("%s: steps %d (exact %d), f %d (%d), J %d (%d); abundances within %.3g "
              "tolerances; largest isotope differences (per mil):",
              GetParam().name, fast.counters.steps, exact.counters.steps, fast.counters.f_evals,
              exact.counters.f_evals, fast.counters.jacobians, exact.counters.jacobians, worst);
  for (int v = 0; v < 10; ++v) std::printf(" %s %.2g", names[v], largest[v]);
  std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, FastMode,
    ::testing::Values(FastCase{"Example", {}},
                      FastCase{"Hot_Switches567On",
                               {{"temperature", 350.0}, {"switch-5", 1LL}, {"switch-6", 1LL},
                                {"switch-7", 1LL}}},
                      FastCase{"Cold_Switches1234On",
                               {{"temperature", 150.0}, {"switch-1", 1LL}, {"switch-2", 1LL},
                                {"switch-3", 1LL}, {"switch-4", 1LL}}},
                      FastCase{"Example_Closed", {}, true},
                      FastCase{"Hot_Closed", {{"temperature", 350.0}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The sparse factorisation and the analytic Jacobian are deterministic: a
// fast run repeated, or side by side with others, gives the same bits.
TEST(FastMode, IsTheSameOnEveryRunAndSideBySide) {
  const zrb::Inputs inputs = example().with_settings({{"pass-count", 3000LL}});
  const zrb::Result once = run(inputs, true);
  std::vector<zrb::RunCase> cases(4, zrb::RunCase{inputs, zrb::RunOptions{}, nullptr});
  for (auto& c : cases) c.options.fast = true;
  for (const zrb::CaseOutcome& o : zrb::run_many(cases, 4)) {
    EXPECT_EQ(o.result.states, once.states);
    EXPECT_EQ(o.result.console, once.console);
  }
}

}  // namespace
