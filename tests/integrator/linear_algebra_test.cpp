// Dense and banded LU, and the iteration matrix of the chord corrector.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "integrator/src/banded_lu.h"
#include "integrator/src/dense_lu.h"
#include "integrator/dls001.h"
#include "integrator/dlsode.h"
#include "integrator/src/dprepj.h"
#include "integrator/src/dsolsy.h"
#include "integrator/src/dumach.h"
#include "integrator/work_layout.h"
#include "tests/integrator/harness.h"
#include "tests/integrator/problems.h"

namespace {

namespace ig = zrb::integrator;

// A non-symmetric, diagonally weak matrix that needs row interchanges.
std::vector<double> test_matrix(int n) {
  std::vector<double> a(n * n);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i)
      a[(j - 1) * n + (i - 1)] = 1.0 / (i + 2.0 * j - 1.0) + (i == j + 1 ? 3.0 : 0.0);
  return a;
}

// Largest |A x - b| (or |A^T x - b|) over the components.
double residual(const std::vector<double>& a, int n, const double* x, const double* b,
                bool transpose) {
  double worst = 0.0;
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int j = 1; j <= n; ++j)
      s += (transpose ? a[(i - 1) * n + (j - 1)] : a[(j - 1) * n + (i - 1)]) * x[j - 1];
    worst = std::max(worst, std::fabs(s - b[i - 1]));
  }
  return worst;
}

TEST(DenseLu, SolvesAndTransposeSolves) {
  for (int n : {1, 2, 5, 12}) {
    const std::vector<double> a0 = test_matrix(n);
    std::vector<double> a = a0;
    std::vector<int> ipvt(n);
    ASSERT_EQ(ig::dgefa(ig::Mat{a.data(), n}, n, ig::IVec{ipvt.data()}), 0) << n;
    for (int job : {0, 1}) {
      std::vector<double> b(n), x(n);
      for (int i = 0; i < n; ++i) b[i] = x[i] = 1.0 + i;
      ig::dgesl(ig::Mat{a.data(), n}, n, ig::IVec{ipvt.data()}, ig::Vec{x.data()}, job);
      EXPECT_LT(residual(a0, n, x.data(), b.data(), job != 0), 1e-12) << n << " job " << job;
    }
    EXPECT_EQ(ipvt[n - 1], n);
  }
}

TEST(DenseLu, OneByOneOnlyDivides) {
  double a = 4.0, b = 2.0;
  int ipvt = 0;
  EXPECT_EQ(ig::dgefa(ig::Mat{&a, 1}, 1, ig::IVec{&ipvt}), 0);
  EXPECT_EQ(ipvt, 1);
  ig::dgesl(ig::Mat{&a, 1}, 1, ig::IVec{&ipvt}, ig::Vec{&b}, 0);
  EXPECT_EQ(b, 0.5);
}

TEST(DenseLu, ReportsTheLastZeroPivotAndReducesLaterColumns) {
  // Column 2 is zero and column 4 = 2 col3 - col1, so pivots 2 and 4 are 0.
  //   1 0 1 1
  //   1 0 2 3
  //   1 0 3 5
  //   1 0 4 7
  // By hand: step 1 (pivot row 1) leaves rows 2-4 as (-1 0 1 2), (-1 0 2 4),
  // (-1 0 3 6); step 2 meets a zero column (info 2) and skips it; step 3
  // pivots on row 4 (|3| > |2|), stores the multiplier 2 * (-1/3) and leaves
  // A(4,4) = 4 + 6 (-2/3) = 0 (the product rounds to exactly -4), so info 4.
  double a[16] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 2, 3, 4, 1, 3, 5, 7};
  int ipvt[4];
  ig::Mat m{a, 4};
  EXPECT_EQ(ig::dgefa(m, 4, ig::IVec{ipvt}), 4);
  EXPECT_EQ(ipvt[0], 1);
  EXPECT_EQ(ipvt[1], 2);
  EXPECT_EQ(ipvt[2], 4);
  EXPECT_EQ(ipvt[3], 4);
  EXPECT_EQ(m(2, 2), 0.0);  // column 2 left unreduced
  EXPECT_EQ(m(3, 3), 3.0);  // pivot after the interchange
  EXPECT_EQ(m(4, 3), -1.0 / 3.0 * 2.0);
  EXPECT_EQ(m(3, 4), 6.0);  // row 3 and 4 of column 4 interchanged
  EXPECT_EQ(m(4, 4), 0.0);
  // A zero first column is reported too when it is the only one.
  double b[4] = {0, 0, 1, 2};
  int p2[2];
  EXPECT_EQ(ig::dgefa(ig::Mat{b, 2}, 2, ig::IVec{p2}), 1);
}

