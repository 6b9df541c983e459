// Running integrals over time of every reaction's rate, K(j) Y(a) [Y(b)],
// and of the removal of each gas-phase methane species, K(902) Y(i): how
// much each reaction has turned over, and how much of each element has left
// with the removal, from time 0 to every output point.
//
// The integrator represents the solution on each of its steps by a
// polynomial (its history array); a rate is a product of at most two of
// its components, a polynomial of degree at most 10 in t. The integral over
// each step is taken by 6-point Gauss-Legendre quadrature, which is exact
// for degree 11: the integrals are those of the integrator's own solution,
// to rounding, however far apart the output times are. An output time
// inside the last step adds the integral from the step's start to it.
#pragma once

#include <cstddef>
#include <vector>

#include "integrator/solver.h"
#include "network/model_state.h"

namespace zrb::driver {

struct FluxIntegrals {
  // Reactions 1..892 at [j - 1], then the removal of species i at
  // [NREACTIONS + i - 1] (zero for species outside the gas-phase methane set).
  static constexpr int COUNT = NREACTIONS + NSPECIES;

  const RateBlock* K = nullptr;
  double completed[COUNT] = {};    // from time 0 to the end of the last step
  double before_last[COUNT] = {};  // from time 0 to the start of the last step
  double step_start = 0, step_end = 0;
  bool stepped = false;            // a step has been taken
  std::vector<double> rows;        // COUNT totals per output row

  // Watches the solver's steps (it calls after_step).
  void attach(integrator::Solver& solver, const RateBlock& rates);
  // Appends the totals from 0 to t, an output time within the last step
  // (0 before the first step), using that step's history.
  void record(double t, const integrator::Solver& solver, const double* hist);

  // The integral over the last step.
  void after_step(const integrator::Dls001& state, const double* hist);
};

// rate[j - 1] = K(j) Y(a) [Y(b)] (formed as the right-hand side forms it:
// K(j) Y(a) first) and rate[NREACTIONS + i - 1] the removal rates K(902) Y(i)
// of the gas-phase methane set.
void flux_rates(const RateBlock& K, const double* y, double* rate);

}  // namespace zrb::driver
