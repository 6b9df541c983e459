// The sparse factorisation of the iteration matrix (KLU on a fixed
// pattern): solutions against the dense LU, the faults of a pattern it
// refuses, a singular matrix, and a whole integration with method flag 21
// whose matrix goes through it (HIRES, against the same run on the dense
// LU).
#include "integrator/sparse_lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "integrator/src/dense_lu.h"
#include "integrator/solver.h"
#include "tests/integrator/problems.h"

namespace {

namespace ig = zrb::integrator;

// A pattern in compressed columns from a dense mask (plus the diagonal).
struct Pattern {
  std::vector<int> start, row;
  ig::SparsePattern view() const { return ig::SparsePattern{static_cast<int>(start.size()) - 1, start.data(), row.data()}; }
};

Pattern pattern_of(const std::vector<std::vector<bool>>& mask) {  // mask[i][j]
  const int n = static_cast<int>(mask.size());
  Pattern p;
  p.start.push_back(0);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i)
      if (mask[i][j] || i == j) p.row.push_back(i);
    p.start.push_back(static_cast<int>(p.row.size()));
  }
  return p;
}

// P = I - hel J on an arrow-and-band pattern, the shape of a kinetic
// network's iteration matrix, factored sparse and dense; the solutions of
// one right-hand side agree to rounding.
TEST(SparseLu, SolvesAsTheDenseLuDoes) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {1, 2, 5, 12, 40}) {
    std::vector<std::vector<bool>> mask(n, std::vector<bool>(n, false));
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) mask[i][j] = std::abs(i - j) == 1 || i == 0 || j == 0;
    const Pattern pattern = pattern_of(mask);
    ig::SparseLu lu(pattern.view());
    EXPECT_EQ(lu.n(), n);
    for (double hel : {1e-3, 1.0, 1e4}) {
      std::vector<double> dense(static_cast<std::size_t>(n * n), 0.0);
      for (int j = 0; j < n; ++j) {
        for (int p = pattern.start[j]; p < pattern.start[j + 1]; ++p) {
          const int i = pattern.row[p];
          const double jij = i == j ? -2.0 - std::fabs(u(rng)) : 0.5 * u(rng);  // a loss on the diagonal
          const double v = (i == j ? 1.0 : 0.0) - hel * jij;
          lu.values()[p] = v;
          dense[static_cast<std::size_t>(j * n + i)] = v;
        }
      }
      ASSERT_TRUE(lu.factor()) << n << " " << hel;
      std::vector<int> pivots(static_cast<std::size_t>(n));
      ASSERT_EQ(ig::dgefa(ig::Mat{dense.data(), n}, n, ig::IVec{pivots.data()}), 0);
      std::vector<double> b(static_cast<std::size_t>(n)), x;
      for (double& v : b) v = u(rng);
      x = b;
      lu.solve(b.data());
      ig::dgesl(ig::Mat{dense.data(), n}, n, ig::IVec{pivots.data()}, ig::Vec{x.data()}, 0);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(b[i], x[i], 1e-12 * (1.0 + std::fabs(x[i]))) << n << " " << hel;
    }
    EXPECT_GE(lu.factor_nonzeros(), pattern.start[n]);
  }
}

