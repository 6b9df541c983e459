// Recovery from the integrator's failures on a step (RunOptions::recover,
// the program's --recover): without it a run fails as the program always
// has; with it the failure is rescued, the rows before it keep their bits,
// the restart is recorded, and a run that never fails is unchanged to the
// bit in both modes.
#include "api/zrb_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "example_run.h"

namespace {

using zrb_test::TempDir;

const zrb::Inputs& example() {
  static const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  return inputs;
}

zrb::RunOptions with_recovery(bool recover, bool fast = false) {
  zrb::RunOptions options;
  options.recover = recover;
  options.fast = fast;
  return options;
}

std::vector<double> log_times(double last, int n) {
  std::vector<double> t(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) t[static_cast<std::size_t>(k)] = std::pow(10.0, std::log10(last) * k / (n - 1));
  return t;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The example at 154 C fails in the exact mode on its 19011th pass, with
// the error test failing at T = 950492.8 s (153.5 and 154.5 C run).
TEST(Recovery, WithoutItTheExampleAt154CFailsAsTheProgramDoes) {
  const zrb::Inputs hot = example().with_settings({{"temperature", 154.0}});
  const zrb::Result r = zrb::try_run(hot, with_recovery(false));
  EXPECT_EQ(r.status, zrb::ExitStatus::integrator_failure);
  EXPECT_EQ(r.istate, -4);
  EXPECT_EQ(r.rows(), 19u);
  EXPECT_EQ(r.counters.restarts, 0);
  EXPECT_TRUE(r.restarts.empty());
  EXPECT_TRUE(contains(r.messages,
                       " DLSODE-  At T(=R1) and step size H(=R2), the error                              \n"
                       "       test failed repeatedly or with ABS(H) = HMIN                              \n"
                       "      In above,  R1 =  0.9504928039948D+06   R2 =  0.2451746243355D-03\n"))
      << r.messages;
  EXPECT_TRUE(contains(r.console, "\n\n\n\n Error halt.. ISTATE = -4\n")) << r.console;
  EXPECT_FALSE(contains(r.console, "DONE..."));
  EXPECT_FALSE(contains(r.console, "restarted"));
  // The library's default is the program's behaviour.
  EXPECT_EQ(zrb::try_run(hot).console, r.console);
}

TEST(Recovery, RescuesTheExampleAt154CWithTheRowsBeforeTheFailureUnchanged) {
  const zrb::Inputs hot = example().with_settings({{"temperature", 154.0}});
  const zrb::Result failed = zrb::try_run(hot, with_recovery(false));
  const zrb::Result r = zrb::run(hot, with_recovery(true));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.istate, 2);
  ASSERT_EQ(r.rows(), 20u);
  for (std::size_t k = 0; k < failed.rows(); ++k) {
    EXPECT_EQ(r.times[k], failed.times[k]) << "row " << k;
    for (int i = 1; i <= zrb::NSPECIES; ++i)
      ASSERT_EQ(r.abundance(k, i), failed.abundance(k, i)) << "row " << k << ", species " << i;
  }
  // The twentieth row is where the program's grid puts it: 1 + 19999 x 50 s.
  EXPECT_EQ(r.times.back(), 999951.0);

  ASSERT_EQ(r.counters.restarts, 1);
  ASSERT_EQ(r.restarts.size(), 1u);
  const zrb::RestartRecord& restart = r.restarts[0];
  EXPECT_EQ(restart.istate, -4);
  EXPECT_GT(restart.time, failed.times.back());  // after the last row written
  EXPECT_NEAR(restart.time, 950492.8039948, 1e-6);     // R1 of the message
  EXPECT_NEAR(restart.step_size, 2.451746243355e-4, 1e-15);  // R2 of the message
  EXPECT_EQ(restart.row, 19);
  EXPECT_EQ(restart.tout, 950501.0);  // TOUT of pass 19011: 1 + 19010 x 50 s
  // One call more than the failed run's 19011 and the 989 passes after it.
  EXPECT_EQ(r.counters.calls, 20001);
  EXPECT_EQ(r.counters.relaxations, 0);
  // The counters sum the two problems: more than the failed run's.
  EXPECT_GT(r.counters.steps, failed.counters.steps);

  // The integrator's message is kept, the restart is said on the console,
  // and the run ends normally.
  EXPECT_EQ(r.messages, failed.messages);
  EXPECT_TRUE(contains(r.console,
                       "\n\n Integrator restarted after ISTATE = -4 at T = 950492.8039948223 s, "
                       "step size 0.0002451746243355482 s (restart 1 of at most 10)\n"))
      << r.console;
  EXPECT_FALSE(contains(r.console, "Error halt"));
  EXPECT_TRUE(contains(r.console, "\n DONE...\n"));
  // Nothing differs before the failure: the console up to the integrator's
  // message is the failed run's.
  const std::size_t message = failed.console.find(" DLSODE-");
  ASSERT_NE(message, std::string::npos);
  EXPECT_EQ(r.console.substr(0, message), failed.console.substr(0, message));
}

// A run that never fails gives the same bits, console and counters with
// recovery as without, in both modes; so does one whose failure recovery
// cannot help (ISTATE -3, a negative tolerance).
TEST(Recovery, RunsThatNeverFailAreUnchangedToTheBit) {
  struct Case {
    const char* what;
    zrb::Inputs inputs;
    std::vector<double> times;
  };
  const Case cases[] = {
      {"the example", example(), {}},
      {"350 C, switches 5-7", example().with_settings({{"temperature", 350.0}, {"switch-5", 1LL},
                                                         {"switch-6", 1LL}, {"switch-7", 1LL}}),
       {}},
      {"60 times to 1e10 s at 250 C", example(), log_times(1e10, 60)},
      {"negative RTOL", example().with_settings({{"rtol", -1.0}, {"pass-count", 10LL}}), {}},
  };
  for (const Case& c : cases) {
    for (bool fast : {false, true}) {
      zrb::RunOptions off = with_recovery(false, fast), on = with_recovery(true, fast);
      off.output_times = on.output_times = c.times;
      const zrb::Result a = zrb::try_run(c.inputs, off);
      const zrb::Result b = zrb::try_run(c.inputs, on);
      const std::string what = std::string(c.what) + (fast ? ", fast" : ", exact");
      EXPECT_EQ(b.counters.restarts, 0) << what;
      EXPECT_EQ(a.times, b.times) << what;
      EXPECT_EQ(a.states, b.states) << what;
      EXPECT_EQ(a.console, b.console) << what;
      EXPECT_EQ(a.messages, b.messages) << what;
      EXPECT_EQ(a.istate, b.istate) << what;
      EXPECT_EQ(a.counters.steps, b.counters.steps) << what;
      EXPECT_EQ(a.counters.f_evals, b.counters.f_evals) << what;
      EXPECT_EQ(a.counters.calls, b.counters.calls) << what;
    }
  }
}

// Every restart is recorded; after ten the run fails as it would have
// without recovery, with the program's error halt. RTOL 1e-9 on 60 times to
// 1e10 s at 300 C in the fast mode fails again and again late in the run,
// where the water species' net fluxes fall below the rounding of the rate
// equations.
TEST(Recovery, AfterTenRestartsTheRunFailsAsWithoutRecovery) {
  const zrb::Inputs tight = example().with_settings({{"temperature", 300.0}, {"rtol", 1.0e-9}});
  zrb::RunOptions options = with_recovery(true, true);
  options.output_times = log_times(1e10, 60);
  const zrb::Result r = zrb::try_run(tight, options);
  EXPECT_EQ(r.status, zrb::ExitStatus::integrator_failure);
  EXPECT_EQ(r.istate, -4);
  ASSERT_EQ(r.counters.restarts, zrb::MAX_RESTARTS);
  ASSERT_EQ(r.restarts.size(), static_cast<std::size_t>(zrb::MAX_RESTARTS));
  for (std::size_t k = 1; k < r.restarts.size(); ++k) {
    EXPECT_GT(r.restarts[k].time, r.restarts[k - 1].time) << "restart " << k;
    EXPECT_GE(r.restarts[k].row, r.restarts[k - 1].row) << "restart " << k;
  }
  for (const zrb::RestartRecord& restart : r.restarts) {
    EXPECT_TRUE(restart.istate == -4 || restart.istate == -5);
    EXPECT_LE(restart.time, restart.tout);
    EXPECT_EQ(restart.tout, options.output_times[static_cast<std::size_t>(restart.row)]);
    EXPECT_GT(restart.step_size, 0.0);
  }
  EXPECT_TRUE(contains(r.console, "(restart 10 of at most 10)\n"));
  EXPECT_TRUE(contains(r.console, "\n\n\n\n Error halt.. ISTATE = -4\n")) << r.console;
  EXPECT_EQ(r.rows(), static_cast<std::size_t>(r.restarts.back().row));
  EXPECT_THROW(zrb::run(tight, options), zrb::IntegrationError);
}

// A failure before the first step of a problem would repeat itself from
// the same state: the run fails at once, as without recovery. K(1) = 1e150
// stops the first step.
TEST(Recovery, AFailureBeforeTheFirstStepIsNotRestarted) {
  zrb::RateTable rates = zrb::compute_rates(example());
  rates.K(1) = 1.0e150;
  const zrb::Result off = zrb::try_run(example(), with_recovery(false), &rates);
  const zrb::Result on = zrb::try_run(example(), with_recovery(true), &rates);
  EXPECT_EQ(off.istate, -5);
  EXPECT_EQ(on.istate, -5);
  EXPECT_EQ(on.counters.restarts, 0);
  EXPECT_EQ(on.console, off.console);
}

// The program: without options it fails at 154 C as it always has, its
// console and files the library's; with --recover it ends normally with
// the library's recovered run, and the files hold the failed run's rows
// first.
TEST(Recovery, TheProgramRecoversWithRecoverAndOnlyThen) {
  TempDir plain, recovering;
  for (const TempDir* dir : {&plain, &recovering})
    zrb_test::write_example_inputs(*dir, {"temperature=154.0"});
  const zrb_test::ProgramRun failed = zrb_test::run_program(plain);
  const zrb_test::ProgramRun rescued = zrb_test::run_program(recovering, "--recover");
  const zrb::Inputs inputs = zrb::Inputs::from_dir(plain.path());
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.output, zrb::try_run(inputs, with_recovery(false)).console);
  EXPECT_EQ(rescued.status, 0) << rescued.output;
  EXPECT_EQ(rescued.output, zrb::run(inputs, with_recovery(true)).console);
  for (const char* name : {"ZRB_results.dat", "ZRB_isotope_results.dat"}) {
    const auto before = zrb_test::read_result_file(plain.file(name));
    const auto after = zrb_test::read_result_file(recovering.file(name));
    ASSERT_EQ(before.lines.size(), 20u) << name;  // header and 19 rows
    ASSERT_EQ(after.lines.size(), 21u) << name;
    for (std::size_t k = 0; k < before.lines.size(); ++k)
      EXPECT_EQ(after.lines[k], before.lines[k]) << name << " line " << k;
  }
}

}  // namespace

