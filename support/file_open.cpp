#include "support/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zrb {
namespace {

// The refusal code of a file that is not a regular one, for an input (true)
// or an output (false); 0 when the file may be used.
int refusal(int fd, const struct stat& st, bool input) {
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISFIFO(st.st_mode)) return NOT_REGULAR_FIFO;
  if (S_ISSOCK(st.st_mode)) return NOT_REGULAR_SOCKET;
  if (S_ISCHR(st.st_mode) && ::isatty(fd)) return NOT_REGULAR_TERMINAL;
  if (input) return 0;  // a directory, or a device that never waits
  return S_ISDIR(st.st_mode) ? EISDIR : NOT_REGULAR_DEVICE;
}

// Checks an opened descriptor and clears the O_NONBLOCK it was opened
// with (only there so that opening a FIFO could not wait); the descriptor,
// or -1 with errno set (and the descriptor closed).
int checked(int fd, bool input) {
  if (fd < 0) return -1;
  struct stat st;
  int error = ::fstat(fd, &st) != 0 ? errno : refusal(fd, st, input);
  if (error == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) error = errno;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// A stream over the descriptor; nullptr with errno kept (and the
// descriptor closed) when it cannot be made.
std::FILE* stream_of(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return f;
}

bool is_link(const char* path) {
  struct stat st;
  return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

const char* not_regular_text(int error) {
  switch (error) {
    case NOT_REGULAR_FIFO: return "Is a FIFO (a named pipe), not a regular file";
    case NOT_REGULAR_SOCKET: return "Is a socket, not a regular file";
    case NOT_REGULAR_TERMINAL: return "Is a terminal, not a regular file";
    case NOT_REGULAR_DEVICE: return "Is a device, not a regular file";
    default: return nullptr;
  }
}

std::FILE* open_input_file(const char* path) {
  return stream_of(checked(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK), true), "r");
}

int open_output_file(const char* path, OutputMode mode) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                    (mode == OutputMode::append ? O_APPEND : O_TRUNC);
  int fd = ::open(path, flags, 0644);
  if (fd < 0 && errno == ELOOP && is_link(path)) {
    // A link at the name: it goes, and a new file of the run's own takes its
    // place (O_EXCL: if another link appears meanwhile, that is a failure).
    if (::unlink(path) != 0 && errno != ENOENT) return -1;
    fd = ::open(path, flags | O_EXCL, 0644);
  } else if (fd < 0 && errno == ENXIO) {
    // A FIFO that nobody reads (opened without waiting for a reader).
    struct stat st;
    if (::lstat(path, &st) == 0 && S_ISFIFO(st.st_mode)) errno = NOT_REGULAR_FIFO;
    return -1;
  }
  return checked(fd, false);
}

std::FILE* open_output_stream(const char* path) {
  return stream_of(open_output_file(path, OutputMode::truncate), "w");
}

}  // namespace zrb
