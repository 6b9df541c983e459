// Column j of the history array holds h^(j-1)/(j-1)! y^(j-1)(TCUR), so with
// s = (t - TCUR)/h the solution at t is the polynomial sum_j HIST(:, j+1) s^j,
// evaluated by Horner's rule. Its k-th derivative takes the falling factorial
// j!/(j-k)! of each term and the factor h^-k.
#include "integrator/dintdy.h"

#include <cmath>

#include "integrator/dlsode.h"
#include "integrator/dls001.h"
#include "integrator/messages.h"

namespace zrb::integrator {

namespace {

// Product of the integers from lo to hi (1 for an empty range).
double falling_product(int lo, int hi) {
  int c = 1;
  for (int i = lo; i <= hi; ++i) c = c * i;
  return c;
}

}  // namespace

int dintdy(double t, int k, Mat hist, Vec derivk) {
  const Dls001& s = dls001;
  if (k < 0 || k > s.NORDER) {
    xerrwd("DINTDY-  K (=I1) illegal", 51, kLevelWarning, 1, k, 0, 0, 0.0, 0.0);
    return kIntdyBadK;
  }
  const double sign_hu = s.HU >= 0.0 ? 1.0 : -1.0;
  const double tbk =
      s.TCUR - s.HU - 100.0 * s.UROFF * sign_hu * (std::fabs(s.TCUR) + std::fabs(s.HU));
  if ((t - tbk) * (t - s.TCUR) > 0.0) {
    xerrwd("DINTDY-  T (=R1) illegal", 52, kLevelWarning, 0, 0, 0, 1, t, 0.0);
    xerrwd("      T not in interval TCUR - HU (= R1) to TCUR (=R2)", 52, kLevelWarning, 0, 0,
           0, 2, tbk, s.TCUR);
    return kIntdyBadT;
  }
  const int n = s.NEQCUR;
  const double sv = (t - s.TCUR) / s.H;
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
  *iflag = dintdy(*t, *k, Mat{yh, *nyh}, Vec{dky});
}
