// Gaussian elimination by columns: at step k the pivot is the first entry of
// largest magnitude in column k at or below the diagonal; the multipliers are
// stored negated, so that every update of a later column is one daxpy.
#include "integrator/dense_lu.h"

#include "integrator/blas.h"

namespace zrb::integrator {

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
    blas::dscal(n - k, -1.0 / a(k, k), a.at(k + 1, k));
    for (int j = k + 1; j <= n; ++j) {
      const double t = a(l, j);
      if (l != k) {
        a(l, j) = a(k, j);
        a(k, j) = t;
      }
      blas::daxpy(n - k, t, a.at(k + 1, k), a.at(k + 1, j));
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
      const double t = b(l);
      if (l != k) {
        b(l) = b(k);
        b(k) = t;
      }
      blas::daxpy(n - k, t, a.at(k + 1, k), b.at(k + 1));
    }
    // U x = y, by columns from the last.
    for (int k = n; k >= 1; --k) {
      b(k) = b(k) / a(k, k);
      blas::daxpy(k - 1, -b(k), a.at(1, k), b.at(1));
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
