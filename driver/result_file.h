// The result files are opened, written and closed around every single line,
// so that a run that stops at any point leaves only complete lines behind.
// A write that fails part-way (a full disk, the file-size limit) is undone,
// so the file still ends at its last complete line. Plain POSIX calls:
// nothing is allocated, which matters because rows are written while the
// integration runs.
#pragma once

#include <cstddef>

namespace zrb::driver {

// Both return false when the file cannot be opened or written, with errno
// saying why.

// Creates the file (or empties an existing one) and writes one line.
bool create_with_line(const char* path, const char* line, std::size_t n);

// Opens the file for appending (creating it if missing) and adds one line.
bool append_line(const char* path, const char* line, std::size_t n);

// Additions at the end of an open file, each one whole or not at all:
// afterwards a regular file holds all of an addition or, when the write
// fails or is cut short, ends where it ended before (errno says why). An
// addition that would take the file beyond the process's file-size limit is
// not tried at all and fails with EFBIG: the kernel would write up to the
// limit and then raise SIGXFSZ, whose default action ends the run before it
// could name the file. The length and the limit are taken once, at
// construction, so that an addition costs one write; nothing else may write
// to the file meanwhile.
class WholeAppends {
 public:
  // Moves the write position of a regular file to its end.
  explicit WholeAppends(int fd);
  bool append(const char* text, std::size_t n);
  // The file's length; -1 for anything but a regular file (a pipe, a
  // device), which can be neither measured nor cut back.
  long long length() const { return length_; }
  // Cuts a regular file back to an earlier length; errno is left as it was,
  // since the caller reports the failure that made the cut necessary.
  void cut_back(long long length);

 private:
  int fd_;
  long long length_ = -1;
  unsigned long long limit_ = ~0ULL;  // RLIMIT_FSIZE in bytes
};

// One addition to fd, as WholeAppends(fd).append(text, n).
bool append_whole(int fd, const char* text, std::size_t n);

}  // namespace zrb::driver
