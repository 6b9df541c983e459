// Coefficients of the implicit Adams and backward differentiation formulas.
//
// In Nordsieck form a method of order q is fixed by the vector
// l = (l(1), ..., l(q+1)) that distributes the corrector's correction over
// the history columns. For BDF of order q, l holds the coefficients of
// (x + 1)(x + 2)...(x + q) divided by the coefficient of x. For Adams of
// order q it comes from the integral over [-1, 0] of the polynomial
// (x + 1)(x + 2)...(x + q - 1) and its coefficients. TSTTAB holds the
// constants that turn the weighted norm of a history column or correction
// into the local error estimate at orders q - 1, q and q + 1.
#include "integrator/src/dcfode.h"

namespace zrb::integrator {

namespace {

constexpr int kAdamsMaxOrder = 12;
constexpr int kBdfMaxOrder = 5;

void adams(double (&LCOTAB)[kMaxOrderAll][kLmaxCoef], double (&TSTTAB)[kMaxOrderAll][3]) {
  auto lco = [&](int i, int q) -> double& { return LCOTAB[q - 1][i - 1]; };
  auto tst = [&](int k, int q) -> double& { return TSTTAB[q - 1][k - 1]; };
  lco(1, 1) = 1.0;
  lco(2, 1) = 1.0;
  tst(1, 1) = 0.0;
  tst(2, 1) = 2.0;
  tst(1, 2) = 1.0;
  tst(3, kAdamsMaxOrder) = 0.0;
  // p(k), coefficient of x^k, for k = 0 .. q-1.
  double p[kAdamsMaxOrder] = {1.0};
  double fac = 1.0;  // 1/q! after the division of order q
  for (int q = 2; q <= kAdamsMaxOrder; ++q) {
    const double fac_prev = fac;  // 1/(q-1)!
    fac = fac / q;
    // p := p * (x + q - 1); the new top coefficient is p(q-1).
    const double shift = q - 1;
    p[q - 1] = 0.0;
    for (int k = q - 1; k >= 1; --k) p[k] = p[k - 1] + shift * p[k];
    p[0] = shift * p[0];
    // AINT = integral of p from -1 to 0 (up to sign), AXINT that of x p.
    double aint = 0.0;
    double axint = 0.0;
    double sign = 1.0;
    for (int k = 0; k <= q - 1; ++k) {
      aint = aint + sign * p[k] / (k + 1);
      axint = axint + sign * p[k] / (k + 2);
      sign = -sign;
    }
    lco(1, q) = aint * fac_prev;
    lco(2, q) = 1.0;
    for (int k = 2; k <= q; ++k) lco(k + 1, q) = fac_prev * p[k - 1] / k;
    const double g = 1.0 / (fac * axint);
    tst(2, q) = g;
    if (q < kAdamsMaxOrder) tst(1, q + 1) = g * fac / (q + 1);
    tst(3, q - 1) = g;
  }
}

void bdf(double (&LCOTAB)[kMaxOrderAll][kLmaxCoef], double (&TSTTAB)[kMaxOrderAll][3]) {
  auto lco = [&](int i, int q) -> double& { return LCOTAB[q - 1][i - 1]; };
  auto tst = [&](int k, int q) -> double& { return TSTTAB[q - 1][k - 1]; };
  // c(k), coefficient of x^k of (x + 1)...(x + q), for k = 0 .. q.
  double c[kBdfMaxOrder + 1] = {1.0};
  double rqfac = 1.0;  // 1/(q-1)!
  for (int q = 1; q <= kBdfMaxOrder; ++q) {
    // c := c * (x + q)
    c[q] = 0.0;
    for (int k = q; k >= 1; --k) c[k] = c[k - 1] + q * c[k];
    c[0] = q * c[0];
    for (int k = 0; k <= q; ++k) lco(k + 1, q) = c[k] / c[1];
    lco(2, q) = 1.0;
    tst(1, q) = rqfac;
    tst(2, q) = (q + 1) / lco(1, q);
    tst(3, q) = (q + 2) / lco(1, q);
    rqfac = rqfac / q;
  }
}

}  // namespace

void dcfode(int method, double (&LCOTAB)[kMaxOrderAll][kLmaxCoef],
            double (&TSTTAB)[kMaxOrderAll][3]) {
  if (method == 1)
    adams(LCOTAB, TSTTAB);
  else
    bdf(LCOTAB, TSTTAB);
}

}  // namespace zrb::integrator
