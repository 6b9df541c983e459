// Number fields against the GNU Fortran runtime (field_cases.inc, made by
// reference/make_field_cases.sh) and a few hand-worked cases that show the
// rounding rule and the layouts the result files depend on.
#include "support/fields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

struct FieldCase {
  const char* kind;  // I, F, E, D or PE (1PE)
  int w, d;
  std::uint64_t bits;  // the double, bit for bit
  long long ivalue;    // the integer, for kind I
  const char* expected;
};

const FieldCase kGfortranCases[] = {
#include "field_cases.inc"
};

double from_bits(std::uint64_t bits) {
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string render(const FieldCase& c) {
  char buf[128];
  std::memset(buf, '#', sizeof buf);
  char* end = nullptr;
  double v = from_bits(c.bits);
  std::string kind = c.kind;
  if (kind == "I") end = zrb::put_int(buf, c.ivalue, c.w);
  else if (kind == "F") end = zrb::put_fixed(buf, v, c.w, c.d);
  else if (kind == "E") end = zrb::put_exp(buf, v, c.w, c.d, 'E');
  else if (kind == "D") end = zrb::put_exp(buf, v, c.w, c.d, 'D');
  else if (kind == "PE") end = zrb::put_scaled_exp(buf, v, c.w, c.d);
  EXPECT_EQ(end - buf, c.w) << "wrote a field of the wrong width";
  EXPECT_EQ(buf[c.w], '#') << "wrote past the end of the field";
  return std::string(buf, static_cast<std::size_t>(c.w));
}

TEST(Fields, AgreeWithGfortranOnEveryCase) {
  int failures = 0;
  for (const FieldCase& c : kGfortranCases) {
    std::string got = render(c);
    if (got != c.expected && ++failures <= 20)
      ADD_FAILURE() << c.kind << c.w << "." << c.d << " of bits 0x" << std::hex << c.bits << std::dec
                    << " (int " << c.ivalue << "): got '" << got << "' expected '" << c.expected << "'";
  }
  EXPECT_EQ(failures, 0);
}

std::string fixed(double v, int w, int d) {
  char b[64];
  return std::string(b, zrb::put_fixed(b, v, w, d));
}
std::string expo(double v, int w, int d, char letter = 'E') {
  char b[64];
  return std::string(b, zrb::put_exp(b, v, w, d, letter));
}
std::string scaled(double v, int w, int d) {
  char b[64];
  return std::string(b, zrb::put_scaled_exp(b, v, w, d));
}

TEST(Fields, RoundHalfEvenOnTheExactBinaryValue) {
  // 0.125 and 0.375 are exact binary ties: the even neighbour wins.
  EXPECT_EQ(fixed(0.125, 5, 2), " 0.12");
  EXPECT_EQ(fixed(0.375, 5, 2), " 0.38");
  // 2.675 is stored as 2.67499999999999982236431605997495353221893310546875.
  EXPECT_EQ(fixed(2.675, 5, 2), " 2.67");
  // 9.99995 is stored slightly above the tie, so it carries into the next
  // exponent; 9.99994999 stays below.
  EXPECT_EQ(scaled(9.99995, 12, 4), "  1.0000E+01");
  EXPECT_EQ(scaled(9.99994999, 12, 4), "  9.9999E+00");
}

TEST(Fields, LayoutsOfTheResultFiles) {
  // Time column of the abundance file (E10.2) and a value column (1PE13.5).
  EXPECT_EQ(expo(1500.0, 10, 2), "  0.15E+04");
  EXPECT_EQ(scaled(0.00001234567, 13, 5), "  1.23457E-05");
  EXPECT_EQ(scaled(1.0e-120, 13, 5), "  1.00000-120");
  EXPECT_EQ(expo(0.0, 10, 2), "  0.00E+00");
  EXPECT_EQ(scaled(0.0, 13, 5), "  0.00000E+00");
  EXPECT_EQ(scaled(-2.5e-7, 13, 5), " -2.50000E-07");
  // Isotope columns (F10.3) and the integrator's D form (D21.13).
  EXPECT_EQ(fixed(0.5, 10, 3), "     0.500");
  EXPECT_EQ(fixed(-12.3456, 11, 4), "   -12.3456");
  EXPECT_EQ(expo(1.0, 21, 13, 'D'), "  0.1000000000000D+01");
  EXPECT_EQ(expo(-0.5, 21, 13, 'D'), " -0.5000000000000D+00");
  EXPECT_EQ(expo(1.0e99, 21, 13, 'D'), "  0.1000000000000+100");
}

TEST(Fields, OverflowAndNonFinite) {
  EXPECT_EQ(fixed(123456789.0, 10, 3), "**********");
  EXPECT_EQ(fixed(1e300, 10, 3), "**********");
  char b[16];
  EXPECT_EQ(std::string(b, zrb::put_int(b, 100000, 5)), "*****");
  EXPECT_EQ(std::string(b, zrb::put_int(b, -1, 3)), " -1");
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(fixed(inf, 10, 3), "  Infinity");
  EXPECT_EQ(fixed(-inf, 10, 3), " -Infinity");
  EXPECT_EQ(fixed(-inf, 5, 1), " -Inf");
  EXPECT_EQ(fixed(-inf, 3, 1), "***");
  EXPECT_EQ(fixed(nan, 11, 4), "        NaN");
  EXPECT_EQ(fixed(nan, 2, 0), "**");
}

TEST(Fields, TextIsRightJustifiedOrCut) {
  char b[16];
  EXPECT_EQ(std::string(b, zrb::put_text(b, "CH4g    ", 8, 13)), "     CH4g    ");
  EXPECT_EQ(std::string(b, zrb::put_text(b, "ABCDEFGH", 8, 4)), "ABCD");
}

}  // namespace

