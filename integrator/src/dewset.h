// Error weights from the tolerances and the current solution.
#pragma once

namespace zrb::integrator {

// ewt(i) = RTOL * |ycur(i)| + ATOL, where RTOL is rtol[0] for itol 1 and 2
// and rtol[i] for 3 and 4, and ATOL is atol[0] for itol 1 and 3 and atol[i]
// for 2 and 4. The caller has checked itol.
void dewset(int n, int itol, const double* rtol, const double* atol, const double* ycur,
            double* ewt);

}  // namespace zrb::integrator
