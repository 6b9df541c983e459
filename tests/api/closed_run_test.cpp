// Closed runs (RunOptions::closed) of the example: the sources are consumed
// and species 1 stays held, in both modes; the isotope values stay against
// the initial source ratios; Result::source follows the sources; the
// program's --closed and the driver on every vector path write the same
// bytes; sensitivities are refused. (The budgets, the large-reservoir limit
// and the Rayleigh curve are tested on the package: tests/python/test_closed.py.)
#include "api/zrb_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/model_run.h"
#include "support/console.h"
#include "support/simd_path.h"
#include "test_inputs.h"

namespace {

namespace fs = std::filesystem;

const zrb::Inputs& example() {
  static const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  return inputs;
}

constexpr int kSources[] = {4, 5, 6, 110, 111};

zrb::Result closed_run(bool fast, std::vector<double> times = {}) {
  zrb::RunOptions options;
  options.closed = true;
  options.fast = fast;
  options.output_times = std::move(times);
  return zrb::run(example(), options);
}

// The example's adsorption takes the sources within milliseconds: rows from
// 0.1 ms on see them go.
std::vector<double> early_times() {
  std::vector<double> t;
  for (double x = 1e-4; x <= 1e6; x *= 10.0) t.push_back(x);
  return t;
}

TEST(ClosedRun, ConsumesTheSourcesAndHoldsOnlySpecies1) {
  for (bool fast : {false, true}) {
    const zrb::Result r = closed_run(fast, early_times());
    ASSERT_TRUE(r.closed);
    EXPECT_EQ(r.counters.mode, fast ? "fast" : "exact");
    const double atol = std::get<double>(example().setting("atol"));
    for (std::size_t k = 0; k < r.rows(); ++k) {
      // Held as the open run holds its sources: its derivative is exactly 0,
      // its value kept up to the rounding of the corrector's linear algebra
      // (the open run's sources move by parts in 1e12 over the example).
      EXPECT_NEAR(r.abundance(k, 1), r.initial_state[0], 1e-12 * r.initial_state[0]) << "row " << k;
      for (int i : kSources) EXPECT_LT(r.abundance(k, i), r.initial_state[static_cast<std::size_t>(i - 1)]) << k;
      const zrb::SourceValues s = r.source(k);
      EXPECT_GT(s.conversion_CO, 0.0) << k;
      EXPECT_GT(s.conversion_H2, 0.0) << k;
      if (k > 0) {  // consumed as fast as the rate stage says (K(1) ~ 1.6e4 / s), up to ATOL
        EXPECT_GE(s.conversion_CO, r.source(k - 1).conversion_CO - atol / 1e5) << k;
        EXPECT_GE(s.conversion_H2, r.source(k - 1).conversion_H2 - atol / 2.75e5) << k;
      }
    }
    // Gone after a second, to the absolute tolerance.
    for (int i : kSources) EXPECT_LT(std::fabs(r.abundance(r.rows() - 1, i)), atol);
    EXPECT_GT(r.source(r.rows() - 1).conversion_CO, 1.0 - 1e-8);
  }
}

// An open run holds its sources: nothing is consumed, and the ratios left are
// the seeded ones, up to the rounding with which the integrator keeps a
// held value (parts in 1e12 over the example's million seconds).
TEST(ClosedRun, AnOpenRunsSourcesStayAsSeeded) {
  zrb::RunOptions options;
  options.output_times = {1.0, 1e3, 1e6};
  const zrb::Result r = zrb::run(example(), options);
  EXPECT_FALSE(r.closed);
  const double* y0 = r.initial_state.data();
  EXPECT_EQ(r.source(0).D_H, y0[4] / y0[3]);  // (HD + HD) / (2 H2) is HD / H2 while the two are equal
  for (std::size_t k = 0; k < r.rows(); ++k) {
    const zrb::SourceValues s = r.source(k);
    EXPECT_NEAR(s.conversion_CO, 0.0, 1e-12);
    EXPECT_NEAR(s.conversion_H2, 0.0, 1e-12);
    EXPECT_NEAR(s.D_H, y0[4] / y0[3], 1e-12 * (y0[4] / y0[3]));
    EXPECT_NEAR(s.C13_C12, y0[110] / y0[109], 1e-12 * (y0[110] / y0[109]));
  }
  EXPECT_THROW(r.source(3), std::out_of_range);
}

// A closed run's deltas are against its initial state's ratios at every
// row, not against what is left of its sources.
TEST(ClosedRun, ItsDeltasStayAgainstTheInitialSourceRatios) {
  const zrb::Result r = closed_run(false, early_times());
  zrb::SpeciesVector y0;
  std::memcpy(y0.y, r.initial_state.data(), sizeof y0.y);
  const zrb::driver::SourceRatios initial = zrb::driver::source_ratios(y0);
  int drifted = 0;
  for (std::size_t k = 0; k < r.rows(); ++k) {
    zrb::SpeciesVector y;
    std::memcpy(y.y, r.states.data() + k * zrb::NSPECIES, sizeof y.y);
    const zrb::driver::IsotopeValues want = zrb::driver::isotope_values(y, initial);
    EXPECT_EQ(std::memcmp(&want, &r.isotope(k), sizeof want), 0) << "row " << k;
    drifted += zrb::driver::isotope_values(y).dD_CH4g != want.dD_CH4g;
  }
  EXPECT_GT(drifted, 0);  // what is left of the sources is not the initial gas
}

// The program with --closed, and the driver on every vector path the
// processor has, write the same result files; the library's files too.
TEST(ClosedRun, TheProgramAndEveryVectorPathWriteTheSameBytes) {
  for (bool fast : {false, true}) {
    zrb_test::TempDir program_dir;
    for (const char* name : {"ZRB_surface_EQ_inputs.dat", "ZRBX.specs", "ZRBXrxns.rates"})
      fs::copy_file(fs::path(ZRB_EXAMPLE_DIR) / name, program_dir.file(name));
    const zrb_test::ProgramRun program =
        zrb_test::run_program(program_dir, fast ? "--closed --fast" : "--closed");
    ASSERT_EQ(program.status, 0) << program.output;
    const std::string results = zrb_test::read_file(program_dir.file("ZRB_results.dat"));
    const std::string isotopes = zrb_test::read_file(program_dir.file("ZRB_isotope_results.dat"));
    for (zrb::SimdPath path : {zrb::SimdPath::scalar, zrb::SimdPath::sse2, zrb::SimdPath::avx2}) {
      if (!zrb::cpu_supports(path)) continue;
      zrb_test::TempDir dir;
      for (const char* name : {"ZRB_surface_EQ_inputs.dat", "ZRBX.specs", "ZRBXrxns.rates"})
        fs::copy_file(fs::path(ZRB_EXAMPLE_DIR) / name, dir.file(name));
      auto run = std::make_unique<zrb::driver::ModelRun>();
      run->integrator.method.simd = path;
      run->integrator.method.fast = fast;
      run->integrator.method.closed = true;
      std::string text;
      zrb::Console console(&text);
      ASSERT_EQ(zrb::driver::run_model(run.get(), dir.path().c_str(), console), zrb::driver::ExitStatus::normal_end);
      const std::string what = std::string(zrb::simd_path_name(path)) + (fast ? ", fast" : ", exact");
      EXPECT_EQ(zrb_test::read_file(dir.file("ZRB_results.dat")), results) << what;
      EXPECT_EQ(zrb_test::read_file(dir.file("ZRB_isotope_results.dat")), isotopes) << what;
      EXPECT_EQ(text, program.output) << what;
    }
    zrb_test::TempDir library_dir;
    zrb::RunOptions options;
    options.closed = true;
    options.fast = fast;
    options.files = zrb::FilesToWrite::results;
    options.directory = library_dir.path();
    const zrb::Result r = zrb::run(example(), options);
    EXPECT_EQ(zrb_test::read_file(library_dir.file("ZRB_isotope_results.dat")), isotopes);
    EXPECT_NE(r.console.find(" Closed system: the H2, HD and CO sources"), std::string::npos);
  }
}

TEST(ClosedRun, SensitivitiesAreRefused) {
  zrb::RunOptions options;
  options.closed = true;
  options.sensitivities.enabled = true;
  try {
    zrb::run(example(), options);
    FAIL() << "a closed run with sensitivities ran";
  } catch (const std::invalid_argument& e) {
    EXPECT_NE(std::string(e.what()).find("open system only"), std::string::npos) << e.what();
  }
}

}  // namespace
