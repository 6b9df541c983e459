// The physical constants of the rate calculation, one set for the whole
// driver (partition functions, transition-state rates, tunnelling). The
// values are the ones the model has always used, not the latest CODATA set,
// so that rate reports stay comparable between runs.
#pragma once

namespace zrb::physics {

constexpr double M_NUCLEON = 1.66056e-27;  // kg per atomic mass unit
constexpr double PI = 3.14159265358;
constexpr double H = 6.62618e-34;   // Planck constant, J s
constexpr double KB = 1.38066e-23;  // Boltzmann constant, J/K

}  // namespace zrb::physics