TEST(SparseLu, RefusesAPatternWithoutItsDiagonalOrOutOfOrder) {
  struct Bad {
    std::vector<int> start, row;
    const char* message_part;
  };
  const Bad cases[] = {
      {{0, 1, 2}, {0, 0}, "lacks the diagonal entry of column 1"},
      {{0, 2, 4}, {1, 0, 0, 1}, "the rows of column 0 of the sparse pattern must increase"},
      {{0, 2, 4}, {0, 2, 0, 1}, "the rows of column 0 of the sparse pattern must increase"},
      {{0}, {}, "at least one column"},
  };
  for (const Bad& c : cases) {
    const ig::SparsePattern p{static_cast<int>(c.start.size()) - 1, c.start.data(), c.row.data()};
    try {
      ig::SparseLu lu(p);
      ADD_FAILURE() << "accepted a pattern that should say: " << c.message_part;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
  }
}

TEST(SparseLu, AZeroPivotIsASingularMatrix) {
  // [[1, 1], [1, 1]] on the diagonal pivots: the second pivot is exactly 0.
  const std::vector<int> start{0, 2, 4}, row{0, 1, 0, 1};
  ig::SparseLu lu(ig::SparsePattern{2, start.data(), row.data()});
  for (int p = 0; p < 4; ++p) lu.values()[p] = 1.0;
  EXPECT_FALSE(lu.factor());
  lu.values()[3] = 2.0;
  EXPECT_TRUE(lu.factor());
}

// HIRES with method flag 21: the user's Jacobian either dense (in WMAT) or
// on its pattern through the sparse LU. Both reach the end with the same
// accuracy; they may round differently, so the counts may differ a little.
struct Hires {
  Pattern pattern;
  int dense_calls = 0, sparse_calls = 0;
  static void rhs(void*, double t, const double* y, double* yd) {
    int n = 8;
    problems::hires_f(&n, &t, const_cast<double*>(y), yd);
  }
  static void dense_jac(void* context, double t, const double* y, int, int, double* pd,
                        int nrowpd) {
    if (context != nullptr) ++static_cast<Hires*>(context)->dense_calls;
    int n = 8, ml = 0, mu = 0;
    problems::hires_jac(&n, &t, const_cast<double*>(y), &ml, &mu, pd, &nrowpd);
  }
  static void sparse_jac(void* context, double t, const double* y, double* values) {
    ++static_cast<Hires*>(context)->sparse_calls;
    const Pattern& p = static_cast<Hires*>(context)->pattern;
    double pd[64] = {};
    dense_jac(nullptr, t, y, 0, 0, pd, 8);
    for (int j = 0; j < 8; ++j)
      for (int k = p.start[j]; k < p.start[j + 1]; ++k) values[k] = pd[j * 8 + p.row[k]];
  }
};

std::vector<double> integrate_hires(bool sparse, int* steps) {
  Hires hires;
  double pd[64] = {};
  const double y0[8] = {1, 0.5, 0.3, 0.2, 0.1, 0.7, 0.4, 0.2};  // every entry of J non-zero
  Hires::dense_jac(nullptr, 0.0, y0, 0, 0, pd, 8);
  std::vector<std::vector<bool>> mask(8, std::vector<bool>(8));
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) mask[i][j] = pd[j * 8 + i] != 0.0;
  hires.pattern = pattern_of(mask);
  ig::SparseLu lu(hires.pattern.view());
  ig::Solver solver;
  solver.messages.print = 0;
  ig::OdeSystem system;
  system.context = &hires;
  system.rhs = Hires::rhs;
  system.jac = Hires::dense_jac;
  if (sparse) {
    system.jac_sparse = Hires::sparse_jac;
    solver.kernels.sparse = &lu;
  }
  std::vector<double> y(problems::kHiresY0, problems::kHiresY0 + 8);
  double t = 0.0, rtol = 1e-8, atol = 1e-12;
  std::vector<double> rwork(20 + 16 * 8 + 64 + 2 + 100);
  std::vector<int> iwork(20 + 8);
  int istate = 1;
  do {  // 500 steps a call
    if (istate == -1) istate = 2;
    ig::dlsode(solver, system, 8, y.data(), &t, 321.8122, 1, &rtol, &atol, 1, &istate, 0,
               rwork.data(), static_cast<int>(rwork.size()), iwork.data(),
               static_cast<int>(iwork.size()), 21);
  } while (istate == -1);
  EXPECT_EQ(istate, 2);
  *steps = iwork[10];
  // Each matrix came from the one routine of its mode.
  EXPECT_EQ(sparse ? hires.sparse_calls : hires.dense_calls, iwork[12]);
  EXPECT_EQ(sparse ? hires.dense_calls : hires.sparse_calls, 0);
  return y;
}

TEST(SparseLu, AnIntegrationWithTheSparseMatrixKeepsItsAccuracy) {
  int dense_steps = 0, sparse_steps = 0;
  const std::vector<double> dense = integrate_hires(false, &dense_steps);
  const std::vector<double> sparse = integrate_hires(true, &sparse_steps);
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(sparse[i], dense[i], 1e-6 * std::fabs(dense[i]) + 1e-10) << "y(" << i + 1 << ")";
  EXPECT_NEAR(sparse_steps, dense_steps, 0.1 * dense_steps);
}

}  // namespace
