// The choice of the vector path from ZRB_SIMD and the processor: unset or
// empty takes the widest the processor has, a name forces that path, and a
// name the processor cannot run or an unknown one is an error that says
// what to use instead.
#include "support/simd_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zrb::SimdPath;

bool sse2_only(SimdPath p) { return p != SimdPath::avx2; }
bool everything(SimdPath) { return true; }

struct ChoiceCase {
  const char* value;         // ZRB_SIMD, nullptr when unset
  bool (*supports)(SimdPath);
  SimdPath path;             // the path taken (the widest after an error)
  const char* error_part;    // "" when the value is accepted
};

class SimdChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(SimdChoice, TakesThePathOrSaysWhy) {
  const ChoiceCase& c = GetParam();
  const zrb::SimdChoice choice = zrb::choose_simd_path(c.value, c.supports);
  EXPECT_EQ(choice.path, c.path);
  if (*c.error_part == '\0') {
    EXPECT_EQ(choice.error, "");
  } else {
    EXPECT_NE(choice.error.find(c.error_part), std::string::npos) << choice.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, SimdChoice,
    ::testing::Values(ChoiceCase{nullptr, everything, SimdPath::avx2, ""},
                      ChoiceCase{nullptr, sse2_only, SimdPath::sse2, ""},
                      ChoiceCase{"", sse2_only, SimdPath::sse2, ""},
                      ChoiceCase{"scalar", everything, SimdPath::scalar, ""},
                      ChoiceCase{"sse2", everything, SimdPath::sse2, ""},
                      ChoiceCase{"avx2", everything, SimdPath::avx2, ""},
                      ChoiceCase{"avx2", sse2_only, SimdPath::sse2,
                                 "ZRB_SIMD=avx2: this processor has no avx2; use a path up to sse2"},
                      ChoiceCase{"AVX2", everything, SimdPath::avx2,
                                 "ZRB_SIMD='AVX2' is not a vector path; use scalar, sse2 or avx2"},
                      ChoiceCase{"avx512", everything, SimdPath::avx2, "is not a vector path"}));

TEST(SimdPath, NamesAndWidths) {
  EXPECT_STREQ(zrb::simd_path_name(SimdPath::scalar), "scalar");
  EXPECT_STREQ(zrb::simd_path_name(SimdPath::sse2), "sse2");
  EXPECT_STREQ(zrb::simd_path_name(SimdPath::avx2), "avx2");
  EXPECT_EQ(zrb::simd_lanes(SimdPath::scalar), 1);
  EXPECT_EQ(zrb::simd_lanes(SimdPath::sse2), 2);
  EXPECT_EQ(zrb::simd_lanes(SimdPath::avx2), 4);
  // Every x86-64 has SSE2; the widest path is one the processor has.
  EXPECT_TRUE(zrb::cpu_supports(SimdPath::scalar));
  EXPECT_TRUE(zrb::cpu_supports(zrb::widest_simd_path()));
}

}  // namespace
