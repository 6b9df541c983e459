// The last stage of a run: the result files, the run summary, one call of
// the stiff integrator per pass, a row of results at every 1000th call, the
// relaxation of the relative tolerance when a call runs out of steps, and
// the end of the run.
#pragma once

#include "network/model_state.h"

namespace zrb {

// What the loop takes from the run settings and the rate stage.
struct IntegrationInputs {
  int pass_count;          // passes of the loop; none below 1
  double time_step;        // added to TOUT after every successful call
  double atol;             // scalar absolute tolerance
  double rtol;             // scalar relative tolerance, times 10 per relaxation
  double run_temperature;  // degrees Celsius, as read (only printed)
  double alpha_13ch3d;     // equilibrium factors, printed in the summary
  double alpha_ch2d2;
};

// Output points fall on every OUTPUT_INTERVAL-th integrator call.
constexpr int OUTPUT_INTERVAL = 1000;

// Runs the stage and returns the process exit status: 0 after a normal end
// ("DONE..."), 1 after an integrator failure, 2 when a result file cannot
// be created or written. names[i] is the 8-character name of species i + 1.
int run_integration(const IntegrationInputs& in, const char (*names)[8], SpeciesVector& y);

}  // namespace zrb
