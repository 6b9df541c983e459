/*
 * Prints the console notice of one restart, a blank line and then a line of free-format fields.
 */
#include "driver/integrator_restarts.h"

namespace zrb::driver {

// The text below spells out 10, so another limit must stop the build.
static_assert(MAX_RESTARTS == 10, "the restart line names the limit");

void print_restart(const RestartRecord& r, int number, Console& console) {
  console.line("");
  FreeLine()
      .text("Integrator restarted after ISTATE =")
      .integer(r.istate)
      .text("at T =")
      .real(r.time)
      .text("s, step size")
      .real(r.step_size)
      .text("s (restart")
      .integer(number)
      .text("of at most 10)")
      .emit(console);
}

}  // namespace zrb::driver
