// The isotope and source values of abundances a caller holds (the Python
// package's tables, a closed run's sources): the very functions a run forms
// its rows with.
#include <cstring>

#include "api/boundary.h"
#include "network/model_state.h"

namespace zrb {

IsotopeValues isotope_values(const double* y) {
  SpeciesVector v;
  std::memcpy(v.y, y, sizeof v.y);
  return public_values(driver::isotope_values(v));
}

IsotopeValues isotope_values(const double* y, double D_H, double C13_C12) {
  SpeciesVector v;
  std::memcpy(v.y, y, sizeof v.y);
  return public_values(driver::isotope_values(v, driver::SourceRatios{D_H, C13_C12}));
}

SourceValues source_values(const double* y, const double* initial) {
  return public_values(driver::source_values(y, initial));
}

}  // namespace zrb
