#include "fields.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zrb {
namespace {

char* fill(char* out, int w, char c) {
  for (int i = 0; i < w; ++i) out[i] = c;
  return out + w;
}

// Right-justifies body (length n) in w columns, or asterisks if it is wider.
char* justify(char* out, const char* body, int n, int w) {
  if (n > w) return fill(out, w, '*');
  fill(out, w - n, ' ');
  std::memcpy(out + (w - n), body, static_cast<std::size_t>(n));
  return out + w;
}

// The words a Fortran runtime writes for values that are not finite.
char* put_non_finite(char* out, double value, int w) {
  if (std::isnan(value)) return justify(out, "NaN", 3, w);
  if (value > 0) return w >= 8 ? justify(out, "Infinity", 8, w) : justify(out, "Inf", 3, w);
  return w >= 9 ? justify(out, "-Infinity", 9, w) : justify(out, "-Inf", 4, w);
}

// Drops the optional leading zero of "0." (after any sign) when the body is
// one column too wide for the field; the zero stays when it is the only digit
// before the exponent or the end.
int drop_optional_zero(char* body, int n, int w) {
  if (n <= w) return n;
  int z = body[0] == '-' ? 1 : 0;
  bool digit_after_point = z + 2 < n && body[z + 2] >= '0' && body[z + 2] <= '9';
  if (n - 1 == w && body[z] == '0' && body[z + 1] == '.' && digit_after_point) {
    std::memmove(body + z, body + z + 1, static_cast<std::size_t>(n - z - 1));
    return n - 1;
  }
  return n;
}

// Appends the exponent part of an E, D or 1PE field: letter, sign, two
// digits, or sign and three digits when the exponent needs them.
int append_exponent(char* body, int n, int exponent, char letter) {
  int mag = exponent < 0 ? -exponent : exponent;
  char sign = exponent < 0 ? '-' : '+';
  if (mag <= 99) {
    body[n++] = letter;
    body[n++] = sign;
    body[n++] = static_cast<char>('0' + mag / 10);
    body[n++] = static_cast<char>('0' + mag % 10);
  } else if (mag <= 999) {
    body[n++] = sign;
    body[n++] = static_cast<char>('0' + mag / 100);
    body[n++] = static_cast<char>('0' + mag / 10 % 10);
    body[n++] = static_cast<char>('0' + mag % 10);
  } else {
    return -1;  // cannot be shown: the caller writes asterisks
  }
  return n;
}

// Splits to_chars scientific text "d.ddde[+-]xx" (or "de[+-]xx") into its
// digits and its exponent; returns the number of digits.
int split_scientific(const char* text, const char* end, char* digits, int* exponent) {
  const char* e = static_cast<const char*>(std::memchr(text, 'e', static_cast<std::size_t>(end - text)));
  digits[0] = text[0];
  int k = 1;
  if (text[1] == '.') {
    const std::size_t fraction = static_cast<std::size_t>(e - text - 2);
    std::memcpy(digits + 1, text + 2, fraction);
    k += static_cast<int>(fraction);
  }
  int x = 0;
  for (const char* p = e + 2; p < end; ++p) x = x * 10 + (*p - '0');
  *exponent = e[1] == '-' ? -x : x;
  return k;
}

// Correctly rounded significant digits of |value| (non-zero, finite):
// `digits` receives `count` decimal digits d1 d2 ... and the return value is
// the decimal exponent of d1, so |value| ~ d1.d2d3... x 10^exponent.
//
// The digits are those of the exact binary value rounded half to even. The
// quick way there starts from the shortest decimal S that reads back as the
// value (std::to_chars without a precision), which lies in the interval I
// of reals that round to the value:
//  - S with at most `count` digits: a normal value is within half an ulp
//    (at most 1.1e-16 of it) of S, far from any rounding boundary (at least
//    5e-16 of it for up to 15 digits), so the answer is S padded with zeros;
//    a subnormal value has too few bits for that and takes the slow way;
//  - S with more than count + 1 digits: no decimal of count + 1 digits lies
//    in I (S is the shortest there), so no rounding boundary (a decimal of
//    count + 1 digits ending in 5) lies between S and the value, and
//    rounding the digits of S gives the same answer; S has no trailing
//    zeros, so a 5 in place count + 1 is followed by more and rounds up;
//  - S with exactly count + 1 digits may be a boundary itself: there the
//    exact conversion with a precision decides (slower, and rare).
int significant_digits(double value, int count, char* digits) {
  const double mag = std::fabs(value);
  char buf[400];
  char shortest[32];
  int exponent = 0;
  std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
  const int n = split_scientific(buf, r.ptr, shortest, &exponent);
  if (n <= count && count <= 15 && mag >= std::numeric_limits<double>::min()) {
    std::memcpy(digits, shortest, static_cast<std::size_t>(n));
    std::memset(digits + n, '0', static_cast<std::size_t>(count - n));
    return exponent;
  }
  if (n > count + 1) {
    std::memcpy(digits, shortest, static_cast<std::size_t>(count));
    if (shortest[count] >= '5') {
      int i = count - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {  // 9.99..95 and up: the carry makes 1.00..0 of the next decade
        digits[0] = '1';
        ++exponent;
      }
    }
    return exponent;
  }
  r = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, count - 1);
  split_scientific(buf, r.ptr, digits, &exponent);
  return exponent;
}

}  // namespace

