// Equilibrium fractionation factors of clumped methane.
#include "driver/equilibrium_factors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "driver/run_settings.h"

namespace {

TEST(EquilibriumFactors, PublishedValuesAtFourTemperatures) {
  // Reference values to 6 decimals from the model's documentation; the
  // polynomials must reproduce them to within half a unit of the last digit.
  struct {
    double celsius;
    double alpha_13CH3D;
    double alpha_CH2D2;
  } cases[] = {
      {0, 1.006657, 1.023993},
      {25, 1.005777, 1.019734},
      {100, 1.003933, 1.011354},
      {300, 1.001657, 1.003246},
  };
  for (const auto& c : cases) {
    zrb::driver::RunSettings s;
    s.run_temperature = c.celsius;
    zrb::driver::EquilibriumFactors a = zrb::driver::equilibrium_factors(zrb::driver::kelvin_temperature(s));
    EXPECT_NEAR(a.alpha_13CH3D, c.alpha_13CH3D, 5e-7) << c.celsius;
    EXPECT_NEAR(a.alpha_CH2D2, c.alpha_CH2D2, 5e-7) << c.celsius;
  }
}

TEST(EquilibriumFactors, AccumulatedFromTheConstantTermUpwards) {
  // At T = 298.15 K, x = 1/T, summed 1 + c1 x + c2 pow(x,2) + ... + c6
  // pow(x,6) in that order in double precision (worked with Python floats in
  // the same order): 1.0057770632156788 and 1.019733582569112. Summing from
  // the top power down gives different last bits, so this pins the order.
  zrb::driver::EquilibriumFactors a = zrb::driver::equilibrium_factors(298.15);
  EXPECT_EQ(a.alpha_13CH3D, 1.0057770632156788);
  EXPECT_EQ(a.alpha_CH2D2, 1.019733582569112);
}

TEST(EquilibriumFactors, TendToOneAsTemperatureRises) {
  double previous_13 = 2, previous_D2 = 2;
  for (double T : {400.0, 800.0, 1600.0, 1e4, 1e6}) {
    zrb::driver::EquilibriumFactors a = zrb::driver::equilibrium_factors(T);
    EXPECT_LT(a.alpha_13CH3D, previous_13);
    EXPECT_LT(a.alpha_CH2D2, previous_D2);
    previous_13 = a.alpha_13CH3D;
    previous_D2 = a.alpha_CH2D2;
  }
  EXPECT_NEAR(previous_13, 1.0, 1e-7);
  EXPECT_NEAR(previous_D2, 1.0, 1e-6);
}

TEST(EquilibriumFactors, ConsoleLines) {
  testing::internal::CaptureStdout();
  zrb::Console console;
  zrb::driver::print_equilibrium_factors({1.0057770632156788, 1.019733582569112}, console);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Alpha_EQ 13CH3D/CH4 = 1.0057770632156788\n"
            " Alpha_EQ CH2D2/CH4 = 1.019733582569112\n");
}

}  // namespace