// A band matrix (ml, mu) in both storages.
struct Banded {
  int n, ml, mu, lda;
  std::vector<double> dense, band;
  Banded(int n_, int ml_, int mu_) : n(n_), ml(ml_), mu(mu_), lda(2 * ml_ + mu_ + 1) {
    dense.assign(n * n, 0.0);
    // The fill-in rows start as garbage: the factorisation must clear them.
    band.assign(lda * n, std::numeric_limits<double>::quiet_NaN());
    for (int j = 1; j <= n; ++j)
      for (int i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i) {
        const double v = 1.0 / (i + 2.0 * j - 1.0) + (i == j + 1 ? 3.0 : 0.0);
        dense[(j - 1) * n + (i - 1)] = v;
      }
    for (int j = 1; j <= n; ++j)
      for (int r = ml + 1; r <= lda; ++r) {
        const int i = r - ml - mu - 1 + j;
        band[(j - 1) * lda + (r - 1)] = (i >= 1 && i <= n) ? dense[(j - 1) * n + (i - 1)] : 0.0;
      }
  }
};

TEST(BandedLu, AgreesWithTheDenseFactorisation) {
  struct Shape {
    int n, ml, mu;
  } shapes[] = {{1, 0, 0}, {6, 0, 0}, {7, 2, 1}, {7, 1, 3}, {9, 3, 3}, {5, 4, 4}};
  for (const Shape& sh : shapes) {
    Banded m(sh.n, sh.ml, sh.mu);
    std::vector<int> ipvt(sh.n);
    ASSERT_EQ(ig::dgbfa(ig::Mat{m.band.data(), m.lda}, sh.n, sh.ml, sh.mu,
                        ig::IVec{ipvt.data()}),
              0);
    for (int job : {0, 1}) {
      std::vector<double> b(sh.n), x(sh.n);
      for (int i = 0; i < sh.n; ++i) b[i] = x[i] = 2.0 - 0.5 * i;
      ig::dgbsl(ig::Mat{m.band.data(), m.lda}, sh.n, sh.ml, sh.mu, ig::IVec{ipvt.data()},
                ig::Vec{x.data()}, job);
      EXPECT_LT(residual(m.dense, sh.n, x.data(), b.data(), job != 0), 1e-12)
          << sh.n << " " << sh.ml << " " << sh.mu << " job " << job;
    }
  }
}

TEST(BandedLu, ReportsAZeroPivot) {
  // Diagonal matrix diag(1, 0, 2): info 2.
  Banded m(3, 0, 0);
  m.band = {1.0, 0.0, 2.0};
  int ipvt[3];
  EXPECT_EQ(ig::dgbfa(ig::Mat{m.band.data(), 1}, 3, 0, 0, ig::IVec{ipvt}), 2);
}

// Sets up the state block and work vectors as the step core leaves them
// before forming the iteration matrix of Robertson's problem.
class Prepj : public ::testing::Test {
 protected:
  void SetUp() override {
    int save = 1;
    dsrcom(rsav_, isav_, &save);
    ig::Dls001& s = ig::dls001;
    s.NEQCUR = 3;
    s.NYROW = 3;
    s.UROFF = ig::dumach();
    s.TCUR = 1.0;
    s.H = 0.01;
    s.ELJAC = 2.0 / 3.0;
    s.NFEVAL = 10;
    s.NJEVAL = 4;
    wmat_[0] = std::sqrt(s.UROFF);
    for (int i = 0; i < 3; ++i) ewt_[i] = 1.0 / (1e-4 * std::fabs(y_[i]) + 1e-8);
    problems::robertson_f(&neq_, &s.TCUR, y_, fsave_);
    w_.s = &ig::dls001;
    w_.messages = &ig::process_solver().messages;
    w_.system = &routines_.system;
    w_.kernels = &kernels_;
    w_.y = ig::Vec{y_};
    w_.hist = ig::Mat{hist_, 3};
    w_.ewt = ig::Vec{ewt_};
    w_.fsave = ig::Vec{fsave_};
    w_.corsum = ig::Vec{corsum_};
    w_.wmat = ig::Vec{wmat_};
    w_.iwmat = ig::IVec{iwmat_};
  }
  void TearDown() override {
    int restore = 2;
    dsrcom(rsav_, isav_, &restore);
  }
  // (I - hel J)^-1 b through the stored factors.
  std::vector<double> solve(std::vector<double> b) {
    ig::dsolsy(w_, ig::Vec{b.data()});
    return b;
  }
  int neq_ = 3;
  harness::CRoutines routines_{problems::robertson_f, problems::robertson_jac, 3};
  double y_[3] = {0.9, 3.0e-5, 0.1};
  double hist_[9] = {};
  double ewt_[3], fsave_[3], corsum_[3];
  double wmat_[2 + 9] = {};
  int iwmat_[20 + 3] = {};
  ig::Kernels kernels_;  // the system's BLAS, dense
  ig::Workspace w_{};
  double rsav_[218];
  int isav_[37];
};

