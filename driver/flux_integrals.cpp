#include "driver/flux_integrals.h"

#include "network/expanded_network.h"

namespace zrb {

void flux_rates(const RateBlock& K, const double* y, const double* ydot, double* rate,
                double* slope) {
  for (int j = 1; j <= NREACTIONS; ++j) {
    const expanded::Reaction& r = expanded::reaction(j);
    const double k = K.element[j - 1];
    const int a = r.reactant[0] - 1;
    if (r.reactant_count == 1) {
      rate[j - 1] = k * y[a];
      slope[j - 1] = k * ydot[a];
    } else {
      const int b = r.reactant[1] - 1;
      rate[j - 1] = (k * y[a]) * y[b];
      slope[j - 1] = k * (ydot[a] * y[b] + y[a] * ydot[b]);
    }
  }
  const double removal = K.element[K_REMOVAL - 1];
  for (int i = 1; i <= NSPECIES; ++i) {
    const bool removed = expanded::species(i).gas_methane;
    rate[NREACTIONS + i - 1] = removed ? removal * y[i - 1] : 0.0;
    slope[NREACTIONS + i - 1] = removed ? removal * ydot[i - 1] : 0.0;
  }
}

void FluxIntegrals::start(const RateBlock& K, double t, const double* y, const double* ydot) {
  flux_rates(K, y, ydot, rate, slope);
  time = t;
  started = true;
}

void FluxIntegrals::advance(const RateBlock& K, double t, const double* y, const double* ydot) {
  double r1[COUNT], s1[COUNT];
  flux_rates(K, y, ydot, r1, s1);
  const double dt = t - time;
  const double half = dt / 2;
  const double twelfth = dt * dt / 12;
  for (int k = 0; k < COUNT; ++k) {
    total[k] += half * (rate[k] + r1[k]) + twelfth * (slope[k] - s1[k]);
    rate[k] = r1[k];
    slope[k] = s1[k];
  }
  time = t;
}

}  // namespace zrb
