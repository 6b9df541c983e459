/*
 * Turns the tolerances and the current solution into one error weight per component.
 */
#include "integrator/dewset.h"

#include <cmath>

namespace zrb::integrator {

void dewset(int n, int itol, const double* rtol, const double* atol, const double* ycur,
            double* ewt) {
  // With itol 3, rtol is read per component and atol only at element 0; outside 2 to 4 both are
  // scalars.
  const bool rtol_array = itol == 3 || itol == 4;
  const bool atol_array = itol == 2 || itol == 4;
  for (int i = 0; i < n; ++i) {
    const double r = rtol_array ? rtol[i] : rtol[0];
    const double a = atol_array ? atol[i] : atol[0];
    ewt[i] = r * std::fabs(ycur[i]) + a;
  }
}

}  // namespace zrb::integrator
