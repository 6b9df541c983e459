// Solves the chord corrector's linear system with the stored factors.
#pragma once

#include "integrator/src/workspace.h"

namespace zrb::integrator {

// x := P^-1 x with the factors left by dprepj. Sets IERSOL to 0, or to 1 in
// the diagonal mode when a diagonal entry becomes singular after a change of
// H*ELJAC.
void dsolsy(const Workspace& w, Vec x);

}  // namespace zrb::integrator
