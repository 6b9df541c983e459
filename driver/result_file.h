// The result files are opened, written and closed around every single line,
// so that a run that stops at any point leaves only complete lines behind.
// Plain POSIX calls: nothing is allocated, which matters because rows are
// written while the integration runs.
#pragma once

#include <cstddef>

namespace zrb {

// Both return false when the file cannot be opened or written, with errno
// saying why.

// Creates the file (or empties an existing one) and writes one line.
bool create_with_line(const char* path, const char* line, std::size_t n);

// Opens the file for appending (creating it if missing) and adds one line.
bool append_line(const char* path, const char* line, std::size_t n);

}  // namespace zrb
