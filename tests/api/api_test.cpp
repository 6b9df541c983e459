// The library against the program: the same inputs through Inputs and run()
// give, field for field after the same formatting, the program's result
// files and console, at exactly the program's output times; and the
// library's own interface: the rate table, the output schedule, the files
// it writes on request, and its errors.
#include "api/zrb_surface.h"
#include "api/input_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/abundance_results.h"
#include "driver/isotope_results.h"
#include "example_run.h"

namespace {

using zrb_test::TempDir;

std::string row_of(double time, const zrb::Result& r, std::size_t k) {
  zrb::SpeciesVector y;
  for (int i = 1; i <= zrb::NSPECIES; ++i) y(i) = r.abundance(k, i);
  char line[zrb::driver::ABUNDANCE_ROW_LENGTH];
  zrb::driver::format_abundance_row(time, y, line);
  return std::string(line, sizeof line);
}

std::string isotope_row_of(double time, const zrb::Result& r, std::size_t k) {
  char line[zrb::driver::ISOTOPE_ROW_LENGTH];
  zrb::driver::IsotopeValues v;  // the library's row in the driver's type: the same ten values
  static_assert(sizeof v == sizeof(zrb::IsotopeValues), "ten isotope values");
  std::memcpy(&v, &r.isotope(k), sizeof v);
  zrb::driver::format_isotope_row(time, v, line);
  return std::string(line, sizeof line);
}

// TOUT of every pass, formed as the program forms it: 1.0, then + time step
// by repeated addition.
std::vector<double> pass_grid(double time_step, int passes) {
  std::vector<double> tout;
  double t = 1.0;
  for (int n = 0; n < passes; ++n) {
    tout.push_back(t);
    t = t + time_step;
  }
  return tout;
}

struct ProgramCase {
  const char* name;
  std::vector<std::string> settings;  // overrides of the example's settings
};

void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

class AgainstTheProgram : public ::testing::TestWithParam<ProgramCase> {};

// Registered once per vector path too (ZRB_SIMD in the environment of both
// the program and the library).
TEST_P(AgainstTheProgram, SameFilesConsoleAndTimes) {
  ZRB_SKIP_UNLESS_THE_SIMD_PATH_RUNS_HERE();
  TempDir dir;
  zrb_test::write_example_inputs(dir, GetParam().settings);
  const zrb_test::ProgramRun program = zrb_test::run_program(dir);
  ASSERT_EQ(program.status, 0) << program.output;

  const zrb::Inputs inputs = zrb::Inputs::from_dir(dir.path());
  const zrb::Result r = zrb::run(inputs);
  EXPECT_EQ(r.console, program.output);
  EXPECT_EQ(r.counters.mode, "exact");
  // The console's No. f-s counts 124 column differences per Jacobian; the
  // calls made evaluate the 41 column groups, 4 (avx2) or 2 (sse2) at a
  // time: 10 + 1, 20 + 1 or 41 calls per Jacobian.
  const long long per_matrix = r.counters.simd == "avx2" ? 11 : r.counters.simd == "sse2" ? 21 : 41;
  EXPECT_EQ(r.counters.rhs_calls,
            r.counters.f_evals - r.counters.jacobians * (124 - per_matrix));
  if (const char* forced = std::getenv("ZRB_SIMD"); forced != nullptr && *forced != '\0') {
    EXPECT_EQ(r.counters.simd, forced);
  }

  const auto abundances = zrb_test::read_result_file(dir.file("ZRB_results.dat"));
  const auto isotopes = zrb_test::read_result_file(dir.file("ZRB_isotope_results.dat"));
  ASSERT_EQ(abundances.lines.size(), r.rows() + 1);
  ASSERT_EQ(isotopes.lines.size(), r.rows() + 1);
  for (std::size_t k = 0; k < r.rows(); ++k) {
    EXPECT_EQ(abundances.lines[k + 1], row_of(r.times[k], r, k)) << "row " << k;
    EXPECT_EQ(isotopes.lines[k + 1], isotope_row_of(r.times[k], r, k)) << "row " << k;
  }

  // Every output time is one of the pass grid's TOUT values, exactly; without
  // relaxations it is the one of every 1000th call.
  const double time_step = std::get<double>(inputs.setting("time-step"));
  const long long pass_count = std::get<long long>(inputs.setting("pass-count"));
  const std::vector<double> grid = pass_grid(time_step, static_cast<int>(pass_count) * (1 + r.counters.relaxations));
  std::size_t at = 0;
  for (std::size_t k = 0; k < r.rows(); ++k) {
    while (at < grid.size() && grid[at] != r.times[k]) ++at;
    ASSERT_LT(at, grid.size()) << "row " << k << " at " << r.times[k] << " is not a TOUT";
    if (r.counters.relaxations == 0) {
      EXPECT_EQ(at, 1000 * (k + 1) - 1) << "row " << k;
    }
  }

  // The files the library writes when asked are the program's, byte for byte.
  TempDir out;
  zrb::RunOptions options;
  options.files = zrb::FilesToWrite::all;
  options.directory = out.path();
  const zrb::Result again = zrb::run(inputs, options);
  for (const char* name : {"ZRB_results.dat", "ZRB_isotope_results.dat", "ZRB_rates_ouput.dat"})
    EXPECT_EQ(zrb_test::read_file(out.file(name)), zrb_test::read_file(dir.file(name))) << name;
  EXPECT_EQ(again.times, r.times);
  EXPECT_EQ(again.states, r.states);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AgainstTheProgram,
    ::testing::Values(
        ProgramCase{"Example", {}},
        ProgramCase{"Hot_Switches567On", {"temperature=350", "switch-5=1", "switch-6=1", "switch-7=1"}},
        // 1e5 s passes outrun the 500-step limit: the run relaxes RTOL.
        ProgramCase{"Cold_Switches1234On_WithRelaxation",
                    {"temperature=150", "switch-1=1", "switch-2=1", "switch-3=1", "switch-4=1",
                     "pass-count=3000", "time-step=1.0E+05"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The example's inputs, read once for the tests below.
const zrb::Inputs& example() {
  static const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  return inputs;
}

TEST(Library, RowsEveryNthCallChangeOnlyWhichStatesAreKept) {
  const zrb::Inputs inputs = example().with_settings({{"pass-count", 4000LL}});
  const zrb::Result thousand = zrb::run(inputs);
  zrb::RunOptions options;
  options.every = 250;
  const zrb::Result quarter = zrb::run(inputs, options);
  ASSERT_EQ(thousand.rows(), 4u);
  ASSERT_EQ(quarter.rows(), 16u);
  EXPECT_EQ(quarter.counters.steps, thousand.counters.steps);
  EXPECT_EQ(quarter.counters.f_evals, thousand.counters.f_evals);
  for (std::size_t k = 0; k < thousand.rows(); ++k) {
    const std::size_t q = 4 * k + 3;
    EXPECT_EQ(quarter.times[q], thousand.times[k]);
    for (int i = 1; i <= zrb::NSPECIES; ++i)
      EXPECT_EQ(quarter.abundance(q, i), thousand.abundance(k, i)) << "row " << k << " species " << i;
  }
}

TEST(Library, OutputTimesGiveRowsExactlyThere) {
  const std::vector<double> times = {0.0, 1.0, 3.5, 100.0, 1.0e4, 2.5e5};
  zrb::RunOptions options;
  options.output_times = times;
  const zrb::Result r = zrb::run(example(), options);
  EXPECT_EQ(r.times, times);
  EXPECT_EQ(r.counters.calls, static_cast<long long>(times.size()));
  // At time 0 nothing is integrated: the seeded initial state.
  const zrb::Inputs& in = example();
  for (int i : {1, 4, 110, 7})
    EXPECT_EQ(r.abundance(0, i), in.species(i).abundance) << i;
  EXPECT_EQ(r.abundance(0, 5), in.species(4).abundance * zrb::driver::SEEDING_D_H);
  // Gas methane grows from nothing.
  EXPECT_EQ(r.isotope(0).N_CH4, 0.0);
  EXPECT_GT(r.isotope(5).N_CH4, r.isotope(4).N_CH4);

  options.output_times = {5.0, 4.0};
  EXPECT_THROW(zrb::run(example(), options), std::invalid_argument);
}

// The step polynomials kept by dense_species are the integrator's own: at
// every output time they give the row's abundances bit for bit, and at a
// time between two rows exactly what a run with a row there gives (the
// extra output time changes no step). They change neither the integration
// nor the flux integrals that watch the same steps.
TEST(Library, DenseOutputIsTheIntegratorsSolutionBetweenRows) {
  zrb::RunOptions rows;
  for (double t = 1.0e3; t < 2.0e6; t *= 3.0) rows.output_times.push_back(t);
  rows.flux_totals = true;
  zrb::RunOptions dense = rows;
  dense.dense_species = {24, 30, 35, 4, 110};
  const zrb::Result plain = zrb::run(example(), rows);
  const zrb::Result r = zrb::run(example(), dense);
  EXPECT_EQ(r.states, plain.states);
  EXPECT_EQ(r.flux_totals, plain.flux_totals);
  EXPECT_EQ(r.counters.steps, plain.counters.steps);
  ASSERT_EQ(r.dense.steps(), static_cast<std::size_t>(r.counters.steps));
  EXPECT_GE(r.dense.step_end.back(), r.times.back());
  // The step holding t: the first that ends at or after it.
  auto step_of = [&r](double t) {
    std::size_t n = 0;
    while (r.dense.step_end[n] < t) ++n;
    return n;
  };
  for (std::size_t k = 0; k < r.rows(); ++k)
    for (std::size_t s = 0; s < r.dense.species.size(); ++s)
      EXPECT_EQ(r.dense.value(step_of(r.times[k]), s, r.times[k]), r.abundance(k, r.dense.species[s]))
          << "row " << k << " species " << r.dense.species[s];
  const double between = std::sqrt(rows.output_times[3] * rows.output_times[4]);
  zrb::RunOptions extra = rows;
  extra.output_times.insert(extra.output_times.begin() + 4, between);
  const zrb::Result with_row = zrb::run(example(), extra);
  for (std::size_t s = 0; s < r.dense.species.size(); ++s)
    EXPECT_EQ(r.dense.value(step_of(between), s, between), with_row.abundance(4, r.dense.species[s]));
  dense.dense_species = {0};
  EXPECT_THROW(zrb::run(example(), dense), std::invalid_argument);
}

TEST(Library, SourceRatiosSeedTheSourcesAndTheProgramsRatiosChangeNothing) {
  zrb::RunOptions options;
  options.output_times = {0.0, 1.0e4, 1.0e6};
  const zrb::Result program = zrb::run(example(), options);
  const zrb::Inputs same = example().with_source(zrb::driver::SEEDING_D_H, zrb::driver::SEEDING_13C_12C);
  EXPECT_TRUE(same.data() == example().data());
  const zrb::Result r = zrb::run(same, options);
  EXPECT_EQ(r.states, program.states);

  const double D_H = 2 * zrb::driver::SEEDING_D_H, C13_C12 = 0.5 * zrb::driver::SEEDING_13C_12C;
  const zrb::Inputs shifted = example().with_source(D_H, C13_C12);
  EXPECT_EQ(shifted.source_D_H(), D_H);
  EXPECT_EQ(shifted.source_13C_12C(), C13_C12);
  const zrb::Result s = zrb::run(shifted, options);
  const double H2 = example().species(4).abundance, CO = example().species(110).abundance;
  EXPECT_EQ(s.abundance(0, 5), H2 * D_H);
  EXPECT_EQ(s.abundance(0, 6), H2 * D_H);
  EXPECT_EQ(s.abundance(0, 111), CO * C13_C12);
  // The sources stay as seeded, but for the integrator's rounding (HD drifts
  // by a few 1e-13 of itself in the example).
  for (std::size_t k = 1; k < s.rows(); ++k) {
    EXPECT_NEAR(s.abundance(k, 5), H2 * D_H, 1e-9 * H2 * D_H) << k;
    EXPECT_NEAR(s.abundance(k, 111), CO * C13_C12, 1e-9 * CO * C13_C12) << k;
  }
  // The deltas stay against the seeded ratios (how they move with the
  // source is checked in the Python package's tests).
  EXPECT_NE(s.isotope(2).dD_CH4g, program.isotope(2).dD_CH4g);

  for (double bad : {0.0, -1.0, std::nan("")}) {
    EXPECT_THROW(example().with_source(bad, zrb::driver::SEEDING_13C_12C), zrb::InputError) << bad;
    EXPECT_THROW(example().with_source(zrb::driver::SEEDING_D_H, bad), zrb::InputError) << bad;
  }
}

TEST(Library, RateTableIsTheReportAndItsCoefficientsDriveTheRun) {
  const zrb::Inputs inputs = example().with_settings({{"pass-count", 2000LL}});
  zrb::RateTable rates = zrb::compute_rates(inputs);
  // The rate stage's own run object gives the same K to the integration.
  const zrb::Result base = zrb::run(inputs);
  const zrb::Result with_table = zrb::run(inputs, {}, &rates);
  EXPECT_EQ(with_table.states, base.states);
  EXPECT_EQ(with_table.console, base.console);
  EXPECT_EQ(rates.K(902), 1.0e-05);  // the removal coefficient of the example
  EXPECT_EQ(rates.reaction(351).values.K, std::get<double>(inputs.setting("fixed-rate")));

  // A coefficient changed by the caller is the one integrated: no desorption
  // of adsorbed 12C methane, no gas 12CH4.
  rates.K(351) = 0.0;
  const zrb::Result no_desorption = zrb::run(inputs, {}, &rates);
  EXPECT_EQ(no_desorption.isotope(1).N_CH4, 0.0);
  EXPECT_GT(base.isotope(1).N_CH4, 0.0);
  EXPECT_THROW(rates.K(893), std::out_of_range);
}

TEST(Library, InputFaultsAreInputErrorsWithTheProgramsMessages) {
  TempDir dir;
  zrb_test::write_example_inputs(dir, {});
  auto lines = zrb_test::split_lines(zrb_test::read_file(dir.file("ZRB_surface_EQ_inputs.dat")));
  lines[5] = "warm        run temperature";
  zrb_test::write_file(dir.file("ZRB_surface_EQ_inputs.dat"), zrb_test::join_lines(lines));
  try {
    zrb::Inputs::from_dir(dir.path());
    FAIL() << "no InputError";
  } catch (const zrb::InputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Error in run-inputs file " + dir.file("ZRB_surface_EQ_inputs.dat") +
                  ", line 6: setting 6 (run temperature) must be a real number, found 'warm'");
  }
  zrb_test::write_example_inputs(dir, {});
  std::filesystem::remove(dir.file("ZRBX.specs"));
  try {
    zrb::Inputs::from_dir(dir.path());
    FAIL() << "no InputError";
  } catch (const zrb::InputError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not find species file...\nSpecies file '" +
                                         dir.file("ZRBX.specs") +
                                         "' cannot be opened: No such file or directory");
  }

  struct Bad {
    const char* name;
    zrb::SettingValue value;
    const char* message;
  } cases[] = {
      {"temperature", std::string("warm"), "setting 6 (run temperature) must be a real number, found 'warm'"},
      {"temperature", -300.0, "must be above absolute zero (-273.15 C), found '-300.0'"},
      {"pass-count", 1.5, "setting 1 (pass count) must be an integer (no decimal point), found '1.5'"},
      {"pass-count", 2147483648LL, "is an integer out of the range of a 32-bit integer"},
      {"switch-8", 1LL, "There is no setting named 'switch-8'"},
      {"atol", std::string("1E999"), "is too large for a double-precision number"},
  };
  for (const Bad& c : cases) {
    try {
      example().with_settings({{c.name, c.value}});
      ADD_FAILURE() << c.name << ": no InputError";
    } catch (const zrb::InputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Library, SettingsReadBackAsGivenAndTextsReadAsTheFileWouldBe) {
  const zrb::Inputs in = example().with_settings(
      {{"temperature", std::string("1.5D+02")}, {"switch-7", 1LL}, {"rtol", 1e-7}, {"atol", 3LL}});
  EXPECT_EQ(std::get<double>(in.setting("temperature")), 150.0);
  EXPECT_EQ(std::get<long long>(in.setting("switch-7")), 1);
  EXPECT_EQ(std::get<double>(in.setting("rtol")), 1e-7);
  EXPECT_EQ(std::get<double>(in.setting("atol")), 3.0);
  EXPECT_EQ(std::get<std::string>(in.setting("species-file")), "ZRBX.specs");
  EXPECT_EQ(std::get<long long>(in.setting("switch-7")), 1);
  // The original is unchanged.
  EXPECT_EQ(std::get<double>(example().setting("temperature")), 250.0);

  // From texts in memory, the same reading as from the directory.
  const std::string dir = ZRB_EXAMPLE_DIR;
  const zrb::Inputs texts = zrb::Inputs::from_texts(
      zrb_test::read_file(dir + "/ZRB_surface_EQ_inputs.dat"),
      zrb_test::read_file(dir + "/ZRBX.specs"), zrb_test::read_file(dir + "/ZRBXrxns.rates"));
  EXPECT_TRUE(texts.data() == example().data());

  // From values.
  std::vector<std::pair<std::string, zrb::SettingValue>> settings;
  for (const zrb::SettingInfo& s : zrb::setting_table()) settings.emplace_back(s.name, example().setting(s.name));
  std::vector<zrb::SpeciesRecord> species;
  for (int i = 1; i <= zrb::NSPECIES; ++i) species.push_back(example().species(i));
  std::vector<zrb::ReactionInput> reactions;
  for (int j = 1; j <= zrb::NREACTIONS; ++j) reactions.push_back(example().reaction(j));
  const zrb::Inputs records = zrb::Inputs::from_records(settings, species, reactions);
  zrb::RunOptions short_run;
  short_run.output_times = {0.0, 10.0, 1.0e5};
  EXPECT_EQ(zrb::run(records, short_run).states, zrb::run(example(), short_run).states);
  species.pop_back();
  EXPECT_THROW(zrb::Inputs::from_records(settings, species, reactions), zrb::InputError);
}

TEST(Library, IntegrationFailuresAreValuesOrExceptionsAndNeverEndTheProcess) {
  const zrb::Inputs bad = example().with_settings({{"rtol", -1.0}, {"pass-count", 10LL}});
  const zrb::Result r = zrb::try_run(bad);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status, zrb::ExitStatus::integrator_failure);
  EXPECT_EQ(r.istate, -3);
  EXPECT_NE(r.messages.find("DLSODE-  RTOL(I1) is R1 .LT. 0.0"), std::string::npos) << r.messages;
  EXPECT_NE(r.console.find(" Error halt.. ISTATE = -3"), std::string::npos);
  try {
    zrb::run(bad);
    FAIL() << "no IntegrationError";
  } catch (const zrb::IntegrationError& e) {
    EXPECT_EQ(e.istate(), -3);
    EXPECT_NE(std::string(e.what()).find("DLSODE-  RTOL(I1) is R1 .LT. 0.0\n     In above message,  I1 =         1"),
              std::string::npos) << e.what();
  }
}

TEST(Library, OutputErrorsNameTheFile) {
  zrb::RunOptions options;
  options.files = zrb::FilesToWrite::results;
  options.directory = "/nonexistent/directory";
  try {
    zrb::run(example().with_settings({{"pass-count", 1LL}}), options);
    FAIL() << "no OutputError";
  } catch (const zrb::OutputError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not create or write the results file /nonexistent/directory/ZRB_results.dat: "
              "No such file or directory");
  }
}

}  // namespace

namespace {

// Copies of inputs share the species and reaction records they do not
// change: a settings copy is a few hundred bytes; a copy that changes the
// reactions has its own, and the original keeps its values.
TEST(Library, CopiesOfInputsShareTheRecordsTheyDoNotChange) {
  const zrb::Inputs hot = example().with_settings({{"temperature", 300.0}});
  EXPECT_EQ(hot.data().reactions.data(), example().data().reactions.data());
  EXPECT_EQ(hot.data().names.data(), example().data().names.data());
  EXPECT_EQ(hot.data().abundances.data(), example().data().abundances.data());
  EXPECT_LE(sizeof(zrb::Inputs::Data), 8u * 1024u);
  zrb::Inputs::Data changed = hot.data();
  changed.reactions[45].G = changed.reactions[45].G + 100.0;
  EXPECT_NE(changed.reactions.data(), example().data().reactions.data());
  EXPECT_EQ(hot.reaction(46).G, example().reaction(46).G);
  EXPECT_EQ(zrb::Inputs::from_data(changed).reaction(46).G, example().reaction(46).G + 100.0);
  // The records' bytes round-trip (pickling).
  EXPECT_TRUE(zrb::deserialized(zrb::serialized(changed)) == changed);
  EXPECT_FALSE(changed == hot.data());
  EXPECT_THROW(zrb::deserialized("too short"), std::invalid_argument);
}

}  // namespace
