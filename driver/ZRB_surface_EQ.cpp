// ZRB_surface_EQ: surface-mediated methane formation with H/D and 12C/13C
// isotopologues. Works in the current directory. Without arguments it is
// the exact mode, the program's digits; --fast runs the fast mode for
// ensembles, whose results differ in the last digits. Any other argument
// stops it with status 2.
#include <cstdio>
#include <cstring>

#include "api/zrb_surface.h"

int main(int argc, char** argv) {
  bool fast = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--fast") == 0) {
      fast = true;
    } else {
      std::printf(" Unknown argument '%s'; the only option is --fast (the fast mode)\n", argv[i]);
      return 2;
    }
  }
  return zrb::run_program(".", fast);
}
