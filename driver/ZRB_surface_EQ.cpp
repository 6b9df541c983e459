// ZRB_surface_EQ: surface-mediated methane formation with H/D and 12C/13C
// isotopologues. Takes no arguments and works in the current directory.
#include "api/zrb_surface.h"

int main() { return zrb::run_program("."); }
