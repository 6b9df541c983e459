/*
 * Prepares a run's inputs by a shell command and reads result files back for comparison.
 */
#include "example_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace zrb_test {

void write_example_inputs(const TempDir& dir, const std::vector<std::string>& settings) {
  // Single quotes stop the shell splitting or expanding paths and settings, so none may contain
  // one.
  std::string command = "'" ZRB_PYTHON "' -B '" ZRB_EXAMPLE_TOOL "' --out '" + dir.path() + "'";
  for (const std::string& s : settings) command += " --set '" + s + "'";
  command += " > /dev/null";
  // A fatal failure returns only from this function; the calling test carries on.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

ResultFile read_result_file(const std::string& path) {
  ResultFile r;
  if (!std::filesystem::exists(path)) return r;
  r.exists = true;
  std::string text = read_file(path);
  r.ends_with_line_feed = !text.empty() && text.back() == '\n';
  r.lines = split_lines(text);
  return r;
}

}  // namespace zrb_test
