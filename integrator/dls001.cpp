#include "integrator/dls001.h"

namespace zrb::integrator {

// Zero at program start, like every static record.
Dls001 dls001;

}  // namespace zrb::integrator
