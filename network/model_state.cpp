#include "network/model_state.h"

namespace zrb {

// Static storage: zero at program start.
RateBlock bl1;

}  // namespace zrb
