// The derivatives of the rate stage: d ln K / d barrier analytically,
// d ln K / d setting by central differences of the stage alone.
#include <cmath>
#include <map>

#include "api/input_data.h"
#include "api/run_object.h"
#include "driver/rate_rules.h"
#include "driver/sensitivity_equations.h"

namespace zrb {

namespace {

// The step of a central difference in each setting: relative for the
// scales, 1e-4 of the absolute temperature for the temperature and for
// the barrier increments (kelvin, often 0). The coefficients are smooth in
// every one of them, so the truncation error, of order step^2, is about
// 1e-8 of the derivative, and rounding about 1e-12.
constexpr double kRelativeStep = 1e-4;

double setting_step(const std::string& name, double value, double T) {
  const bool increment = name.rfind("barrier-", 0) == 0 && name != "barrier-width";
  if (name == "temperature" || increment)
    return kRelativeStep * T;
  if (value == 0.0)
    throw InputError("Setting " + name +
                     " is 0, so a relative step is 0: give it a value to differentiate against");
  return kRelativeStep * std::fabs(value);
}

// K(1..892), K(902) of the inputs' rate stage.
std::array<double, driver::NPARAMETERS> coefficients(const Inputs& inputs) {
  const RateTable t = compute_rates(inputs);
  std::array<double, driver::NPARAMETERS> k{};
  for (int j = 1; j <= NREACTIONS; ++j) k[static_cast<std::size_t>(j - 1)] = t.K(j);
  k[NREACTIONS] = t.removal;
  return k;
}

}  // namespace

const std::vector<std::string>& rate_stage_settings() {
  static const std::vector<std::string> names = {
      "temperature", "fixed-rate-factor", "fixed-rate", "exchange-prefactor", "removal",
      "barrier-1",   "barrier-2",         "barrier-3",  "barrier-width",      "width-factor"};
  return names;
}

RateDerivatives rate_derivatives(const Inputs& inputs) {
  return rate_derivatives(inputs, rate_stage_settings());
}

RateDerivatives rate_derivatives(const Inputs& inputs, const std::vector<std::string>& settings) {
  for (const std::string& name : settings) {
    bool known = false;
    for (const std::string& s : rate_stage_settings()) known = known || s == name;
    if (!known) {
      std::string list;
      for (const std::string& s : rate_stage_settings()) list += (list.empty() ? "" : ", ") + s;
      throw InputError("Setting '" + name + "' is not a number the rate stage reads; those are: " + list);
    }
  }
  RateDerivatives d;

  // Barriers: each coefficient's own derivative, then where the rules
  // take it from.
  auto run = make_run(inputs);
  double own[NREACTIONS];
  driver::compute_rates(inputs.data().reactions, nullptr, driver::rate_inputs(*run), run->K, &run->details, own);
  std::vector<std::map<int, double>> by_coefficient(NREACTIONS + 1);  // [i]: reaction -> value
  for (int i = 1; i <= NREACTIONS; ++i) {
    const driver::RuleSource source = rule_source(i, run->settings);
    if (source.kind == driver::RuleSource::own)
      by_coefficient[static_cast<std::size_t>(i)][i] = own[i - 1];
    else if (source.kind == driver::RuleSource::reaction)
      by_coefficient[static_cast<std::size_t>(i)] = by_coefficient[static_cast<std::size_t>(source.reaction_number)];
  }
  std::map<std::pair<int, int>, double> entries;  // (reaction, coefficient)
  for (int i = 1; i <= NREACTIONS; ++i) {
    if (run->K.element[i - 1] == 0.0) continue;
    for (const auto& [reaction, value] : by_coefficient[static_cast<std::size_t>(i)])
      if (value != 0.0) entries[{reaction, i}] = value;
  }
  for (const auto& [key, value] : entries)
    d.per_barrier.push_back(RateDerivatives::BarrierEntry{key.second, key.first, value});

  // Settings: a central difference of the rate stage.
  const double T = kelvin_temperature(settings_of(inputs));
  for (const std::string& name : settings) {
    const double value = std::get<double>(inputs.setting(name));
    const double step = setting_step(name, value, T);
    const auto up = coefficients(inputs.with_settings({{name, value + step}}));
    const auto down = coefficients(inputs.with_settings({{name, value - step}}));
    d.settings.push_back(name);
    d.steps.push_back(step);
    for (std::size_t i = 0; i < driver::NPARAMETERS; ++i)
      d.per_setting.push_back(up[i] == down[i] ? 0.0
                                               : (std::log(up[i]) - std::log(down[i])) / (2.0 * step));
  }
  return d;
}

}  // namespace zrb
