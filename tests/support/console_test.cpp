// Free-form console lines.
#include "support/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes the length from size(), so trailing blanks count in the comparisons.
std::string line(zrb::FreeLine& l) { return std::string(l.data(), l.size()); }

TEST(FreeLine, LeadingBlankAndSpacing) {
  // The line opens with a blank that no call supplies. The text's own trailing blank is the only
  // one before 25.0, while one is added between 25.0 and C.
  zrb::FreeLine a;
  a.text("Temperature = ").real(25.0).text("C");
  EXPECT_EQ(line(a), " Temperature = 25.0 C");

  zrb::FreeLine b;
  b.text("From getspecies - could not read species ").integer(7);
  EXPECT_EQ(line(b), " From getspecies - could not read species 7");

  zrb::FreeLine c;
  c.text("Opening spec file:").text("ZRBX.specs               ");
  EXPECT_EQ(line(c), " Opening spec file: ZRBX.specs               ");

  zrb::FreeLine d;
  d.text(" ");  // the banner's blank lines keep their own blank
  EXPECT_EQ(line(d), "  ");
}

// 0.1 + 0.2 needs all 17 digits, because 0.3 reads back as a different double; whole values such
// as 25.0 keep their ".0".
TEST(FreeLine, RealsReadBackExactly) {
  struct {
    double v;
    const char* text;
  } cases[] = {
      {25.0, "25.0"},      {1e-05, "1e-05"}, {0.1, "0.1"}, {-3.0, "-3.0"},
      {0.1 + 0.2, "0.30000000000000004"}, {1e300, "1e+300"},
  };
  for (const auto& c : cases) {
    char buf[40];
    EXPECT_EQ(std::string(buf, zrb::shortest_real(c.v, buf)), c.text);
  }
}

}  // namespace
