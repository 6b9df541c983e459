#include "integrator/src/dumach.h"

namespace zrb::integrator {

// Kept out of line so the compiler cannot fold the loop of dumach into a
// comparison at a wider precision.
__attribute__((noinline)) void dumsum(double a, double b, double* c) { *c = a + b; }

double dumach() {
  double u = 1.0;
  double c = 0.0;
  do {
    u = u * 0.5;
    dumsum(1.0, u, &c);
  } while (c != 1.0);
  return 2.0 * u;
}

}  // namespace zrb::integrator
