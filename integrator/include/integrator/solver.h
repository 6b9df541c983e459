// One problem of the integrator as a C++ object: its state block, where its
// messages go, and the system it integrates. Everything an integration
// changes lives in a Solver and in the caller's work arrays, so problems in
// different Solvers can run side by side on different threads. The C
// interface (dlsode.h) is a thin shell over one process-wide Solver.
#pragma once

#include <string>

#include "integrator/dls001.h"
#include "support/simd_path.h"

namespace zrb {
class Console;
}

namespace zrb::integrator {

class SparseLu;
class Sensitivities;

// Structurally orthogonal groups of the Jacobian's columns: no row of the
// pattern holds two columns of one group, and row i of f reads no
// component of y outside row i of the pattern. Group g (from 0) holds the
// columns (from 0) columns[start[g]] .. columns[start[g + 1] - 1]; the
// pattern is in compressed columns, the rows (from 0) of column j being
// pattern_rows[pattern_start[j]] .. [pattern_start[j + 1] - 1].
struct ColumnGroups {
  int count = 0;
  const int* start = nullptr;
  const int* columns = nullptr;
  const int* pattern_start = nullptr;
  const int* pattern_rows = nullptr;
};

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

  // Optional capabilities; the integrator uses them where they apply.
  //
  // f at `lanes` states at once (2 or 4; 0 when not offered), for the
  // finite-difference columns of the full iteration matrix (method flags
  // ending in 2). y and ydot hold N groups of `lanes` doubles, element i of
  // state k at index i x lanes + k (both from 0); lane k must give exactly
  // the bits rhs gives for state k. lane_scratch: 2 x N x lanes doubles of
  // the caller's, for the states and their derivatives.
  int lanes = 0;
  void (*rhs_lanes)(void* context, double t, const double* y, double* ydot) = nullptr;
  double* lane_scratch = nullptr;
  // The Jacobian on the sparsity pattern of the Solver's sparse LU (method
  // flags ending in 1 with Solver::kernels.sparse set): stores
  // df(i)/dy(j) at every position of the pattern, in its order.
  void (*jac_sparse)(void* context, double t, const double* y, double* values) = nullptr;
  // Column groups of the Jacobian (method flags ending in 2): the
  // finite-difference matrix perturbs every column of a group at once, one
  // evaluation of f per group (per W groups with rhs_lanes) instead of one
  // per column. Each column keeps its own increment and scaling, and every
  // element of it the bits of the evaluation with its column perturbed
  // alone: in a row outside its pattern, (FSAVE - FSAVE) x (-HEL/R), what
  // that evaluation gives there. NFEVAL still grows by N per matrix (the
  // method's count of column differences); Solver::rhs_calls counts the
  // calls made.
  const ColumnGroups* column_groups = nullptr;
};

// What a problem's arithmetic runs on. The vector path and the choice of
// level-1 kernels change no bit of the results (the system's BLAS aside,
// when it is not the reference one); the sparse LU does.
struct Kernels {
  // The vector path of the integrator's own loops: the interpolation at
  // TOUT (four rows at a time on avx2) and, with own_blas, the level-1
  // kernels of the dense LU. Only a path the processor has.
  SimdPath simd = SimdPath::scalar;
  // The level-1 kernels of the dense LU (method flags ending in 1 and 2):
  // false, the system's BLAS (idamax_, dscal_, daxpy_, ddot_ of whichever
  // library the program links); true, the integrator's own on `simd`, with
  // the reference BLAS's bits.
  bool own_blas = false;
  // With method flags ending in 1 and OdeSystem::jac_sparse: P is formed on
  // this factorisation's pattern and factored by it instead of the dense LU
  // in WMAT. Made by the caller before the first call (it allocates).
  SparseLu* sparse = nullptr;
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
  Kernels kernels;
  // When set, a call with ITASK 1 or 4 that returns the solution at TOUT by
  // interpolation checks TOUT as usual but leaves y as the integrator's
  // scratch instead of writing y(TOUT) into it (T is still TOUT). For a
  // caller that looks at y after some of its calls only: it clears this
  // before those. The integration never reads y between calls, so nothing
  // else changes, to the bit.
  bool skip_tout_interpolation = false;
  // When set, the forward sensitivities of the problem's parameters are
  // solved beside the state on its steps (sensitivities.h); made by the
  // caller before the problem starts. Null (the default) costs nothing.
  Sensitivities* sensitivities = nullptr;
  // Calls of f (rhs or rhs_lanes: a lane-wise call counts once) since the
  // problem started; NFEVAL counts the evaluations the method defines.
  long long rhs_calls = 0;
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
