// Standard test problems for the integrator, written as the right-hand-side
// and Jacobian routines of the C interface. They must match the definitions
// in reference/make_references.py, which computed their reference values.
#pragma once

#include <cmath>

namespace problems {

// Robertson's chemical kinetics (Robertson 1966): three species, rate
// constants 0.04, 1e4 and 3e7, y(0) = (1, 0, 0). Very stiff; y1 + y2 + y3 = 1.
inline void robertson_f(int*, double*, double* y, double* yd) {
  yd[0] = -0.04 * y[0] + 1.0e4 * y[1] * y[2];
  yd[2] = 3.0e7 * y[1] * y[1];
  yd[1] = -yd[0] - yd[2];
}

inline void robertson_jac(int*, double*, double* y, int*, int*, double* pd, int* nrowpd) {
  const int n = *nrowpd;
  auto J = [&](int i, int j) -> double& { return pd[(j - 1) * n + (i - 1)]; };
  J(1, 1) = -0.04;
  J(1, 2) = 1.0e4 * y[2];
  J(1, 3) = 1.0e4 * y[1];
  J(2, 1) = 0.04;
  J(2, 2) = -1.0e4 * y[2] - 6.0e7 * y[1];
  J(2, 3) = -1.0e4 * y[1];
  J(3, 2) = 6.0e7 * y[1];
}

// HIRES (Schaefer 1975; Hairer & Wanner, Solving ODEs II): eight species of
// a plant's response to high irradiance, to t = 321.8122 and 421.8122.
inline void hires_f(int*, double*, double* y, double* f) {
  f[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
  f[1] = 1.71 * y[0] - 8.75 * y[1];
  f[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
  f[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
  f[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
  f[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
  f[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
  f[7] = -280.0 * y[5] * y[7] + 1.81 * y[6];
}

inline void hires_jac(int*, double*, double* y, int*, int*, double* pd, int* nrowpd) {
  const int n = *nrowpd;
  auto J = [&](int i, int j) -> double& { return pd[(j - 1) * n + (i - 1)]; };
  J(1, 1) = -1.71; J(1, 2) = 0.43; J(1, 3) = 8.32;
  J(2, 1) = 1.71; J(2, 2) = -8.75;
  J(3, 3) = -10.03; J(3, 4) = 0.43; J(3, 5) = 0.035;
  J(4, 2) = 8.32; J(4, 3) = 1.71; J(4, 4) = -1.12;
  J(5, 5) = -1.745; J(5, 6) = 0.43; J(5, 7) = 0.43;
  J(6, 4) = 0.69; J(6, 5) = 1.71; J(6, 6) = -280.0 * y[7] - 0.43; J(6, 7) = 0.69;
  J(6, 8) = -280.0 * y[5];
  J(7, 6) = 280.0 * y[7]; J(7, 7) = -1.81; J(7, 8) = 280.0 * y[5];
  J(8, 6) = -280.0 * y[7]; J(8, 7) = 1.81; J(8, 8) = -280.0 * y[5];
}

constexpr double kHiresY0[8] = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0057};

// One-dimensional Brusselator with diffusion (Hairer, Norsett & Wanner,
// Solving ODEs I): u' = 1 + u^2 v - 4u + c u_xx, v' = 3u - u^2 v + c v_xx on 20
// interior grid points, c = alpha (N + 1)^2, alpha = 0.02, u = 1 and v = 3 at
// both ends. Unknowns interleaved (u1, v1, u2, v2, ...), so the Jacobian is
// banded with ML = MU = 2.
constexpr int kBrussGrid = 20;
constexpr int kBrussN = 2 * kBrussGrid;
constexpr int kBrussBand = 2;
constexpr double kBrussAlpha = 0.02;

inline double bruss_c() { return kBrussAlpha * (kBrussGrid + 1) * (kBrussGrid + 1); }

inline void bruss_f(int*, double*, double* y, double* f) {
  const double c = bruss_c();
  for (int k = 0; k < kBrussGrid; ++k) {
    const double u = y[2 * k];
    const double v = y[2 * k + 1];
    const double ul = k > 0 ? y[2 * k - 2] : 1.0;
    const double ur = k < kBrussGrid - 1 ? y[2 * k + 2] : 1.0;
    const double vl = k > 0 ? y[2 * k - 1] : 3.0;
    const double vr = k < kBrussGrid - 1 ? y[2 * k + 3] : 3.0;
    f[2 * k] = 1.0 + u * u * v - 4.0 * u + c * (ul - 2.0 * u + ur);
    f[2 * k + 1] = 3.0 * u - u * u * v + c * (vl - 2.0 * v + vr);
  }
}

// Fills the Jacobian through a setter J(i, j, value), 1-based.
template <class Set>
void bruss_jacobian_entries(const double* y, Set&& J) {
  const double c = bruss_c();
  for (int k = 0; k < kBrussGrid; ++k) {
    const int iu = 2 * k + 1;
    const int iv = 2 * k + 2;
    const double u = y[iu - 1];
    const double v = y[iv - 1];
    J(iu, iu, 2.0 * u * v - 4.0 - 2.0 * c);
    J(iu, iv, u * u);
    J(iv, iu, 3.0 - 2.0 * u * v);
    J(iv, iv, -u * u - 2.0 * c);
    if (k > 0) {
      J(iu, iu - 2, c);
      J(iv, iv - 2, c);
    }
    if (k < kBrussGrid - 1) {
      J(iu, iu + 2, c);
      J(iv, iv + 2, c);
    }
  }
}

inline void bruss_jac_full(int*, double*, double* y, int*, int*, double* pd, int* nrowpd) {
  const int n = *nrowpd;
  bruss_jacobian_entries(y, [&](int i, int j, double v) { pd[(j - 1) * n + (i - 1)] = v; });
}

// Banded: element (i, j) in row i - j + MU + 1 of column j.
inline void bruss_jac_band(int*, double*, double* y, int*, int* mu, double* pd, int* nrowpd) {
  const int n = *nrowpd;
  const int m = *mu;
  bruss_jacobian_entries(y, [&](int i, int j, double v) { pd[(j - 1) * n + (i - j + m)] = v; });
}

inline void bruss_initial(double* y) {
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < kBrussGrid; ++k) {
    const double x = (k + 1.0) / (kBrussGrid + 1);
    y[2 * k] = 1.0 + std::sin(2.0 * pi * x);
    y[2 * k + 1] = 3.0;
  }
}

// Kepler orbit of eccentricity 0.3 (non-stiff): q'' = -q/|q|^3 with
// q(0) = (1 - e, 0), q'(0) = (0, sqrt((1 + e)/(1 - e))), period 2 pi.
// Unknowns (q1, q2, p1, p2). The Jacobian has p'(q) below and q'(p) above the
// diagonal: ML = 3, MU = 2.
constexpr double kKeplerE = 0.3;
constexpr int kKeplerMl = 3;
constexpr int kKeplerMu = 2;

inline void kepler_f(int*, double*, double* y, double* f) {
  const double r2 = y[0] * y[0] + y[1] * y[1];
  const double r3 = r2 * std::sqrt(r2);
  f[0] = y[2];
  f[1] = y[3];
  f[2] = -y[0] / r3;
  f[3] = -y[1] / r3;
}

template <class Set>
void kepler_jacobian_entries(const double* y, Set&& J) {
  const double r2 = y[0] * y[0] + y[1] * y[1];
  const double r = std::sqrt(r2);
  const double r5 = r2 * r2 * r;
  J(1, 3, 1.0);
  J(2, 4, 1.0);
  J(3, 1, (2.0 * y[0] * y[0] - y[1] * y[1]) / r5);
  J(3, 2, 3.0 * y[0] * y[1] / r5);
  J(4, 1, 3.0 * y[0] * y[1] / r5);
  J(4, 2, (2.0 * y[1] * y[1] - y[0] * y[0]) / r5);
}

inline void kepler_jac_full(int*, double*, double* y, int*, int*, double* pd, int* nrowpd) {
  const int n = *nrowpd;
  kepler_jacobian_entries(y, [&](int i, int j, double v) { pd[(j - 1) * n + (i - 1)] = v; });
}

inline void kepler_jac_band(int*, double*, double* y, int*, int* mu, double* pd, int* nrowpd) {
  const int n = *nrowpd;
  const int m = *mu;
  kepler_jacobian_entries(y, [&](int i, int j, double v) { pd[(j - 1) * n + (i - j + m)] = v; });
}

inline void kepler_initial(double* y) {
  y[0] = 1.0 - kKeplerE;
  y[1] = 0.0;
  y[2] = 0.0;
  y[3] = std::sqrt((1.0 + kKeplerE) / (1.0 - kKeplerE));
}

// Five decoupled relaxations towards cos t, y_i' = -lambda_i (y_i - cos t) with
// lambda = 1, 10, 100, 1e3, 1e4 and y(0) = 0: stiff, with a diagonal Jacobian,
// so the diagonal approximation and a band of width 0 are exact. Exact
// solution y_i = (l^2 cos t + l sin t - l^2 exp(-l t)) / (l^2 + 1).
constexpr int kRelaxN = 5;
constexpr double kRelaxLambda[kRelaxN] = {1.0, 10.0, 100.0, 1.0e3, 1.0e4};

// The first NEQ of the five, so that the system can be shrunk.
inline void relax_f(int* neq, double* t, double* y, double* f) {
  const double c = std::cos(*t);
  for (int i = 0; i < *neq; ++i) f[i] = -kRelaxLambda[i] * (y[i] - c);
}

inline void relax_jac(int* neq, double*, double*, int*, int*, double* pd, int* nrowpd) {
  // Full (nrowpd = N) or banded with ML = MU = 0 (nrowpd = 1): the diagonal.
  const int stride = *nrowpd == 1 ? 1 : *nrowpd + 1;
  for (int i = 0; i < *neq; ++i) pd[i * stride] = -kRelaxLambda[i];
}

inline double relax_exact(int i, double t) {
  const double l = kRelaxLambda[i];
  return (l * l * std::cos(t) + l * std::sin(t) - l * l * std::exp(-l * t)) / (l * l + 1.0);
}

}  // namespace problems
