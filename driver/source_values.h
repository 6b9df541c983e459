// The H2, HD and CO sources of a run as they stand at a row: how much of
// each has been consumed and the isotope ratios of what is left. A closed
// run consumes them (RunOptions::closed); an open run holds them, so there
// the conversions stay 0 and the ratios the seeded ones.
#pragma once

#include "network/model_state.h"

namespace zrb::driver {

struct SourceValues {
  // The fraction of the CO consumed, both carbon isotopes:
  //   1 - (Y(110) + Y(111)) / (Y0(110) + Y0(111)).
  double conversion_CO;
  // The fraction of the hydrogen consumed, counted in H2 and HD molecules
  // (so in hydrogen atoms of either isotope, two per molecule):
  //   1 - (Y(4) + Y(5) + Y(6)) / (Y0(4) + Y0(5) + Y0(6)).
  double conversion_H2;
  // D/H of the hydrogen left as the model defines it: HD over H2 per HD
  // entry, (Y(5) + Y(6)) / (2 Y(4)), which is the program's reference ratio
  // Y(5)/Y(4) to the bit while the two HD entries are equal (as seeded).
  // (The atom ratio D/(H + D) of the same gas is smaller by the factor
  // 1 / (1 + D/H), about 0.16 per mil.)
  double D_H;
  // 13C/12C of the CO left: Y(111) / Y(110).
  double C13_C12;
};

// y and initial: 124 abundances each, the row's and those at time 0.
SourceValues source_values(const double* y, const double* initial);

}  // namespace zrb::driver
