// Restarts of the integrator after it gave up on a step.
//
// The integrator returns ISTATE -4 when the error test of one step failed
// repeatedly (or at the smallest step size) and -5 when its corrector
// failed to converge repeatedly. On this network both happen on healthy
// states: after a few error-test failures at a large step, the step core's
// fixed rule (order 1, step x 0.1 per failure, at most 10 failures) cannot
// shrink the step fast enough for species that relax at 1e4 to 1e11 per s,
// and the step is lost by one cut. A run that recovers calls the
// integrator again as a new problem (ISTATE 1) from the time and state it
// returned, with the run's tolerances (RTOL as relaxed so far), lets every
// later call take up to RESTART_MAX_STEPS steps, and goes on to the same
// output times. The new problem chooses its first step afresh from f at the
// returned state and builds its history from order 1, so it costs a few
// dozen short steps and one or two iteration matrices. A run restarts at
// most MAX_RESTARTS times; the failure after that ends it as it would
// have ended without recovery, and so does a failure of a problem that has
// not taken a step yet (it would repeat itself exactly).
#pragma once

#include "support/console.h"

namespace zrb::driver {

constexpr int MAX_RESTARTS = 10;
// The step limit per call after a restart (the optional input MXSTEP):
// 500 steps would make the long intervals of a restarted run, which starts
// again at order 1 and small steps, run out of steps and relax RTOL.
constexpr int RESTART_MAX_STEPS = 5000;

// One restart: where the integrator gave up and what the run was doing.
struct RestartRecord {
  double time = 0;       // s: T returned by the failed call (its TCUR); the new problem starts here
  int istate = 0;        // -4 (error test) or -5 (corrector convergence)
  double step_size = 0;  // s: H of the last failed attempt (RWORK(12), as in the message)
  int row = 0;           // the output row (0-based) the failed call was heading for
  double tout = 0;       // s: TOUT of the failed call
};

// The restarts of one run, kept in place: a run never allocates for them.
struct RestartLog {
  int count = 0;
  RestartRecord records[MAX_RESTARTS];

  bool full() const { return count == MAX_RESTARTS; }
  void add(const RestartRecord& r) { records[count++] = r; }
};

// The failures a restart may rescue: ISTATE -4 and -5. (-1 is the step
// limit, which the run answers by relaxing RTOL; -2, -3 and -6 are the
// caller's tolerances or inputs, which a restart would not change.)
inline bool restartable(int istate) { return istate == -4 || istate == -5; }

// The console line after the integrator's own message, for restart
// `number` (1..MAX_RESTARTS): " Integrator restarted after ISTATE = -4 at
// T = 950492.80399484 s, step size 0.0002451746243355 s (restart 1 of at
// most 10)", every real in its shortest exact form.
void print_restart(const RestartRecord& r, int number, Console& console);

}  // namespace zrb::driver
