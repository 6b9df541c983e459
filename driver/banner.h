// The start-up banner on the console.
#pragma once

#include "support/console.h"

namespace zrb::driver {

// Ten free-form lines. The texts are the model's own, including line 10,
// which still names the run-inputs file by its old name.
void print_banner(Console& console);

}  // namespace zrb::driver
