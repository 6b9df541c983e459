// Tunnelling correction of a reaction through a parabolic-like barrier of
// width a, for a particle of mass m, with the barrier height given as an
// activation energy over kB.
#pragma once

namespace zrb::driver {

struct Tunnelling {
  double E;      // barrier height, J
  double x;      // barrier height over kB T
  double y;      // barrier "opacity": sqrt(2 m E) 2 PI^2 a / H
  double kappa;  // correction factor to the rate coefficient
};

// a: barrier width (m), m: tunnelling mass (kg), G: activation energy/kB
// (K), T: temperature (K).
//   E = G KB,  x = E / (KB T),  y = sqrt(m 2 E) (2 a PI PI) / H,
//   kappa = (exp(x) / (y - x)) (y exp(-x) - x exp(-y)).
// There is no guard: y = x divides by zero and G = 0 gives 0/0, both
// non-finite, and the caller passes them on as they are.
Tunnelling tunnel_coeff(double a, double m, double G, double T);

// d ln kappa / dG (per K) at the same arguments. With x' = dx/dG = 1/T
// and y' = dy/dG = y / (2 G), and kappa = N / D for N = y - x exp(x - y),
// D = y - x:
//   N' = y' - exp(x - y) (x' + x (x' - y')),  D' = y' - x',
//   d ln kappa / dG = N'/N - D'/D.
double tunnel_log_derivative(double a, double m, double G, double T);

}  // namespace zrb::driver
