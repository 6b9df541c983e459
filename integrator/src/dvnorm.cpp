/*
 * Averages the squared weighted elements before the root: v = {3, 4} with unit weights gives
 * sqrt(25 / 2).
 */
#include "integrator/src/dvnorm.h"

#include <cmath>

namespace zrb::integrator {

double dvnorm(int n, const double* v, const double* w) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double s = v[i] * w[i];
    sum = sum + s * s;
  }
  return std::sqrt(sum / n);
}

}  // namespace zrb::integrator
