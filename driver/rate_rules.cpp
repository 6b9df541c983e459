/*
 * Rewrites rate coefficients by reaction number from fixed tables, in four stages: A replaces the
 * pre-exponential factor, B raises the barrier, C derives one coefficient from another, D scales
 * or replaces the result. Each function handles one reaction and leaves it alone when no row
 * covers it. Stages A, C and D share the rate block, and C and D read other reactions from it, so
 * a base has to hold its value before the reactions derived from it are handled. Every base has a
 * lower number than its dependents, so ascending order satisfies this.
 */
#include "driver/rate_rules.h"

#include <cstddef>

namespace zrb::driver {
namespace {

// ---------------------------------------------------------------- stage A
// The new k is the product of up to three factors, multiplied left to
// right in the order written.
enum class Factor { P, ALPHA_CH2D2, ALPHA_13CH3D, EXCHANGE_13C };

// The range includes both ends, and only the first count entries of factor are used.
struct PreExponentialRule {
  int first, last;
  int count;
  Factor factor[3];
};

// The ranges do not overlap. What the rows for 797..844 give is set to zero in stage D.
constexpr PreExponentialRule PRE_EXPONENTIAL_RULES[] = {
    // 12C exchange reactions
    {367, 390, 1, {Factor::P}},
    // 391..414 exchange to CH2D2 and the readsorption reaction 415, whose
    // final K stage D replaces
    {391, 415, 2, {Factor::ALPHA_CH2D2, Factor::P}},
    // their 13C mirrors
    {797, 820, 2, {Factor::P, Factor::EXCHANGE_13C}},
    {821, 844, 3, {Factor::P, Factor::EXCHANGE_13C, Factor::ALPHA_CH2D2}},
    // 12C/13C cross exchange
    {861, 876, 3, {Factor::ALPHA_13CH3D, Factor::P, Factor::EXCHANGE_13C}},
    {877, 892, 2, {Factor::P, Factor::EXCHANGE_13C}},
};

double factor_value(Factor f, const RunSettings& s, const EquilibriumFactors& alpha) {
  switch (f) {
    case Factor::P: return s.exchange_prefactor;
    case Factor::ALPHA_CH2D2: return alpha.alpha_CH2D2;
    case Factor::ALPHA_13CH3D: return alpha.alpha_13CH3D;
    case Factor::EXCHANGE_13C: return EXCHANGE_13C_FACTOR;
  }
  // Each enumerator returns above, so only a value outside the enumeration gets here.
  return 0;
}

// ---------------------------------------------------------------- stage B
struct BarrierRule {
  int first, last;
  int increment;  // barrier increment 1..3 of the run settings
};

// The right-hand range is the left-hand one plus 430 (24 and 454, 38..44 and 468..474), so a
// change on one side usually needs its twin.
constexpr BarrierRule BARRIER_RULES[] = {
    {24, 24, 1},   {454, 454, 1},
    {32, 34, 2},   {462, 464, 2},
    {38, 44, 3},   {468, 474, 3},
};

// ---------------------------------------------------------------- stage C
// K(j) = K(base), or K(base) / divisor.
enum class Derive { COPY, DIVIDE };

// All reactions of a row derive from the single base. The 0 given as divisor in COPY rows is never
// divided by.
struct SwitchRule {
  int rule_switch;
  int first, last;
  int base;
  Derive derive;
  double divisor;
};

// Isotope factors 0.58, 1.11, 0.67 and their square roots to double
// precision; 0.57 with about its powers 1/3 and 2/3.
constexpr SwitchRule SWITCH_RULES[] = {
    {1, 3, 3, 2, Derive::DIVIDE, 0.781025},
    {1, 4, 4, 3, Derive::COPY, 0},

    {2, 6, 6, 5, Derive::DIVIDE, 0.62},
    {2, 436, 436, 435, Derive::DIVIDE, 0.62},

    {3, 8, 8, 7, Derive::DIVIDE, 0.7615773105863908},
    {3, 9, 9, 8, Derive::COPY, 0},
    {3, 10, 10, 7, Derive::DIVIDE, 0.7615773105863908},
    {3, 11, 11, 10, Derive::COPY, 0},
    {3, 12, 12, 7, Derive::DIVIDE, 0.58},
    {3, 438, 438, 437, Derive::DIVIDE, 0.7615773105863908},
    {3, 439, 439, 438, Derive::COPY, 0},
    {3, 440, 440, 437, Derive::DIVIDE, 0.7615773105863908},
    {3, 441, 441, 440, Derive::COPY, 0},
    {3, 442, 442, 437, Derive::DIVIDE, 0.58},

    {4, 14, 14, 13, Derive::DIVIDE, 1.0535653752852738},
    {4, 15, 15, 14, Derive::COPY, 0},
    {4, 16, 16, 13, Derive::DIVIDE, 1.0535653752852738},
    {4, 17, 17, 16, Derive::COPY, 0},
    {4, 18, 18, 13, Derive::DIVIDE, 1.11},
    {4, 444, 444, 443, Derive::DIVIDE, 1.0535653752852738},
    {4, 445, 445, 444, Derive::COPY, 0},
    {4, 446, 446, 443, Derive::DIVIDE, 1.0535653752852738},
    {4, 447, 447, 446, Derive::COPY, 0},
    {4, 448, 448, 443, Derive::DIVIDE, 1.11},

    {5, 20, 20, 19, Derive::DIVIDE, 0.8185352771872451},
    {5, 21, 21, 20, Derive::COPY, 0},
    {5, 22, 22, 19, Derive::DIVIDE, 0.8185352771872451},
    {5, 23, 23, 22, Derive::COPY, 0},
    {5, 24, 24, 19, Derive::DIVIDE, 0.67},
    {5, 450, 450, 449, Derive::DIVIDE, 0.8185352771872451},
    {5, 451, 451, 450, Derive::COPY, 0},
    {5, 452, 452, 449, Derive::DIVIDE, 0.8185352771872451},
    {5, 453, 453, 452, Derive::COPY, 0},
    {5, 454, 454, 449, Derive::DIVIDE, 0.67},

    // Switch 6 derives the 13C block from the 12C base reaction 25 as well.
    {6, 26, 31, 25, Derive::DIVIDE, 0.8291344295549589},
    {6, 35, 37, 25, Derive::DIVIDE, 0.8291344295549589},
    {6, 32, 34, 25, Derive::DIVIDE, 0.687463902273427},
    {6, 38, 43, 25, Derive::DIVIDE, 0.687463902273427},
    {6, 44, 44, 25, Derive::DIVIDE, 0.57},
    {6, 456, 461, 25, Derive::DIVIDE, 0.8291344295549589},
    {6, 465, 467, 25, Derive::DIVIDE, 0.8291344295549589},
    {6, 462, 464, 25, Derive::DIVIDE, 0.687463902273427},
    {6, 468, 473, 25, Derive::DIVIDE, 0.687463902273427},
    {6, 474, 474, 25, Derive::DIVIDE, 0.57},

    {7, 46, 114, 45, Derive::COPY, 0},
    {7, 476, 544, 475, Derive::COPY, 0},
};

// ---------------------------------------------------------------- stage D
// Channel splitting: K(j) times or divided by a fixed number.
enum class Scale { TIMES, DIVIDED_BY };

// Division is kept apart from multiplication because 3, 5, 6, 7 and 10 have no exact binary
// reciprocal; multiplying by a rounded one could change the last digit.
struct ScalingRule {
  int first, last;
  Scale scale;
  double by;
};

// Here too the right-hand ranges are the left-hand ones plus 430. The gaps are real: 12, 18, 24,
// 44 and 114, for instance, are in no row and keep their value.
constexpr ScalingRule SCALING_RULES[] = {
    {8, 11, Scale::TIMES, 0.5},         {438, 441, Scale::TIMES, 0.5},
    {14, 17, Scale::TIMES, 0.5},        {444, 447, Scale::TIMES, 0.5},
    {20, 23, Scale::TIMES, 0.5},        {450, 453, Scale::TIMES, 0.5},
    {26, 43, Scale::DIVIDED_BY, 3},     {456, 473, Scale::DIVIDED_BY, 3},
    {46, 61, Scale::TIMES, 0.25},       {476, 491, Scale::TIMES, 0.25},
    {62, 97, Scale::DIVIDED_BY, 6},     {492, 527, Scale::DIVIDED_BY, 6},
    {98, 113, Scale::TIMES, 0.25},      {528, 543, Scale::TIMES, 0.25},
    {116, 119, Scale::TIMES, 0.5},      {546, 549, Scale::TIMES, 0.5},
    {122, 146, Scale::DIVIDED_BY, 5},   {552, 576, Scale::DIVIDED_BY, 5},
    {147, 174, Scale::DIVIDED_BY, 7},   {577, 604, Scale::DIVIDED_BY, 7},
    {175, 234, Scale::DIVIDED_BY, 10},  {605, 664, Scale::DIVIDED_BY, 10},
    {235, 276, Scale::DIVIDED_BY, 7},   {665, 706, Scale::DIVIDED_BY, 7},
    {277, 316, Scale::DIVIDED_BY, 10},  {707, 746, Scale::DIVIDED_BY, 10},
    {317, 341, Scale::DIVIDED_BY, 5},   {747, 771, Scale::DIVIDED_BY, 5},
};

// Fixed replacements, whatever the earlier stages gave.
enum class Replace { FIXED_RATE, FACTOR_TIMES_FIXED_RATE, COPY_K1, ZERO };

struct ReplacementRule {
  int first, last;
  Replace with;
};

// None of these ranges meets one in SCALING_RULES, so a reaction is either scaled or replaced, not
// both.
constexpr ReplacementRule REPLACEMENT_RULES[] = {
    {351, 366, Replace::FIXED_RATE},
    {781, 796, Replace::FIXED_RATE},
    {415, 430, Replace::FACTOR_TIMES_FIXED_RATE},
    {845, 860, Replace::FACTOR_TIMES_FIXED_RATE},
    {431, 431, Replace::COPY_K1},
    {432, 434, Replace::ZERO},
    {797, 844, Replace::ZERO},
};

// Returns the first row whose range holds j, both ends included, or null. Overlapping rows would
// be settled by their order in the table.
template <class Rule, std::size_t N>
const Rule* find_rule(const Rule (&rules)[N], int j) {
  for (const Rule& r : rules)
    if (r.first <= j && j <= r.last) return &r;
  return nullptr;
}

}  // namespace

// The old k is discarded, not scaled, and the new one goes to both the caller's copy and the rate
// block so that the two agree. For j = 861 it is alpha_13CH3D x prefactor x the 13C factor.
void replace_preexponential(int j, double* k, RateBlock& bl, const RunSettings& settings,
                            const EquilibriumFactors& alpha) {
  const PreExponentialRule* rule = find_rule(PRE_EXPONENTIAL_RULES, j);
  if (rule == nullptr) return;
  double value = factor_value(rule->factor[0], settings, alpha);
  for (int i = 1; i < rule->count; ++i) value = value * factor_value(rule->factor[i], settings, alpha);
  *k = value;
  K(bl, j) = value;
}

void raise_barrier(int j, double* G, const RunSettings& settings) {
  const BarrierRule* rule = find_rule(BARRIER_RULES, j);
  if (rule != nullptr) *G = settings.B(rule->increment) + *G;
}

// Only the first row with j in range and its switch on is applied. With switch 3 on and K(7) = 1,
// K(8) becomes 1.3131, K(9) copies it, and K(12) becomes 1 / 0.58 = 1.7241.
void apply_switch_rules(int j, RateBlock& bl, const RunSettings& settings) {
  for (const SwitchRule& r : SWITCH_RULES) {
    if (j < r.first || j > r.last || !settings.switch_on(r.rule_switch)) continue;
    // The base is read as it stands at this moment, so any stage D scaling already done on it is
    // passed on. With K(8) = 8, K(9) copies 8 before that scaling and 4 after it, and is itself
    // halved later.
    K(bl, j) = r.derive == Derive::COPY ? K(bl, r.base) : K(bl, r.base) / r.divisor;
    return;
  }
}

// Must use the same tests as apply_switch_rules and apply_range_rules, or the reported source
// would differ from the one used. It names the direct base only: with switch 3 on, 9 gives 8, and
// a second call for 8 gives 7. Scaling is not reported, since it changes the size of a coefficient
// but not where it comes from.
RuleSource rule_source(int j, const RunSettings& settings) {
  RuleSource source;
  for (const SwitchRule& r : SWITCH_RULES) {
    if (j < r.first || j > r.last || !settings.switch_on(r.rule_switch)) continue;
    source = RuleSource{RuleSource::reaction, r.base};
    break;
  }
  // Looked up last because a replacement overrides whatever stage C gave. Zeroed reactions count
  // as fixed, with no base reaction.
  if (const ReplacementRule* r = find_rule(REPLACEMENT_RULES, j))
    source = r->with == Replace::COPY_K1 ? RuleSource{RuleSource::reaction, 1}
                                         : RuleSource{RuleSource::fixed, 0};
  return source;
}

// Runs once per reaction, after stage C: the scaling works in place, so a second call would repeat
// it. K(26) = 6 becomes 2, and would become 0.667 the next time.
void apply_range_rules(int j, RateBlock& bl, const RunSettings& settings) {
  if (const ScalingRule* r = find_rule(SCALING_RULES, j))
    K(bl, j) = r->scale == Scale::TIMES ? K(bl, j) * r->by : K(bl, j) / r->by;
  if (const ReplacementRule* r = find_rule(REPLACEMENT_RULES, j)) {
    switch (r->with) {
      case Replace::FIXED_RATE: K(bl, j) = settings.fixed_rate; break;
      case Replace::FACTOR_TIMES_FIXED_RATE:
        K(bl, j) = settings.fixed_rate_factor * settings.fixed_rate;
        break;
      // K(1) is in no scaling or replacement row, so this stage does not change the value copied
      // here.
      case Replace::COPY_K1: K(bl, j) = K(bl, 1); break;
      case Replace::ZERO: K(bl, j) = 0; break;
    }
  }
}

}  // namespace zrb::driver
