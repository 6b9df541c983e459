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

}  // namespace zrb::integrator
