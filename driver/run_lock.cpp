#include "driver/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "driver/run_settings.h"
#include "support/paths.h"

namespace zrb::driver {

RunLock::RunLock(const char* dir) {
  // flock locks the open file, whatever the access mode; it ends with the
  // descriptor, also when the process is killed. Two descriptors of the
  // same file conflict even within one process, so runs on threads of one
  // process keep each other out as well.
  directory_fd_ = ::open(dir != nullptr && dir[0] != '\0' ? dir : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory_fd_ >= 0 && !lock(directory_fd_)) return;
  char path[PATH_CAPACITY];
  join_path(dir, RUN_INPUTS_FILE, path, sizeof path);
  // Opened without waiting: a FIFO there would otherwise keep the run
  // waiting for a writer before the reading could refuse it.
  inputs_fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (inputs_fd_ >= 0 && (::fstat(inputs_fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(inputs_fd_);
    inputs_fd_ = -1;
  }
  if (inputs_fd_ >= 0) lock(inputs_fd_);
}

bool RunLock::lock(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    held_elsewhere_ = errno == EWOULDBLOCK;
    return !held_elsewhere_;
  }
  return true;
}

RunLock::~RunLock() {
  if (inputs_fd_ >= 0) ::close(inputs_fd_);
  if (directory_fd_ >= 0) ::close(directory_fd_);
}

const char* RunLock::refusal_text() {
  static const std::string text = std::string("Another run is working in this directory (it holds ") +
                                  RUN_INPUTS_FILE + "); this run stops without touching its files";
  return text.c_str();
}

void RunLock::refuse(Console& console) const { FreeLine().text(refusal_text()).emit(console); }

}  // namespace zrb::driver
