// Forms and factors the iteration matrix P = I - H*ELJAC*J of the chord
// corrector.
#pragma once

#include "integrator/src/workspace.h"

namespace zrb::integrator {

// On entry w.y holds the predicted solution at TCUR and w.fsave holds f
// there. Forms J by the mode ITERKIND (1 user full, 2 finite differences
// full, 3 diagonal approximation, 4 user banded, 5 finite differences
// banded), forms P and factors it in w.wmat / w.iwmat. ftemp is a scratch
// vector of N doubles. Leaves y as it was (except mode 3), adds 1 to NJEVAL
// and the extra f evaluations to NFEVAL, sets JFRESH = 1 and IERJAC = 1 when
// P is singular.
void dprepj(const Workspace& w, Vec ftemp);

}  // namespace zrb::integrator
