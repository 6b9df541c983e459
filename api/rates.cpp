// The rate stage as its own call.
#include <memory>
#include <stdexcept>

#include "api/boundary.h"
#include "api/input_data.h"
#include "api/run_object.h"
#include "driver/equilibrium_factors.h"
#include "driver/run_settings.h"

namespace zrb {

// Accepts 1 to 892 and 902; 893 to 901 throw like any other number. The reference is writable, so
// a caller can change a coefficient in the table.
double& RateTable::K(int j) {
  if (j == K_REMOVAL) return removal;
  if (j < 1 || j > NREACTIONS) throw std::out_of_range("K(j) exists for j = 1..892 and 902");
  return reactions[static_cast<std::size_t>(j - 1)].values.K;
}

// The cast reuses the lookup above, which changes nothing, and the value is returned by copy.
double RateTable::K(int j) const { return const_cast<RateTable*>(this)->K(j); }

// Puts Celsius into otherwise default settings, because kelvin_temperature takes settings; the
// pair holds 13CH3D first and CH2D2 second.
std::pair<double, double> equilibrium_alphas(double temperature_C) {
  driver::RunSettings s;
  s.run_temperature = temperature_C;
  const driver::EquilibriumFactors alpha = driver::equilibrium_factors(driver::kelvin_temperature(s));
  return {alpha.alpha_13CH3D, alpha.alpha_CH2D2};
}

RateTable compute_rates(const Inputs& inputs) {
  auto run = make_run(inputs);
  driver::compute_rates(inputs.data().reactions, nullptr, driver::rate_inputs(*run), run->K, &run->details);
  return rate_table(inputs, *run);
}

// run must have been through driver::compute_rates, which fills the details read here.
RateTable rate_table(const Inputs& inputs, const driver::ModelRun& run) {
  RateTable table;
  for (int j = 1; j <= NREACTIONS; ++j) {
    ReactionRate& r = table.reactions[static_cast<std::size_t>(j - 1)];
    r.record = public_record(inputs.data().reactions[j - 1]);
    r.values = public_values(run.details(j));
  }
  table.removal = run.K.element[K_REMOVAL - 1];
  return table;
}

std::unique_ptr<driver::ModelRun> make_run(const Inputs& inputs) {
  const Inputs::Data& d = inputs.data();
  auto run = std::make_unique<driver::ModelRun>();
  run->settings = d.settings;
  // K(902) comes straight from its setting; rate_table reads it back from this slot.
  run->K.element[K_REMOVAL - 1] = d.settings.removal_coefficient;
  driver::load_species(run.get(), d.names, d.abundances, d.masses_amu, d.source_D_H, d.source_13C_12C);
  driver::prepare_species(run.get());
  return run;
}

}  // namespace zrb
