// Equilibrium fractionation factors of clumped methane at the run
// temperature: sixth-order polynomials in 1/T fitted to the equilibrium
// abundances of 13CH3D and CH2D2 relative to CH4.
#pragma once

#include "support/console.h"

namespace zrb::driver {

struct EquilibriumFactors {
  double alpha_13CH3D;  // alpha_EQ(13CH3D/CH4)
  double alpha_CH2D2;   // alpha_EQ(CH2D2/CH4)
};

// Both factors at the kelvin temperature T. No range check: both tend to 1
// as T rises.
EquilibriumFactors equilibrium_factors(double T);

// The two console lines of the run summary, 13CH3D first.
void print_equilibrium_factors(const EquilibriumFactors& alpha, Console& console);

}  // namespace zrb::driver
