// The iteration matrix of the chord corrector, P = I - hel J with
// hel = H * ELJAC, formed from the user's Jacobian or by finite differences
// of f, and factored.
//
// Finite differences: column j of J is (f(y + r e_j) - f(y)) / r with the
// increment r = max(sqrt(UROFF) |y(j)|, DFLOOR * weight(j)). The floor
// DFLOOR = 1000 |H| UROFF N ||f|| keeps r meaningful for components near 0.
// Each column costs one evaluation of f; f(y) is the FSAVE the step core has
// just computed, and y is perturbed one element at a time in place and
// restored from the saved value, so no vector beyond FTEMP is needed.
#include "integrator/src/dprepj.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "integrator/src/banded_lu.h"
#include "integrator/src/dense_lu.h"
#include "integrator/dls001.h"
#include "integrator/src/dvnorm.h"
#include "integrator/src/elementwise.h"
#include "integrator/sparse_lu.h"
#include "support/lanes.h"

namespace zrb::integrator {

namespace {

constexpr int kMaxLanes = 8;  // widest lane-wise right-hand side taken

// ((|H| x 1000) x UROFF) x N, then x ||FSAVE||; 1 when that is exactly 0.
double difference_floor(const Workspace& w) {
  const Dls001& s = *w.s;
  const int n = s.NEQCUR;
  const double fnrm = dvnorm(n, w.fsave.p, w.ewt.p);
  double dfloor = ((std::fabs(s.H) * 1000.0) * s.UROFF) * n * fnrm;
  if (dfloor == 0.0) dfloor = 1.0;
  return dfloor;
}

// Increment for component j: R = max(SQU |yj|, DFLOOR / EWT(j)).
double increment(double squ, double yj, double dfloor, double ewt_j) {
  return std::max(squ * std::fabs(yj), dfloor / ewt_j);
}

// P(i, j) = -((FTEMP(i) - FSAVE(i)) x (HEL/R)) for one column, two rows at
// a time. Rounding to nearest is symmetric, so -(d x fac) = d x (-fac) to
// the bit (signed zeros and infinities included): the negation is made once
// per column instead of once per element.
void store_difference_column(int n, const double* ftemp, const double* fsave, double neg_fac,
                             double* column) {
  elementwise(n, column, [neg_fac](auto ft, auto fs) { return (ft - fs) * neg_fac; }, ftemp,
              fsave);
}

// The same for the W columns of one lane-wise evaluation: element i of
// lane k is ftemp[i W + k] and goes to column k. Two rows of two lanes are
// turned into two column pairs with one shuffle each, so every element
// gets the one subtraction and multiplication of the column loop.
void store_difference_columns(int n, int lanes, const double* ftemp, const double* fsave,
                              const double* neg_fac, double* const* columns) {
  for (int k = 0; k + 2 <= lanes; k += 2) {
    double* const c0 = columns[k];
    double* const c1 = columns[k + 1];
    const double f0 = neg_fac[k];
    const double f1 = neg_fac[k + 1];
    int i = 0;
    for (; i + 2 <= n; i += 2) {
      const DoubleX2 row_a = load_lanes<DoubleX2>(ftemp + i * lanes + k);  // lanes k, k + 1
      const DoubleX2 row_b = load_lanes<DoubleX2>(ftemp + (i + 1) * lanes + k);
      const DoubleX2 fs = load_lanes<DoubleX2>(fsave + i);
      const DoubleX2 lane_0 = __builtin_shufflevector(row_a, row_b, 0, 2);
      const DoubleX2 lane_1 = __builtin_shufflevector(row_a, row_b, 1, 3);
      store_lanes(c0 + i, (lane_0 - fs) * f0);
      store_lanes(c1 + i, (lane_1 - fs) * f1);
    }
    for (; i < n; ++i) {
      c0[i] = (ftemp[i * lanes + k] - fsave[i]) * f0;
      c1[i] = (ftemp[i * lanes + k + 1] - fsave[i]) * f1;
    }
  }
}

// Four lanes: blocks of four rows are transposed into four column quads.
// Written once over the four-lane type and compiled for AVX2 below (the
// helpers take the instruction set of the function they are inlined into).
ZRB_LANE_INLINE void store_four_columns(int n, const double* ftemp, const double* fsave,
                                        const double* neg_fac, double* const* columns) {
  const DoubleX4 f0 = broadcast_lanes<DoubleX4>(neg_fac[0]);
  const DoubleX4 f1 = broadcast_lanes<DoubleX4>(neg_fac[1]);
  const DoubleX4 f2 = broadcast_lanes<DoubleX4>(neg_fac[2]);
  const DoubleX4 f3 = broadcast_lanes<DoubleX4>(neg_fac[3]);
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const DoubleX4 r0 = load_lanes<DoubleX4>(ftemp + 4 * i);  // row i, lanes 0 to 3
    const DoubleX4 r1 = load_lanes<DoubleX4>(ftemp + 4 * (i + 1));
    const DoubleX4 r2 = load_lanes<DoubleX4>(ftemp + 4 * (i + 2));
    const DoubleX4 r3 = load_lanes<DoubleX4>(ftemp + 4 * (i + 3));
    const DoubleX4 even01 = __builtin_shufflevector(r0, r1, 0, 4, 2, 6);
    const DoubleX4 odd01 = __builtin_shufflevector(r0, r1, 1, 5, 3, 7);
    const DoubleX4 even23 = __builtin_shufflevector(r2, r3, 0, 4, 2, 6);
    const DoubleX4 odd23 = __builtin_shufflevector(r2, r3, 1, 5, 3, 7);
    const DoubleX4 fs = load_lanes<DoubleX4>(fsave + i);
    store_lanes(columns[0] + i, (__builtin_shufflevector(even01, even23, 0, 1, 4, 5) - fs) * f0);
    store_lanes(columns[1] + i, (__builtin_shufflevector(odd01, odd23, 0, 1, 4, 5) - fs) * f1);
    store_lanes(columns[2] + i, (__builtin_shufflevector(even01, even23, 2, 3, 6, 7) - fs) * f2);
    store_lanes(columns[3] + i, (__builtin_shufflevector(odd01, odd23, 2, 3, 6, 7) - fs) * f3);
  }
  for (; i < n; ++i)
    for (int k = 0; k < 4; ++k) columns[k][i] = (ftemp[4 * i + k] - fsave[i]) * neg_fac[k];
}

__attribute__((target("avx2"))) void store_difference_columns_x4(int n, const double* ftemp,
                                                                const double* fsave,
                                                                const double* neg_fac,
                                                                double* const* columns) {
  store_four_columns(n, ftemp, fsave, neg_fac, columns);
}

// The lane-wise f's states, every lane holding y (W lanes; 0 when f has no
// lane-wise form the matrix can use).
int lanes_of(const Workspace& w) {
  const OdeSystem& system = *w.system;
  const int lanes = system.rhs_lanes != nullptr ? system.lanes : 0;
  if (lanes < 2 || lanes > kMaxLanes || lanes % 2 != 0) return 0;
  const int n = w.s->NEQCUR;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < lanes; ++k) system.lane_scratch[i * lanes + k] = w.y.p[i];
  return lanes;
}

