// The solve with dgefa's factors for blocks of right-hand sides side by
// side, for the sensitivity vectors (sensitivities.h).
//
// dgefa leaves L as multipliers in the row order of the step that made
// them, and dgesl applies the row interchanges one step at a time between
// the updates. The same arithmetic can be had with the interchanges
// applied to b first and to the multiplier columns made before each
// interchange (the factors as P A = L U): every value meets the same
// multipliers in the same order, only under its final row number. Without
// interchanges between them, the updates of several columns can be made in
// one pass over a row of b, which is what makes the block solve fast: four
// columns per pass, each element of b loaded and stored once per four
// multiply-adds. For each right-hand side the operations are those of
// dgesl with job 0, in its order (except that a zero multiple is added, not
// skipped as the reference daxpy skips it), so the same solution, and the
// same bits whatever the other right-hand sides and the vector path.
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

 private:
  int n_;
  std::vector<int> row_of_;    // b'(i) = b(row_of_[i]), from 0
  std::vector<double> lower_;  // L'(i, k), i > k, by rows: [i * n + k]
  std::vector<double> upper_;  // U(i, k), i <= k, by rows, columns reversed: [i * n + n - 1 - k]
  std::vector<double> scratch_;  // one permuted block
};

}  // namespace zrb::integrator
