// The generated sparse LU of the iteration matrix (iteration_matrix_lu.h)
// against KLU on the same pattern: the same solutions to the bit, for
// random matrices on the pattern and for the model's own P = I - hel J at
// many step sizes (and the closed vessel's, on its own pattern); its block
// solve gives each right-hand side the bits of its single solve on every
// vector path; a zero pivot is a singular matrix.
#include "network/iteration_matrix_lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "network/model_state.h"
#include "network/rate_jacobian.h"
#include "support/simd_path.h"

namespace {

namespace ig = zrb::integrator;
constexpr int kN = zrb::NSPECIES;

ig::SparsePattern pattern() {
  return ig::SparsePattern{kN, zrb::rate_jacobian_column_start, zrb::rate_jacobian_rows};
}

// P = I - hel J into both factorisations; false when either finds it singular.
bool factor_both(ig::SparseLu& klu, ig::SparseLu& generated, const std::vector<double>& J,
                 double hel) {
  for (ig::SparseLu* lu : {&klu, &generated}) {
    double* v = lu->values();
    for (int k = 0; k < zrb::rate_jacobian_nonzeros; ++k) v[k] = J[static_cast<std::size_t>(k)] * -hel;
    for (int j = 0; j < kN; ++j) v[lu->diagonal(j)] = v[lu->diagonal(j)] + 1.0;
  }
  const bool a = klu.factor(), b = generated.factor();
  EXPECT_EQ(a, b);
  return a && b;
}

void expect_same_solutions(ig::SparseLu& klu, ig::SparseLu& generated, std::mt19937_64& rng,
                           const char* what) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> b(kN), x(kN), y(kN);
  for (double& v : b) v = u(rng) * std::pow(10.0, 6 * u(rng));
  x = b;
  y = b;
  klu.solve(x.data());
  generated.solve(y.data());
  EXPECT_EQ(std::memcmp(x.data(), y.data(), sizeof(double) * kN), 0) << what;
}

TEST(IterationMatrixLu, GivesKlusSolutionsToTheBitOnRandomMatrices) {
  ig::SparseLu klu(pattern());
  ig::SparseLu generated(pattern(), &zrb::iteration_matrix_lu());
  EXPECT_EQ(generated.factor_nonzeros(), klu.factor_nonzeros());
  std::mt19937_64 rng(2021);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> J(static_cast<std::size_t>(zrb::rate_jacobian_nonzeros));
  int factored = 0;
  for (int trial = 0; trial < 40; ++trial) {
    for (double& v : J) v = u(rng) * std::pow(10.0, 4 * u(rng));
    const double hel = std::pow(10.0, 3 * u(rng));
    if (!factor_both(klu, generated, J, hel)) continue;
    ++factored;
    for (int k = 0; k < 3; ++k) expect_same_solutions(klu, generated, rng, "random matrix");
  }
  EXPECT_GT(factored, 30);
}

