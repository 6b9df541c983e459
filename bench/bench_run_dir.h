// A scratch working directory holding the bundled example inputs, for runs
// of the model inside the benchmark process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "driver/model_run.h"

namespace zrb_bench {

class RunDirectory {
 public:
  RunDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zrb_bench_XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    for (const char* name : {"ZRB_surface_EQ_inputs.dat", "ZRBX.specs", "ZRBXrxns.rates"})
      std::filesystem::copy_file(std::filesystem::path(ZRB_EXAMPLE_DIR) / name,
                                 std::filesystem::path(path_) / name);
  }
  ~RunDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  RunDirectory(const RunDirectory&) = delete;
  RunDirectory& operator=(const RunDirectory&) = delete;

  // Runs the program's stages on run in this directory, with the console
  // sent to /dev/null.
  zrb::driver::ExitStatus run_quietly(zrb::driver::ModelRun* run) {
    const int null = ::open("/dev/null", O_WRONLY);
    zrb::Console console(null);
    const zrb::driver::ExitStatus status = zrb::driver::run_model(run, path_.c_str(), console);
    ::close(null);
    return status;
  }

  // Calls run() with standard output sent to /dev/null; returns what run()
  // returns.
  template <class Run>
  auto with_quiet_stdout(Run&& run) {
    const int null = ::open("/dev/null", O_WRONLY);
    const int saved = ::dup(1);
    ::dup2(null, 1);
    auto result = run();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
    return result;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace zrb_bench