TEST_F(Prepj, FiniteDifferencesMatchTheAnalyticMatrixAndLeaveYAlone) {
  ig::dls001.ITERKIND = 2;
  const double y_before[3] = {y_[0], y_[1], y_[2]};
  ig::dprepj(w_, ig::Vec{corsum_});
  // y is restored from the saved values, bit for bit.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(y_[i], y_before[i]) << i;
  EXPECT_EQ(ig::dls001.NFEVAL, 13);  // N evaluations
  EXPECT_EQ(ig::dls001.NJEVAL, 5);
  EXPECT_EQ(ig::dls001.JFRESH, 1);
  EXPECT_EQ(ig::dls001.IERJAC, 0);
  const std::vector<double> fd = solve({1.0, -2.0, 0.5});

  // The same with the analytic Jacobian.
  ig::dls001.ITERKIND = 1;
  ig::dprepj(w_, ig::Vec{corsum_});
  EXPECT_EQ(ig::dls001.NFEVAL, 13);  // no evaluations of f
  const std::vector<double> exact = solve({1.0, -2.0, 0.5});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(fd[i], exact[i], 1e-6 * std::fabs(exact[i])) << i;
}

// Records the perturbed state vector of every call.
std::vector<std::vector<double>> g_calls;
void recording_zero_f(int*, double*, double* y, double* yd) {
  g_calls.push_back({y[0], y[1], y[2]});
  yd[0] = yd[1] = yd[2] = 0.0;
}

TEST_F(Prepj, ZeroNormOfFGivesUnitFloor) {
  // f = 0 at the prediction makes DFLOOR exactly 0, so it becomes 1 and a
  // zero component is perturbed by exactly its weight (1/EWT); a component
  // of 1 by max(sqrt(UROFF), weight).
  ig::dls001.ITERKIND = 2;
  y_[0] = 0.0;
  y_[1] = 0.0;
  y_[2] = 1.0;
  ewt_[0] = 1.0 / 0.25;
  ewt_[1] = 1.0 / 1e-12;
  ewt_[2] = 1.0 / 1e-12;
  fsave_[0] = fsave_[1] = fsave_[2] = 0.0;
  routines_.f = recording_zero_f;
  g_calls.clear();
  ig::dprepj(w_, ig::Vec{corsum_});
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0][0], 0.25);
  EXPECT_EQ(g_calls[1][1], 1.0 / ewt_[1]);
  EXPECT_EQ(g_calls[2][2], 1.0 + std::sqrt(ig::dumach()));
  // Only one component is perturbed per call.
  EXPECT_EQ(g_calls[0][1], 0.0);
  EXPECT_EQ(g_calls[1][0], 0.0);
  // f does not depend on y: J = 0, so P = I and solving changes nothing.
  EXPECT_EQ(solve({1.0, 2.0, 3.0}), (std::vector<double>{1.0, 2.0, 3.0}));
}

TEST_F(Prepj, SingularMatrixIsReported) {
  // hel = H ELJAC = 2^-7 x 0.5 = 2^-8 and J = 256 I make P = I - I = 0
  // exactly.
  ig::dls001.ITERKIND = 1;
  ig::dls001.H = 0.0078125;
  ig::dls001.ELJAC = 0.5;
  routines_.jac = [](int*, double*, double*, int*, int*, double* pd, int* nrowpd) {
    for (int i = 0; i < 3; ++i) pd[i * (*nrowpd + 1)] = 256.0;
  };
  ig::dprepj(w_, ig::Vec{corsum_});
  EXPECT_EQ(ig::dls001.IERJAC, 1);
}

