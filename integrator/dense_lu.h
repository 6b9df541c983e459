// Dense LU factorisation with partial pivoting, and the solve with its
// factors, column-oriented around level-1 BLAS.
#pragma once

#include "integrator/work_layout.h"
#include "support/simd_path.h"

namespace zrb::integrator {

// Factors the n x n matrix a (leading dimension a.ld) in place: U on and
// above the diagonal, the negated multipliers of L below it, the pivot row
// of column k in ipvt(k). Returns 0, or the index of the last column whose
// pivot was exactly zero (that column is left unreduced, later columns are
// still reduced; do not solve with such factors).
int dgefa(Mat a, int n, IVec ipvt);

// Solves A x = b (job 0) or transpose(A) x = b (job non-zero) in place in b
// with the factors of dgefa.
void dgesl(Mat a, int n, IVec ipvt, Vec b, int job);

// The same two on the integrator's own level-1 kernels (level1.h) on one
// vector path instead of the system's BLAS: the same factors and solutions,
// bit for bit, as over the reference BLAS.
int dgefa(SimdPath path, Mat a, int n, IVec ipvt);
void dgesl(SimdPath path, Mat a, int n, IVec ipvt, Vec b, int job);

// A x = b for kBlockRhs right-hand sides side by side (element i, from 1,
// of right-hand side r, from 0, at b[(i - 1) x kBlockRhs + r]) with the
// factors of dgefa: for each right-hand side the operations of dgesl with
// job 0, in its order, except that a zero multiple is added rather than
// skipped (the reference daxpy returns early for it); so the same
// solution, and the same bits whatever the other right-hand sides and the
// vector path. For the sensitivity vectors (sensitivities.h).
constexpr int kBlockRhs = 8;
void dgesl_block(SimdPath path, Mat a, int n, IVec ipvt, double* b);

}  // namespace zrb::integrator
