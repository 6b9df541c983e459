// Gaussian elimination by columns: at step k the pivot is the first entry of
// largest magnitude in column k at or below the diagonal; the multipliers are
// stored negated, so that every update of a later column is one daxpy.
#include "integrator/src/dense_lu.h"

#include <cstddef>

#include "integrator/src/blas.h"

namespace zrb::integrator {

// The updates of one elimination step or one substitution step call daxpy
// with the same length and the same column of multipliers each time; the
// loops below hand it their addresses (the BLAS takes every argument by
// reference) instead of passing each call's values through a wrapper.
using blas::kUnitStride;

int dgefa(Mat a, int n, IVec ipvt) {
  int info = 0;
  for (int k = 1; k <= n - 1; ++k) {
    const int l = blas::idamax(n - k + 1, a.at(k, k)) + k - 1;
    ipvt(k) = l;
    if (a(l, k) == 0.0) {
      info = k;
      continue;
    }
    if (l != k) {
      const double t = a(l, k);
      a(l, k) = a(k, k);
      a(k, k) = t;
    }
    const int m = n - k;  // rows below the diagonal
    double* const multipliers = a.at(k + 1, k);
    blas::dscal(m, -1.0 / a(k, k), multipliers);
    // Column j = k + 1 to n, at its row k: swap rows l and k, then add
    // t x multipliers to the rows below k.
    const std::ptrdiff_t ld = a.ld;
    const std::ptrdiff_t l_from_k = l - k;
    double* const end = a.at(k, n) + ld;
    for (double* row_k = a.at(k, k + 1); row_k != end; row_k += ld) {
      double t = row_k[l_from_k];
      if (l_from_k != 0) {
        row_k[l_from_k] = row_k[0];
        row_k[0] = t;
      }
      daxpy_(&m, &t, multipliers, &kUnitStride, row_k + 1, &kUnitStride);
    }
  }
  ipvt(n) = n;
  if (a(n, n) == 0.0) info = n;
  return info;
}

void dgesl(Mat a, int n, IVec ipvt, Vec b, int job) {
  if (job == 0) {
    // L y = b, applying the interchanges as they were made.
    for (int k = 1; k <= n - 1; ++k) {
      const int l = ipvt(k);
      double t = b(l);
      if (l != k) {
        b(l) = b(k);
        b(k) = t;
      }
      const int m = n - k;
      daxpy_(&m, &t, a.at(k + 1, k), &kUnitStride, b.at(k + 1), &kUnitStride);
    }
    // U x = y, by columns from the last.
    for (int k = n; k >= 1; --k) {
      b(k) = b(k) / a(k, k);
      const int m = k - 1;
      const double t = -b(k);
      daxpy_(&m, &t, a.at(1, k), &kUnitStride, b.at(1), &kUnitStride);
    }
    return;
  }
  // transpose(U) y = b, by rows from the first.
  for (int k = 1; k <= n; ++k) {
    const double t = blas::ddot(k - 1, a.at(1, k), b.at(1));
    b(k) = (b(k) - t) / a(k, k);
  }
  // transpose(L) x = y, multipliers in reverse, undoing the interchanges.
  for (int k = n - 1; k >= 1; --k) {
    b(k) = b(k) + blas::ddot(n - k, a.at(k + 1, k), b.at(k + 1));
    const int l = ipvt(k);
    if (l != k) {
      const double t = b(l);
      b(l) = b(k);
      b(k) = t;
    }
  }
}

}  // namespace zrb::integrator
