// Inputs for whole-run tests, written by the example generator with some
// settings overridden, and the files a run leaves behind.
#pragma once

#include <string>
#include <vector>

#include "test_inputs.h"

namespace zrb_test {

// Writes the three example input files into dir, each "NAME=VALUE" of
// `settings` overriding one run setting (names as the generator knows
// them: pass-count, time-step, atol, rtol, ...).
void write_example_inputs(const TempDir& dir, const std::vector<std::string>& settings);

// The lines of a result file, and whether the file ends with a line feed.
struct ResultFile {
  bool exists = false;
  bool ends_with_line_feed = false;
  std::vector<std::string> lines;
};
ResultFile read_result_file(const std::string& path);

}  // namespace zrb_test
