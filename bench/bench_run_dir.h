// A scratch working directory holding the bundled example inputs, for runs
// of the model inside the benchmark process.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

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

  // Calls run() in this directory with standard output sent to /dev/null
  // (the model writes its console there); returns what run() returns.
  template <class Run>
  auto run_quietly(Run&& run) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(path_);
    const int null = ::open("/dev/null", O_WRONLY);
    const int saved = ::dup(1);
    ::dup2(null, 1);
    auto result = run();
    ::dup2(saved, 1);
    ::close(saved);
    ::close(null);
    std::filesystem::current_path(previous);
    return result;
  }

 private:
  std::string path_;
};

}  // namespace zrb_bench
