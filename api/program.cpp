// The program ZRB_surface_EQ as a client of the library.
#include <memory>

#include "api/zrb_surface.h"
#include "driver/model_run.h"

namespace zrb {

int run_program(const std::string& dir, bool fast) {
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
  return exit_code(run_model(run.get(), dir.c_str(), console));
}

}  // namespace zrb
