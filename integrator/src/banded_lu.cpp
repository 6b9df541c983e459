// With row interchanges the upper bandwidth of U grows from mu to at most
// ml + mu; the extra diagonals are the top ml rows of the band array. Column k
// of L has at most ml multipliers, stored below the diagonal row, so every
// update is a daxpy of length at most ml, and each pivot search looks at
// ml + 1 entries at most.
#include "integrator/src/banded_lu.h"

#include <algorithm>

#include "integrator/src/blas.h"

namespace zrb::integrator {

int dgbfa(Mat abd, int n, int ml, int mu, IVec ipvt) {
  const int m = ml + mu + 1;  // row of the diagonal
  int info = 0;
  // Clear the fill-in rows.
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= ml; ++i) abd(i, j) = 0.0;
  int ju = 0;  // last column that the pivot rows so far reach
  for (int k = 1; k <= n - 1; ++k) {
    const int lm = std::min(ml, n - k);  // multipliers in column k
    // Pivot search over the diagonal and the lm entries below it; l is the
    // band row of the pivot, l + k - m its matrix row.
    int l = blas::idamax(lm + 1, abd.at(m, k)) + m - 1;
    ipvt(k) = l + k - m;
    if (abd(l, k) == 0.0) {
      info = k;
      continue;
    }
    if (l != m) {
      const double t = abd(l, k);
      abd(l, k) = abd(m, k);
      abd(m, k) = t;
    }
    blas::dscal(lm, -1.0 / abd(m, k), abd.at(m + 1, k));
    // The pivot row reaches column ipvt(k) + mu; rows above it may reach
    // further through earlier interchanges.
    ju = std::min(std::max(ju, mu + ipvt(k)), n);
    int mm = m;  // band row of matrix row k in column j
    for (int j = k + 1; j <= ju; ++j) {
      --l;
      --mm;
      const double t = abd(l, j);
      if (l != mm) {
        abd(l, j) = abd(mm, j);
        abd(mm, j) = t;
      }
      blas::daxpy(lm, t, abd.at(m + 1, k), abd.at(mm + 1, j));
    }
  }
  ipvt(n) = n;
  if (abd(m, n) == 0.0) info = n;
  return info;
}

void dgbsl(Mat abd, int n, int ml, int mu, IVec ipvt, Vec b, int job) {
  const int m = ml + mu + 1;
  if (job == 0) {
    // L y = b.
    if (ml > 0) {
      for (int k = 1; k <= n - 1; ++k) {
        const int lm = std::min(ml, n - k);
        const int l = ipvt(k);
        const double t = b(l);
        if (l != k) {
          b(l) = b(k);
          b(k) = t;
        }
        blas::daxpy(lm, t, abd.at(m + 1, k), b.at(k + 1));
      }
    }
    // U x = y: column k of U has lm entries above the diagonal, in band rows
    // m - lm .. m - 1, belonging to matrix rows k - lm .. k - 1.
    for (int k = n; k >= 1; --k) {
      b(k) = b(k) / abd(m, k);
      const int lm = std::min(k, m) - 1;
      blas::daxpy(lm, -b(k), abd.at(m - lm, k), b.at(k - lm));
    }
    return;
  }
  // transpose(U) y = b.
  for (int k = 1; k <= n; ++k) {
    const int lm = std::min(k, m) - 1;
    const double t = blas::ddot(lm, abd.at(m - lm, k), b.at(k - lm));
    b(k) = (b(k) - t) / abd(m, k);
  }
  // transpose(L) x = y.
  if (ml > 0) {
    for (int k = n - 1; k >= 1; --k) {
      const int lm = std::min(ml, n - k);
      b(k) = b(k) + blas::ddot(lm, abd.at(m + 1, k), b.at(k + 1));
      const int l = ipvt(k);
      if (l != k) {
        const double t = b(l);
        b(l) = b(k);
        b(k) = t;
      }
    }
  }
}

}  // namespace zrb::integrator
