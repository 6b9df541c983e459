#include "driver/tunnel_coeff.h"

#include <cmath>

#include "driver/physical_constants.h"

namespace zrb {

Tunnelling tunnel_coeff(double a, double m, double G, double T) {
  using physics::H;
  using physics::KB;
  using physics::PI;
  Tunnelling t;
  t.E = G * KB;
  t.x = t.E / (KB * T);
  t.y = (std::sqrt((m * 2) * t.E) * (((2 * a) * PI) * PI)) / H;
  t.kappa = (std::exp(t.x) / (t.y - t.x)) * (t.y * std::exp(-t.x) - t.x * std::exp(-t.y));
  return t;
}

}  // namespace zrb
