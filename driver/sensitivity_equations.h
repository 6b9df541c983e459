// The sensitivity equations of the rate equations to the logarithms of the
// rate coefficients, for the integrator's forward sensitivities
// (integrator/sensitivities.h).
//
// With the mass-action right-hand side f(y) = sum over reactions j of
// nu_j r_j(y), r_j = K(j) Y(a) [Y(b)] and nu_j the net stoichiometric
// column of reaction j (the held-fixed sources left out), and the removal
// -K(902) Y(i) of the gas-phase methane set:
//     df/d ln K(j) = K(j) df/dK(j) = nu_j r_j(y),
//     df/d ln K(902) = -K(902) Y(i) on the gas-phase methane set,
// and s' = J(y) s + df/d ln K with J the analytic Jacobian of the network
// (network/rate_jacobian.h), whatever Jacobian the integrator's iteration
// matrix was formed from.
#pragma once

#include <array>
#include <vector>

#include "integrator/sensitivities.h"
#include "network/model_state.h"
#include "support/simd_path.h"

namespace zrb::driver {

// The parameters of a run's sensitivities: ln K(j) of reactions 1..892
// and ln K(902) of the removal, 893 in all, numbered as the coefficients.
constexpr int NPARAMETERS = NREACTIONS + 1;
bool is_parameter(int number);
// The 893 parameter numbers in order: 1..892, 902.
std::vector<int> all_parameters();

class SensitivityEquations {
 public:
  // The vectors' parameters, in order (coefficient numbers 1..892, 902).
  // std::invalid_argument for any other number.
  SensitivityEquations(const RateBlock& K, std::vector<int> parameters, SimdPath simd);

  // The callbacks for Sensitivities::system, on this object.
  integrator::SensitivitySystem system();
  const std::vector<int>& parameters() const { return parameters_; }

  // What prepare() computed: J on the Jacobian's pattern (its order), and
  // the rate of every reaction.
  const double* jacobian() const { return jacobian_.data(); }
  double rate(int j) const { return rate_[static_cast<std::size_t>(j - 1)]; }

 private:
  static void prepare(void* context, double t, const double* y);
  static void rhs(void* context, int first, int count, int width, const double* s, double* out);
  static void jacobian_values(void* context, double* values);
  // The parameter term of lane r, added to out for vector v.
  void add_parameter_term(int v, int r, int width, double* out) const;

  const RateBlock& K_;
  std::vector<int> parameters_;
  SimdPath simd_;
  std::vector<double> jacobian_;      // on the pattern, compressed columns
  std::vector<double> by_rows_;       // the same by rows, for J s
  std::array<double, NREACTIONS> rate_{};
  std::array<double, NSPECIES> removal_{};  // K(902) Y(i) of the gas-phase methane set
};

// The Jacobian's pattern by rows: row i's entries are by_rows_start[i] ..
// by_rows_start[i + 1] - 1, each with its column and its position in the
// column-ordered pattern; columns increase within a row.
struct PatternByRows {
  std::vector<int> start, column, position;
};
const PatternByRows& jacobian_by_rows();

}  // namespace zrb::driver
