// dgefa and dgesl on the integrator's own level-1 kernels (level1.h), one
// copy per vector path with the kernels inlined into the loops. The
// elimination is the one of dense_lu.cpp step for step: the same pivots,
// the same calls in the same order, each kernel with the reference BLAS's
// bits, so every path gives the factors and solutions of the reference
// build to the last bit.
#include "integrator/dense_lu.h"

#include <cstddef>

#include "integrator/level1.h"

namespace zrb::integrator {

namespace {

template <class V>
ZRB_LANE_INLINE int factor(Mat a, int n, IVec ipvt) {
  int info = 0;
  const std::ptrdiff_t ld = a.ld;
  for (int k = 1; k <= n - 1; ++k) {
    double* const diagonal = a.at(k, k);
    const int l = level1::idamax<V>(n - k + 1, diagonal) + k - 1;
    ipvt(k) = l;
    const std::ptrdiff_t l_from_k = l - k;
    if (diagonal[l_from_k] == 0.0) {
      info = k;
      continue;
    }
    if (l_from_k != 0) {
      const double t = diagonal[l_from_k];
      diagonal[l_from_k] = diagonal[0];
      diagonal[0] = t;
    }
    const int m = n - k;  // rows below the diagonal
    double* const multipliers = diagonal + 1;
    level1::dscal<V>(m, -1.0 / diagonal[0], multipliers);
    // Column j = k + 1 to n, at its row k: swap rows l and k, then add
    // t x multipliers to the rows below k.
    double* const end = a.at(k, n) + ld;
    for (double* row_k = diagonal + ld; row_k != end; row_k += ld) {
      const double t = row_k[l_from_k];
      if (l_from_k != 0) {
        row_k[l_from_k] = row_k[0];
        row_k[0] = t;
      }
      level1::daxpy<V>(m, t, multipliers, row_k + 1);
    }
  }
  ipvt(n) = n;
  if (a(n, n) == 0.0) info = n;
  return info;
}

template <class V>
ZRB_LANE_INLINE void solve(Mat a, int n, IVec ipvt, Vec b, int job) {
  if (job == 0) {
    // L y = b, applying the interchanges as they were made.
    for (int k = 1; k <= n - 1; ++k) {
      const int l = ipvt(k);
      const double t = b(l);
      if (l != k) {
        b(l) = b(k);
        b(k) = t;
      }
      level1::daxpy<V>(n - k, t, a.at(k + 1, k), b.at(k + 1));
    }
    // U x = y, by columns from the last.
    for (int k = n; k >= 1; --k) {
      b(k) = b(k) / a(k, k);
      level1::daxpy<V>(k - 1, -b(k), a.at(1, k), b.at(1));
    }
    return;
  }
  // transpose(U) y = b, by rows from the first.
  for (int k = 1; k <= n; ++k) {
    const double t = level1::ddot<V>(k - 1, a.at(1, k), b.at(1));
    b(k) = (b(k) - t) / a(k, k);
  }
  // transpose(L) x = y, multipliers in reverse, undoing the interchanges.
  for (int k = n - 1; k >= 1; --k) {
    b(k) = b(k) + level1::ddot<V>(n - k, a.at(k + 1, k), b.at(k + 1));
    const int l = ipvt(k);
    if (l != k) {
      const double t = b(l);
      b(l) = b(k);
      b(k) = t;
    }
  }
}

int factor_scalar(Mat a, int n, IVec ipvt) { return factor<double>(a, n, ipvt); }
int factor_sse2(Mat a, int n, IVec ipvt) { return factor<DoubleX2>(a, n, ipvt); }
__attribute__((target("avx2"))) int factor_avx2(Mat a, int n, IVec ipvt) {
  return factor<DoubleX4>(a, n, ipvt);
}

void solve_scalar(Mat a, int n, IVec ipvt, Vec b, int job) { solve<double>(a, n, ipvt, b, job); }
void solve_sse2(Mat a, int n, IVec ipvt, Vec b, int job) { solve<DoubleX2>(a, n, ipvt, b, job); }
__attribute__((target("avx2"))) void solve_avx2(Mat a, int n, IVec ipvt, Vec b, int job) {
  solve<DoubleX4>(a, n, ipvt, b, job);
}

}  // namespace

int dgefa(SimdPath path, Mat a, int n, IVec ipvt) {
  switch (path) {
    case SimdPath::avx2: return factor_avx2(a, n, ipvt);
    case SimdPath::sse2: return factor_sse2(a, n, ipvt);
    case SimdPath::scalar: break;
  }
  return factor_scalar(a, n, ipvt);
}

void dgesl(SimdPath path, Mat a, int n, IVec ipvt, Vec b, int job) {
  switch (path) {
    case SimdPath::avx2: return solve_avx2(a, n, ipvt, b, job);
    case SimdPath::sse2: return solve_sse2(a, n, ipvt, b, job);
    case SimdPath::scalar: break;
  }
  solve_scalar(a, n, ipvt, b, job);
}

}  // namespace zrb::integrator
