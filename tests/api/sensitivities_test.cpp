// Forward sensitivities of a run (RunOptions::sensitivities): the run's own
// results untouched, the same bits on any number of threads, the values
// against central differences of runs at tolerances tightened 1000 x
// (reference/make_sensitivity_reference.py), the chain rule of the outputs
// against differences of the outputs, and the rate stage's derivatives
// against differences of the rate stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "api/input_data.h"
#include "api/zrb_surface.h"
#include "driver/isotope_results.h"
#include "driver/output_derivatives.h"
#include "driver/tunnel_coeff.h"

namespace {

#include "sensitivity_reference.inc"

const zrb::Inputs& example() {
  static const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  return inputs;
}

using Settings = std::vector<std::pair<std::string, zrb::SettingValue>>;
// The reference's input sets, in its order.
const Settings kCases[] = {
    {},
    {{"temperature", 350.0}, {"switch-5", 1LL}, {"switch-6", 1LL}, {"switch-7", 1LL}},
    {{"temperature", 150.0}, {"switch-1", 1LL}, {"switch-2", 1LL}, {"switch-3", 1LL}, {"switch-4", 1LL}},
};
const char* const kCaseNames[] = {"Example", "Hot_Switches567On", "Cold_Switches1234On"};

zrb::RunOptions with_sensitivities(bool fast, std::vector<int> parameters = {}, int threads = 0) {
  zrb::RunOptions o;
  o.fast = fast;
  o.sensitivities.enabled = true;
  o.sensitivities.parameters = std::move(parameters);
  o.sensitivities.threads = threads;
  return o;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

TEST(Sensitivities, LeaveTheRunExactlyAsARunWithoutThem) {
  // All 893 vectors on every processor, in both modes: the state's rows,
  // the isotope rows, the console and the counters are those of the plain
  // run, to the bit.
  for (bool fast : {false, true}) {
    zrb::RunOptions plain;
    plain.fast = fast;
    const zrb::Result without = zrb::run(example(), plain);
    const zrb::Result with = zrb::run(example(), with_sensitivities(fast));
    EXPECT_TRUE(same_bits(with.states, without.states)) << fast;
    EXPECT_TRUE(same_bits(with.times, without.times)) << fast;
    EXPECT_EQ(std::memcmp(with.isotopes.data(), without.isotopes.data(),
                          sizeof(zrb::IsotopeValues) * without.isotopes.size()), 0) << fast;
    EXPECT_EQ(with.console, without.console) << fast;
    EXPECT_EQ(with.messages, without.messages) << fast;
    EXPECT_EQ(with.counters.steps, without.counters.steps) << fast;
    EXPECT_EQ(with.counters.f_evals, without.counters.f_evals) << fast;
    EXPECT_EQ(with.counters.jacobians, without.counters.jacobians) << fast;
    ASSERT_EQ(with.sensitivities.count(), 893u);
    EXPECT_EQ(with.sensitivities.outputs.size(), with.rows() * 11 * 893);
    EXPECT_TRUE(without.sensitivities.empty());
  }
}

TEST(Sensitivities, TheSameBitsOnAnyNumberOfThreadsAndInAnyOrder) {
  std::vector<int> parameters;
  for (int j = 1; j <= 892; j += 23) parameters.push_back(j);  // 39 vectors, 5 blocks
  parameters.push_back(902);
  zrb::RunOptions one = with_sensitivities(false, parameters, 1);
  one.sensitivities.keep_states = true;
  const zrb::Result serial = zrb::run(example(), one);
  for (int threads : {2, 5}) {
    zrb::RunOptions o = one;
    o.sensitivities.threads = threads;
    const zrb::Result r = zrb::run(example(), o);
    EXPECT_EQ(r.sensitivities.threads, threads);
    EXPECT_TRUE(same_bits(r.sensitivities.outputs, serial.sensitivities.outputs)) << threads;
    EXPECT_TRUE(same_bits(r.sensitivities.states, serial.sensitivities.states)) << threads;
  }
  // A parameter's values do not depend on its place among the others.
  const zrb::Result reversed =
      zrb::run(example(), with_sensitivities(false, {902, 47}, 1));
  const auto at = [](const zrb::Result& r, std::size_t k, int o, int parameter) {
    const auto& p = r.sensitivities.parameters;
    const std::size_t i = static_cast<std::size_t>(std::find(p.begin(), p.end(), parameter) - p.begin());
    return r.sensitivities.output(k, o, i);
  };
  for (std::size_t k = 0; k < serial.rows(); ++k)
    for (int o = 0; o < 11; ++o)
      for (int parameter : {47, 902}) {
        const double a = at(serial, k, o, parameter), b = at(reversed, k, o, parameter);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << k << " " << o << " " << parameter;
      }
}

TEST(Sensitivities, RefuseParametersTheyDoNotHave) {
  for (const std::vector<int>& bad : {std::vector<int>{0}, std::vector<int>{893}, std::vector<int>{901},
                                      std::vector<int>{5, 5}})
    EXPECT_THROW(zrb::run(example(), with_sensitivities(false, bad)), std::invalid_argument);
  EXPECT_THROW(zrb::run(example(), with_sensitivities(false, {}, -1)), std::invalid_argument);
}

// d output / d ln K at the reference's times, from forward runs at the
// input set's own tolerances (both modes), against the central differences
// at tolerances tightened 1000 x.
//
// Allowed: 1 % of the value, plus a floor from the tolerances. The forward
// values at the run's tolerances and at tolerances 1000 x tighter agree to
// a few RTOL of the output's largest sensitivity (5.5e-6 at RTOL 1e-6 when
// written), so the floor is the reference's own noise: an error of F = 50
// of its tolerances RTOL/1000 in the output (per mil of the ratio, 1000 +
// |value|, for the delta values; relative for the logarithms), divided by
// the step h of the difference. The entries that need it are small ones
// whose forward value is 0 or nearly (the parameter cannot reach the
// output) while the difference of two tight runs is 1e-4 per mil or less.
double reference_floor(double rtol, double step, int output, double value) {
  constexpr double kF = 50.0;
  const double size = zrb::driver::output_is_logarithmic(output) ? 1.0 : 1000.0 + std::fabs(value);
  return kF * (rtol / kReferenceTighten) / step * size;
}

class AgainstCentralDifferences : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(AgainstCentralDifferences, WithinOnePercentAndTheReferencesNoise) {
  const int c = std::get<0>(GetParam());
  const bool fast = std::get<1>(GetParam());
  const zrb::Inputs inputs = example().with_settings(kCases[c]);
  zrb::RunOptions options = with_sensitivities(fast);
  options.output_times.assign(std::begin(kReferenceTimes), std::end(kReferenceTimes));
  options.max_steps = 1000000;
  const zrb::Result r = zrb::run(inputs, options);
  ASSERT_EQ(r.counters.relaxations, 0);
  const zrb::SensitivityResult& s = r.sensitivities;
  const double rtol = std::get<double>(inputs.setting("rtol"));
  auto output_value = [&](int t, int o) {
    const double* v = reinterpret_cast<const double*>(&r.isotope(static_cast<std::size_t>(t)));
    return o < 10 ? v[o] : 0.0;
  };
  double worst = 0.0;  // the largest error over the allowed
  int checked = 0;
  for (const ReferenceEntry& e : kReference) {
    if (e.case_index != c) continue;
    const std::size_t p = e.parameter == 902 ? 892 : static_cast<std::size_t>(e.parameter - 1);
    ASSERT_EQ(s.parameters[p], e.parameter);
    const double forward = s.output(static_cast<std::size_t>(e.time), e.output, p);
    const double allowed = 0.01 * std::fabs(e.value) +
                           reference_floor(rtol, kReferenceStep, e.output, output_value(e.time, e.output));
    worst = std::max(worst, std::fabs(forward - e.value) / allowed);
    EXPECT_LE(std::fabs(forward - e.value), allowed)
        << kCaseNames[c] << ": " << zrb::SensitivityResult::OUTPUT_NAMES[e.output] << " by K("
        << e.parameter << ") at t = " << kReferenceTimes[e.time] << ": forward " << forward
        << ", central difference " << e.value << " (at twice the step " << e.value_2h << ")";
    ++checked;
  }
  EXPECT_GT(checked, 1000);
  EXPECT_EQ(s.unconverged, s.direct);

  // The settings through the rate stage: d output / d setting = sum over i
  // of d output / d ln K(i) x d ln K(i) / d setting, against differences
  // of whole runs in the setting.
  const zrb::RateDerivatives d = zrb::rate_derivatives(inputs);
  int settings_checked = 0;
  for (const SettingEntry& e : kSettingReference) {
    if (e.case_index != c) continue;
    const std::size_t k = static_cast<std::size_t>(
        std::find(d.settings.begin(), d.settings.end(), std::string(e.setting)) - d.settings.begin());
    ASSERT_LT(k, d.settings.size());
    double forward = 0.0;
    for (std::size_t p = 0; p < s.count(); ++p)
      forward += s.output(static_cast<std::size_t>(e.time), e.output, p) * d.per_setting[k * 893 + p];
    const double allowed = 0.01 * std::fabs(e.value) +
                           reference_floor(rtol, e.step, e.output, output_value(e.time, e.output));
    worst = std::max(worst, std::fabs(forward - e.value) / allowed);
    EXPECT_LE(std::fabs(forward - e.value), allowed)
        << kCaseNames[c] << ": " << zrb::SensitivityResult::OUTPUT_NAMES[e.output] << " by "
        << e.setting << " at t = " << kReferenceTimes[e.time] << ": forward " << forward
        << ", central difference " << e.value << " (at twice the step " << e.value_2h << ")";
    ++settings_checked;
  }
  EXPECT_EQ(settings_checked, 3 * 4 * 11);
  std::printf("%s, %s: %d entries and %d of settings, the largest error %.3g of the allowed; "
              "%lld chord iterations, %lld direct\n", kCaseNames[c], fast ? "fast" : "exact",
              checked, settings_checked, worst, s.iterations, s.direct);
}

INSTANTIATE_TEST_SUITE_P(Inputs, AgainstCentralDifferences,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(kCaseNames[std::get<0>(info.param)]) +
                                  (std::get<1>(info.param) ? "_Fast" : "_Exact");
                         });

TEST(Sensitivities, TheOutputsChainRuleMatchesDifferencesOfTheOutputs) {
  // At the example's final state: each output's gradient against central
  // differences of isotope_values and of the methane formation rate in
  // every abundance (relative step 1e-4; the outputs are ratios, nearly
  // linear in each abundance), within 1e-5 of the larger plus the
  // difference's rounding (1e-11 (1 + |output|) / step: rate_CH4 is a
  // small net of large gross rates), and rate_CH4's own dependence on the
  // coefficients of its reactions.
  const zrb::Result r = zrb::run(example());
  const zrb::RateTable t = zrb::compute_rates(example());
  zrb::RateBlock K{};
  for (int j = 1; j <= 892; ++j) K.element[j - 1] = t.K(j);
  K.element[901] = t.removal;
  zrb::SpeciesVector y;
  for (int i = 1; i <= 124; ++i) y(i) = r.abundance(r.rows() - 1, i);
  zrb::driver::OutputGradients g;
  zrb::driver::output_gradients(K, y, &g);
  auto outputs = [&](const zrb::SpeciesVector& at, const zrb::RateBlock& k, double* v) {
    const zrb::driver::IsotopeValues iv = zrb::driver::isotope_values(at);
    std::memcpy(v, &iv, sizeof iv);
    v[9] = std::log(v[9]);
    v[10] = std::log(zrb::driver::methane_formation_rate(k, at));
  };
  for (int i = 1; i <= 124; ++i) {
    if (y(i) == 0.0 || i == 4 || i == 5 || i == 110 || i == 111) continue;  // the held-fixed references
    const double h = 1e-4 * y(i);
    zrb::SpeciesVector up = y, down = y;
    up(i) += h;
    down(i) -= h;
    double vu[11], vd[11];
    outputs(up, K, vu);
    outputs(down, K, vd);
    for (int o = 0; o < 11; ++o) {
      const double difference = (vu[o] - vd[o]) / (2 * h);
      const double scale = std::fabs(difference) + std::fabs(g.by_state[o][i - 1]);
      if (scale == 0.0) continue;
      const double rounding = 1e-11 * (1.0 + std::fabs(vu[o])) / h;
      EXPECT_NEAR(g.by_state[o][i - 1], difference, 1e-5 * scale + rounding)
          << zrb::driver::OUTPUT_NAMES[o] << " by species " << i;
    }
  }
  // rate_CH4 by ln K of a desorption (351) and a readsorption (415) reaction, the state held.
  const double zero[124] = {};
  for (int j : {351, 415, 100}) {
    double d[11];
    zrb::driver::output_derivatives(g, K, y, j, zero, d);
    zrb::RateBlock up = K, down = K;
    up.element[j - 1] *= std::exp(1e-6);
    down.element[j - 1] *= std::exp(-1e-6);
    const double difference = (std::log(zrb::driver::methane_formation_rate(up, y)) -
                               std::log(zrb::driver::methane_formation_rate(down, y))) / 2e-6;
    EXPECT_NEAR(d[10], difference, 1e-6 * std::fabs(difference) + 1e-12) << j;
  }
}

TEST(RateDerivatives, TheTunnellingDerivativeMatchesDifferencesOfKappa) {
  // a = 1e-10 m, an H atom and a D atom, barriers of 500 to 8000 K at 423 and 623 K.
  for (double m : {1.67e-27, 3.34e-27})
    for (double G : {500.0, 2000.0, 8000.0})
      for (double T : {423.15, 623.15}) {
        const double h = 1e-4 * G;
        const double difference = (std::log(zrb::driver::tunnel_coeff(1e-10, m, G + h, T).kappa) -
                                   std::log(zrb::driver::tunnel_coeff(1e-10, m, G - h, T).kappa)) / (2 * h);
        EXPECT_NEAR(zrb::driver::tunnel_log_derivative(1e-10, m, G, T), difference, 1e-7 * std::fabs(difference))
            << m << " " << G << " " << T;
      }
}

TEST(RateDerivatives, TheBarrierDerivativesMatchDifferencesOfTheRateStage) {
  // Every fourth reaction, and all of the tunnelling ranges' first ten,
  // on the three input sets (the switch rules copy coefficients): the
  // analytic entries against (ln K(G + 1) - ln K(G - 1)) / 2 of the whole
  // rate stage, entry by entry, and nothing else moving.
  for (int c = 0; c < 3; ++c) {
    const zrb::Inputs inputs = example().with_settings(kCases[c]);
    const zrb::RateDerivatives d = zrb::rate_derivatives(inputs, {});
    std::map<int, std::map<int, double>> analytic;
    for (const auto& e : d.per_barrier) analytic[e.reaction][e.coefficient] = e.value;
    std::vector<int> reactions;
    for (int j = 1; j <= 892; j += 4) reactions.push_back(j);
    for (int j = 19; j < 29; ++j) reactions.push_back(j);
    for (int j = 449; j < 459; ++j) reactions.push_back(j);
    for (int j : reactions) {
      auto shifted = [&](double dG) {
        zrb::Inputs::Data data = inputs.data();
        data.reactions[j - 1].G = data.reactions[j - 1].G + dG;
        return zrb::compute_rates(zrb::Inputs::from_data(data));
      };
      const zrb::RateTable up = shifted(1.0), down = shifted(-1.0);
      for (int i = 1; i <= 892; ++i) {
        const double difference = up.K(i) == down.K(i) ? 0.0 : (std::log(up.K(i)) - std::log(down.K(i))) / 2.0;
        const auto it = analytic[j].find(i);
        const double a = it == analytic[j].end() ? 0.0 : it->second;
        EXPECT_NEAR(a, difference, 1e-8 * std::fabs(difference))
            << kCaseNames[c] << ": d ln K(" << i << ") / d G(" << j << ")";
      }
    }
  }
}

}  // namespace