// Column j of J is (f(y + R e_j) - f(y)) / R. With a lane-wise f, W
// columns come from one evaluation: lane k holds y with y(j + k) increased
// by its own increment, exactly the vector the one-column loop perturbs y
// into. The columns left over (N not a multiple of W) go one at a time.
void full_by_differences(const Workspace& w, Vec ftemp, Mat p, double hel) {
  Dls001& s = *w.s;
  const OdeSystem& system = *w.system;
  const int n = s.NEQCUR;
  const double dfloor = difference_floor(w);
  const double squ = w.wmat(1);
  int j = 1;
  if (const int lanes = lanes_of(w); lanes != 0) {
    double* const states = system.lane_scratch;
    double* const derivatives = states + static_cast<std::ptrdiff_t>(n) * lanes;
    for (; j + lanes - 1 <= n; j += lanes) {
      double neg_fac[kMaxLanes];
      double* columns[kMaxLanes];
      for (int k = 0; k < lanes; ++k) {
        const double yj = w.y(j + k);
        const double r = increment(squ, yj, dfloor, w.ewt(j + k));
        states[(j + k - 1) * lanes + k] = yj + r;
        neg_fac[k] = -(hel / r);
        columns[k] = p.at(1, j + k);
      }
      w.rhs_lanes(s.TCUR, states, derivatives);
      if (lanes == 4 && w.kernels->simd == SimdPath::avx2)
        store_difference_columns_x4(n, derivatives, w.fsave.p, neg_fac, columns);
      else
        store_difference_columns(n, lanes, derivatives, w.fsave.p, neg_fac, columns);
      for (int k = 0; k < lanes; ++k) states[(j + k - 1) * lanes + k] = w.y(j + k);
    }
  }
  for (; j <= n; ++j) {
    const double yj = w.y(j);
    const double r = increment(squ, yj, dfloor, w.ewt(j));
    w.y(j) = yj + r;
    w.rhs(s.TCUR, w.y, ftemp);
    store_difference_column(n, ftemp.p, w.fsave.p, -(hel / r), p.at(1, j));
    w.y(j) = yj;
  }
  s.NFEVAL = s.NFEVAL + n;
}

