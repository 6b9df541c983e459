#include "driver/equilibrium_factors.h"

#include <cmath>

#include "support/console.h"

namespace zrb::driver {
namespace {

// Coefficients of x^0 .. x^6, x = 1/T.
constexpr double CH2D2_COEFFICIENTS[7] = {
    1, 0.183798, -785.483, 1056280, 93730700, -89194800000, 9901730000000};
constexpr double C13H3D_COEFFICIENTS[7] = {
    1, 0.0355502, -433.038, 1270210, -594804000, 119663000000, -9072300000000};

// Summed from the constant term upwards in ascending powers, each power
// formed as pow(x, n); this order fixes the last bits of the factors.
double polynomial(const double (&c)[7], double x) {
  double sum = c[0];
  for (int n = 1; n <= 6; ++n) sum = sum + c[n] * std::pow(x, n);
  return sum;
}

}  // namespace

EquilibriumFactors equilibrium_factors(double T) {
  const double x = 1 / T;
  EquilibriumFactors alpha;
  alpha.alpha_CH2D2 = polynomial(CH2D2_COEFFICIENTS, x);
  alpha.alpha_13CH3D = polynomial(C13H3D_COEFFICIENTS, x);
  return alpha;
}

void print_equilibrium_factors(const EquilibriumFactors& alpha, Console& console) {
  FreeLine().text("Alpha_EQ 13CH3D/CH4 = ").real(alpha.alpha_13CH3D).emit(console);
  FreeLine().text("Alpha_EQ CH2D2/CH4 = ").real(alpha.alpha_CH2D2).emit(console);
}

}  // namespace zrb::driver
