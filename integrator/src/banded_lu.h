// Banded LU factorisation with partial pivoting, and the solve with its
// factors: the dense algorithms restricted to the band.
//
// Band storage: abd has abd.ld >= 2*ml + mu + 1 rows and n columns; element
// (i, j) of the matrix, for j - mu <= i <= j + ml, is abd(i - j + ml + mu + 1, j),
// so the diagonal is row ml + mu + 1. The top ml rows are needed for the
// fill-in that row interchanges create; dgbfa clears them itself.
#pragma once

#include "integrator/work_layout.h"

namespace zrb::integrator {

// Factors in place; pivot row of column k in ipvt(k). Returns 0 or the
// index of the last exactly zero pivot, as dgefa.
int dgbfa(Mat abd, int n, int ml, int mu, IVec ipvt);

// Solves A x = b (job 0) or transpose(A) x = b (job non-zero) in place.
void dgbsl(Mat abd, int n, int ml, int mu, IVec ipvt, Vec b, int job);

}  // namespace zrb::integrator
