// Method coefficients, unit roundoff, norm, error weights and interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "integrator/src/dcfode.h"
#include "integrator/src/dewset.h"
#include "integrator/dintdy.h"
#include "integrator/dls001.h"
#include "integrator/dlsode.h"
#include "integrator/src/dumach.h"
#include "integrator/src/dvnorm.h"
#include "tests/integrator/capture.h"
#include "tests/integrator/harness.h"

namespace {

namespace ig = zrb::integrator;

struct Tables {
  double lco[ig::kMaxOrderAll][ig::kLmaxCoef];
  double tst[ig::kMaxOrderAll][3];
  double l(int i, int q) const { return lco[q - 1][i - 1]; }
  double e(int k, int q) const { return tst[q - 1][k - 1]; }
};

Tables build(int method, double fill) {
  Tables t;
  for (auto& c : t.lco)
    for (auto& v : c) v = fill;
  for (auto& c : t.tst)
    for (auto& v : c) v = fill;
  ig::dcfode(method, t.lco, t.tst);
  return t;
}

TEST(Dcfode, BackwardDifferentiationOrdersOneToThree) {
  const Tables t = build(2, -99.0);
  // Order 1: (x + 1) -> l = (1, 1); test constants (1/0!, 2/1, 3/1).
  EXPECT_EQ(t.l(1, 1), 1.0);
  EXPECT_EQ(t.l(2, 1), 1.0);
  EXPECT_EQ(t.e(1, 1), 1.0);
  EXPECT_EQ(t.e(2, 1), 2.0);
  EXPECT_EQ(t.e(3, 1), 3.0);
  // Order 2: (x + 1)(x + 2) = x^2 + 3x + 2 -> l = (2/3, 1, 1/3);
  // (1/1!, 3/(2/3), 4/(2/3)) = (1, 4.5, 6).
  EXPECT_DOUBLE_EQ(t.l(1, 2), 2.0 / 3.0);
  EXPECT_EQ(t.l(2, 2), 1.0);
  EXPECT_DOUBLE_EQ(t.l(3, 2), 1.0 / 3.0);
  EXPECT_EQ(t.e(1, 2), 1.0);
  EXPECT_DOUBLE_EQ(t.e(2, 2), 4.5);
  EXPECT_DOUBLE_EQ(t.e(3, 2), 6.0);
  // Order 3: x^3 + 6x^2 + 11x + 6 -> l = (6/11, 1, 6/11, 1/11);
  // (1/2!, 4/(6/11), 5/(6/11)) = (0.5, 22/3, 55/6).
  EXPECT_DOUBLE_EQ(t.l(1, 3), 6.0 / 11.0);
  EXPECT_EQ(t.l(2, 3), 1.0);
  EXPECT_DOUBLE_EQ(t.l(3, 3), 6.0 / 11.0);
  EXPECT_DOUBLE_EQ(t.l(4, 3), 1.0 / 11.0);
  EXPECT_EQ(t.e(1, 3), 0.5);
  EXPECT_DOUBLE_EQ(t.e(2, 3), 22.0 / 3.0);
  EXPECT_DOUBLE_EQ(t.e(3, 3), 55.0 / 6.0);
  // Order 5: (x+1)...(x+5) = x^5 + 15x^4 + 85x^3 + 225x^2 + 274x + 120, so
  // l(1) = 120/274 and l(6) = 1/274; TSTTAB(1, 5) = 1/4!.
  EXPECT_DOUBLE_EQ(t.l(1, 5), 120.0 / 274.0);
  EXPECT_DOUBLE_EQ(t.l(6, 5), 1.0 / 274.0);
  EXPECT_DOUBLE_EQ(t.e(1, 5), 1.0 / 24.0);
  // BDF stops at order 5: columns 6 to 12 are left as they were.
  for (int q = 6; q <= 12; ++q) {
    EXPECT_EQ(t.l(1, q), -99.0) << q;
    EXPECT_EQ(t.e(2, q), -99.0) << q;
  }
}

TEST(Dcfode, AdamsFirstOrders) {
  const Tables t = build(1, -99.0);
  // Order 1 (implicit Euler in Nordsieck form): l = (1, 1), set directly;
  // TSTTAB(1,1) = 0 (no lower order), TSTTAB(2,1) = 2.
  EXPECT_EQ(t.l(1, 1), 1.0);
  EXPECT_EQ(t.l(2, 1), 1.0);
  EXPECT_EQ(t.e(1, 1), 0.0);
  EXPECT_EQ(t.e(2, 1), 2.0);
  // Order 2 by hand: p = x + 1, F' = 1, F = 1/2; AINT = 1 - 1/2 = 1/2,
  // AXINT = 1/2 - 1/3 = 1/6; l = (1/2, 1, 1/2) (the trapezoidal rule);
  // G = 1/(F AXINT) = 12 = TSTTAB(2,2) = TSTTAB(3,1); TSTTAB(1,3) = 12 (1/2)/3 = 2.
  EXPECT_EQ(t.l(1, 2), 0.5);
  EXPECT_EQ(t.l(2, 2), 1.0);
  EXPECT_EQ(t.l(3, 2), 0.5);
  EXPECT_DOUBLE_EQ(t.e(2, 2), 12.0);
  EXPECT_DOUBLE_EQ(t.e(3, 1), 12.0);
  EXPECT_EQ(t.e(1, 2), 1.0);
  EXPECT_DOUBLE_EQ(t.e(1, 3), 2.0);
  // Order 3 by hand: p = x^2 + 3x + 2, F' = 1/2, F = 1/6;
  // AINT = 2 - 3/2 + 1/3 = 5/6, AXINT = 1 - 1 + 1/4 = 1/4;
  // l = (5/12, 1, (1/2) 3/2, (1/2) 1/3) = (5/12, 1, 3/4, 1/6);
  // G = 24 = TSTTAB(2,3) = TSTTAB(3,2); TSTTAB(1,4) = 24 (1/6)/4 = 1.
  EXPECT_DOUBLE_EQ(t.l(1, 3), 5.0 / 12.0);
  EXPECT_EQ(t.l(2, 3), 1.0);
  EXPECT_DOUBLE_EQ(t.l(3, 3), 0.75);
  EXPECT_DOUBLE_EQ(t.l(4, 3), 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(t.e(2, 3), 24.0);
  EXPECT_DOUBLE_EQ(t.e(3, 2), 24.0);
  EXPECT_DOUBLE_EQ(t.e(1, 4), 1.0);
  // No order above 12.
  EXPECT_EQ(t.e(3, 12), 0.0);
  // l(q+1) of order q is 1/q! times 1/q from the top coefficient of p (1):
  // for q = 12, 1/(11! 12) = 1/12!.
  EXPECT_DOUBLE_EQ(t.l(13, 12), 1.0 / 479001600.0);
}

TEST(Dumach, IsTheSpacingOfDoublesAboveOne) {
  // 2^-52 on IEEE double arithmetic.
  EXPECT_EQ(ig::dumach(), std::ldexp(1.0, -52));
  EXPECT_EQ(ig::dumach(), std::numeric_limits<double>::epsilon());
  double c = 0.0;
  ig::dumsum(1.0, 0.25, &c);
  EXPECT_EQ(c, 1.25);
}

TEST(Dvnorm, WeightedRootMeanSquare) {
  const double zeros[3] = {0.0, 0.0, 0.0};
  const double ones[3] = {1.0, 1.0, 1.0};
  EXPECT_EQ(ig::dvnorm(3, zeros, ones), 0.0);
  // v(i) w(i) = 1 for every i gives 1 whatever N.
  double v[124], w[124];
  for (int i = 0; i < 124; ++i) {
    v[i] = 0.25 * (i + 1);
    w[i] = 4.0 / (i + 1);
  }
  for (int n : {1, 2, 7, 124}) EXPECT_DOUBLE_EQ(ig::dvnorm(n, v, w), 1.0) << n;
  // By hand: v = (3, 4), w = (1, 0.5): sqrt((9 + 4)/2) = sqrt(6.5).
  const double v2[2] = {3.0, 4.0}, w2[2] = {1.0, 0.5};
  EXPECT_EQ(ig::dvnorm(2, v2, w2), std::sqrt(6.5));
}

TEST(Dewset, AllFourToleranceKinds) {
  const double y[2] = {-2.0, 4.0};
  const double rtol[2] = {0.1, 0.01};
  const double atol[2] = {1.0, 3.0};
  struct Case {
    int itol;
    double w1, w2;  // RTOL |y| + ATOL by hand
  } cases[] = {
      {1, 0.1 * 2.0 + 1.0, 0.1 * 4.0 + 1.0},
      {2, 0.1 * 2.0 + 1.0, 0.1 * 4.0 + 3.0},
      {3, 0.1 * 2.0 + 1.0, 0.01 * 4.0 + 1.0},
      {4, 0.1 * 2.0 + 1.0, 0.01 * 4.0 + 3.0},
  };
  for (const Case& c : cases) {
    double ewt[2];
    ig::dewset(2, c.itol, rtol, atol, y, ewt);
    EXPECT_EQ(ewt[0], c.w1) << c.itol;
    EXPECT_EQ(ewt[1], c.w2) << c.itol;
  }
  // A zero absolute tolerance on a zero component gives a zero weight.
  const double y0[1] = {0.0}, zero[1] = {0.0};
  double ewt[1] = {7.0};
  ig::dewset(1, 1, rtol, zero, y0, ewt);
  EXPECT_EQ(ewt[0], 0.0);
}

// A history array holding the cubic y(t) = 1 + 2s + 3s^2 + 4s^3, s = t - 2,
// at TCUR = 2 with step H = 0.25 (last step HU = 0.5): column j is
// H^(j-1)/(j-1)! y^(j-1)(2), i.e. (1, 0.25*2, 0.0625/2*6, 0.015625/6*24)
// = (1, 0.5, 0.1875, 0.0625), all exact in binary. Row 2 holds -2 y.
class Dintdy : public ::testing::Test {
 protected:
  void SetUp() override {
    int save = 1;
    dsrcom(rsav_, isav_, &save);
    ig::Dls001& s = ig::dls001;
    s.TCUR = 2.0;
    s.HU = 0.5;
    s.H = 0.25;
    s.UROFF = ig::dumach();
    s.NORDER = 3;
    s.NCOEF = 4;
    s.NEQCUR = 2;
    const double col[4] = {1.0, 0.5, 0.1875, 0.0625};
    for (int j = 0; j < 4; ++j) {
      hist_[2 * j] = col[j];
      hist_[2 * j + 1] = -2.0 * col[j];
    }
  }
  void TearDown() override {
    int restore = 2;
    dsrcom(rsav_, isav_, &restore);
  }
  int call(double t, int k, double* out) {
    return ig::dintdy(ig::dls001, ig::process_solver().messages, t, k, ig::Mat{hist_, 2},
                      ig::Vec{out});
  }
  static double cubic(double t) {
    const double s = t - 2.0;
    return 1.0 + 2.0 * s + 3.0 * s * s + 4.0 * s * s * s;
  }
  double hist_[8];
  double rsav_[218];
  int isav_[37];
};

TEST_F(Dintdy, AtTcurReturnsTheFirstColumn) {
  double out[2];
  EXPECT_EQ(call(2.0, 0, out), 0);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], -2.0);
}