TEST(Sensitivities, AStoppedRunEndsEveryThreadAndKeepsNone) {
  // The vectors on threads of their own: a stop of the run ends theirs too
  // (each thread would otherwise go on to the end, or stop at another
  // step), and the run keeps its rows but no sensitivities. Output times
  // close together from 1e-9 s, each reached in a few steps; the run asks
  // at once and then at most every 32 calls or steps, so a stop at the
  // third question comes after rows exist however slow the machine (a
  // sanitized build) is.
  const zrb::Inputs inputs = example();
  zrb::RunOptions o = with_sensitivities(false, {}, 4);
  for (int k = 0; k <= 300; ++k) o.output_times.push_back(1.0e-9 * std::pow(10.0, k / 20.0));
  using clock = std::chrono::steady_clock;
  clock::time_point request{};
  int questions = 0;
  o.stop_requested = [&] {
    if (++questions < 3) return false;
    if (questions == 3) request = clock::now();
    return true;
  };
  const zrb::Result r = zrb::try_run(inputs, o);
  EXPECT_EQ(r.status, zrb::ExitStatus::interrupted);
  EXPECT_LT(clock::now() - request, std::chrono::seconds(2));
  EXPECT_GT(r.rows(), 0u);
  EXPECT_TRUE(r.sensitivities.empty());
}
