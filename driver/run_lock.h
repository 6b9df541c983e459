// One run at a time in a directory. The program holds an exclusive lock on
// its run-inputs file, which it opens anyway, for as long as it runs; a
// second run started in the same directory meanwhile (a queued job retried,
// say) finds it held and stops before it touches any file, instead of
// interleaving its rows with the first run's. No new file is made for it.
#pragma once

#include "support/console.h"

namespace zrb {

class RunLock {
 public:
  // Takes the lock on the run-inputs file in `dir`. When the file cannot be
  // opened the run goes on without a lock (reading it reports why).
  explicit RunLock(const char* dir);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // False when another run holds the directory; then the console line
  // saying so has been written by refuse().
  bool held_elsewhere() const { return held_elsewhere_; }
  void refuse(Console& console) const;

 private:
  int fd_ = -1;
  bool held_elsewhere_ = false;
};

}  // namespace zrb