TEST_F(Dintdy, InsideTheLastStepEvaluatesThePolynomial) {
  // The polynomial is exactly the cubic, so interpolation is exact.
  for (double t : {1.5, 1.75, 1.9, 2.0}) {
    double out[2];
    EXPECT_EQ(call(t, 0, out), 0) << t;
    EXPECT_DOUBLE_EQ(out[0], cubic(t)) << t;
  }
  // At TCUR - HU = 1.5: s = -2, 1 - 1 + 0.75 - 0.5 = 0.25.
  double out[2];
  call(1.5, 0, out);
  EXPECT_EQ(out[0], 0.25);
  EXPECT_EQ(out[1], -0.5);
}

TEST_F(Dintdy, Derivatives) {
  double out[2];
  // y'(2) = 2.
  EXPECT_EQ(call(2.0, 1, out), 0);
  EXPECT_DOUBLE_EQ(out[0], 2.0);
  // y''(1.5) = 6 + 24 (-0.5) = -6.
  EXPECT_EQ(call(1.5, 2, out), 0);
  EXPECT_DOUBLE_EQ(out[0], -6.0);
  // K = NORDER: 3! HIST(:, 4) H^-3 = 6 * 0.0625 * 64 = 24 = y'''.
  EXPECT_EQ(call(1.7, 3, out), 0);
  EXPECT_EQ(out[0], 24.0);
  EXPECT_EQ(out[1], -48.0);
}

