#include "integrator/dense_block_solve.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "support/lanes.h"

namespace zrb::integrator {

namespace {

constexpr int W = DenseBlockFactors::kWidth;
constexpr int G = 4;  // columns per pass over the rows of b

// Rows first..last - 1 of b (W lanes each) += t[g] x f[i * n + column + g]
// for g = 0..count - 1 in that order: the updates of `count` columns,
// element by element in the sequential order.
template <class V, int C>
ZRB_LANE_INLINE void update_rows(double* b, const double* f, int n, int column, int first,
                                 int last, const double* t) {
  constexpr int L = lane_width<V>;
  constexpr int K = W / L;
  V tv[C][K];
#pragma GCC unroll 4
  for (int g = 0; g < C; ++g)
#pragma GCC unroll 8
    for (int v = 0; v < K; ++v) tv[g][v] = load_lanes<V>(t + g * W + v * L);
  for (int i = first; i < last; ++i) {
    double* const bi = b + static_cast<std::ptrdiff_t>(i) * W;
    const double* const fi = f + static_cast<std::ptrdiff_t>(i) * n + column;
    V x[K];
#pragma GCC unroll 8
    for (int v = 0; v < K; ++v) x[v] = load_lanes<V>(bi + v * L);
#pragma GCC unroll 4
    for (int g = 0; g < C; ++g) {
      const V m = broadcast_lanes<V>(fi[g]);
#pragma GCC unroll 8
      for (int v = 0; v < K; ++v) x[v] = x[v] + tv[g][v] * m;
    }
#pragma GCC unroll 8
    for (int v = 0; v < K; ++v) store_lanes(bi + v * L, x[v]);
  }
}

template <class V>
ZRB_LANE_INLINE void update_rows_of(int count, double* b, const double* f, int n, int column,
                                    int first, int last, const double* t) {
  switch (count) {
    case 4: return update_rows<V, 4>(b, f, n, column, first, last, t);
    case 3: return update_rows<V, 3>(b, f, n, column, first, last, t);
    case 2: return update_rows<V, 2>(b, f, n, column, first, last, t);
    default: return update_rows<V, 1>(b, f, n, column, first, last, t);
  }
}

// b(i) += multiple x factor for the W lanes of one row.
inline void add_multiple(double* bi, const double* t, double factor) {
  for (int r = 0; r < W; ++r) bi[r] = bi[r] + t[r] * factor;
}

template <class V>
ZRB_LANE_INLINE void solve_blocked(int n, const double* lower, const double* upper, double* b) {
  double t[G * W];
  // L' y = b, columns k..k + G - 1 at a time: first the rows inside the
  // group (each from the group's earlier columns), then every row below.
  for (int k = 0; k < n - 1; k += G) {
    const int end = std::min(k + G, n - 1);  // columns k..end - 1
    for (int i = k + 1; i < end; ++i)
      for (int c = k; c < i; ++c)
        add_multiple(b + static_cast<std::ptrdiff_t>(i) * W, b + static_cast<std::ptrdiff_t>(c) * W,
                     lower[static_cast<std::ptrdiff_t>(i) * n + c]);
    std::memcpy(t, b + static_cast<std::ptrdiff_t>(k) * W, sizeof(double) * W * (end - k));
    update_rows_of<V>(end - k, b, lower, n, k, end, n, t);
  }
  // U x = y, columns k down to k - G + 1 at a time: inside the group each
  // row takes the group's later columns, then is divided by its pivot;
  // then every row above takes the group's multiples, latest column first.
  // upper holds row i's U(i, k) at [i n + n - 1 - k], so that columns k,
  // k - 1, ... of a row lie one after the other.
  auto u = [upper, n](int i, int c) { return upper[static_cast<std::ptrdiff_t>(i) * n + (n - 1 - c)]; };
  for (int k = n - 1; k >= 0; k -= G) {
    const int low = std::max(k - G + 1, 0);  // columns low..k
    for (int c = k; c >= low; --c) {
      double* const bc = b + static_cast<std::ptrdiff_t>(c) * W;
      const double pivot = u(c, c);
      double* const tc = t + (k - c) * W;
      for (int r = 0; r < W; ++r) {
        bc[r] = bc[r] / pivot;
        tc[r] = -bc[r];
      }
      for (int i = low; i < c; ++i) add_multiple(b + static_cast<std::ptrdiff_t>(i) * W, tc, u(i, c));
    }
    update_rows_of<V>(k - low + 1, b, upper, n, n - 1 - k, 0, low, t);
  }
}

void solve_scalar(int n, const double* lower, const double* upper, double* b) {
  solve_blocked<double>(n, lower, upper, b);
}
void solve_sse2(int n, const double* lower, const double* upper, double* b) {
  solve_blocked<DoubleX2>(n, lower, upper, b);
}
__attribute__((target("avx2"))) void solve_avx2(int n, const double* lower, const double* upper,
                                                double* b) {
  solve_blocked<DoubleX4>(n, lower, upper, b);
}

}  // namespace

DenseBlockFactors::DenseBlockFactors(int n)
    : n_(n), row_of_(static_cast<std::size_t>(n)),
      lower_(static_cast<std::size_t>(n) * n), upper_(static_cast<std::size_t>(n) * n),
      scratch_(static_cast<std::size_t>(n) * W) {}

void DenseBlockFactors::load(Mat a, IVec ipvt) {
  const int n = n_;
  for (int i = 0; i < n; ++i) row_of_[static_cast<std::size_t>(i)] = i;
  for (int k = 1; k <= n - 1; ++k) std::swap(row_of_[static_cast<std::size_t>(k - 1)], row_of_[static_cast<std::size_t>(ipvt(k) - 1)]);
  for (int k = 1; k <= n; ++k)
    for (int i = 1; i <= n; ++i) {
      const std::size_t at = static_cast<std::size_t>(i - 1) * n + (k - 1);
      lower_[at] = i > k ? a(i, k) : 0.0;
      upper_[static_cast<std::size_t>(i - 1) * n + (n - k)] = i <= k ? a(i, k) : 0.0;
    }
  // A multiplier of column k belongs to the row its value was in at step k;
  // the interchanges of the later steps move it with that value.
  for (int step = 2; step <= n - 1; ++step) {
    const int l = ipvt(step);
    if (l == step) continue;
    double* const row_step = lower_.data() + static_cast<std::size_t>(step - 1) * n;
    double* const row_l = lower_.data() + static_cast<std::size_t>(l - 1) * n;
    for (int k = 0; k < step - 1; ++k) std::swap(row_step[k], row_l[k]);
  }
}

void DenseBlockFactors::solve(SimdPath path, double* b) const {
  double* const x = const_cast<double*>(scratch_.data());
  for (int i = 0; i < n_; ++i)
    std::memcpy(x + static_cast<std::size_t>(i) * W,
                b + static_cast<std::size_t>(row_of_[static_cast<std::size_t>(i)]) * W, sizeof(double) * W);
  switch (path) {
    case SimdPath::avx2: solve_avx2(n_, lower_.data(), upper_.data(), x); break;
    case SimdPath::sse2: solve_sse2(n_, lower_.data(), upper_.data(), x); break;
    case SimdPath::scalar: solve_scalar(n_, lower_.data(), upper_.data(), x); break;
  }
  std::memcpy(b, x, sizeof(double) * W * static_cast<std::size_t>(n_));
}

}  // namespace zrb::integrator
