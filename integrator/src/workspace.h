// The vectors and matrices of one problem, as views into the caller's
// arrays, with the problem's state block, its message unit and its system:
// what the step core and the matrix routines work on. Built by the driver
// from the work-array layout at every call.
#pragma once

#include "integrator/solver.h"
#include "integrator/work_layout.h"

namespace zrb::integrator {

struct Workspace {
  Dls001* s;               // the problem's state block
  MessageUnit* messages;   // where its messages go
  const OdeSystem* system; // f and the Jacobian, with the caller's context
  const Kernels* kernels;  // how P is factored and solved
  Sensitivities* sens;     // forward sensitivities beside the state, or null
  long long* rhs_calls;    // the calls of f made (Solver::rhs_calls), or null
  Vec y;      // the caller's state vector, scratch during a step
  Mat hist;   // HIST: NYROW rows, column j = h^(j-1)/(j-1)! y^(j-1)
  Vec ewt;    // reciprocal error weights
  Vec fsave;  // f at the predicted point; scratch
  Vec corsum; // accumulated correction; local error after a step
  Vec wmat;   // WMAT(1) sqrt(UROFF), WMAT(2) diagonal-mode H*ELJAC, matrix from WMAT(3)
  IVec iwmat; // IWMAT(1) ML, IWMAT(2) MU, pivots from IWMAT(21)

  // f(t, y) into ydot.
  void rhs(double t, Vec yv, Vec ydot) const {
    if (rhs_calls != nullptr) ++*rhs_calls;
    system->rhs(system->context, t, yv.p, ydot.p);
  }
  // The lane-wise f (OdeSystem::rhs_lanes) on the lane scratch.
  void rhs_lanes(double t, const double* y, double* ydot) const {
    if (rhs_calls != nullptr) ++*rhs_calls;
    system->rhs_lanes(system->context, t, y, ydot);
  }

  // Whether P lives in the sparse factorisation instead of WMAT.
  bool sparse_matrix() const {
    return s->ITERKIND == 1 && kernels->sparse != nullptr && system->jac_sparse != nullptr;
  }
};

}  // namespace zrb::integrator
