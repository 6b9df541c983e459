// Runs of the whole model in this process, so that the state the run ends
// in can be checked: the held-fixed sources, the element budget that the
// network's stoichiometry implies, the relaxed tolerance, and the last rows
// of the result files against that state.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "driver/abundance_results.h"
#include "driver/isotope_results.h"
#include "driver/model_run.h"
#include "example_run.h"
#include "network/expanded_network.h"

namespace {

using zrb::driver::ModelRun;
using zrb::SpeciesVector;
using zrb_test::TempDir;

// Runs the model in dir with its console sent to a file there.
zrb::driver::ExitStatus run_in_process(const TempDir& dir, ModelRun* run) {
  int console = ::open(dir.file("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  zrb::Console out(console);
  zrb::driver::ExitStatus status = zrb::driver::run_model(run, dir.path().c_str(), out);
  ::close(console);
  return status;
}

double element_total(const SpeciesVector& y, int zrb::expanded::Species::*element) {
  double total = 0.0;
  for (int i = 1; i <= zrb::NSPECIES; ++i) total += zrb::expanded::species(i).*element * y(i);
  return total;
}

// Hydrogen and deuterium atoms together, less four per carbon atom: gas
// methane leaves with four of them per carbon, so the removal drops out.
double hydrogen_less_four_carbon(const SpeciesVector& y) {
  using S = zrb::expanded::Species;
  return element_total(y, &S::h) + element_total(y, &S::d) -
         4.0 * (element_total(y, &S::c12) + element_total(y, &S::c13));
}

TEST(RunInvariants, TheExampleRunKeepsItsBudgets) {
  // 5000 passes of 50 s: TOUT of the last pass is 1 + 4999 x 50.
  const double t_end = 1.0 + 4999 * 50.0;
  TempDir start_dir, dir;
  zrb_test::write_example_inputs(start_dir, {"pass-count=0"});
  zrb_test::write_example_inputs(dir, {"pass-count=5000"});
  static ModelRun start, run;  // large: kept off the test's stack
  ASSERT_EQ(run_in_process(start_dir, &start), zrb::driver::ExitStatus::normal_end);
  const SpeciesVector y0 = start.Y;  // the seeded initial state
  ASSERT_EQ(run_in_process(dir, &run), zrb::driver::ExitStatus::normal_end);
  const SpeciesVector& y = run.Y;

  // The six sources are held at their initial abundances: their derivatives
  // are exactly 0, so they move only by the rounding of the linear algebra
  // (pivoting mixes their rows with the others).
  for (int i : {1, 4, 5, 6, 110, 111})
    EXPECT_NEAR(y(i), y0(i), 1e-13 * std::fabs(y0(i))) << "species " << i;
  // No relaxation in the example: RTOL as read.
  EXPECT_EQ(run.outcome.rtol, 1.0e-6);
  EXPECT_EQ(run.outcome.relaxations, 0);
  auto K = [](int j) { return run.K.element[j - 1]; };

  // Oxygen enters only with CO and is never removed, so its total grows
  // linearly: O(t) = O(0) + (K(1) Y(110) + K(431) Y(111)) t. The same holds
  // for H + D - 4 C, fed by the H2, HD and CO sources alike.
  using S = zrb::expanded::Species;
  const double o_rate = K(1) * y0(110) + K(431) * y0(111);
  const double o_expected = element_total(y0, &S::o) + o_rate * t_end;
  EXPECT_NEAR(element_total(y, &S::o) / o_expected, 1.0, 1e-6);
  const double hc_rate = (2 * K(2) + 2 * K(432)) * y0(4) + 2 * (K(3) + K(433)) * y0(6) +
                         2 * (K(4) + K(434)) * y0(5) - 4.0 * o_rate;
  const double hc_expected = hydrogen_less_four_carbon(y0) + hc_rate * t_end;
  EXPECT_NEAR(hydrogen_less_four_carbon(y) / hc_expected, 1.0, 1e-6);

  // The last output point was the last call: the final rows of both files
  // are the state the run ended in.
  auto abundances = zrb_test::read_result_file(dir.file("ZRB_results.dat"));
  auto isotopes = zrb_test::read_result_file(dir.file("ZRB_isotope_results.dat"));
  ASSERT_EQ(abundances.lines.size(), 6u);
  ASSERT_EQ(isotopes.lines.size(), 6u);
  char row[zrb::driver::ABUNDANCE_ROW_LENGTH];
  zrb::driver::format_abundance_row(t_end, y, row);
  EXPECT_EQ(abundances.lines.back(), std::string(row, sizeof row));
  char iso[zrb::driver::ISOTOPE_ROW_LENGTH];
  zrb::driver::format_isotope_row(t_end, zrb::driver::isotope_values(y), iso);
  EXPECT_EQ(isotopes.lines.back(), std::string(iso, sizeof iso));
}

TEST(RunInvariants, EachRelaxationMultipliesTheRelativeToleranceByTen) {
  TempDir dir;
  zrb_test::write_example_inputs(dir, {"pass-count=1000", "time-step=1.0E+05"});
  static ModelRun run;
  ASSERT_EQ(run_in_process(dir, &run), zrb::driver::ExitStatus::normal_end);
  EXPECT_EQ(run.outcome.rtol, 1.0e-6 * 10.0);
  EXPECT_EQ(run.outcome.relaxations, 1);
}

}  // namespace
