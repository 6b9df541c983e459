#include "integrator/dls001.h"

#include "integrator/solver.h"

namespace zrb::integrator {

namespace {
// Static storage: zero at program start, like every static record.
Solver the_process_solver;
}  // namespace

Solver& process_solver() { return the_process_solver; }

Dls001& dls001 = the_process_solver.state;

}  // namespace zrb::integrator