TEST(IterationMatrixLu, GivesKlusSolutionsToTheBitOnTheModelsMatrices) {
  // The analytic Jacobian at abundances spread like the model's, rates
  // from 1e-6 to 1e4, and steps from 1e-8 to 1e6 s; the open system's and
  // the closed vessel's, each factored on its own pattern by KLU and by its
  // generated LU.
  struct System {
    const char* name;
    ig::SparsePattern pattern;
    const ig::GeneratedLu& lu;
    void (*jacobian)(const double*, const double*, double*);
  };
  const System systems[] = {
      {"open", pattern(), zrb::iteration_matrix_lu(), zrb::rate_jacobian},
      {"closed", ig::SparsePattern{kN, zrb::closed::rate_jacobian_column_start, zrb::closed::rate_jacobian_rows},
       zrb::closed::iteration_matrix_lu(), zrb::closed::rate_jacobian},
  };
  ASSERT_EQ(zrb::closed::rate_jacobian_nonzeros, zrb::rate_jacobian_nonzeros);  // factor_both's length
  for (const System& system : systems) {
    ig::SparseLu klu(system.pattern);
    ig::SparseLu generated(system.pattern, &system.lu);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> e(-6.0, 4.0);
    std::vector<double> K(zrb::BL1_SIZE, 0.0), y(kN), J(static_cast<std::size_t>(zrb::rate_jacobian_nonzeros));
    for (int trial = 0; trial < 10; ++trial) {
      for (int j = 0; j < zrb::NREACTIONS; ++j) K[static_cast<std::size_t>(j)] = std::pow(10.0, e(rng));
      K[zrb::K_REMOVAL - 1] = 1e-5;
      for (double& v : y) v = std::pow(10.0, e(rng) + 8);
      system.jacobian(K.data(), y.data(), J.data());
      for (double hel : {1e-8, 1e-3, 1.0, 1e3, 1e6}) {
        ASSERT_TRUE(factor_both(klu, generated, J, hel)) << system.name;
        expect_same_solutions(klu, generated, rng, system.name);
      }
    }
  }
}

TEST(IterationMatrixLu, ItsBlockSolveGivesEachRightHandSideTheBitsOfItsSolve) {
  ig::SparseLu generated(pattern(), &zrb::iteration_matrix_lu());
  std::mt19937_64 rng(99);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> J(static_cast<std::size_t>(zrb::rate_jacobian_nonzeros));
  for (double& v : J) v = u(rng);
  double* v = generated.values();
  for (int k = 0; k < zrb::rate_jacobian_nonzeros; ++k) v[k] = J[static_cast<std::size_t>(k)] * -0.3;
  for (int j = 0; j < kN; ++j) v[generated.diagonal(j)] = v[generated.diagonal(j)] + 1.0;
  ASSERT_TRUE(generated.factor());
  for (int width : {1, 3, 8})
    for (zrb::SimdPath path : {zrb::SimdPath::scalar, zrb::SimdPath::sse2, zrb::SimdPath::avx2}) {
      if (!zrb::cpu_supports(path)) continue;
      std::vector<double> block(static_cast<std::size_t>(kN * width));
      for (double& x : block) x = u(rng);
      std::vector<double> single = block;
      generated.solve_block(block.data(), width, path);
      for (int r = 0; r < width; ++r) {
        std::vector<double> b(kN);
        for (int i = 0; i < kN; ++i) b[static_cast<std::size_t>(i)] = single[static_cast<std::size_t>(i * width + r)];
        generated.solve(b.data());
        for (int i = 0; i < kN; ++i)
          EXPECT_EQ(std::memcmp(&b[static_cast<std::size_t>(i)], &block[static_cast<std::size_t>(i * width + r)], sizeof(double)), 0)
              << "width " << width << ", " << zrb::simd_path_name(path) << ", element " << i;
      }
    }
}

TEST(IterationMatrixLu, AZeroPivotIsASingularMatrix) {
  ig::SparseLu generated(pattern(), &zrb::iteration_matrix_lu());
  double* v = generated.values();
  for (int k = 0; k < zrb::rate_jacobian_nonzeros; ++k) v[k] = 0.0;
  for (int j = 0; j < kN; ++j) v[generated.diagonal(j)] = 1.0;
  EXPECT_TRUE(generated.factor());
  v[generated.diagonal(17)] = 0.0;  // a column of zeros
  EXPECT_FALSE(generated.factor());
  // Another pattern is refused.
  std::vector<int> start(kN + 1), rows(kN);
  for (int j = 0; j <= kN; ++j) start[static_cast<std::size_t>(j)] = j;
  for (int j = 0; j < kN; ++j) rows[static_cast<std::size_t>(j)] = j;
  EXPECT_THROW(ig::SparseLu(ig::SparsePattern{kN, start.data(), rows.data()}, &zrb::iteration_matrix_lu()),
               std::invalid_argument);
}

}  // namespace
