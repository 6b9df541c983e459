// The vectors and matrices of one problem, as views into the caller's
// arrays, and the caller's routines: what the step core and the matrix
// routines work on. Built by the driver from the work-array layout.
#pragma once

#include "integrator/dlsode.h"
#include "integrator/work_layout.h"

namespace zrb::integrator {

struct Workspace {
  dlsode_rhs f;    // right-hand side
  dlsode_jac jac;  // Jacobian (full or banded modes 1 and 4 only)
  int* neq;        // the caller's NEQ, handed through to f and jac
  Vec y;           // the caller's state vector, scratch during a step
  Mat hist;        // HIST: NYROW rows, column j = h^(j-1)/(j-1)! y^(j-1)
  Vec ewt;         // reciprocal error weights
  Vec fsave;       // f at the predicted point; scratch
  Vec corsum;      // accumulated correction; local error after a step
  Vec wmat;        // WMAT(1) sqrt(UROFF), WMAT(2) diagonal-mode H*ELJAC, matrix from WMAT(3)
  IVec iwmat;      // IWMAT(1) ML, IWMAT(2) MU, pivots from IWMAT(21)

  // f(t, y) into ydot. t is passed as a copy, so a routine that breaks its
  // contract cannot move the integrator's clock.
  void rhs(double t, Vec yv, Vec ydot) const {
    double tt = t;
    f(neq, &tt, yv.p, ydot.p);
  }
};

}  // namespace zrb::integrator
