// One run of the model: the run object that holds everything a run changes,
// and the program's run, start to end, in a directory: the stages in their
// fixed order, each handing its results to the next.
#pragma once

#include "driver/equilibrium_factors.h"
#include "driver/exit_status.h"
#include "driver/integration_stage.h"
#include "driver/reaction_loop.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "network/model_state.h"
#include "support/console.h"

namespace zrb::driver {

// Everything one run changes. Runs in different ModelRun objects share
// nothing and may run side by side on different threads. Large (about
// 200 KB): keep it on the heap or in static storage, not on a small stack.
struct ModelRun {
  RunSettings settings;
  SpeciesTable species;     // names, masses (kg), partition functions at T
  SpeciesVector Y;          // the abundances, advanced by the integration
  EquilibriumFactors alpha;
  double T = 0;             // kelvin temperature
  RateBlock K{};            // K(1..892) and the removal coefficient K(902)
  RateDetails details;      // what the rate report shows, per reaction
  IntegratorWork integrator;
  IntegrationOutcome outcome;
};

// The program in the directory `dir` ("." for the working directory):
// banner, the directory's lock (one run at a time), run inputs, species
// table, equilibrium factors, partition functions and species echo, the
// earlier run's result files emptied, rate stage with its report,
// integration stage with both result files. Returns the process exit
// status. With `recover`, the integration restarts the integrator after
// ISTATE -4 and -5 (OutputSchedule::recover).
ExitStatus run_model(ModelRun* run, const char* dir, Console& console, bool recover = false);

// The stage between the species table and the rate stage, for any source
// of the inputs: T, the equilibrium factors, the masses in kg with the
// partition functions. (The species echo follows it in a run.)
void prepare_species(ModelRun* run);

// The species from records as read (names, abundances, masses in amu),
// with the isotope sources seeded, as the species stage leaves them: HD
// at D_H and 13CO at C13_C12 of their sources (the program's ratios unless
// given).
void load_species(ModelRun* run, const SpeciesName* names, const double* abundances,
                  const double* masses_amu, double D_H = SEEDING_D_H,
                  double C13_C12 = SEEDING_13C_12C);

// The rate inputs of a run whose species are prepared.
inline RateInputs rate_inputs(const ModelRun& run) {
  return RateInputs{run.settings, run.alpha, run.species, run.T};
}

}  // namespace zrb::driver
