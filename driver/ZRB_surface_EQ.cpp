// ZRB_surface_EQ: surface-mediated methane formation with H/D and 12C/13C
// isotopologues. Takes no arguments and works in the current directory.
#include "driver/model_run.h"

int main() {
  zrb::ModelRun run;
  return zrb::exit_code(zrb::run_model(&run));
}
