// dgefa and dgesl on the integrator's own level-1 kernels (level1.h), one
// copy per vector path with the kernels inlined into the loops. The
// elimination is the one of dense_lu.cpp: the same pivots, and every
// element of the matrix and of b meets the same operations in the same
// order, each with the reference BLAS's bits, so every path gives the
// factors and solutions of the reference build to the last bit. Two steps
// of the elimination (and of each substitution) share a pass over the
// columns they update, which halves the loads and stores of the trailing
// matrix.
#include "integrator/src/dense_lu.h"

#include <cstddef>

#include "integrator/src/level1.h"

namespace zrb::integrator {

namespace {

// y(i) = (y(i) + a x(i)) + c z(i) for i in [0, n): two daxpy updates of one
// vector in one pass, element by element in the order the two calls make
// them; with a or c zero the call that the reference daxpy skips is left
// out, as it leaves it out.
// The same for elements [i, n) in vectors of V, two at a time; returns where
// it stopped (fewer than W left).
template <class V>
ZRB_LANE_INLINE int two_updates_lanes(int i, int n, double a, const double* x, double c,
                                      const double* z, double* y) {
  constexpr int W = lane_width<V>;
  if constexpr (W == 1) {
    return i;
  } else {
    const V av = broadcast_lanes<V>(a);
    const V cv = broadcast_lanes<V>(c);
    for (; i + 2 * W <= n; i += 2 * W) {
      const V y0 = (load_lanes<V>(y + i) + av * load_lanes<V>(x + i)) + cv * load_lanes<V>(z + i);
      const V y1 = (load_lanes<V>(y + i + W) + av * load_lanes<V>(x + i + W)) +
                   cv * load_lanes<V>(z + i + W);
      store_lanes(y + i, y0);
      store_lanes(y + i + W, y1);
    }
    if (i + W <= n) {
      store_lanes(y + i, (load_lanes<V>(y + i) + av * load_lanes<V>(x + i)) + cv * load_lanes<V>(z + i));
      i += W;
    }
    return i;
  }
}

template <class V>
ZRB_LANE_INLINE void two_updates(int n, double a, const double* x, double c, const double* z,
                                 double* y) {
  if (n <= 0) return;
  if (a == 0.0) return level1::daxpy<V>(n, c, z, y);
  if (c == 0.0) return level1::daxpy<V>(n, a, x, y);
  int i = two_updates_lanes<V>(0, n, a, x, c, z, y);
  if constexpr (lane_width<V> > 2) i = two_updates_lanes<DoubleX2>(i, n, a, x, c, z, y);
  for (; i < n; ++i) y[i] = (y[i] + a * x[i]) + c * z[i];
}

// dgefa, two elimination steps k and k + 1 in one pass over the columns
// right of them. Every element meets the operations of the step-by-step
// elimination in their order: for column j, step k's interchange of rows
// l and k and its update of rows k + 1..n (multipliers of column k), then
// step k + 1's interchange of rows l2 and k + 1 and its update of rows
// k + 2..n (multipliers of column k + 1). Step k + 1 needs column k + 1
// reduced by step k for its pivot, and of column j only rows k + 1 and l2
// before it interchanges them; those two are updated first, every other
// row of the column takes both updates at once. A step whose pivot is zero
// changes nothing, as in the reference: then the steps go one at a time.
template <class V>
ZRB_LANE_INLINE int factor(Mat a, int n, IVec ipvt) {
  int info = 0;
  int k = 1;
  while (k <= n - 1) {
    double* const diagonal = a.at(k, k);
    const int l = level1::idamax<V>(n - k + 1, diagonal) + k - 1;
    ipvt(k) = l;
    const std::ptrdiff_t l_from_k = l - k;
    if (diagonal[l_from_k] == 0.0) {
      info = k;
      ++k;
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
    // Column j at its row k: swap rows l and k, then add t x multipliers to
    // the rows below k.
    auto step_k = [&](int j) {
      double* const row_k = a.at(k, j);
      const double t = row_k[l_from_k];
      if (l_from_k != 0) {
        row_k[l_from_k] = row_k[0];
        row_k[0] = t;
      }
      level1::daxpy<V>(m, t, multipliers, row_k + 1);
    };
    const int k2 = k + 1;
    if (k2 > n - 1) {  // the last step: nothing to pair it with
      for (int j = k2; j <= n; ++j) step_k(j);
      ++k;
      continue;
    }
    step_k(k2);
    double* const diagonal2 = a.at(k2, k2);
    const int l2 = level1::idamax<V>(n - k2 + 1, diagonal2) + k2 - 1;
    ipvt(k2) = l2;
    const std::ptrdiff_t l2_from_k2 = l2 - k2;
    if (diagonal2[l2_from_k2] == 0.0) {
      for (int j = k2 + 1; j <= n; ++j) step_k(j);
      info = k2;
      k += 2;
      continue;
    }
    if (l2_from_k2 != 0) {
      const double t = diagonal2[l2_from_k2];
      diagonal2[l2_from_k2] = diagonal2[0];
      diagonal2[0] = t;
    }
    double* const multipliers2 = diagonal2 + 1;  // rows k + 2..n
    level1::dscal<V>(n - k2, -1.0 / diagonal2[0], multipliers2);
    for (int j = k2 + 1; j <= n; ++j) {
      double* const row_k = a.at(k, j);  // row r of column j at row_k[r - k]
      const double t = row_k[l_from_k];
      if (l_from_k != 0) {
        row_k[l_from_k] = row_k[0];
        row_k[0] = t;
      }
      // Step k on rows k + 1 and l2, then step k + 1's interchange.
      double at_k2 = row_k[1];
      double at_l2 = row_k[l2 - k];
      if (t != 0.0) {
        at_k2 = at_k2 + t * multipliers[0];
        at_l2 = at_l2 + t * multipliers[l2 - k - 1];
      }
      const double t2 = l2 == k2 ? at_k2 : at_l2;
      row_k[1] = t2;
      // Both steps on rows k + 2..n but l2; row l2 holds row k + 1 now and
      // takes step k + 1's update alone.
      double* const below = row_k + 2;
      const double* const x = multipliers + 1;
      if (l2 == k2) {
        two_updates<V>(n - k2, t, x, t2, multipliers2, below);
      } else {
        const int before = l2 - k2 - 1;  // rows k + 2..l2 - 1
        two_updates<V>(before, t, x, t2, multipliers2, below);
        two_updates<V>(n - l2, t, x + before + 1, t2, multipliers2 + before + 1, below + before + 1);
        row_k[l2 - k] = t2 != 0.0 ? at_k2 + t2 * multipliers2[before] : at_k2;
      }
    }
    k += 2;
  }
  ipvt(n) = n;
  if (a(n, n) == 0.0) info = n;
  return info;
}

// dgesl, two columns of L (and of U) per pass over b, each element taking
// the updates of the step-by-step solve in their order (see factor above):
// forward, step k's interchange and update, then step k + 1's, rows k + 1
// and l2 first; backward, x(k) and its update of row k - 1 first, then
// both multiples on the rows above.
template <class V>
ZRB_LANE_INLINE void solve(Mat a, int n, IVec ipvt, Vec b, int job) {
  if (job == 0) {
    // L y = b, applying the interchanges as they were made.
    int k = 1;
    for (; k + 1 <= n - 1; k += 2) {
      const int l = ipvt(k);
      const double t = b(l);
      if (l != k) {
        b(l) = b(k);
        b(k) = t;
      }
      const double* const x = a.at(k + 1, k);  // rows k + 1..n of column k
      const int k2 = k + 1;
      const int l2 = ipvt(k2);
      double at_k2 = b(k2);
      double at_l2 = b(l2);
      if (t != 0.0) {
        at_k2 = at_k2 + t * x[0];
        at_l2 = at_l2 + t * x[l2 - k2];
      }
      const double t2 = l2 == k2 ? at_k2 : at_l2;
      b(k2) = t2;
      const double* const z = a.at(k2 + 1, k2);  // rows k + 2..n of column k + 1
      double* const below = b.at(k2 + 1);
      if (l2 == k2) {
        two_updates<V>(n - k2, t, x + 1, t2, z, below);
      } else {
        const int before = l2 - k2 - 1;
        two_updates<V>(before, t, x + 1, t2, z, below);
        two_updates<V>(n - l2, t, x + 1 + before + 1, t2, z + before + 1, below + before + 1);
        b(l2) = t2 != 0.0 ? at_k2 + t2 * z[before] : at_k2;
      }
    }
    for (; k <= n - 1; ++k) {
      const int l = ipvt(k);
      const double t = b(l);
      if (l != k) {
        b(l) = b(k);
        b(k) = t;
      }
      level1::daxpy<V>(n - k, t, a.at(k + 1, k), b.at(k + 1));
    }
    // U x = y, by columns from the last.
    k = n;
    for (; k >= 2; k -= 2) {
      b(k) = b(k) / a(k, k);
      const double t = -b(k);
      const int k2 = k - 1;
      if (t != 0.0) b(k2) = b(k2) + t * a(k2, k);
      b(k2) = b(k2) / a(k2, k2);
      two_updates<V>(k2 - 1, t, a.at(1, k), -b(k2), a.at(1, k2), b.at(1));
    }
    if (k == 1) b(1) = b(1) / a(1, 1);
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