// column[0..n-1] = value, four to a store on the avx2 path (written over
// the four-lane type and compiled for AVX2 below, as store_four_columns).
ZRB_LANE_INLINE void fill_four(int n, double value, double* column) {
  const DoubleX4 v = broadcast_lanes<DoubleX4>(value);
  int i = 0;
  for (; i + 4 <= n; i += 4) store_lanes(column + i, v);
  for (; i < n; ++i) column[i] = value;
}

__attribute__((target("avx2"))) void fill_x4(int n, double value, double* column) {
  fill_four(n, value, column);
}

void fill(int n, double value, double* column, SimdPath path) {
  if (path == SimdPath::avx2) return fill_x4(n, value, column);
  const DoubleX2 v = broadcast_lanes<DoubleX2>(value);
  int i = 0;
  for (; i + 2 <= n; i += 2) store_lanes(column + i, v);
  for (; i < n; ++i) column[i] = value;
}

// Column groups (OdeSystem::column_groups): every column of a group is
// perturbed in one evaluation, W groups at once in the lanes of a
// lane-wise f. Row i reads no component outside its pattern row, and no
// row holds two columns of a group, so in column j's pattern rows the
// evaluation gives the bits of the one with y(j) alone perturbed, and
// outside them what that one gives too, FSAVE exactly. Column j keeps its
// increment R and its scaling: P(i, j) = -((FTEMP(i) - FSAVE(i)) x (HEL/R))
// in its rows, (FSAVE(i) - FSAVE(i)) x (-(HEL/R)) elsewhere. While a group
// is perturbed, P(1, j) holds y(j) (the column is written afterwards).
void grouped_by_differences(const Workspace& w, Vec ftemp, Mat p, double hel) {
  Dls001& s = *w.s;
  const OdeSystem& system = *w.system;
  const ColumnGroups& g = *system.column_groups;
  const int n = s.NEQCUR;
  const double dfloor = difference_floor(w);
  const double squ = w.wmat(1);
  const double* const fsave = w.fsave.p;
  // FSAVE(i) - FSAVE(i) is +0 for a finite FSAVE(i): then every element
  // outside the pattern is +0 x (-HEL/R), the same for the whole column.
  bool finite = true;
  for (int i = 0; i < n; ++i) finite = finite && std::isfinite(fsave[i]);
  // Column j (from 0) from the evaluation f (element i at f[i * stride]),
  // with y(j) restored into *yj from P(1, j).
  auto store_column = [&](int j, const double* f, int stride, double* yj) {
    double* const column = p.at(1, j + 1);
    const double original = column[0];
    const double neg_fac = -(hel / increment(squ, original, dfloor, w.ewt(j + 1)));
    if (finite)
      fill(n, 0.0 * neg_fac, column, w.kernels->simd);
    else
      elementwise(n, column, [neg_fac](auto fs) { return (fs - fs) * neg_fac; }, fsave);
    for (int q = g.pattern_start[j]; q < g.pattern_start[j + 1]; ++q) {
      const int i = g.pattern_rows[q];
      column[i] = (f[static_cast<std::ptrdiff_t>(i) * stride] - fsave[i]) * neg_fac;
    }
    *yj = original;
  };
  auto members = [&g](int group) {
    return std::make_pair(g.columns + g.start[group], g.columns + g.start[group + 1]);
  };
  int group = 0;
  if (const int lanes = lanes_of(w); lanes != 0) {
    double* const states = system.lane_scratch;
    double* const derivatives = states + static_cast<std::ptrdiff_t>(n) * lanes;
    for (; group + lanes <= g.count; group += lanes) {
      for (int k = 0; k < lanes; ++k)
        for (auto [c, end] = members(group + k); c != end; ++c) {
          const double yj = w.y.p[*c];
          *p.at(1, *c + 1) = yj;
          states[*c * lanes + k] = yj + increment(squ, yj, dfloor, w.ewt(*c + 1));
        }
      w.rhs_lanes(s.TCUR, states, derivatives);
      for (int k = 0; k < lanes; ++k)
        for (auto [c, end] = members(group + k); c != end; ++c)
          store_column(*c, derivatives + k, lanes, &states[*c * lanes + k]);
    }
  }
  for (; group < g.count; ++group) {
    for (auto [c, end] = members(group); c != end; ++c) {
      const double yj = w.y.p[*c];
      *p.at(1, *c + 1) = yj;
      w.y.p[*c] = yj + increment(squ, yj, dfloor, w.ewt(*c + 1));
    }
    w.rhs(s.TCUR, w.y, ftemp);
    for (auto [c, end] = members(group); c != end; ++c) store_column(*c, ftemp.p, 1, &w.y.p[*c]);
  }
  s.NFEVAL = s.NFEVAL + n;
}

