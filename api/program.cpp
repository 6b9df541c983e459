// The program ZRB_surface_EQ as a client of the library.
#include <cstdio>
#include <cstring>
#include <memory>

#include "api/zrb_surface.h"
#include "driver/file_size_signal.h"
#include "driver/model_run.h"
#include "driver/standard_descriptors.h"
#include "support/error_text.h"

namespace zrb {

int run_program(const std::string& dir, bool fast, bool closed, bool recover) {
  ignore_file_size_signal();
  open_standard_descriptors();
  Console console(1);
  // ZRB_SIMD may force a vector path; one this processor cannot run stops
  // the program before it starts, like an unreadable input.
  const SimdChoice& simd = process_simd_choice();
  if (!simd.error.empty()) {
    FreeLine().text(simd.error.c_str()).emit(console);
    return exit_code(ExitStatus::file_error);
  }
  // About 200 KB: on the heap, not on the stack.
  auto run = std::make_unique<ModelRun>();
  run->integrator.method.simd = simd.path;
  run->integrator.method.fast = fast;
  run->integrator.method.closed = closed;
  const ExitStatus status = run_model(run.get(), dir.c_str(), console, recover);
  if (!console.ok()) {
    // The transcript is lost (a full disk, a closed pipe): whatever the run
    // did, it did not end as a run that can be checked. Standard error is
    // the only place left to say so.
    char msg[256];
    std::snprintf(msg, sizeof msg,
                  "ZRB_surface_EQ: standard output could not be written (%s); the console "
                  "transcript of this run is incomplete",
                  ErrorText(console.error()).c_str());
    write_line(2, msg, std::strlen(msg));
    return exit_code(ExitStatus::file_error);
  }
  return exit_code(status);
}

}  // namespace zrb
