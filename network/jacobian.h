// The Jacobian routine handed to the integrator beside odes1.
//
// The runs use method flag 22, for which the integrator forms its Jacobian
// by finite differences of odes1 and never calls this routine; it exists to
// complete the integrator's argument list. If it is called it returns a
// zero matrix: PD(i, j) = 0 for i, j = 1..NEQ, where PD(i, j) is element
// (j - 1) * NRPD + i of the column-major array PD with leading dimension
// NRPD. Rows NEQ + 1..NRPD of each column are left alone, so NRPD must be at
// least NEQ (a full matrix, not the integrator's banded storage). T, Y, ML
// and MU are not read.
#pragma once

extern "C" void jacobian(int* neq, double* t, double* y, int* ml, int* mu, double* pd, int* nrowpd);
