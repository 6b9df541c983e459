// The bundled example, run by the built program, reproduces the console and
// the three output files of the stored golden run byte for byte.
//
// The fixtures in golden/ were written by the program as it stood before
// any performance work (see golden/README.md). The integrator's step
// sequence reacts to the last bit of every sum, so a change that regroups
// one floating-point operation anywhere in the right-hand side, the
// finite-difference Jacobian, the LU factors or the interpolation shows up
// here as a different digit, a different step count or a different row.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_inputs.h"

namespace {

namespace fs = std::filesystem;
using zrb_test::TempDir;

std::string golden(const std::string& name) { return std::string(ZRB_GOLDEN_DIR "/") + name; }

// Copies what a differing run produced next to the test binary, so the
// difference can be looked at with diff after the test has failed.
void keep_for_inspection(const TempDir& dir) {
  const fs::path keep = fs::path(ZRB_MISMATCH_DIR);
  std::error_code ec;
  fs::remove_all(keep, ec);
  fs::create_directories(keep, ec);
  for (const auto& entry : fs::directory_iterator(dir.path(), ec))
    fs::copy_file(entry.path(), keep / entry.path().filename(),
                  fs::copy_options::overwrite_existing, ec);
}

// Line number (from 1) and both texts of the first line that differs, or an
// empty string when the two texts are equal.
std::string first_difference(const std::string& expected, const std::string& actual) {
  if (expected == actual) return "";
  const std::vector<std::string> e = zrb_test::split_lines(expected);
  const std::vector<std::string> a = zrb_test::split_lines(actual);
  for (std::size_t i = 0; i < e.size() || i < a.size(); ++i) {
    const std::string el = i < e.size() ? e[i] : "<end of file>";
    const std::string al = i < a.size() ? a[i] : "<end of file>";
    if (el != al)
      return "line " + std::to_string(i + 1) + "\n  expected: " + el + "\n  actual:   " + al;
  }
  return "the line ends differ";
}

// The SHA-256 digest of a file as 64 hex digits, from coreutils' sha256sum.
std::string sha256_of(const std::string& path) {
  const std::string command = "sha256sum '" + path + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char digest[65] = {};
  const std::size_t n = std::fread(digest, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(digest, n);
}

// Registered once per vector path too (ZRB_SIMD in the environment), all
// of which must give these bytes.
class GoldenRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!zrb_test::forced_simd_path_runs_here()) return;
    dir_ = new TempDir;
    for (const char* name : {"ZRB_surface_EQ_inputs.dat", "ZRBX.specs", "ZRBXrxns.rates"})
      fs::copy_file(fs::path(ZRB_EXAMPLE_DIR) / name, dir_->file(name));
    run_ = new zrb_test::ProgramRun(zrb_test::run_program(*dir_));
  }
  static void TearDownTestSuite() {
    if (dir_ == nullptr) return;
    if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) keep_for_inspection(*dir_);
    delete run_;
    delete dir_;
  }
  void SetUp() override { ZRB_SKIP_UNLESS_THE_SIMD_PATH_RUNS_HERE(); }
  static TempDir* dir_;
  static zrb_test::ProgramRun* run_;
};
TempDir* GoldenRun::dir_ = nullptr;
zrb_test::ProgramRun* GoldenRun::run_ = nullptr;

TEST_F(GoldenRun, EndsNormally) { EXPECT_EQ(run_->status, 0); }

TEST_F(GoldenRun, ConsoleIsUnchanged) {
  EXPECT_EQ(first_difference(zrb_test::read_file(golden("console.txt")), run_->output), "");
}

// The two result files, compared whole.
TEST_F(GoldenRun, ResultFilesAreUnchanged) {
  for (const char* name : {"ZRB_results.dat", "ZRB_isotope_results.dat"}) {
    ASSERT_TRUE(fs::exists(dir_->file(name))) << name;
    EXPECT_EQ(first_difference(zrb_test::read_file(golden(name)),
                               zrb_test::read_file(dir_->file(name))),
              "")
        << name;
  }
}

// The rate report (8920 lines) by its digest.
TEST_F(GoldenRun, RateReportIsUnchanged) {
  const std::string stored = zrb_test::read_file(golden("ZRB_rates_ouput.dat.sha256")).substr(0, 64);
  ASSERT_EQ(stored.size(), 64u);
  EXPECT_EQ(sha256_of(dir_->file("ZRB_rates_ouput.dat")), stored)
      << "the rate report differs from the golden run's; the files of this run are kept in "
      << ZRB_MISMATCH_DIR;
}

}  // namespace