char* put_blanks(char* out, int n) { return fill(out, n, ' '); }

char* put_text(char* out, const char* text, std::size_t n, int w) {
  std::size_t width = static_cast<std::size_t>(w);
  if (n >= width) {
    std::memcpy(out, text, width);
    return out + w;
  }
  fill(out, w - static_cast<int>(n), ' ');
  std::memcpy(out + (width - n), text, n);
  return out + w;
}

char* put_int(char* out, long long value, int w) {
  char body[32];
  const std::to_chars_result r = std::to_chars(body, body + sizeof body, value);
  return justify(out, body, static_cast<int>(r.ptr - body), w);
}

char* put_fixed(char* out, double value, int w, int d) {
  if (!std::isfinite(value)) return put_non_finite(out, value, w);
  double mag = std::fabs(value);
  // Anything of w or more integer digits cannot fit; deciding that here
  // keeps the conversion below short.
  if (mag >= std::pow(10.0, w)) return fill(out, w, '*');
  char body[400];
  int n = 0;
  if (std::signbit(value)) body[n++] = '-';
  const std::to_chars_result r =
      std::to_chars(body + n, body + sizeof body - 1, mag, std::chars_format::fixed, d);
  n = static_cast<int>(r.ptr - body);
  if (d == 0) body[n++] = '.';  // Fw.0 still writes the point
  n = drop_optional_zero(body, n, w);
  return justify(out, body, n, w);
}

char* put_exp(char* out, double value, int w, int d, char letter) {
  if (!std::isfinite(value)) return put_non_finite(out, value, w);
  char digits[400];
  int exponent = 0;  // Fortran exponent: value = 0.d1d2... x 10^exponent
  if (value == 0.0) {
    std::memset(digits, '0', static_cast<std::size_t>(d));
  } else {
    exponent = significant_digits(value, d, digits) + 1;
  }
  char body[420];
  int n = 0;
  if (std::signbit(value)) body[n++] = '-';
  body[n++] = '0';
  body[n++] = '.';
  std::memcpy(body + n, digits, static_cast<std::size_t>(d));
  n += d;
  n = append_exponent(body, n, exponent, letter);
  if (n < 0) return fill(out, w, '*');
  n = drop_optional_zero(body, n, w);
  return justify(out, body, n, w);
}

char* put_scaled_exp(char* out, double value, int w, int d) {
  if (!std::isfinite(value)) return put_non_finite(out, value, w);
  char digits[400];
  int exponent = 0;
  if (value == 0.0) {
    std::memset(digits, '0', static_cast<std::size_t>(d + 1));
  } else {
    exponent = significant_digits(value, d + 1, digits);
  }
  char body[420];
  int n = 0;
  if (std::signbit(value)) body[n++] = '-';
  body[n++] = digits[0];
  body[n++] = '.';
  std::memcpy(body + n, digits + 1, static_cast<std::size_t>(d));
  n += d;
  n = append_exponent(body, n, exponent, 'E');
  if (n < 0) return fill(out, w, '*');
  return justify(out, body, n, w);
}

}  // namespace zrb
