/*
 * Connects the network's sensitivity equations to an integrator and collects their results row by
 * row. The constructor wires the equations and the sparse solver into the vectors and reserves the
 * rows, attach lends the vectors to a solver by pointer, and record interpolates them to an output
 * time and appends one block of derivatives. The solver must be detached before this object goes
 * away.
 */
#include "driver/run_sensitivities.h"

#include <stdexcept>

#include "driver/integration_stage.h"

namespace zrb::driver {

RunSensitivities::RunSensitivities(const RateBlock& K, std::vector<int> parameters,
                                   SimdPath simd, bool in_error_test, bool keep_states,
                                   std::size_t expected_rows)
    : K_(K), equations_(K, std::move(parameters), simd),
      vectors_(NSPECIES, static_cast<int>(equations_.parameters().size())),
      keep_states_(keep_states) {
  // The callbacks carry the address of equations_, so this object must stay where it was built.
  vectors_.system = equations_.system();
  vectors_.in_error_test = in_error_test;
  vectors_.simd = simd;
  direct_ = network_sparse_lu();
  // A plain pointer; direct_ keeps what it points to alive.
  vectors_.direct = direct_.get();
  const std::size_t p = equations_.parameters().size();
  at_time_.assign(p * NSPECIES, 0.0);
  rows.outputs.reserve(expected_rows * NOUTPUTS * p);
  if (keep_states_) rows.states.reserve(expected_rows * p * NSPECIES);
}

void RunSensitivities::attach(integrator::Solver& solver, double rtol, double atol) {
  vectors_.rtol = rtol;
  vectors_.atol = atol;
  solver.sensitivities = &vectors_;
}

void RunSensitivities::detach(integrator::Solver& solver) { solver.sensitivities = nullptr; }

void RunSensitivities::record(double time, const SpeciesVector& Y,
                              const integrator::Solver& solver) {
  const int p = count();
  if (!vectors_.interpolate(solver.state, time, at_time_.data()))
    throw std::logic_error("an output time outside the integrator's last step");
  OutputGradients g;
  output_gradients(K_, Y, &g);
  const std::size_t first = rows.outputs.size();
  rows.outputs.resize(first + static_cast<std::size_t>(NOUTPUTS) * p);
  double* const out = rows.outputs.data() + first;
  double d[NOUTPUTS];
  for (int v = 0; v < p; ++v) {
    output_derivatives(g, K_, Y, parameters()[static_cast<std::size_t>(v)],
                       at_time_.data() + static_cast<std::size_t>(v) * NSPECIES, d);
    // d holds one parameter's outputs, while the row is stored output by output: with p = 3,
    // output 1 of parameter 2 goes to out[5].
    for (int o = 0; o < NOUTPUTS; ++o) out[static_cast<std::size_t>(o) * p + v] = d[o];
  }
  if (keep_states_) rows.states.insert(rows.states.end(), at_time_.begin(), at_time_.end());
}

}  // namespace zrb::driver
