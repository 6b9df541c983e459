// The result files are opened, written and closed around every single line,
// so that a run that stops at any point leaves only complete lines behind.
// A write that fails part-way (a full disk, the file-size limit) is undone,
// so the file still ends at its last complete line. Plain POSIX calls:
// nothing is allocated, which matters because rows are written while the
// integration runs.
#pragma once

#include <cstddef>

namespace zrb {

// Both return false when the file cannot be opened or written, with errno
// saying why.

// Creates the file (or empties an existing one) and writes one line.
bool create_with_line(const char* path, const char* line, std::size_t n);

// Opens the file for appending (creating it if missing) and adds one line.
bool append_line(const char* path, const char* line, std::size_t n);

// The length of the open regular file fd, with its write position moved to
// the end; -1 for anything that is not a regular file (a pipe, a device),
// which can be neither measured nor cut back.
long long file_end(int fd);

// Cuts the regular file fd back to `length` and moves its write position
// there; errno is left as it was, since the caller reports the failure that
// made the cut necessary.
void cut_back(int fd, long long length);

// Adds text[0..n-1] at the end of the open file fd as one unit: afterwards a
// regular file holds all of it, or, when the write fails or is cut short,
// ends where it ended before (errno says why). A write that would take the
// file beyond the process's file-size limit is not tried at all and fails
// with EFBIG: the kernel would write up to the limit and then raise SIGXFSZ,
// whose default action ends the run before it could name the file.
bool append_whole(int fd, const char* text, std::size_t n);

}  // namespace zrb
