/*
 * Evaluates a closed-form tunnelling factor and its logarithmic slope in G. The slope takes x and
 * y from tunnel_coeff, so a changed formula there needs its derivative changed here.
 */
#include "driver/tunnel_coeff.h"

#include <cmath>

#include "driver/physical_constants.h"

namespace zrb::driver {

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

double tunnel_log_derivative(double a, double m, double G, double T) {
  const Tunnelling t = tunnel_coeff(a, m, G, T);
  const double dx = 1.0 / T;
  // y grows as the square root of G, hence the half.
  const double dy = t.y / (2.0 * G);
  const double e = std::exp(t.x - t.y);
  const double n = t.y - t.x * e;
  const double dn = dy - e * (dx + t.x * (dx - dy));
  const double d = t.y - t.x;
  const double dd = dy - dx;
  return dn / n - dd / d;
}

}  // namespace zrb::driver
