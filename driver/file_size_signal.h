// The file-size limit signal. A write that reaches the process's file-size
// limit (ulimit -f) raises SIGXFSZ, whose default action ends the process at
// once, without a message and with a half-written line. Ignored, the same
// write fails with EFBIG instead, which the writers report with the file's
// name, undo, and turn into exit status 2.
#pragma once

namespace zrb::driver {

// Ignores SIGXFSZ for the rest of the process. Meant for main(), before the
// run starts: it changes a process-wide setting, which a library must not
// do behind its caller's back. The result writers and the rate report check
// the limit themselves before each write, so they never raise the signal;
// this covers every other write, the console's included.
void ignore_file_size_signal();

}  // namespace zrb::driver
