// The forward sensitivities of one run, to ln K of chosen coefficients:
// the integrator's sensitivity vectors with the network's sensitivity
// equations, and what the run keeps of them at every output point, the
// outputs' derivatives (output_derivatives.h) and, when asked, the
// state's.
//
// Everything is made before the first integrator call (room for the
// expected rows included), so that the integration allocates nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "driver/output_derivatives.h"
#include "driver/sensitivity_equations.h"
#include "integrator/sensitivities.h"
#include "integrator/solver.h"
#include "integrator/sparse_lu.h"
#include "network/model_state.h"

namespace zrb::driver {

struct SensitivityRows {
  // Per output row: NOUTPUTS x parameters, output by output
  // (outputs[(row x NOUTPUTS + o) x parameters + p]).
  std::vector<double> outputs;
  // Per output row, when kept: parameters x NSPECIES, dY(i) / d ln K(p)
  // (states[(row x parameters + p) x NSPECIES + i - 1]).
  std::vector<double> states;
};

class RunSensitivities {
 public:
  // The parameters' coefficient numbers (1..892, 902), in order; with
  // `in_error_test` the vectors join the error test (see
  // integrator/sensitivities.h); `keep_states`: keep dY/d ln K at every
  // row; room for `expected_rows` rows.
  RunSensitivities(const RateBlock& K, std::vector<int> parameters, SimdPath simd,
                   bool in_error_test, bool keep_states, std::size_t expected_rows);

  int count() const { return vectors_.count(); }
  const std::vector<int>& parameters() const { return equations_.parameters(); }
  integrator::Sensitivities& vectors() { return vectors_; }
  const integrator::SensitivityCounters& counters() const { return vectors_.counters(); }

  // Hands the vectors to the solver, with the run's tolerances.
  void attach(integrator::Solver& solver, double rtol, double atol);
  void detach(integrator::Solver& solver);
  // The relative tolerance after a relaxation of the run's.
  void set_rtol(double rtol) { vectors_.rtol = rtol; }

  // One output point at `time` (within the last step), with the state Y
  // there: the rows of the outputs' derivatives (and the state's).
  void record(double time, const SpeciesVector& Y, const integrator::Solver& solver);

  SensitivityRows rows;

 private:
  const RateBlock& K_;
  SensitivityEquations equations_;
  integrator::Sensitivities vectors_;
  std::shared_ptr<integrator::SparseLu> direct_;
  bool keep_states_;
  std::vector<double> at_time_;  // parameters x NSPECIES, interpolated
};

}  // namespace zrb::driver
