// ZRB_surface_EQ: surface-mediated methane formation with H/D and 12C/13C
// isotopologues. Takes no arguments and works in the current directory.
#include <memory>

#include "driver/model_run.h"

int main() {
  auto run = std::make_unique<zrb::ModelRun>();
  zrb::Console console(1);
  return zrb::exit_code(zrb::run_model(run.get(), ".", console));
}
