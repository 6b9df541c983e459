// Reaction-specific rate rules: the four stages that modify the
// transition-state coefficients of the reaction loop. The network has a
// 12C block (reactions 1..430), its 13C mirror (431..860, reaction 430 + r
// mirrors r) and a 12C/13C methane exchange block (861..892); most rules
// come in pairs r and 430 + r.
//
// Each stage looks the current reaction number j up in its own table of
// (reaction range, action) rows; a reaction that no row names is left as it
// is. The stages are called by the reaction loop in the order A, B, C, D:
//   A after the transition-state coefficient (may replace k and K(j)),
//   B before tunnelling and the Boltzmann factor (may raise G),
//   C and D after the Boltzmann factor (may replace or scale K(j)).
#pragma once

#include "driver/equilibrium_factors.h"
#include "driver/run_settings.h"
#include "network/model_state.h"

namespace zrb::driver {

// Element j of a rate block: K(j), the coefficient of reaction j.
inline double& K(RateBlock& bl, int j) { return bl.element[j - 1]; }

// Pre-exponential factor of the 13C exchange reactions relative to the 12C
// ones.
constexpr double EXCHANGE_13C_FACTOR = 0.997006355715797;

// Stage A: pre-exponential replacements of the methane exchange and
// readsorption reactions. The new k replaces K(j) too.
void replace_preexponential(int j, double* k, RateBlock& bl, const RunSettings& settings,
                            const EquilibriumFactors& alpha);

// Stage B: activation-energy increments (kelvin) of selected hydrogenation
// steps, added to G.
void raise_barrier(int j, double* G, const RunSettings& settings);

// Stage C: rules of the seven rule switches; each replaces K(j) by a
// coefficient of an earlier reaction, copied or divided by an isotope
// factor, while its switch is on.
void apply_switch_rules(int j, RateBlock& bl, const RunSettings& settings);

// Stage D: channel splitting (scaling of K(j)) and fixed replacements,
// always applied.
void apply_range_rules(int j, RateBlock& bl, const RunSettings& settings);

// Where K(j) comes from once stages C and D are done: the reaction's own
// coefficient (scaled by a constant, perhaps), another reaction's (copied,
// or divided by a constant), or a value no barrier moves (a fixed rate
// from the settings, or zero). For the derivatives of the rate stage.
struct RuleSource {
  enum Kind { own, reaction, fixed } kind = own;
  int reaction_number = 0;  // kind reaction: the reaction K(j) follows
};
RuleSource rule_source(int j, const RunSettings& settings);

}  // namespace zrb::driver
