// Runs side by side: N threads running N different inputs give results bit
// for bit those of the same runs one at a time. Built with
// -DZRB_SANITIZE=thread, the same test is the ThreadSanitizer's check that
// the runs share nothing they write.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "api/zrb_surface.h"

namespace {

// Eight runs that differ in temperature, rule switches, barriers and
// tolerances; the last relaxes its tolerance, so the retry path runs too.
std::vector<zrb::Inputs> different_inputs() {
  const zrb::Inputs base = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  std::vector<zrb::Inputs> cases;
  for (int k = 0; k < 7; ++k)
    cases.push_back(base.with_settings({{"pass-count", 3000LL},
                                        {"temperature", 150.0 + 25.0 * k},
                                        {"switch-7", static_cast<long long>(k % 2)},
                                        {"switch-5", static_cast<long long>(k / 4)},
                                        {"barrier-2", 40.0 * k},
                                        {"rtol", k < 4 ? 1e-6 : 1e-7}}));
  cases.push_back(base.with_settings({{"pass-count", 1000LL}, {"time-step", 1.0e5}}));
  return cases;
}

void expect_identical(const zrb::Result& a, const zrb::Result& b, std::size_t k) {
  EXPECT_EQ(a.times, b.times) << "case " << k;
  EXPECT_EQ(a.states.size(), b.states.size()) << "case " << k;
  EXPECT_EQ(std::memcmp(a.states.data(), b.states.data(), sizeof(double) * a.states.size()), 0)
      << "case " << k;
  ASSERT_EQ(a.isotopes.size(), b.isotopes.size()) << "case " << k;
  EXPECT_EQ(std::memcmp(a.isotopes.data(), b.isotopes.data(),
                        sizeof(zrb::IsotopeValues) * a.isotopes.size()),
            0)
      << "case " << k;
  EXPECT_EQ(a.console, b.console) << "case " << k;
  EXPECT_EQ(a.messages, b.messages) << "case " << k;
  EXPECT_EQ(a.counters.steps, b.counters.steps) << "case " << k;
}

TEST(SideBySide, ThreadsGiveTheBitsOfSerialRuns) {
  const std::vector<zrb::Inputs> cases = different_inputs();
  std::vector<zrb::Result> serial;
  for (const zrb::Inputs& in : cases) serial.push_back(zrb::try_run(in));
  ASSERT_GT(serial.back().counters.relaxations, 0);

  // One thread per case, all started together.
  std::vector<zrb::Result> parallel(cases.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < cases.size(); ++k)
    threads.emplace_back([&, k] { parallel[k] = zrb::try_run(cases[k]); });
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < cases.size(); ++k) expect_identical(parallel[k], serial[k], k);

  // run_many on fewer threads than cases, with a failing case among them.
  std::vector<zrb::RunCase> many;
  for (const zrb::Inputs& in : cases) many.push_back({in, {}, nullptr});
  many.push_back({cases[0].with_settings({{"rtol", -1.0}}), {}, nullptr});
  const std::vector<zrb::CaseOutcome> outcomes = zrb::run_many(many, 3);
  ASSERT_EQ(outcomes.size(), many.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(outcomes[k].error, "") << k;
    expect_identical(outcomes[k].result, serial[k], k);
  }
  EXPECT_EQ(outcomes.back().result.istate, -3);
}

}  // namespace
