/*
 * One std::signal call sets the disposition; no handler code runs.
 */
#include "driver/file_size_signal.h"

#include <csignal>

namespace zrb::driver {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace zrb::driver
