// Descriptors 0, 1 and 2 open at the start of a run. A program started with
// one of them closed (">&-") would hand that number to the first file it
// opens, and its console lines would land in that file: the rate report
// would begin with " Opening rate file: ...". Meant for main(), like
// ignore_file_size_signal.
#pragma once

namespace zrb::driver {

// Opens /dev/null on each of the three that is closed.
void open_standard_descriptors();

}  // namespace zrb::driver