TEST_F(Dintdy, RoundingMarginBeforeTheStep) {
  // The margin is 100 UROFF (|TCUR| + |HU|) = 100 * 2^-52 * 2.5.
  const double margin = 100.0 * ig::dumach() * 2.5;
  double out[2];
  EXPECT_EQ(call(1.5 - 0.5 * margin, 0, out), 0);
  std::string text;
  text = testing_support::capture_stdout([&] { EXPECT_EQ(call(1.5 - 2.0 * margin, 0, out), -2); });
  EXPECT_NE(text, "");
}

TEST_F(Dintdy, IllegalArgumentsLeaveTheOutputAlone) {
  double out[2] = {7.0, 7.0};
  auto lines = testing_support::lines_of(
      testing_support::capture_stdout([&] { EXPECT_EQ(call(2.0, 4, out), -1); }));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], harness::text_line("DINTDY-  K (=I1) illegal"));
  EXPECT_EQ(lines[1], harness::ints_line(4));
  lines = testing_support::lines_of(
      testing_support::capture_stdout([&] { EXPECT_EQ(call(2.0, -1, out), -1); }));
  EXPECT_EQ(lines[1], harness::ints_line(-1));

  // After TCUR: message 52, two text lines each with its values; the
  // interval printed starts at TBK = TCUR - HU - margin.
  const double tbk = 2.0 - 0.5 - 100.0 * ig::dumach() * 2.5;
  lines = testing_support::lines_of(
      testing_support::capture_stdout([&] { EXPECT_EQ(call(2.5, 0, out), -2); }));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], harness::text_line("DINTDY-  T (=R1) illegal"));
  EXPECT_EQ(lines[1], "      In above message,  R1 =  0.2500000000000D+01");
  EXPECT_EQ(lines[2],
            harness::text_line("      T not in interval TCUR - HU (= R1) to TCUR (=R2)"));
  EXPECT_EQ(lines[3], harness::reals_line(tbk, 2.0));
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(out[1], 7.0);
}

TEST_F(Dintdy, CInterfaceAgrees) {
  double t = 1.75, out[2];
  int k = 0, nyh = 2, iflag = 5;
  dintdy(&t, &k, hist_, &nyh, out, &iflag);
  EXPECT_EQ(iflag, 0);
  EXPECT_DOUBLE_EQ(out[0], cubic(1.75));
}

}  // namespace
