// A sparse LU factorisation of the iteration matrix P = I - hel J on a
// fixed sparsity pattern, by SuiteSparse's KLU, for problems whose
// Jacobian is sparse and known analytically (method flags ending in 1 with
// OdeSystem::jac_sparse).
//
// The pattern is analysed once, when the object is made: a fill-reducing
// symmetric order (AMD on P + P^T) and the factors' pattern for pivots on
// the diagonal, found by factoring the identity on the pattern. Every
// matrix after that is a numeric refactorisation on the same order and
// pivots, which allocates nothing, so that a problem that makes this object
// before its first integrator call allocates nothing while integrating.
//
// Pivoting on the diagonal suits P = I - hel J of a kinetic network: the
// diagonal is 1 + hel x (loss rate), the largest entry of its column in
// practice. A zero pivot is reported as a singular matrix, which makes the
// step core retry with a smaller step (and P closer to I).
#pragma once

#include <memory>
#include <vector>

#include "support/simd_path.h"

namespace zrb::integrator {

// An n x n pattern in compressed columns: the rows of column j (from 0) are
// row[column_start[j]] to row[column_start[j + 1] - 1], increasing, from 0.
// It must hold the diagonal.
struct SparsePattern {
  int n = 0;
  const int* column_start = nullptr;  // n + 1 entries
  const int* row = nullptr;           // column_start[n] entries
  int nonzeros() const { return column_start[n]; }
};

// A factorisation generated as code for one fixed pattern, with the order
// and pivots of KLU's analysis built in (network/iteration_matrix_lu.h):
// factors of factor_size doubles, computed from the matrix in pattern
// order; false for a zero pivot. solve_block: `width` right-hand sides
// side by side (element i of right-hand side r at b[i * width + r]), each
// solved as solve() solves one; x is scratch of n x width doubles.
struct GeneratedLu {
  SparsePattern pattern;
  int factor_size;
  int factor_nonzeros;
  double multiply_adds;
  bool (*factor)(const double* values, double* factors);
  void (*solve)(const double* factors, double* b);
  void (*solve_block)(const double* factors, double* b, int width, SimdPath path, double* x);
};

class SparseLu {
 public:
  // Analyses the pattern (allocates). std::invalid_argument for a pattern
  // without its diagonal or not in order; std::runtime_error when KLU fails.
  explicit SparseLu(const SparsePattern& pattern);
  // With a factorisation generated for this pattern: no analysis, and
  // every factorisation and solve is the generated code's (KLU's arithmetic,
  // to the bit, for the pattern it was generated from).
  // std::invalid_argument when `generated` is for another pattern.
  SparseLu(const SparsePattern& pattern, const GeneratedLu* generated);
  ~SparseLu();
  SparseLu(const SparseLu&) = delete;
  SparseLu& operator=(const SparseLu&) = delete;

  int n() const { return pattern_.n; }
  const SparsePattern& pattern() const { return pattern_; }

  // The matrix on the pattern, in pattern order: fill, then factor().
  double* values() { return values_.data(); }
  // Position of the diagonal entry (j, j), j from 0, in values().
  int diagonal(int j) const { return diagonal_[static_cast<std::size_t>(j)]; }

  // Factors values() (the order and pivots of the analysis); false when a
  // pivot is zero or not finite.
  bool factor();
  // b = P^-1 b with the factors of the last successful factor().
  void solve(double* b);
  // The same for `width` right-hand sides side by side (1 to kMaxBlock;
  // element i, from 0, of right-hand side r at b[i * width + r]), each
  // solved as solve() solves it.
  static constexpr int kMaxBlock = 8;
  void solve_block(double* b, int width, SimdPath path = SimdPath::scalar);

  // Non-zeros of L and U together (the unit diagonal of L counted once).
  int factor_nonzeros() const;
  // Multiply-adds of one numeric factorisation (KLU's flop count / 2).
  double factor_multiply_adds();

 private:
  SparsePattern pattern_;
  std::vector<int> column_start_;
  std::vector<int> row_;
  std::vector<double> values_;
  std::vector<int> diagonal_;
  std::vector<double> block_;  // kMaxBlock right-hand sides, column by column
  const GeneratedLu* generated_ = nullptr;
  std::vector<double> factors_;  // the generated code's factors
  struct Klu;  // KLU's objects (klu.h stays out of this header)
  std::unique_ptr<Klu> klu_;
};

}  // namespace zrb::integrator
