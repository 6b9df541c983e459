// The second half of the run, after the rate stage: the result files, the
// run summary, one call of the stiff integrator per pass with a row of
// results at every 1000th call, the relaxation of the relative tolerance
// when a call runs out of steps, and the end of the run.
#pragma once

#include "driver/equilibrium_factors.h"
#include "driver/exit_status.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "network/model_state.h"

namespace zrb {

// Output points fall on every OUTPUT_INTERVAL-th integrator call, whatever
// setting 2 of the run inputs says.
constexpr int OUTPUT_INTERVAL = 1000;

// Takes over the run settings (each relaxation multiplies RTOL by 10),
// reads the species table for the result headers and advances Y in place;
// bl1 is read-only from here on. Returns the process exit status: normal
// end after "DONE...", integrator failure, or a file error when a result
// file cannot be created or written.
ExitStatus integration_stage(RunSettings& settings, const SpeciesTable& species,
                             const EquilibriumFactors& alpha, SpeciesVector& Y);

}  // namespace zrb