TEST_F(Prepj, DiagonalModeInvertsTheDiagonalAndRescalesWithH) {
  // f = -lambda y componentwise: the diagonal approximation is exact, and
  // the stored entry is 1 / (1 - hel (-lambda)).
  ig::dls001.ITERKIND = 3;
  static const double lambda[3] = {1.0, 100.0, 1.0e4};
  routines_.f = [](int*, double*, double* y, double* yd) {
    for (int i = 0; i < 3; ++i) yd[i] = -lambda[i] * y[i];
  };
  y_[0] = 1.0;
  y_[1] = 2.0;
  y_[2] = 3.0;
  for (int i = 0; i < 3; ++i) {
    hist_[i] = y_[i];
    hist_[3 + i] = 0.5 * ig::dls001.H * (-lambda[i] * y_[i]);  // h y', off by a factor 2
    fsave_[i] = -lambda[i] * y_[i];
    ewt_[i] = 1.0;
  }
  ig::dprepj(w_, ig::Vec{corsum_});
  EXPECT_EQ(ig::dls001.IERJAC, 0);
  const double hel = 0.01 * (2.0 / 3.0);
  EXPECT_EQ(wmat_[1], hel);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(wmat_[2 + i], 1.0 / (1.0 + hel * lambda[i]), 1e-9) << i;
  // A new step size: the solve updates the diagonal to the new hel first.
  ig::dls001.H = 0.02;
  const std::vector<double> x = solve({1.0, 1.0, 1.0});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(x[i], 1.0 / (1.0 + 2.0 * hel * lambda[i]), 1e-9) << i;
  EXPECT_EQ(wmat_[1], 2.0 * hel);
  EXPECT_EQ(ig::dls001.IERSOL, 0);
}

TEST_F(Prepj, BandedByDifferencesMatchesDenseByDifferences) {
  // Brusselator (ML = MU = 2): the grouped banded differences give the same
  // band as one column at a time, at a cost of 5 evaluations instead of 40.
  const int n = problems::kBrussN;
  std::vector<double> y(n), yb(n), f(n), ewt(n, 1e6), hist(n * 2), cs(n);
  problems::bruss_initial(y.data());
  yb = y;
  for (int i = 0; i < n; ++i) hist[i] = y[i];
  int neq = n;
  ig::Dls001& s = ig::dls001;
  s.NEQCUR = n;
  s.NYROW = n;
  s.NFEVAL = 0;
  problems::bruss_f(&neq, &s.TCUR, y.data(), f.data());
  std::vector<double> dense(2 + n * n), band(2 + 9 * n);
  std::vector<int> iw_dense(20 + n), iw_band(20 + n);
  iw_band[0] = 2;
  iw_band[1] = 2;
  dense[0] = band[0] = std::sqrt(s.UROFF);
  ig::Workspace wd = w_;
  harness::CRoutines bruss{problems::bruss_f, nullptr, n};
  wd.system = &bruss.system;
  wd.y = ig::Vec{y.data()};
  wd.hist = ig::Mat{hist.data(), n};
  wd.ewt = ig::Vec{ewt.data()};
  wd.fsave = ig::Vec{f.data()};
  wd.wmat = ig::Vec{dense.data()};
  wd.iwmat = ig::IVec{iw_dense.data()};
  ig::Workspace wb = wd;
  wb.y = ig::Vec{yb.data()};
  wb.wmat = ig::Vec{band.data()};
  wb.iwmat = ig::IVec{iw_band.data()};
  s.ITERKIND = 2;
  ig::dprepj(wd, ig::Vec{cs.data()});
  EXPECT_EQ(s.NFEVAL, n);
  s.ITERKIND = 5;
  ig::dprepj(wb, ig::Vec{cs.data()});
  EXPECT_EQ(s.NFEVAL, n + 5);
  for (int i = 0; i < n; ++i) EXPECT_EQ(yb[i], hist[i]) << i;
  // Compare the two through solves with their factors.
  std::vector<double> xd(n), xb(n);
  for (int i = 0; i < n; ++i) xd[i] = xb[i] = std::sin(1.0 + i);
  s.ITERKIND = 2;
  ig::dsolsy(wd, ig::Vec{xd.data()});
  s.ITERKIND = 5;
  ig::dsolsy(wb, ig::Vec{xb.data()});
  for (int i = 0; i < n; ++i) EXPECT_NEAR(xb[i], xd[i], 1e-13 * (1.0 + std::fabs(xd[i]))) << i;
}

}  // namespace
