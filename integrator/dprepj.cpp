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
#include "integrator/dprepj.h"

#include <algorithm>
#include <cmath>

#include "integrator/banded_lu.h"
#include "integrator/dense_lu.h"
#include "integrator/dls001.h"
#include "integrator/dvnorm.h"
#include "integrator/elementwise.h"

namespace zrb::integrator {

namespace {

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

void full_by_differences(const Workspace& w, Vec ftemp, Mat p, double hel) {
  Dls001& s = *w.s;
  const int n = s.NEQCUR;
  const double dfloor = difference_floor(w);
  const double squ = w.wmat(1);
  for (int j = 1; j <= n; ++j) {
    const double yj = w.y(j);
    const double r = increment(squ, yj, dfloor, w.ewt(j));
    w.y(j) = yj + r;
    w.rhs(s.TCUR, w.y, ftemp);
    // P(i, j) = -((FTEMP(i) - FSAVE(i)) x (HEL/R)), two rows at a time.
    // Rounding to nearest is symmetric, so -(d x fac) = d x (-fac) to the
    // bit (signed zeros and infinities included): the negation is made
    // once per column instead of once per element.
    const double neg_fac = -(hel / r);
    elementwise(n, p.at(1, j), [neg_fac](auto ft, auto fs) { return (ft - fs) * neg_fac; },
                ftemp.p, w.fsave.p);
    w.y(j) = yj;
  }
  s.NFEVAL = s.NFEVAL + n;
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
      Mat p{w.wmat.at(kWmatHeader + 1), n};
      if (s.ITERKIND == 2)
        full_by_differences(w, ftemp, p, hel);
      else
        full_from_user(w, p, hel);
      for (int j = 1; j <= n; ++j) p(j, j) = p(j, j) + 1.0;
      if (dgefa(p, n, pivots) != 0) s.IERJAC = 1;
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
