// ZRB_surface_EQ: surface-mediated methane formation with H/D and 12C/13C
// isotopologues. Takes no arguments and works in the current directory.
#include "driver/banner.h"
#include "driver/equilibrium_factors.h"
#include "driver/exit_status.h"
#include "driver/integration_stage.h"
#include "driver/reaction_loop.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "network/model_state.h"

int main() {
  using namespace zrb;
  RunSettings settings;
  SpeciesTable species;
  SpeciesVector Y;
  PreExponentials A;

  print_banner();
  if (!read_run_inputs(RUN_INPUTS_FILE, &settings)) return exit_code(ExitStatus::file_error);
  K(K_REMOVAL) = settings.removal_coefficient;

  if (!read_species_table(settings, &species, &Y)) return exit_code(ExitStatus::file_error);
  const double T = kelvin_temperature(settings);
  const EquilibriumFactors alpha = equilibrium_factors(T);
  derive_species_properties(T, &species);
  print_species_echo(species, Y);

  if (!rate_stage(RateInputs{settings, alpha, species, T}, bl1, &A))
    return exit_code(ExitStatus::file_error);

  return exit_code(integration_stage(settings, species, alpha, Y));
}
