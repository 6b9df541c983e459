// The second half of the run, after the rate stage: the result files, the
// run summary, the time integration of the species vector and the end of
// the run. Returns the process exit status.
#pragma once

#include "driver/equilibrium_factors.h"
#include "driver/exit_status.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "network/model_state.h"

namespace zrb {

// Takes over the run settings (it may relax RTOL), reads the species table
// for the result headers and advances Y in place; bl1 is read-only from
// here on.
ExitStatus integration_stage(RunSettings& settings, const SpeciesTable& species,
                             const EquilibriumFactors& alpha, SpeciesVector& Y);

}  // namespace zrb
