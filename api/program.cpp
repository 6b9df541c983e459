// The program ZRB_surface_EQ as a client of the library.
#include <memory>

#include "api/zrb_surface.h"
#include "driver/file_size_signal.h"
#include "driver/model_run.h"

namespace zrb {

int run_program(const std::string& dir) {
  ignore_file_size_signal();
  // About 200 KB: on the heap, not on the stack.
  auto run = std::make_unique<ModelRun>();
  Console console(1);
  return exit_code(run_model(run.get(), dir.c_str(), console));
}

}  // namespace zrb