// The user's Jacobian on the sparse factorisation's pattern: P = -HEL x J
// there, plus 1 on the diagonal, factored by the sparse LU.
void sparse_from_user(const Workspace& w, double hel) {
  Dls001& s = *w.s;
  SparseLu& lu = *w.kernels->sparse;
  double* const values = lu.values();
  const int count = lu.pattern().nonzeros();
  w.system->jac_sparse(w.system->context, s.TCUR, w.y.p, values);
  const double con = -hel;
  for (int k = 0; k < count; ++k) values[k] = values[k] * con;
  for (int j = 0; j < lu.n(); ++j) values[lu.diagonal(j)] = values[lu.diagonal(j)] + 1.0;
  if (!lu.factor()) s.IERJAC = 1;
}

void full_from_user(const Workspace& w, Mat p, double hel) {
  const Dls001& s = *w.s;
  const int n = s.NEQCUR;
  const int count = n * n;
  for (int i = 0; i < count; ++i) p.p[i] = 0.0;
  w.system->jac(w.system->context, s.TCUR, w.y.p, 0, 0, p.p, n);
  const double con = -hel;
  for (int i = 0; i < count; ++i) p.p[i] = p.p[i] * con;
}

// Diagonal approximation: the i-th entry of the difference of f along the
// corrector direction gives J(i, i); stores the reciprocal of P(i, i).
void diagonal(const Workspace& w, double hel) {
  Dls001& s = *w.s;
  const int n = s.NEQCUR;
  w.wmat(2) = hel;
  const double r = 0.1 * s.ELJAC;
  for (int i = 1; i <= n; ++i) w.y(i) = w.y(i) + r * (s.H * w.fsave(i) - w.hist(i, 2));
  Vec diag{w.wmat.at(kWmatHeader + 1)};
  w.rhs(s.TCUR, w.y, diag);
  s.NFEVAL = s.NFEVAL + 1;
  for (int i = 1; i <= n; ++i) {
    const double q0 = s.H * w.fsave(i) - w.hist(i, 2);
    const double qd = 0.1 * q0 - s.H * (diag(i) - w.fsave(i));
    diag(i) = 1.0;
    if (std::fabs(q0) < s.UROFF / w.ewt(i)) continue;
    if (qd == 0.0) {
      s.IERJAC = 1;
      return;
    }
    diag(i) = 0.1 * q0 / qd;
  }
}

