// Fortran-style reading of fixed-column numeric fields.
#include "support/field_input.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct RealCase {
  const char* text;
  int implied;
  bool readable;
  double value;  // worked by hand from the Fortran input rules
};

const RealCase kRealCases[] = {
    {"", 0, true, 0.0},                  // all blank reads as zero
    {"          ", 4, true, 0.0},
    {"  1.5", 0, true, 1.5},
    {"12345", 2, true, 123.45},          // implied decimals without a point
    {"12345.", 2, true, 12345.0},        // a point overrides them
    {" 1 2 . 5 ", 0, true, 12.5},        // blanks inside are ignored
    {"1.0E-05", 0, true, 1.0e-05},
    {"1.0D-05", 0, true, 1.0e-05},
    {"1.0d+3", 0, true, 1000.0},
    {"1.5+3", 0, true, 1500.0},          // exponent given by its sign alone
    {"-2.5e2", 0, true, -250.0},
    {"15E2", 1, true, 150.0},            // 1.5 x 10^2
    {".5", 0, true, 0.5},
    {"+7.", 0, true, 7.0},
    {"4500", 1, true, 450.0},            // activation energy field, F8.1
    {"0.000155576", 0, true, 0.000155576},
    {"1E-999", 0, true, 0.0},            // underflows to zero
    {"1E999", 0, false, 0.0},            // no double holds it
    {"abc", 0, false, 0.0},
    {"1.2.3", 0, false, 0.0},
    {"1.0E", 0, false, 0.0},
    {"1.0E+", 0, false, 0.0},
    {"-", 0, false, 0.0},
    {".", 0, false, 0.0},
    {"1,5", 0, false, 0.0},
    {"1\t5", 0, false, 0.0},
    {"NaN", 0, false, 0.0},
    {"Inf", 0, false, 0.0},
    {"1.0Q5", 0, false, 0.0},
};

TEST(FieldInput, RealFieldsFollowFortranInput) {
  for (const RealCase& c : kRealCases) {
    double v = -42.0;
    bool ok = zrb::read_real_field(c.text, std::strlen(c.text), c.implied, &v);
    EXPECT_EQ(ok, c.readable) << "'" << c.text << "'";
    if (c.readable) {
      EXPECT_EQ(v, c.value) << "'" << c.text << "'";
    } else {
      EXPECT_EQ(v, -42.0) << "an unreadable field must leave the value alone";
    }
  }
}

TEST(FieldInput, ImpliedDecimalsRoundOnce) {
  // 1234567891 with 4 implied decimals is the decimal 123456.7891, rounded
  // once to the nearest double (not 1234567891 / 10000 in two roundings).
  double v = 0;
  ASSERT_TRUE(zrb::read_real_field("1234567891", 10, 4, &v));
  EXPECT_EQ(v, 123456.7891);
}

TEST(FieldInput, IntegerFields) {
  struct {
    const char* text;
    bool readable;
    int value;
  } cases[] = {
      {"   7", true, 7}, {"", true, 0}, {" - 12", true, -12}, {"+3", true, 3},
      {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0}, {"1.0", false, 0}, {"x1", false, 0}, {"-", false, 0},
  };
  for (const auto& c : cases) {
    int v = -42;
    EXPECT_EQ(zrb::read_int_field(c.text, std::strlen(c.text), &v), c.readable) << c.text;
    if (c.readable) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(FieldInput, ShortRecordsArePaddedWithBlanks) {
  const char* line = "    1 H        1.0";
  zrb::FixedRecord r(line, std::strlen(line));
  int index = 0;
  double a = -1, m = -1;
  ASSERT_TRUE(r.integer(2, 4, &index));
  EXPECT_EQ(index, 1);
  ASSERT_TRUE(r.real(16, 10, 2, &a));  // columns 16-25, partly present
  EXPECT_EQ(a, 1.0);
  ASSERT_TRUE(r.real(27, 9, 6, &m));  // beyond the end: all blank
  EXPECT_EQ(m, 0.0);
  char name[8];
  r.text(7, 8, name);
  EXPECT_EQ(std::string(name, 8), "H       ");
}

}  // namespace
