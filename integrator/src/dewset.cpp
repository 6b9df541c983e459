#include "integrator/src/dewset.h"

#include <cmath>

#include "integrator/src/elementwise.h"

namespace zrb::integrator {

// weight(i) = RTOL x |y(i)| + ATOL, with RTOL and ATOL scalars or arrays as
// ITOL says. The scalar case, the model's, runs two elements at a time.
void dewset(int n, int itol, const double* rtol, const double* atol, const double* ycur,
            double* ewt) {
  if (itol == 1) {
    const double r = rtol[0];
    const double a = atol[0];
    elementwise(n, ewt, [r, a](auto y) { return r * magnitude(y) + a; }, ycur);
    return;
  }
  const bool rtol_array = itol == 3 || itol == 4;
  const bool atol_array = itol == 2 || itol == 4;
  for (int i = 0; i < n; ++i) {
    const double r = rtol_array ? rtol[i] : rtol[0];
    const double a = atol_array ? atol[i] : atol[0];
    ewt[i] = r * std::fabs(ycur[i]) + a;
  }
}

}  // namespace zrb::integrator
