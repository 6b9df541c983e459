/*
 * Adds lines to files so that a failed addition is taken back. create_with_line and append_line
 * differ only in the open mode; both pass the descriptor to write_and_close, which owns it, writes
 * through WholeAppends and closes it. Failures travel as false plus errno, so errno is saved
 * around clean-up calls.
 */
#include "driver/result_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/file_open.h"

namespace zrb::driver {
namespace {

// On failure errno says why (the first failure, not a later close).
bool write_and_close(const char* path, int fd, const char* line, std::size_t n) {
  if (fd < 0) return false;
  char buf[2048];
  // The line feed needs room too: 2047 characters still fit, 2048 are refused.
  if (n + 1 > sizeof buf) {
    ::close(fd);
    errno = EMSGSIZE;
    return false;
  }
  std::memcpy(buf, line, n);
  buf[n] = '\n';
  WholeAppends file(fd);
  const long long before = file.length();
  bool ok = file.append(buf, n + 1);
  // Kept now because close may set errno itself.
  int error = errno;
  // A failed close can mean the data never reached the file whole; the
  // line is taken back by name, since the descriptor is gone.
  if (::close(fd) != 0 && ok) {
    error = errno;
    ok = false;
    const bool taken_back = before >= 0 && ::truncate(path, static_cast<off_t>(before)) == 0;
    static_cast<void>(taken_back);  // the close failure is what the caller reports
  }
  if (!ok) errno = error != 0 ? error : EIO;
  return ok;
}

}  // namespace

// For anything but a regular file length_ stays -1, which turns off the limit check and the
// cutting back in append.
WholeAppends::WholeAppends(int fd) : fd_(fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  length_ = static_cast<long long>(::lseek(fd, 0, SEEK_END));
  struct rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    limit_ = static_cast<unsigned long long>(limit.rlim_cur);
}

bool WholeAppends::append(const char* text, std::size_t n) {
  // With a limit of 1000 and a length of 990, 10 bytes are tried and 11 refused.
  if (length_ >= 0 && static_cast<unsigned long long>(length_) + n > limit_) {
    errno = EFBIG;
    return false;
  }
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(fd_, text + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      // length_ moves only after a whole addition, so here it still marks the old end.
      if (length_ >= 0) cut_back(length_);
      return false;
    }
    done += static_cast<std::size_t>(w);
  }
  if (length_ >= 0) length_ += static_cast<long long>(n);
  return true;
}

void WholeAppends::cut_back(long long length) {
  if (length_ < 0) return;
  const int error = errno;
  // The write position must follow the cut; on a descriptor not in append mode, the next write
  // would otherwise leave a gap of zero bytes.
  if (::ftruncate(fd_, static_cast<off_t>(length)) == 0) {
    ::lseek(fd_, static_cast<off_t>(length), SEEK_SET);
    length_ = length;
  }
  errno = error;
}

bool append_whole(int fd, const char* text, std::size_t n) { return WholeAppends(fd).append(text, n); }

bool create_with_line(const char* path, const char* line, std::size_t n) {
  return write_and_close(path, open_output_file(path, OutputMode::truncate), line, n);
}

bool append_line(const char* path, const char* line, std::size_t n) {
  return write_and_close(path, open_output_file(path, OutputMode::append), line, n);
}

}  // namespace zrb::driver
