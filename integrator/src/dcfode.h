// Method coefficients and error-test constants for every order of one
// method, in Nordsieck form.
#pragma once

#include "integrator/dls001.h"

namespace zrb::integrator {

// Fills LCOTAB(i, q), the coefficients l(1)..l(q+1) of order q, and
// TSTTAB(k, q), the error-test constants for lowering (k 1), keeping (2) and
// raising (3) order q, for q = 1 to 12 (method 1, implicit Adams) or 1 to 5
// (method 2, backward differentiation; the other columns are not touched).
void dcfode(int method, double (&LCOTAB)[kMaxOrderAll][kLmaxCoef],
            double (&TSTTAB)[kMaxOrderAll][3]);

}  // namespace zrb::integrator