// Forward sensitivities on threads: each thread integrates a copy of the
// run, so each must restart where the run does. Sixteen parameters are two
// blocks; on two threads the second block's thread restarts its own copy.
// The run's bits are those without sensitivities, the vectors' those of one
// thread, in both modes (the fast mode restarts at 190 C, pre-factor 1, on
// 60 times to 1e10 s).
TEST(Recovery, SensitivityThreadsRestartWhereTheRunDoes) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, zrb::SettingValue>> settings;
    bool fast;
    std::vector<double> times;
  };
  const Case cases[] = {
      {"exact, 154 C", {{"temperature", 154.0}}, false, {1.0, 1e4, 1e5, 5e5, 9e5, 9.6e5, 9.8e5, 999951.0}},
      {"fast, 190 C", {{"temperature", 190.0}, {"exchange-prefactor", 1.0}}, true, log_times(1e10, 60)},
  };
  for (const Case& c : cases) {
    const zrb::Inputs inputs = example().with_settings(c.settings);
    zrb::RunOptions plain = with_recovery(true, c.fast);
    plain.output_times = c.times;
    const zrb::Result without = zrb::run(inputs, plain);
    ASSERT_GE(without.counters.restarts, 1) << c.what;
    zrb::RunOptions options = plain;
    options.sensitivities.enabled = true;
    for (int j = 1; j <= 16; ++j) options.sensitivities.parameters.push_back(j * 50);
    options.sensitivities.threads = 2;
    const zrb::Result two = zrb::run(inputs, options);
    options.sensitivities.threads = 1;
    const zrb::Result one = zrb::run(inputs, options);
    EXPECT_EQ(two.sensitivities.threads, 2) << c.what;
    EXPECT_EQ(two.counters.restarts, without.counters.restarts) << c.what;
    EXPECT_EQ(two.states, without.states) << c.what;
    EXPECT_EQ(two.console, without.console) << c.what;
    ASSERT_EQ(two.sensitivities.outputs.size(), one.sensitivities.outputs.size()) << c.what;
    for (std::size_t k = 0; k < one.sensitivities.outputs.size(); ++k) {
      const double a = one.sensitivities.outputs[k], b = two.sensitivities.outputs[k];
      ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << c.what << " entry " << k;
    }
  }
}
