/*
 * Looks at K(1) to K(892) and then K(902), remembering the first unusable one and how many there
 * are, and returns in silence when there is none. Otherwise it builds one InputError from the
 * reaction's name, its value and, for rates the stage computed, the settings behind it. Numbers
 * are one-based throughout, so the arrays are read at j - 1.
 */
#include "api/coefficient_check.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "api/input_data.h"

namespace zrb {
namespace {

// Where the rate stage takes a final K from when it is not transition-state
// theory with the reaction's own barrier (driver/rate_rules.cpp).
struct CoefficientSource {
  // Both ends belong to the range: reaction 366 gets the setting 8 text and 367 the setting 10
  // text. No two rows overlap, so their order does not matter.
  int first, last;
  const char* source;
};

constexpr CoefficientSource SOURCES[] = {
    {351, 366, "setting 8 (fixed rate), which must then be finite and at least 0"},
    {781, 796, "setting 8 (fixed rate), which must then be finite and at least 0"},
    {415, 430, "setting 7 (fixed-rate factor) times setting 8 (fixed rate)"},
    {845, 860, "setting 7 (fixed-rate factor) times setting 8 (fixed rate)"},
    {367, 414, "setting 10 (exchange pre-factor) and the equilibrium factors"},
    {861, 892, "setting 10 (exchange pre-factor) and the equilibrium factors"},
    {19, 114, "its activation energy/kB, the barrier width (settings 15 and 16) and the run temperature: a "
              "zero or negative activation energy/kB in reactions 19-114 and 449-544 makes the tunnelling "
              "correction not finite"},
    {449, 544, "its activation energy/kB, the barrier width (settings 15 and 16) and the run temperature: a "
               "zero or negative activation energy/kB in reactions 19-114 and 449-544 makes the tunnelling "
               "correction not finite"},
};

const char* source_of(int j) {
  // 902 lies in no row of SOURCES and would otherwise get the activation-energy text below.
  if (j == K_REMOVAL) return "setting 11 (removal coefficient), which must then be finite and at least 0";
  for (const CoefficientSource& s : SOURCES)
    if (s.first <= j && j <= s.last) return s.source;
  return "its activation energy/kB (with the barrier increments, settings 12 to 14) and the run "
         "temperature";
}

std::string trimmed(const SpeciesName& n) {
  std::string s(n.data(), n.size());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// "The rate coefficient of reaction 45 (CH3 + H --> CH4)".
std::string coefficient_named(const Inputs& inputs, int j) {
  // Returns before the lookup below, since K(902) has no record among the 892 reactions.
  if (j == K_REMOVAL) return "The removal coefficient K(902) of gas-phase methane";
  const driver::ReactionRecord& r = inputs.data().reactions[j - 1];
  std::string text = "The rate coefficient of reaction " + std::to_string(j) + " (" + trimmed(r.R1);
  if (!trimmed(r.R2).empty()) text += " + " + trimmed(r.R2);
  text += " --> " + trimmed(r.P1);
  if (!trimmed(r.P2).empty()) text += " + " + trimmed(r.P2);
  return text + ")";
}

// NaN fails isfinite; zero passes, and so does -0.0, because -0.0 < 0 is false.
bool usable(double k) { return std::isfinite(k) && !(k < 0); }

}  // namespace

void check_coefficients(const RateBlock& K, const Inputs& inputs, bool from_table) {
  // Reaction numbers start at 1, so first == 0 means that nothing unusable has been found.
  int first = 0, count = 0;
  auto look = [&](int j) {
    if (usable(K.element[j - 1])) return;
    if (first == 0) first = j;
    ++count;
  };
  for (int j = 1; j <= NREACTIONS; ++j) look(j);
  look(K_REMOVAL);
  if (first == 0) return;

  const double k = K.element[first - 1];
  char value[64];
  // Spelled out because printf's own text for these values differs between platforms.
  if (std::isnan(k))
    std::snprintf(value, sizeof value, "NaN");
  else if (std::isinf(k))
    std::snprintf(value, sizeof value, k > 0 ? "Infinity" : "-Infinity");
  else
    std::snprintf(value, sizeof value, "%.17g", k);
  std::string msg = coefficient_named(inputs, first) + " is K = " + value +
                    (std::isfinite(k) ? ", which is negative" : ", which is not a finite number") +
                    "; a run needs every K finite and at least 0";
  // count includes the one already named: with K(20), K(25) and K(902) unusable, the message names
  // reaction 20 and adds 2 more.
  if (count > 1) msg += " (" + std::to_string(count - 1) + " more K are not)";
  if (from_table)
    msg += ". It is in the rate table handed to the run: change its K there";
  else
    msg += ". The rate stage takes it from " + std::string(source_of(first));
  throw InputError(msg);
}

}  // namespace zrb
