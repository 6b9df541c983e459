/*
 * Computes consumed fractions and isotope ratios from two abundance arrays; the lambdas shift
 * species numbers, which start at 1, to array positions.
 */
#include "driver/source_values.h"

namespace zrb::driver {

SourceValues source_values(const double* y, const double* initial) {
  auto Y = [y](int i) { return y[i - 1]; };
  auto Y0 = [initial](int i) { return initial[i - 1]; };
  SourceValues v;
  v.conversion_CO = 1.0 - (Y(110) + Y(111)) / (Y0(110) + Y0(111));
  v.conversion_H2 = 1.0 - (Y(4) + Y(5) + Y(6)) / (Y0(4) + Y0(5) + Y0(6));
  v.D_H = (Y(5) + Y(6)) / (2.0 * Y(4));
  v.C13_C12 = Y(111) / Y(110);
  return v;
}

}  // namespace zrb::driver
