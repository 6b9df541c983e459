// The right-hand side of the 124 rate equations, generated at build time
// from network/network.table by tools/gen_odes1.py.
//
// rate_equations(K, Y, YDOT): YDOT = f(Y) for the mass-action network with
// the coefficients K(j) = K[j - 1] of reactions j = 1..892 and the methane
// removal coefficient K(902) = K[901] of one run's rate block. Y and YDOT
// hold 124 elements; Y is read only; every element of YDOT is written. The
// six held-fixed sources get exactly 0. Y and YDOT must be distinct arrays
// (elements of YDOT are written while Y is still being read). No state, no
// allocation, no test: straight-line arithmetic in a fixed order, so equal
// inputs give bit-identical results, and calls on different arrays may run
// at the same time.
//
// odes1(NEQ, T, Y, YDOT) is the same with the process-wide rate block
// zrb::bl1, for C and Fortran callers of the integrator. NEQ and T are not
// read (the system is autonomous and always has 124 equations).
#pragma once

namespace zrb {
void rate_equations(const double* K, const double* y, double* ydot);
}

extern "C" void odes1(int* neq, double* t, double* y, double* ydot);
