// One step of the integration in Nordsieck form.
#pragma once

#include "integrator/src/workspace.h"

namespace zrb::integrator {

// Takes one step from TCUR with step H at order NORDER: predicts, corrects
// by iteration, tests the local error, updates the history array and
// chooses H and the order for the next step, retrying inside the call after
// a failed corrector or error test. On return KRESULT is 0 (TCUR advanced by
// HU; CORSUM holds the local error estimate), -1 (error test failed
// repeatedly or at HMIN) or -2 (corrector failed repeatedly or at HMIN);
// after a failure TCUR and HIST describe the solution at the entry time.
void dstode(const Workspace& w);

}  // namespace zrb::integrator