void banded_from_user(const Workspace& w, Mat band, int ml, int mu, double hel) {
  const Dls001& s = *w.s;
  const int n = s.NEQCUR;
  const int count = band.ld * n;
  for (int i = 0; i < count; ++i) band.p[i] = 0.0;
  // The user sees the band without the ml fill-in rows on top.
  w.system->jac(w.system->context, s.TCUR, w.y.p, ml, mu, band.at(ml + 1, 1), band.ld);
  const double con = -hel;
  for (int i = 0; i < count; ++i) band.p[i] = band.p[i] * con;
}

// Banded finite differences: columns j, j + B, j + 2B, ... (B = ml + mu + 1)
// touch disjoint rows of f, so one evaluation of f serves them all.
void banded_by_differences(const Workspace& w, Vec ftemp, Mat band, int ml, int mu,
                           double hel) {
  Dls001& s = *w.s;
  const int n = s.NEQCUR;
  const int mband = ml + mu + 1;
  const int groups = std::min(mband, n);
  const int diag_row = ml + mu + 1;
  const double dfloor = difference_floor(w);
  const double squ = w.wmat(1);
  for (int j = 1; j <= groups; ++j) {
    for (int c = j; c <= n; c += mband)
      w.y(c) = w.y(c) + increment(squ, w.y(c), dfloor, w.ewt(c));
    w.rhs(s.TCUR, w.y, ftemp);
    for (int c = j; c <= n; c += mband) {
      w.y(c) = w.hist(c, 1);
      const double r = increment(squ, w.y(c), dfloor, w.ewt(c));
      const double fac = hel / r;
      const int i1 = std::max(c - mu, 1);
      const int i2 = std::min(c + ml, n);
      for (int i = i1; i <= i2; ++i)
        band(i - c + diag_row, c) = -((ftemp(i) - w.fsave(i)) * fac);
    }
  }
  s.NFEVAL = s.NFEVAL + groups;
}

}  // namespace

void dprepj(const Workspace& w, Vec ftemp) {
  Dls001& s = *w.s;
  const int n = s.NEQCUR;
  s.NJEVAL = s.NJEVAL + 1;
  s.IERJAC = 0;
  s.JFRESH = 1;
  const double hel = s.H * s.ELJAC;
  IVec pivots{w.iwmat.at(kIwmatPivotOffset + 1)};
  switch (s.ITERKIND) {
    case 1:
    case 2: {
      if (w.sparse_matrix()) return sparse_from_user(w, hel);
      Mat p{w.wmat.at(kWmatHeader + 1), n};
      if (s.ITERKIND == 2 && w.system->column_groups != nullptr)
        grouped_by_differences(w, ftemp, p, hel);
      else if (s.ITERKIND == 2)
        full_by_differences(w, ftemp, p, hel);
      else
        full_from_user(w, p, hel);
      for (int j = 1; j <= n; ++j) p(j, j) = p(j, j) + 1.0;
      const Kernels& k = *w.kernels;
      const int info = k.own_blas ? dgefa(k.simd, p, n, pivots) : dgefa(p, n, pivots);
      if (info != 0) s.IERJAC = 1;
      return;
    }
    case 3:
      diagonal(w, hel);
      return;
    case 4:
    case 5: {
      const int ml = w.iwmat(1);
      const int mu = w.iwmat(2);
      Mat band{w.wmat.at(kWmatHeader + 1), 2 * ml + mu + 1};
      if (s.ITERKIND == 5)
        banded_by_differences(w, ftemp, band, ml, mu, hel);
      else
        banded_from_user(w, band, ml, mu, hel);
      const int diag_row = ml + mu + 1;
      for (int j = 1; j <= n; ++j) band(diag_row, j) = band(diag_row, j) + 1.0;
      if (dgbfa(band, n, ml, mu, pivots) != 0) s.IERJAC = 1;
      return;
    }
    default:
      return;
  }
}

}  // namespace zrb::integrator
