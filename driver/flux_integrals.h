// Running integrals over time of every reaction's rate, K(j) Y(a) [Y(b)],
// and of the removal of each gas-phase methane species, K(902) Y(i): how
// much each reaction has turned over, and how much of each element has left
// with the removal, from time 0 to every output point.
//
// Between two integrator calls (t0, t1) the integral of a rate r is taken
// by the cubic Hermite rule, exact for cubics:
//   (t1 - t0)/2 (r0 + r1) + (t1 - t0)^2/12 (r0' - r1'),
// with r' = dr/dt from dy/dt of the integrator's interpolating polynomial.
// On the program's pass grid (50 s passes on time scales of 10^4 s and
// more) its error is far below the integrator's tolerance.
#pragma once

#include <cstddef>
#include <vector>

#include "network/model_state.h"

namespace zrb {

struct FluxIntegrals {
  // Reactions 1..892 at [j - 1], then the removal of species i at
  // [NREACTIONS + i - 1] (zero for species outside the gas-phase methane set).
  static constexpr int COUNT = NREACTIONS + NSPECIES;

  double total[COUNT] = {};  // from time 0 to `time`
  double rate[COUNT] = {};   // at `time`
  double slope[COUNT] = {};  // their time derivatives at `time`
  double time = 0;
  bool started = false;
  std::vector<double> rows;  // COUNT totals per output row

  // The rates and slopes at time t for the state y and its derivative ydot.
  void start(const RateBlock& K, double t, const double* y, const double* ydot);
  // Adds the integral from the last time to t, then takes t as the last time.
  void advance(const RateBlock& K, double t, const double* y, const double* ydot);
  // Appends the totals as a row.
  void record() { rows.insert(rows.end(), total, total + COUNT); }
};

// rate[j - 1] = K(j) Y(a) [Y(b)] (formed as the right-hand side forms it:
// K(j) Y(a) first) and the removal rates K(902) Y(i) of the gas-phase
// methane set; slope the same differentiated along ydot.
void flux_rates(const RateBlock& K, const double* y, const double* ydot, double* rate,
                double* slope);

}  // namespace zrb
