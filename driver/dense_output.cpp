/*
 * Records the polynomial of each integrator step and evaluates it later. attach puts a callback in
 * the solver that calls the observer found there first, then appends one entry per step; value
 * selects step n's entries and passes them to dense_value.
 */
#include "driver/dense_output.h"

#include "integrator/dls001.h"
#include "integrator/work_layout.h"

namespace zrb::driver {

namespace {

void after_step_of(void* context, const integrator::Dls001& state, const double* hist) {
  auto* dense = static_cast<DenseOutput*>(context);
  if (dense->before.after_step != nullptr) dense->before.after_step(dense->before.context, state, hist);
  dense->after_step(state, hist);
}

}  // namespace

void DenseOutput::attach(integrator::Solver& solver) {
  // Attach once per solver: a second call would save this object's own callback in before, which
  // would then call itself without end.
  before = solver.observer;
  solver.observer.context = this;
  solver.observer.after_step = after_step_of;
}

void DenseOutput::reserve(std::size_t steps) {
  step_end.reserve(steps);
  step_size.reserve(steps);
  scale.reserve(steps);
  order.reserve(steps);
  history.reserve(steps * COLUMNS * species.size());
}

void DenseOutput::after_step(const integrator::Dls001& state, const double* hist) {
  step_end.push_back(state.TCUR);
  step_size.push_back(state.HU);
  scale.push_back(state.H);
  order.push_back(state.NORDER);
  const integrator::Mat h{const_cast<double*>(hist), state.NYROW};
  // Padding with zeros gives each step the same length, so value can find step n by multiplication
  // alone.
  for (int j = 1; j <= COLUMNS; ++j)
    for (int i : species) history.push_back(j <= state.NCOEF ? h(i, j) : 0.0);
}

double dense_value(const double* history, std::size_t species_count, double step_end, double scale, int order,
                   std::size_t k, double t) {
  const std::size_t m = species_count;
  const double s = (t - step_end) / scale;
  // With order 2, terms 1, 3, 2 and s = -0.5, d runs 2, then 3 - 1 = 2, then 1 - 1 = 0.
  double d = history[static_cast<std::size_t>(order) * m + k];
  for (int j = order - 1; j >= 0; --j) d = history[static_cast<std::size_t>(j) * m + k] + s * d;
  return d;
}

double DenseOutput::value(std::size_t n, std::size_t k, double t) const {
  const std::size_t m = species.size();
  return dense_value(history.data() + n * COLUMNS * m, m, step_end[n], scale[n], order[n], k, t);
}

}  // namespace zrb::driver
