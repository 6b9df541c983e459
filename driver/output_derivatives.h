// The outputs a sensitivity analysis follows, as functions of the state,
// and their derivatives by the chain rule.
//
// The outputs are the ten columns of the isotope file (isotope_values:
// seven delta values and two clumped-isotope values in per mil, and
// N(CH4), the gas 12CH4 abundance) and rate_CH4, the methane formation
// rate: methane desorption minus methane readsorption over all 32 methane
// isotopologues, sum of K(j) Y(a) [Y(b)] over the reactions of the two
// steps, in the gas abundance units of N(CH4) per s. The per mil values
// are followed as they are, N(CH4) and rate_CH4 as logarithms, so that
// d output / d ln K is per mil per e-fold of K for the first nine and
// d ln output / d ln K for the last two: the units of the package's
// sensitivity analysis.
//
// With s = dY/dp the sensitivity of the state to a parameter p,
//     d value / dp = sum over i of (d value / dY(i)) s(i)
// (+ the explicit term of rate_CH4 for p = ln K of a desorption or
// readsorption reaction: +-its rate), and d ln v = dv / v.
#pragma once

#include "network/model_state.h"

namespace zrb::driver {

constexpr int NOUTPUTS = 11;
// The outputs' names, as the isotope file's header names its columns, then
// rate_CH4.
extern const char* const OUTPUT_NAMES[NOUTPUTS];
// Whether output o is followed as a logarithm (N(CH4), rate_CH4).
bool output_is_logarithmic(int o);

struct OutputGradients {
  double value[NOUTPUTS];            // the outputs (isotope_values', rate_CH4)
  double by_state[NOUTPUTS][NSPECIES];  // d output / dY(i), per mil or d ln output
};

// The gradients at the state y with the rates K.
void output_gradients(const RateBlock& K, const SpeciesVector& y, OutputGradients* g);

// rate_CH4 at y (its terms in reaction order, each K(j) Y(a) [Y(b)]).
double methane_formation_rate(const RateBlock& K, const SpeciesVector& y);

// +1 for a methane desorption reaction, -1 for a readsorption one, 0 for
// any other j (1..892): the sign of its rate in rate_CH4.
int methane_formation_sign(int j);

// d output / d p for one parameter (its coefficient number, 1..892 or
// 902) with sensitivity s = dY/d ln K(p): NOUTPUTS values into out, NaN
// for a logarithmic output whose value is not positive.
void output_derivatives(const OutputGradients& g, const RateBlock& K, const SpeciesVector& y,
                        int parameter, const double* s, double* out);

}  // namespace zrb::driver
