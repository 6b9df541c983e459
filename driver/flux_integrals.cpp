/*
 * Integrates reaction and removal rates along the solver's own solution. Once attached, after_step
 * adds each step's integral to completed, having first saved the earlier total in before_last;
 * record builds an output row from these two totals. It needs hist to be still the history of the
 * last step seen.
 */
#include "driver/flux_integrals.h"

#include <cstring>

#include "integrator/dintdy.h"
#include "network/expanded_network.h"

namespace zrb::driver {

namespace {

// Gauss-Legendre nodes and weights on [-1, 1], 6 points.
constexpr double kNodes[6] = {-0.9324695142031521, -0.6612093864662645, -0.2386191860831969,
                              0.2386191860831969,  0.6612093864662645,  0.9324695142031521};
constexpr double kWeights[6] = {0.1713244923791704, 0.3607615730481386, 0.4679139345726910,
                                0.4679139345726910, 0.3607615730481386, 0.1713244923791704};

// Adds to sum the integral of every rate from a to b on the polynomial of
// the last step.
void add_integral(const RateBlock& K, const integrator::Dls001& state, const double* hist,
                  double a, double b, double* sum) {
  // An output time equal to step_start leaves nothing to add.
  if (b == a) return;
  integrator::MessageUnit quiet;  // t lies in the step: dintdy has nothing to say
  quiet.print = 0;
  const integrator::Mat h{const_cast<double*>(hist), state.NYROW};
  // Maps the nodes from [-1, 1] to [a, b]: for a = 2 and b = 4, mid is 3 and half is 1. The
  // weights sum to 2, so scaled by half they sum to b - a.
  const double mid = (a + b) / 2;
  const double half = (b - a) / 2;
  double y[NSPECIES];
  double rate[FluxIntegrals::COUNT];
  for (int k = 0; k < 6; ++k) {
    integrator::dintdy(state, quiet, mid + half * kNodes[k], 0, h, integrator::Vec{y});
    flux_rates(K, y, rate);
    const double w = half * kWeights[k];
    for (int j = 0; j < FluxIntegrals::COUNT; ++j) sum[j] += w * rate[j];
  }
}

void after_step_of(void* context, const integrator::Dls001& state, const double* hist) {
  static_cast<FluxIntegrals*>(context)->after_step(state, hist);
}

}  // namespace

void flux_rates(const RateBlock& K, const double* y, double* rate) {
  for (int j = 1; j <= NREACTIONS; ++j) {
    const expanded::Reaction& r = expanded::reaction(j);
    const double ka = K.element[j - 1] * y[r.reactant[0] - 1];
    rate[j - 1] = r.reactant_count == 1 ? ka : ka * y[r.reactant[1] - 1];
  }
  const double removal = K.element[K_REMOVAL - 1];
  for (int i = 1; i <= NSPECIES; ++i)
    rate[NREACTIONS + i - 1] = expanded::species(i).gas_methane ? removal * y[i - 1] : 0.0;
}

// Replaces the current observer without calling it, so observers that chain to earlier ones must
// be attached after this. rates is kept by pointer and must outlive the steps.
void FluxIntegrals::attach(integrator::Solver& solver, const RateBlock& rates) {
  K = &rates;
  solver.observer.context = this;
  solver.observer.after_step = after_step_of;
}

void FluxIntegrals::after_step(const integrator::Dls001& state, const double* hist) {
  std::memcpy(before_last, completed, sizeof completed);
  step_start = state.TCUR - state.HU;
  step_end = state.TCUR;
  add_integral(*K, state, hist, step_start, step_end, completed);
  stepped = true;
}

void FluxIntegrals::record(double t, const integrator::Solver& solver, const double* hist) {
  const std::size_t at = rows.size();
  rows.resize(at + COUNT, 0.0);
  if (!stepped) return;  // time 0: nothing has turned over yet
  // Taken after the resize, which may move the storage.
  double* total = rows.data() + at;
  if (t == step_end) {
    std::memcpy(total, completed, sizeof completed);
    return;
  }
  // For a step from 2 to 5 and t = 4, completed already reaches 5, so the row starts from
  // before_last (0 to 2) and adds 2 to 4.
  std::memcpy(total, before_last, sizeof before_last);
  add_integral(*K, solver.state, hist, step_start, t, total);
}

}  // namespace zrb::driver
