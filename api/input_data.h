// What an Inputs object holds: the records of the three input files as
// the program reads them (abundances before the seeding of the sources).
#pragma once

#include "api/zrb_surface.h"

namespace zrb {

struct Inputs::Data {
  RunSettings settings;
  SpeciesName names[NSPECIES];
  double abundances[NSPECIES];
  double masses_amu[NSPECIES];
  ReactionRecord reactions[NREACTIONS];
  // The ratios the HD and 13CO sources are seeded with (Inputs::with_source).
  double source_D_H = VSMOW_D_H;
  double source_13C_12C = VPDB_13C_12C;
};

}  // namespace zrb
