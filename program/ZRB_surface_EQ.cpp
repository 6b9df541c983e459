// ZRB_surface_EQ: surface-mediated methane formation with H/D and 12C/13C
// isotopologues. Works in the current directory. Without arguments it is
// the exact mode, the program's digits, and a failure of the integrator
// ends the run. --fast runs the fast mode for ensembles, whose results
// differ in the last digits; --closed runs a closed vessel, whose H2, HD
// and CO sources are consumed; --recover restarts the integrator after
// ISTATE -4 or -5 (at most 10 times) instead of ending the run; --help says
// what it reads and writes and ends with status 0. Any other argument stops
// it with status 2.
#include <cstdio>
#include <cstring>

#include "api/zrb_surface.h"

int main(int argc, char** argv) {
  bool fast = false;
  bool closed = false;
  bool recover = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fast") == 0) {
      fast = true;
    } else if (std::strcmp(argv[i], "--closed") == 0) {
      closed = true;
    } else if (std::strcmp(argv[i], "--recover") == 0) {
      recover = true;
    } else if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(zrb::program_help().c_str(), stdout);
      return 0;
    } else {
      std::printf(
          " Unknown argument '%s'; the options are --fast (the fast mode), --closed (a closed "
          "vessel) and --recover (restart the integrator after ISTATE -4 or -5)\n",
          argv[i]);
      return 2;
    }
  }
  return zrb::run_program(".", fast, closed, recover);
}
