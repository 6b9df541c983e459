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
};

}  // namespace zrb
