// One problem of the integrator as a C++ object: its state block, where its
// messages go, and the system it integrates. Everything an integration
// changes lives in a Solver and in the caller's work arrays, so problems in
// different Solvers can run side by side on different threads. The C
// interface (dlsode.h) is a thin shell over one process-wide Solver.
#pragma once

#include <string>

#include "integrator/dls001.h"

namespace zrb {
class Console;
}

namespace zrb::integrator {

// The system dy/dt = f(t, y) of a problem and the caller's context, handed
// back on every call.
struct OdeSystem {
  void* context = nullptr;
  // Stores f(t, y) in ydot[0..N-1]; must not change y. An exception thrown
  // here ends the integrator call; the problem must then be started again.
  void (*rhs)(void* context, double t, const double* y, double* ydot) = nullptr;
  // Method flags ending in 1 (full) or 4 (banded) only: stores df(i)/dy(j)
  // in the cleared array pd, leading dimension nrowpd, as dlsode.h says.
  void (*jac)(void* context, double t, const double* y, int ml, int mu, double* pd,
              int nrowpd) = nullptr;
};

// Where a problem's messages go, with the saved message unit and print
// flag of the message writer.
struct MessageUnit {
  int unit = -1;  // -1 until first asked for, then 6 (standard output)
  int print = 1;  // 1 print messages, 0 suppress them
  // When set, message lines go to this console instead of to the unit.
  Console* console = nullptr;
  // When set, every printed line is also appended here, with a line feed.
  std::string* text = nullptr;
  // Set by a fatal message (a call after a failure with ISTATE unchanged).
  // The caller must not call again; the C interface ends the process.
  bool fatal = false;
};

// Called after every successful step, with the state block and the history
// array, which then describes the solution on the last step,
// [TCUR - HU, TCUR]. It may read them (dintdy evaluates the solution at any
// time of that step) and must not change them.
struct StepObserver {
  void* context = nullptr;
  void (*after_step)(void* context, const Dls001& state, const double* hist) = nullptr;
};

struct Solver {
  Dls001 state{};
  MessageUnit messages;
  StepObserver observer;
};

// The driver (dlsode.h has the arguments), on one Solver. NEQ is passed by
// value: the C interface's trick of handing f a NEQ array with the caller's
// data behind it is not needed here, the context of the system carries it.
void dlsode(Solver& solver, const OdeSystem& system, int neq, double* y, double* t,
            double tout, int itol, const double* rtol, const double* atol, int itask,
            int* istate, int iopt, double* rwork, int lrw, int* iwork, int liw, int mf);

// The process-wide Solver behind the C interface; its state block is dls001.
Solver& process_solver();

}  // namespace zrb::integrator
