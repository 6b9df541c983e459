#include "driver/model_run.h"

#include "driver/banner.h"
#include "driver/integration_stage.h"

namespace zrb {

ExitStatus run_model(ModelRun* run) {
  RunSettings& settings = run->settings;
  SpeciesVector& Y = run->Y;

  print_banner();
  if (!read_run_inputs(RUN_INPUTS_FILE, &settings)) return ExitStatus::file_error;
  K(K_REMOVAL) = settings.removal_coefficient;

  if (!read_species_table(settings, &run->species, &Y)) return ExitStatus::file_error;
  const double T = kelvin_temperature(settings);
  run->alpha = equilibrium_factors(T);
  derive_species_properties(T, &run->species);
  print_species_echo(run->species, Y);

  if (!rate_stage(RateInputs{settings, run->alpha, run->species, T}, bl1, &run->A))
    return ExitStatus::file_error;

  return integration_stage(settings, run->species, run->alpha, Y);
}

}  // namespace zrb
