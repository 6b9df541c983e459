#include "driver/result_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zrb {
namespace {

// On failure errno says why (the first failure, not a later close).
bool write_and_close(int fd, const char* line, std::size_t n) {
  if (fd < 0) return false;
  int first_error = 0;
  char buf[2048];
  bool ok = n + 1 <= sizeof buf;
  if (ok) {
    std::memcpy(buf, line, n);
    buf[n] = '\n';
    const char* p = buf;
    std::size_t left = n + 1;
    while (left > 0) {
      ssize_t w = ::write(fd, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        first_error = w < 0 ? errno : ENOSPC;
        ok = false;
        break;
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
  }
  // A failed close can mean the data never reached the file.
  if (::close(fd) != 0 && ok) {
    first_error = errno;
    ok = false;
  }
  if (!ok) errno = first_error != 0 ? first_error : EMSGSIZE;
  return ok;
}

}  // namespace

bool create_with_line(const char* path, const char* line, std::size_t n) {
  return write_and_close(::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644), line, n);
}

bool append_line(const char* path, const char* line, std::size_t n) {
  return write_and_close(::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644), line, n);
}

}  // namespace zrb
