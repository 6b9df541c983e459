/*
 * Zeroes the first n entries of n columns spaced rows apart, leaving any padding below them
 * untouched.
 */
#include "network/jacobian.h"

extern "C" void jacobian(int* neq, double* /*t*/, double* /*y*/, int* /*ml*/, int* /*mu*/,
                         double* pd, int* nrowpd) {
  const int n = *neq;
  const long rows = *nrowpd;
  for (int col = 0; col < n; ++col) {
    double* column = pd + col * rows;
    for (int row = 0; row < n; ++row) column[row] = 0.0;
  }
}
