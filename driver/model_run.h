// One run of the model, start to end, in the current directory: the stages
// in their fixed order, each handing its results to the next.
#pragma once

#include "driver/equilibrium_factors.h"
#include "driver/exit_status.h"
#include "driver/reaction_loop.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "network/model_state.h"

namespace zrb {

// Everything a run owns besides the process-wide rate block bl1 and the
// integrator's state block. Kept together so that a test can look at the
// state a run ended in.
struct ModelRun {
  RunSettings settings;
  SpeciesTable species;
  SpeciesVector Y;
  EquilibriumFactors alpha;
  PreExponentials A;
};

// Banner, run inputs, species table, equilibrium factors, partition
// functions and species echo, rate stage, integration stage. Returns the
// process exit status.
ExitStatus run_model(ModelRun* run);

}  // namespace zrb
