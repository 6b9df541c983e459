// The solution of chosen species at any time inside a run, as the
// integrator itself represents it: after every step it holds, for each
// component, the Nordsieck history z_j = h^j y^(j) / j! (j = 0..q, q the
// order, h the history's scale) about the step's end TCUR, and
// y(t) = sum_j z_j s^j with s = (t - TCUR) / h on the step
// [TCUR - HU, TCUR]. Kept for every step, these polynomials give the
// species between output rows with the integration's own accuracy: at an
// output time they are the very polynomial the row was interpolated from.
#pragma once

#include <cstddef>
#include <vector>

#include "integrator/solver.h"

namespace zrb::driver {

struct DenseOutput {
  // Nordsieck columns kept per species and step: order 5 at most (BDF),
  // columns beyond a step's order are zero.
  static constexpr int COLUMNS = 6;
  // Steps room is made for before the first integrator call; a run of more
  // steps grows the record as it goes.
  static constexpr std::size_t RESERVED_STEPS = 2048;

  std::vector<int> species;       // 1..124, in the caller's order
  std::vector<double> step_end;   // TCUR after each step, s
  std::vector<double> step_size;  // HU, the step just taken: it covers [TCUR - HU, TCUR]
  std::vector<double> scale;      // H, the step size the history is scaled by
  std::vector<int> order;         // q, the order of the history
  // COLUMNS x species.size() per step: column j of every species, then
  // column j + 1.
  std::vector<double> history;

  // Watches the solver's steps, after whatever observer it already had
  // (which keeps being called first).
  void attach(integrator::Solver& solver);
  void reserve(std::size_t steps);
  std::size_t steps() const { return step_end.size(); }

  // Species k (0-based in `species`) at t within step n, by Horner's rule
  // as the integrator interpolates.
  double value(std::size_t n, std::size_t k, double t) const;

  void after_step(const integrator::Dls001& state, const double* hist);
  integrator::StepObserver before;  // the observer this one follows
};

// Horner's rule on one step's history (COLUMNS x species_count, column j
// of every species, then j + 1): species k at t, s = (t - step_end) / scale.
double dense_value(const double* history, std::size_t species_count, double step_end, double scale, int order,
                   std::size_t k, double t);

}  // namespace zrb::driver
