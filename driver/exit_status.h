// Exit status of the ZRB_surface_EQ process, one code per way a run can end.
#pragma once

namespace zrb::driver {

enum class ExitStatus : int {
  normal_end = 0,          // "DONE..."
  integrator_failure = 1,  // the solver gave up; the console says why
  file_error = 2,          // an input or output file could not be opened,
                           // read, created or written; the console names
                           // the file and the line or record (and the
                           // program's one environment check: ZRB_SIMD
                           // naming a vector path the processor lacks)
  interrupted = 130,       // a library run stopped from outside (an
                           // interrupt); the program itself never is
};

inline int exit_code(ExitStatus s) { return static_cast<int>(s); }

}  // namespace zrb::driver
