// One run at a time in a directory. A run holds an exclusive lock on the
// directory itself and on its run-inputs file, when there is one, for as
// long as it runs: the program from its start, a library run that writes
// files from before its first file. A second run started in the same
// directory meanwhile (a queued job retried, a library run into the same
// output directory) finds one of them held and stops before it touches any
// file, instead of interleaving its rows with the first run's. No new file
// is made for it. (The run-inputs file is locked as well so that a run
// that locks only that file, as earlier builds of the program did, is
// still kept out.)
#pragma once

#include "support/console.h"

namespace zrb::driver {

class RunLock {
 public:
  // Takes the locks in `dir`. What cannot be opened (a directory that does
  // not exist, no run-inputs file, or one that is not a regular file) is not
  // locked: the run goes on, and reading or writing its files reports why.
  explicit RunLock(const char* dir);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // True when another run holds the directory; then refuse() writes the
  // console line that says so.
  bool held_elsewhere() const { return held_elsewhere_; }
  void refuse(Console& console) const;
  // That line's text, for a library run's error.
  static const char* refusal_text();

 private:
  bool lock(int fd);
  int directory_fd_ = -1;
  int inputs_fd_ = -1;
  bool held_elsewhere_ = false;
};

}  // namespace zrb::driver
