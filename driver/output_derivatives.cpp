/*
 * Evaluates the eleven followed outputs at a state, builds their gradients with respect to the
 * species, and multiplies these into a sensitivity vector. output_gradients does the part that
 * depends on the state alone, so one result can serve output_derivatives for many parameters at
 * that state. Both must get the same K and y, because the explicit rate_CH4 term divides a rate
 * computed from them by the stored total. One table of signs per reaction, built on first use,
 * decides which reactions count in rate_CH4.
 */
#include "driver/output_derivatives.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "driver/isotope_results.h"
#include "network/expanded_network.h"
#include "network/reaction_steps.h"

namespace zrb::driver {

const char* const OUTPUT_NAMES[NOUTPUTS] = {"dD_CH",    "dD_CH2",     "dD_CH3",
                                            "dD_CH4(g)", "d13C_CH2",  "d13_CH3",
                                            "d13_CH4(g)", "D_CH2D2(g)_sto", "D_13CH3D",
                                            "N(CH4)",   "rate_CH4"};

namespace {

// Indexes value and by_state, so the order has to match OUTPUT_NAMES and the values array in
// output_gradients. RATE_CH4 stays last because that array holds only the NOUTPUTS - 1 outputs
// before it.
enum Output { dD_CH, dD_CH2, dD_CH3, dD_CH4g, d13C_CH2, d13C_CH3, d13C_CH4g, D_CH2D2, D_13CH3D,
              N_CH4, RATE_CH4 };

// The members of the sums of isotope_values (species numbers).
constexpr int kCH3D[] = {35, 37, 39, 42};                // A
// The values come from isotope_values but the gradients from these lists; a species changed in one
// place only would give derivatives of a different function.
constexpr int kCH2D2[] = {58, 60, 61, 65, 68, 69};       // B
constexpr int k13CH3D[] = {49, 51, 53, 56};              // C
constexpr int kOtherDeuterated[] = {88, 89, 90, 92, 106};  // with A and B: every deuterated 12C gas methane

// Reactions are found by the exact name of their step. A step under any other name gives its
// reactions 0, which drops them from the rate and from its gradient alike.
struct Signs {
  int of[NREACTIONS + 1] = {};  // [j]
  Signs() {
    for (int s = 1; s <= network::NSTEPS; ++s) {
      const network::Step& step = network::step(s);
      const int sign = std::strcmp(step.name, "methane desorption") == 0     ? 1
                       : std::strcmp(step.name, "methane readsorption") == 0 ? -1
                                                                            : 0;
      for (int k = 0; k < step.reaction_count; ++k) of[step.reactions[k]] = sign;
    }
  }
};

// Built at the first call, which the language makes thread safe, and only read afterwards.
const Signs& signs() {
  static const Signs s;
  return s;
}

// 1000/R x d(u/v): d/du = 1000/(R v), d/dv = -1000 (u/v)/(R v).
void delta_of_ratio(double (&g)[NSPECIES], double scale, int u, int v, const SpeciesVector& y) {
  // Species numbers count from 1, array elements from 0. With scale = 1000, Y(u) = 2 and Y(v) = 4,
  // the entry of u grows by 250 and that of v falls by 1000 x 0.5 / 4 = 125.
  const double ratio = y(u) / y(v);
  g[u - 1] += scale / y(v);
  g[v - 1] -= scale * ratio / y(v);
}

}  // namespace

bool output_is_logarithmic(int o) { return o == N_CH4 || o == RATE_CH4; }

int methane_formation_sign(int j) { return signs().of[j]; }

double methane_formation_rate(const RateBlock& K, const SpeciesVector& y) {
  double desorption = 0.0, readsorption = 0.0;
  for (int j = 1; j <= NREACTIONS; ++j) {
    const int sign = signs().of[j];
    if (sign == 0) continue;
    const expanded::Reaction& r = expanded::reaction(j);
    double rate = K.element[j - 1] * y(r.reactant[0]);
    if (r.reactant_count == 2) rate = rate * y(r.reactant[1]);
    if (sign > 0)
      desorption = desorption + rate;
    else
      readsorption = readsorption + rate;
  }
  // Negative when readsorption outweighs desorption; output_derivatives then gives NaN for the
  // logarithm.
  return desorption - readsorption;
}

void output_gradients(const RateBlock& K, const SpeciesVector& y, OutputGradients* out) {
  OutputGradients& g = *out;
  // Most entries below are built with += and the rest are never written, so the rows must start at
  // zero.
  std::memset(g.by_state, 0, sizeof g.by_state);
  const IsotopeValues v = isotope_values(y);
  const double values[NOUTPUTS - 1] = {v.dD_CH,    v.dD_CH2,    v.dD_CH3,  v.dD_CH4g, v.d13C_CH2,
                                       v.d13C_CH3, v.d13C_CH4g, v.D_CH2D2, v.D_13CH3D, v.N_CH4};
  for (int o = 0; o < NOUTPUTS - 1; ++o) g.value[o] = values[o];
  g.value[RATE_CH4] = methane_formation_rate(K, y);

  // The reference ratios are those of the held-fixed sources, which no
  // parameter moves.
  const double Rd = y(5) / y(4);
  const double Rc = y(111) / y(110);
  delta_of_ratio(g.by_state[dD_CH], 1000.0 / Rd, 9, 7, y);
  delta_of_ratio(g.by_state[dD_CH2], 1000.0 / Rd, 13, 10, y);
  delta_of_ratio(g.by_state[dD_CH3], 1000.0 / Rd, 20, 15, y);
  delta_of_ratio(g.by_state[d13C_CH2], 1000.0 / Rc, 12, 10, y);
  delta_of_ratio(g.by_state[d13C_CH3], 1000.0 / Rc, 18, 15, y);
  delta_of_ratio(g.by_state[d13C_CH4g], 1000.0 / Rc, 30, 24, y);

  double A = 0.0, B = 0.0, C = 0.0, D = 0.0;
  for (int i : kCH3D) A += y(i);
  for (int i : kCH2D2) B += y(i);
  for (int i : k13CH3D) C += y(i);
  for (int i : kOtherDeuterated) D += y(i);
  D += A + B;
  // dD_CH4(g) = 1000 (0.25 Dsum / Y(24) / Rd - 1).
  {
    double(&gr)[NSPECIES] = g.by_state[dD_CH4g];
    const double scale = 1000.0 * 0.25 / Rd;
    for (int i : kCH3D) gr[i - 1] += scale / y(24);
    for (int i : kCH2D2) gr[i - 1] += scale / y(24);
    for (int i : kOtherDeuterated) gr[i - 1] += scale / y(24);
    gr[24 - 1] -= scale * (D / y(24)) / y(24);
  }
  // D_CH2D2 = 1000 (Q / 0.375 - 1), Q = B Y(24) / A^2:
  // dQ = Q (dB / B + dY(24) / Y(24) - 2 dA / A).
  {
    double(&gr)[NSPECIES] = g.by_state[D_CH2D2];
    // q is the output plus 1000, the factor common to all three terms. With B = 3, Y(24) = 8 and A
    // = 8, Q is 0.375 and q is 1000: each B member gets 333.3, Y(24) gets 125 and each A member
    // -250.
    const double q = 1000.0 / 0.375 * (B * y(24) / (A * A));
    for (int i : kCH2D2) gr[i - 1] += q / B;
    gr[24 - 1] += q / y(24);
    for (int i : kCH3D) gr[i - 1] -= 2.0 * q / A;
  }
  // D_13CH3D = 1000 (Q - 1), Q = C Y(24) / (A Y(30)).
  {
    double(&gr)[NSPECIES] = g.by_state[D_13CH3D];
    const double q = 1000.0 * (C * y(24) / (A * y(30)));
    for (int i : k13CH3D) gr[i - 1] += q / C;
    gr[24 - 1] += q / y(24);
    for (int i : kCH3D) gr[i - 1] -= q / A;
    gr[30 - 1] -= q / y(30);
  }
  // d ln N(CH4) = dY(24) / Y(24).
  g.by_state[N_CH4][24 - 1] = 1.0 / y(24);
  // d rate_CH4: each term K(j) Y(a) [Y(b)] by its reactants; divided by
  // the rate for the logarithm.
  {
    double(&gr)[NSPECIES] = g.by_state[RATE_CH4];
    for (int j = 1; j <= NREACTIONS; ++j) {
      const int sign = signs().of[j];
      if (sign == 0) continue;
      const expanded::Reaction& r = expanded::reaction(j);
      const double k = sign * K.element[j - 1];
      if (r.reactant_count == 1) {
        gr[r.reactant[0] - 1] += k;
      } else {
        // Product rule, one term per reactant. If both are the same species, the two additions
        // meet in one entry and give 2 K Y, as a square needs.
        gr[r.reactant[0] - 1] += k * y(r.reactant[1]);
        gr[r.reactant[1] - 1] += k * y(r.reactant[0]);
      }
    }
    // Divides only after the last reaction, when each entry holds its full signed sum.
    const double rate = g.value[RATE_CH4];
    for (double& d : gr) d = d / rate;
  }
}

void output_derivatives(const OutputGradients& g, const RateBlock& K, const SpeciesVector& y,
                        int parameter, const double* s, double* out) {
  for (int o = 0; o < NOUTPUTS; ++o) {
    double sum = 0.0;
    // Skipping zero entries also keeps a NaN or infinite s of a species the output does not depend
    // on out of the sum.
    for (int i = 0; i < NSPECIES; ++i)
      if (g.by_state[o][i] != 0.0) sum += g.by_state[o][i] * s[i];
    out[o] = sum;
  }
  // rate_CH4 depends on the coefficients of its own reactions directly.
  if (parameter >= 1 && parameter <= NREACTIONS && signs().of[parameter] != 0) {
    const expanded::Reaction& r = expanded::reaction(parameter);
    // d(K Y)/d ln K is the rate itself. With desorption 3 and readsorption 1 the total is 2, and
    // the two terms are +1.5 and -0.5. Coefficient 902 fails the range test above, which has to
    // come before the table is indexed.
    double rate = K.element[parameter - 1] * y(r.reactant[0]);
    if (r.reactant_count == 2) rate = rate * y(r.reactant[1]);
    out[RATE_CH4] += signs().of[parameter] * rate / g.value[RATE_CH4];
  }
  // Written as !(value > 0) so that a NaN value is caught along with zero and negative ones.
  for (int o = 0; o < NOUTPUTS; ++o)
    if (output_is_logarithmic(o) && !(g.value[o] > 0.0))
      out[o] = std::numeric_limits<double>::quiet_NaN();
}

}  // namespace zrb::driver
