// The right-hand side of the 124 rate equations, generated at build time
// from network/network.table by tools/gen_odes1.py.
//
// odes1(NEQ, T, Y, YDOT): YDOT = f(Y) for the mass-action network with the
// coefficients K(1..892) and the methane removal coefficient K(902) of
// zrb::bl1. NEQ and T are not read (the system is autonomous and always has
// 124 equations, so Y and YDOT must hold 124 elements); Y is read only;
// every element of YDOT is written. The six held-fixed sources get exactly
// 0. Y and YDOT must be distinct arrays (elements of YDOT are written while
// Y is still being read). No state, no allocation, no test: straight-line
// arithmetic in a fixed order, so equal inputs give bit-identical results.
#pragma once

extern "C" void odes1(int* neq, double* t, double* y, double* ydot);
