// The level-1 kernels of the dense LU factorisation and solve, written once
// over a lane type V (double, DoubleX2, DoubleX4 of support/lanes.h), with
// the semantics and the bits of the reference BLAS routines of the same
// names at unit stride, early returns included:
//
//   idamax  first index (from 1) of the largest |x(i)|; 0 when n < 1, 1
//           when n = 1. A NaN never compares larger, so a NaN x(1) gives 1
//           and a later NaN is passed over.
//   dscal   x = a x; nothing when n < 1 or a = 1 (a signalling NaN stays
//           as it was, as in the reference routine).
//   daxpy   y = y + a x; nothing when n < 1 or a = 0 (either zero).
//   ddot    the sum of x(i) y(i) from 0, added in index order.
//
// daxpy and dscal treat their elements independently, so lanes give the
// scalar bits exactly. idamax compares in lanes and resolves ties to the
// lowest index, which is the sequential scan's answer. ddot forms its
// products in lanes but adds them one by one in order.
//
// These are always inlined, into the per-path LU routines (dense_lu_paths.cpp).
#pragma once

#include "support/lanes.h"

namespace zrb::integrator::level1 {

// y(i) = y(i) + a x(i) for i in [i, n) in vectors of V, two at a time;
// returns where it stopped (fewer than W elements left).
template <class V>
ZRB_LANE_INLINE int axpy_lanes(int i, int n, double a, const double* x, double* y) {
  constexpr int W = lane_width<V>;
  const V av = broadcast_lanes<V>(a);
  for (; i + 2 * W <= n; i += 2 * W) {
    const V y0 = load_lanes<V>(y + i) + av * load_lanes<V>(x + i);
    const V y1 = load_lanes<V>(y + i + W) + av * load_lanes<V>(x + i + W);
    store_lanes(y + i, y0);
    store_lanes(y + i + W, y1);
  }
  if (i + W <= n) {
    store_lanes(y + i, load_lanes<V>(y + i) + av * load_lanes<V>(x + i));
    i += W;
  }
  return i;
}

template <class V>
ZRB_LANE_INLINE void daxpy(int n, double a, const double* x, double* y) {
  if (n <= 0 || a == 0.0) return;
  int i = 0;
  if constexpr (lane_width<V> > 1) {
    i = axpy_lanes<V>(i, n, a, x, y);
    if constexpr (lane_width<V> > 2) i = axpy_lanes<DoubleX2>(i, n, a, x, y);
  } else {
    // One element at a time, four to a step as the reference routine goes.
    for (; i + 4 <= n; i += 4) {
      const double y0 = y[i] + a * x[i], y1 = y[i + 1] + a * x[i + 1];
      const double y2 = y[i + 2] + a * x[i + 2], y3 = y[i + 3] + a * x[i + 3];
      y[i] = y0;
      y[i + 1] = y1;
      y[i + 2] = y2;
      y[i + 3] = y3;
    }
  }
  for (; i < n; ++i) y[i] = y[i] + a * x[i];
}

template <class V>
ZRB_LANE_INLINE void dscal(int n, double a, double* x) {
  if (n <= 0 || a == 1.0) return;
  constexpr int W = lane_width<V>;
  int i = 0;
  if constexpr (W > 1) {
    const V av = broadcast_lanes<V>(a);
    for (; i + W <= n; i += W) store_lanes(x + i, av * load_lanes<V>(x + i));
  } else {
    for (; i + 4 <= n; i += 4) {
      const double x0 = a * x[i], x1 = a * x[i + 1], x2 = a * x[i + 2], x3 = a * x[i + 3];
      x[i] = x0;
      x[i + 1] = x1;
      x[i + 2] = x2;
      x[i + 3] = x3;
    }
  }
  for (; i < n; ++i) x[i] = a * x[i];
}

template <class V>
ZRB_LANE_INLINE int idamax(int n, const double* x) {
  if (n < 1) return 0;
  if (n == 1) return 1;
  constexpr int W = lane_width<V>;
  double best = magnitude_lanes<double>(x[0]);
  int at = 0;
  int i = 1;
  if constexpr (W > 1) {
    // A NaN first element is never beaten: the answer is 1.
    if (!(best == best)) return 1;
    typedef typename LaneTraits<V>::Bits Bits;
    // Lane k scans elements k, k + W, ...; -1 is below every magnitude.
    V lane_best = broadcast_lanes<V>(-1.0);
    Bits lane_at{};
    Bits index{};
    for (int k = 0; k < W; ++k) index[k] = k;
    for (i = 0; i + W <= n; i += W) {
      const V v = magnitude_lanes<V>(load_lanes<V>(x + i));
      const Bits larger = v > lane_best;
      lane_best = larger ? v : lane_best;
      lane_at = larger ? index : lane_at;
      index += W;
    }
    // Element 0 sits in lane 0, so that lane holds a number.
    best = lane_best[0];
    at = static_cast<int>(lane_at[0]);
    for (int k = 1; k < W; ++k) {
      const int lane_index = static_cast<int>(lane_at[k]);
      if (lane_best[k] > best || (lane_best[k] == best && lane_index < at)) {
        best = lane_best[k];
        at = lane_index;
      }
    }
  }
  // The rest in order (their indices are above every lane's).
  for (; i < n; ++i) {
    const double v = magnitude_lanes<double>(x[i]);
    if (v > best) {
      best = v;
      at = i;
    }
  }
  return at + 1;
}

template <class V>
ZRB_LANE_INLINE double ddot(int n, const double* x, const double* y) {
  double sum = 0.0;
  if (n <= 0) return sum;
  constexpr int W = lane_width<V>;
  int i = 0;
  if constexpr (W > 1) {
    for (; i + W <= n; i += W) {
      const V p = load_lanes<V>(x + i) * load_lanes<V>(y + i);
      for (int k = 0; k < W; ++k) sum = sum + p[k];
    }
  }
  for (; i < n; ++i) sum = sum + x[i] * y[i];
  return sum;
}

}  // namespace zrb::integrator::level1
