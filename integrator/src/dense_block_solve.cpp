/*
 * Solves A x = b for blocks of eight right-hand sides from dense LU factors, visiting only the
 * non-zero ones. load turns the factors and pivots into a row permutation, compressed rows of L
 * and U and the diagonal, and must run before solve. solve gathers the permuted b into the scratch
 * block, substitutes forward and backward there with the vector type the path selects, and copies
 * the result back. The object owns that block, so two solves on one object must not overlap.
 */
#include "integrator/src/dense_block_solve.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "support/lanes.h"

namespace zrb::integrator {

namespace {

constexpr int W = DenseBlockFactors::kWidth;

// Borrowed view of one compressed triangle; the vectors of the object must outlive it.
struct Rows {
  const int* start;
  const int* column;
  const double* value;
};

// x(i) = b(i) + sum of x(k) L(i, k) over row i's entries, in their order.
template <class V>
ZRB_LANE_INLINE void forward(int n, Rows l, double* b) {
  constexpr int L = lane_width<V>;
  // K vectors of L lanes cover one row of the block: with four lanes, two vectors hold the eight
  // right-hand sides.
  constexpr int K = W / L;
  for (int i = 0; i < n; ++i) {
    double* const bi = b + static_cast<std::ptrdiff_t>(i) * W;
    V x[K];
#pragma GCC unroll 8
    for (int v = 0; v < K; ++v) x[v] = load_lanes<V>(bi + v * L);
    for (int q = l.start[i]; q < l.start[i + 1]; ++q) {
      const V m = broadcast_lanes<V>(l.value[q]);
      // Row k < i already holds its final x(k), because rows are finished in increasing order.
      const double* const bk = b + static_cast<std::ptrdiff_t>(l.column[q]) * W;
#pragma GCC unroll 8
      for (int v = 0; v < K; ++v) x[v] = x[v] + load_lanes<V>(bk + v * L) * m;
    }
#pragma GCC unroll 8
    for (int v = 0; v < K; ++v) store_lanes(bi + v * L, x[v]);
  }
}

// x(i) = (y(i) + sum of (-x(k)) U(i, k) over row i's entries, in their
// order) / U(i, i), rows from the last.
template <class V>
ZRB_LANE_INLINE void backward(int n, Rows u, const double* pivot, double* b) {
  constexpr int L = lane_width<V>;
  constexpr int K = W / L;
  for (int i = n - 1; i >= 0; --i) {
    double* const bi = b + static_cast<std::ptrdiff_t>(i) * W;
    V x[K];
#pragma GCC unroll 8
    for (int v = 0; v < K; ++v) x[v] = load_lanes<V>(bi + v * L);
    for (int q = u.start[i]; q < u.start[i + 1]; ++q) {
      const V m = broadcast_lanes<V>(u.value[q]);
      const double* const bk = b + static_cast<std::ptrdiff_t>(u.column[q]) * W;
#pragma GCC unroll 8
      for (int v = 0; v < K; ++v) x[v] = x[v] + (-load_lanes<V>(bk + v * L)) * m;
    }
    const V d = broadcast_lanes<V>(pivot[i]);
#pragma GCC unroll 8
    // Divides rather than multiplying by a reciprocal, which would round differently.
    for (int v = 0; v < K; ++v) store_lanes(bi + v * L, x[v] / d);
  }
}

template <class V>
ZRB_LANE_INLINE void solve_rows(int n, Rows l, Rows u, const double* pivot, double* b) {
  forward<V>(n, l, b);
  backward<V>(n, u, pivot, b);
}

void solve_scalar(int n, Rows l, Rows u, const double* pivot, double* b) {
  solve_rows<double>(n, l, u, pivot, b);
}
void solve_sse2(int n, Rows l, Rows u, const double* pivot, double* b) {
  solve_rows<DoubleX2>(n, l, u, pivot, b);
}
// The target names avx2 but not fma, so it does not itself allow a multiply and add to be fused
// into one rounding. Select it only on a processor with AVX2.
__attribute__((target("avx2"))) void solve_avx2(int n, Rows l, Rows u, const double* pivot,
                                                double* b) {
  solve_rows<DoubleX4>(n, l, u, pivot, b);
}

}  // namespace

// Each triangle has at most n(n - 1)/2 entries, so n * n places always suffice for load. Element 0
// of both start arrays must be zero here, since load writes only from element 1.
DenseBlockFactors::DenseBlockFactors(int n)
    : n_(n), row_of_(static_cast<std::size_t>(n)), dense_(static_cast<std::size_t>(n) * n),
      lower_start_(static_cast<std::size_t>(n) + 1, 0),
      lower_column_(static_cast<std::size_t>(n) * n), upper_start_(static_cast<std::size_t>(n) + 1, 0),
      upper_column_(static_cast<std::size_t>(n) * n), lower_value_(static_cast<std::size_t>(n) * n),
      upper_value_(static_cast<std::size_t>(n) * n), pivot_(static_cast<std::size_t>(n)),
      scratch_(static_cast<std::size_t>(n) * W) {}

void DenseBlockFactors::load(Mat a, IVec ipvt) {
  const int n = n_;
  // The swaps must run in step order. With n = 3 and ipvt(1) = ipvt(2) = 3, row_of_ goes 0 1 2,
  // then 2 1 0, then 2 0 1, so the first equation solved is row 2 of b.
  for (int i = 0; i < n; ++i) row_of_[static_cast<std::size_t>(i)] = i;
  for (int k = 1; k <= n - 1; ++k)
    std::swap(row_of_[static_cast<std::size_t>(k - 1)], row_of_[static_cast<std::size_t>(ipvt(k) - 1)]);
  // L' by rows: a multiplier of column k belongs to the row its value was
  // in at step k; the interchanges of the later steps move it with that
  // value.
  for (int i = 1; i <= n; ++i)
    for (int k = 1; k < i; ++k) dense_[static_cast<std::size_t>(i - 1) * n + (k - 1)] = a(i, k);
  // Starts at step 2 because step 1 has no earlier multiplier columns to move.
  for (int step = 2; step <= n - 1; ++step) {
    const int l = ipvt(step);
    if (l == step) continue;
    double* const row_step = dense_.data() + static_cast<std::size_t>(step - 1) * n;
    double* const row_l = dense_.data() + static_cast<std::size_t>(l - 1) * n;
    for (int k = 0; k < step - 1; ++k) std::swap(row_step[k], row_l[k]);
  }
  int nl = 0, nu = 0;
  for (int i = 0; i < n; ++i) {
    const double* const row = dense_.data() + static_cast<std::size_t>(i) * n;
    for (int k = 0; k < i; ++k)
      if (row[k] != 0.0) {
        lower_column_[static_cast<std::size_t>(nl)] = k;
        lower_value_[static_cast<std::size_t>(nl++)] = row[k];
      }
    lower_start_[static_cast<std::size_t>(i) + 1] = nl;
    // Runs k downwards so that backward subtracts in the order of column-wise back substitution;
    // another order could change the rounding.
    for (int k = n - 1; k > i; --k) {
      const double u = a(i + 1, k + 1);
      if (u != 0.0) {
        upper_column_[static_cast<std::size_t>(nu)] = k;
        upper_value_[static_cast<std::size_t>(nu++)] = u;
      }
    }
    upper_start_[static_cast<std::size_t>(i) + 1] = nu;
    // Stored without a test for zero, and solve divides by it, so the factorisation must have had
    // no zero pivot.
    pivot_[static_cast<std::size_t>(i)] = a(i + 1, i + 1);
  }
}

void DenseBlockFactors::solve(SimdPath path, double* b) const {
  double* const x = const_cast<double*>(scratch_.data());
  for (int i = 0; i < n_; ++i)
    std::memcpy(x + static_cast<std::size_t>(i) * W,
                b + static_cast<std::size_t>(row_of_[static_cast<std::size_t>(i)]) * W, sizeof(double) * W);
  const Rows l{lower_start_.data(), lower_column_.data(), lower_value_.data()};
  const Rows u{upper_start_.data(), upper_column_.data(), upper_value_.data()};
  switch (path) {
    case SimdPath::avx2: solve_avx2(n_, l, u, pivot_.data(), x); break;
    case SimdPath::sse2: solve_sse2(n_, l, u, pivot_.data(), x); break;
    case SimdPath::scalar: solve_scalar(n_, l, u, pivot_.data(), x); break;
  }
  // No permutation is undone: row interchanges reorder the equations, not the unknowns.
  std::memcpy(b, x, sizeof(double) * W * static_cast<std::size_t>(n_));
}

}  // namespace zrb::integrator
