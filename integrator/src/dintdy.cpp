// Column j of the history array holds h^(j-1)/(j-1)! y^(j-1)(TCUR), so with
// s = (t - TCUR)/h the solution at t is the polynomial sum_j HIST(:, j+1) s^j,
// evaluated by Horner's rule. Its k-th derivative takes the falling factorial
// j!/(j-k)! of each term and the factor h^-k.
#include "integrator/dintdy.h"

#include <cmath>
#include <cstdint>

#include "integrator/dlsode.h"
#include "integrator/dls001.h"
#include "support/lanes.h"
#include "integrator/src/messages.h"
#include "integrator/solver.h"

namespace zrb::integrator {

namespace {

// Product of the integers from lo to hi (1 for an empty range).
double falling_product(int lo, int hi) {
  int c = 1;
  for (int i = lo; i <= hi; ++i) c = c * i;
  return c;
}

// The solution itself (k = 0) at order Q: per row, d = HIST(i, NCOEF), then
// d = HIST(i, j) + sv d for j = Q down to 1. These are the operations of the
// column sweep below with its factors c = 1 left out (1 x z is z exactly),
// element by element in the same order, so the bits are the same; going
// row by row keeps d in a register, W rows at a time in the lanes of a
// vector (2, or 4 on the avx2 path), with the columns unrolled. This is
// the interpolation at TOUT that most calls of the model consist of.
template <class V, int Q>
ZRB_LANE_INLINE int rows_of(int first, int n, double sv, Mat hist, int ncoef, double* y) {
  constexpr int W = lane_width<V>;
  int i = first;
  for (; i + W - 1 <= n; i += W) {
    V d = load_lanes<V>(hist.at(i, ncoef));
#pragma GCC unroll 12
    for (int j = Q; j >= 1; --j) d = load_lanes<V>(hist.at(i, j)) + sv * d;
    store_lanes(y + (i - 1), d);
  }
  return i;
}

template <class V, int Q>
ZRB_LANE_INLINE void solution_by_rows(int n, double sv, Mat hist, int ncoef, double* y) {
  int i = rows_of<V, Q>(1, n, sv, hist, ncoef, y);
  if constexpr (lane_width<V> > 2) i = rows_of<DoubleX2, Q>(i, n, sv, hist, ncoef, y);
  rows_of<double, Q>(i, n, sv, hist, ncoef, y);
}

// By order; false for the higher Adams orders, which take the general sweep.
template <class V>
ZRB_LANE_INLINE bool solution_at_order(int q, int n, double sv, Mat hist, int ncoef, double* y) {
  switch (q) {
    case 1: solution_by_rows<V, 1>(n, sv, hist, ncoef, y); return true;
    case 2: solution_by_rows<V, 2>(n, sv, hist, ncoef, y); return true;
    case 3: solution_by_rows<V, 3>(n, sv, hist, ncoef, y); return true;
    case 4: solution_by_rows<V, 4>(n, sv, hist, ncoef, y); return true;
    case 5: solution_by_rows<V, 5>(n, sv, hist, ncoef, y); return true;
    default: return false;
  }
}

bool solution_pairs(int q, int n, double sv, Mat hist, int ncoef, double* y) {
  return solution_at_order<DoubleX2>(q, n, sv, hist, ncoef, y);
}

__attribute__((target("avx2"))) bool solution_quads(int q, int n, double sv, Mat hist, int ncoef,
                                                   double* y) {
  return solution_at_order<DoubleX4>(q, n, sv, hist, ncoef, y);
}

// Row by row is the column sweep only when the output does not overlap the
// columns it reads (it never does for dlsode's own calls).
bool overlaps_history(int n, Mat hist, int ncoef, const double* y) {
  const auto first = reinterpret_cast<std::uintptr_t>(hist.at(1, 1));
  const auto last = reinterpret_cast<std::uintptr_t>(hist.at(n, ncoef));
  const auto y_first = reinterpret_cast<std::uintptr_t>(y);
  const auto y_last = reinterpret_cast<std::uintptr_t>(y + (n - 1));
  return y_first <= last && first <= y_last;
}

}  // namespace

int dintdy_check(const Dls001& s, MessageUnit& messages, double t, int k) {
  if (k < 0 || k > s.NORDER) {
    xerrwd(messages, "DINTDY-  K (=I1) illegal", 51, kLevelWarning, 1, k, 0, 0, 0.0, 0.0);
    return kIntdyBadK;
  }
  const double sign_hu = s.HU >= 0.0 ? 1.0 : -1.0;
  const double tbk =
      s.TCUR - s.HU - 100.0 * s.UROFF * sign_hu * (std::fabs(s.TCUR) + std::fabs(s.HU));
  if ((t - tbk) * (t - s.TCUR) > 0.0) {
    xerrwd(messages, "DINTDY-  T (=R1) illegal", 52, kLevelWarning, 0, 0, 0, 1, t, 0.0);
    xerrwd(messages, "      T not in interval TCUR - HU (= R1) to TCUR (=R2)", 52, kLevelWarning, 0, 0,
           0, 2, tbk, s.TCUR);
    return kIntdyBadT;
  }
  return kIntdyOk;
}

int dintdy(const Dls001& s, MessageUnit& messages, double t, int k, Mat hist, Vec derivk,
           SimdPath simd) {
  const int checked = dintdy_check(s, messages, t, k);
  if (checked != kIntdyOk) return checked;
  const int n = s.NEQCUR;
  const double sv = (t - s.TCUR) / s.H;
  if (k == 0 && !overlaps_history(n, hist, s.NCOEF, derivk.p)) {
    const bool done = simd == SimdPath::avx2
                          ? solution_quads(s.NORDER, n, sv, hist, s.NCOEF, derivk.p)
                          : solution_pairs(s.NORDER, n, sv, hist, s.NCOEF, derivk.p);
    if (done) return kIntdyOk;
  }
  const double c_top = k == 0 ? 1.0 : falling_product(s.NCOEF - k, s.NORDER);
  for (int i = 1; i <= n; ++i) derivk(i) = c_top * hist(i, s.NCOEF);
  for (int j = s.NORDER - 1; j >= k; --j) {
    const double c = k == 0 ? 1.0 : falling_product(j + 1 - k, j);
    for (int i = 1; i <= n; ++i) derivk(i) = c * hist(i, j + 1) + sv * derivk(i);
  }
  if (k > 0) {
    double hk = 1.0;  // H^k, by repeated multiplication
    for (int i = 1; i <= k; ++i) hk = hk * s.H;
    const double r = 1.0 / hk;
    for (int i = 1; i <= n; ++i) derivk(i) = r * derivk(i);
  }
  return kIntdyOk;
}

}  // namespace zrb::integrator

extern "C" void dintdy(double* t, int* k, double* yh, int* nyh, double* dky, int* iflag) {
  using namespace zrb::integrator;
  Solver& solver = process_solver();
  *iflag = dintdy(solver.state, solver.messages, *t, *k, Mat{yh, *nyh}, Vec{dky},
                  solver.kernels.simd);
}
