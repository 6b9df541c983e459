// The solve with dgefa's factors for blocks of right-hand sides side by
// side, for the sensitivity vectors (sensitivities.h).
//
// dgefa leaves L as multipliers in the row order of the step that made
// them, and dgesl applies the row interchanges one step at a time between
// the updates. The same arithmetic can be had with the interchanges
// applied to b first and to the multiplier columns made before each
// interchange (the factors as P A = L U): every value meets the same
// multipliers in the same order, only under its final row number. Then
// each element of b can take all its updates in one pass, in their order,
// kept in registers (row by row: forward x(i) = b(i) + sum over k < i of
// x(k) L(i, k), k increasing; backward x(i) = (y(i) + sum over k > i of
// (-x(k)) U(i, k), k decreasing) / U(i, i)), and only the non-zero factors
// need visiting: the factors of the model's sparse iteration matrix are
// about a third full. For each right-hand side these are dgesl's
// operations with job 0 in its order, except those with a zero factor or a
// zero multiple (which dgesl adds or skips by column), so the solution is
// dgesl's up to the sign of a zero (and the NaN an infinite value times a
// zero factor would make); it is the same whatever the other right-hand
// sides and the vector path.
#pragma once

#include <vector>

#include "integrator/work_layout.h"
#include "support/simd_path.h"

namespace zrb::integrator {

class DenseBlockFactors {
 public:
  static constexpr int kWidth = 8;  // right-hand sides of a block

  explicit DenseBlockFactors(int n);
  // The factors of dgefa (a, leading dimension a.ld, pivots ipvt) in the
  // form above. Allocates nothing.
  void load(Mat a, IVec ipvt);
  // b = A^-1 b for kWidth right-hand sides: element i (from 0) of
  // right-hand side r at b[i * kWidth + r].
  void solve(SimdPath path, double* b) const;

  int n() const { return n_; }
  // The non-zero factors of the last load, off the diagonal.
  int nonzeros() const { return lower_start_[static_cast<std::size_t>(n_)] + upper_start_[static_cast<std::size_t>(n_)]; }

 private:
  int n_;
  std::vector<int> row_of_;  // b'(i) = b(row_of_[i]), from 0
  std::vector<double> dense_;  // L' then used as scratch while loading: [i * n + k]
  // Row i of L' (k < i, increasing) and of U (k > i, decreasing): the
  // entries start[i] .. start[i + 1] - 1, column and value.
  std::vector<int> lower_start_, lower_column_, upper_start_, upper_column_;
  std::vector<double> lower_value_, upper_value_, pivot_;
  std::vector<double> scratch_;  // one permuted block
};

}  // namespace zrb::integrator
