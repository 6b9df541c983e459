#include "driver/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "driver/run_settings.h"
#include "support/paths.h"

namespace zrb {

RunLock::RunLock(const char* dir) {
  char path[PATH_CAPACITY];
  join_path(dir, RUN_INPUTS_FILE, path, sizeof path);
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  // flock locks the open file, whatever the access mode; it ends with the
  // descriptor, also when the process is killed.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    held_elsewhere_ = errno == EWOULDBLOCK;
    break;
  }
}

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

void RunLock::refuse(Console& console) const {
  char msg[256];
  std::snprintf(msg, sizeof msg,
                "Another run is working in this directory (it holds %s); this run stops "
                "without touching its files",
                RUN_INPUTS_FILE);
  FreeLine().text(msg).emit(console);
}

}  // namespace zrb