namespace {

// Random doubles of every magnitude, and decimals of few digits (and their
// neighbours one ulp away), which sit on or next to the rounding boundaries
// of the exponent fields, against glibc's printf, which converts the exact
// binary value.
TEST(Fields, ExponentDigitsAgreeWithPrintfOnRandomAndBoundaryValues) {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  int failures = 0;
  for (int i = 0; i < 300000 && failures < 10; ++i) {
    double v;
    const std::uint64_t bits = next();
    if (i % 3 == 0) {
      std::memcpy(&v, &bits, sizeof v);
      if (!std::isfinite(v) || v == 0.0) continue;
    } else {
      // k x 10^e with k of 1 to 7 digits, e.g. 1.23455 x 10^e: the 1PE12.4
      // and E10.2 boundaries.
      const long long k = static_cast<long long>(bits % 10000000);
      const int e = static_cast<int>((bits >> 32) % 80) - 40;
      char text[40];
      std::snprintf(text, sizeof text, "%llde%d", k, e);
      v = std::strtod(text, nullptr);
      if (i % 3 == 2) v = std::nextafter(v, (bits >> 40) & 1 ? 1e300 : -1e300);
      if (v == 0.0) continue;
    }
    for (int d : {2, 4, 5, 6, 13}) {
      char expected[64], got[64];
      // 1PE: d decimals after one digit.
      int n = std::snprintf(expected, sizeof expected, "%.*E", d, v);
      std::string e(expected, static_cast<std::size_t>(n));
      // printf writes "E+05"; the field form is the same up to three-digit
      // exponents, which these values avoid except at |e| >= 100.
      std::string g(got, zrb::put_scaled_exp(got, v, 40, d));
      g.erase(0, g.find_first_not_of(' '));
      if (e.find("E+") == std::string::npos && e.find("E-") == std::string::npos) continue;
      std::string mantissa_e = e.substr(0, e.find('E'));
      std::string mantissa_g = g.substr(0, mantissa_e.size());
      if (mantissa_g != mantissa_e && ++failures <= 10)
        ADD_FAILURE() << "1PE40." << d << " of " << v << ": got " << g << ", printf " << e;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
