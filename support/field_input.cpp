#include "field_input.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zrb {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Collects the non-blank characters of a field; false if the field holds a
// character that no number can contain.
std::size_t squeeze(const char* text, std::size_t len, char* out, std::size_t cap, bool* ok) {
  std::size_t n = 0;
  *ok = true;
  for (std::size_t i = 0; i < len; ++i) {
    char c = text[i];
    if (c == ' ') continue;
    if (n + 1 >= cap) {
      *ok = false;
      return 0;
    }
    out[n++] = c;
  }
  out[n] = '\0';
  return n;
}

// Reads the field into *value; false if it is not a number, with
// *overflow set when it is a number too large for a double.
bool parse_real_field(const char* text, std::size_t len, int implied_decimals, double* value,
                      bool* overflow) {
  *overflow = false;
  char s[160];
  bool ok = false;
  std::size_t n = squeeze(text, len, s, sizeof s, &ok);
  if (!ok) return false;
  if (n == 0) {
    *value = 0.0;
    return true;
  }

  // Mantissa: [sign] digits [. digits]
  std::size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  char digits[160];
  std::size_t nd = 0;
  long long point_shift = 0;  // decimal places after the point
  bool point = false;
  for (; i < n && (is_digit(s[i]) || s[i] == '.'); ++i) {
    if (s[i] == '.') {
      if (point) return false;
      point = true;
    } else {
      digits[nd++] = s[i];
      if (point) ++point_shift;
    }
  }
  if (nd == 0) return false;

  // Exponent: (E|D|e|d) [sign] digits, or sign digits.
  long long exponent = 0;
  if (i < n) {
    char c = s[i];
    if (c == 'E' || c == 'D' || c == 'e' || c == 'd') ++i;
    else if (c != '+' && c != '-') return false;
    bool exp_negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i >= n) return false;
    for (; i < n; ++i) {
      if (!is_digit(s[i])) return false;
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  if (!point) point_shift = implied_decimals;

  // Hand the digits over as an integer mantissa with one exponent, so that
  // the conversion of the whole decimal number is rounded once. from_chars
  // and strtod both round correctly; strtod settles the values outside the
  // range of normal doubles (overflow to infinity, underflow towards zero).
  char normal[200];
  std::memcpy(normal, digits, nd);
  char* p = normal + nd;
  *p++ = 'e';
  long long e10 = exponent - point_shift;
  if (e10 > 99999) e10 = 99999;
  if (e10 < -99999) e10 = -99999;
  const std::to_chars_result end = std::to_chars(p, normal + sizeof normal - 1, e10);
  *end.ptr = '\0';
  double v = 0.0;
  const std::from_chars_result r = std::from_chars(normal, end.ptr, v);
  if (r.ec != std::errc()) v = std::strtod(normal, nullptr);
  if (std::isinf(v)) {  // overflow: no double holds it
    *overflow = true;
    return false;
  }
  *value = negative ? -v : v;
  return true;
}

}  // namespace

bool read_real_field(const char* text, std::size_t len, int implied_decimals, double* value) {
  bool overflow = false;
  return parse_real_field(text, len, implied_decimals, value, &overflow);
}

bool real_field_overflows(const char* text, std::size_t len, int implied_decimals) {
  double ignored = 0;
  bool overflow = false;
  parse_real_field(text, len, implied_decimals, &ignored, &overflow);
  return overflow;
}

namespace {

// Reads the field into *value; false if it is not an integer, with
// *overflow set when it is one outside the range of an int.
bool parse_int_field(const char* text, std::size_t len, int* value, bool* overflow) {
  *overflow = false;
  char s[160];
  bool ok = false;
  std::size_t n = squeeze(text, len, s, sizeof s, &ok);
  if (!ok) return false;
  if (n == 0) {
    *value = 0;
    return true;
  }
  std::size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  if (i >= n) return false;
  // Every character is checked to be a digit even after the value has left
  // the range, so that "99999999999x" is not called an integer.
  const long long limit = static_cast<long long>(INT_MAX) + 1;
  long long v = 0;
  for (; i < n; ++i) {
    if (!is_digit(s[i])) return false;
    if (v <= limit) v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) {
    *overflow = true;
    return false;
  }
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

bool read_int_field(const char* text, std::size_t len, int* value) {
  bool overflow = false;
  return parse_int_field(text, len, value, &overflow);
}

bool int_field_overflows(const char* text, std::size_t len) {
  int ignored = 0;
  bool overflow = false;
  parse_int_field(text, len, &ignored, &overflow);
  return overflow;
}

const char* FixedRecord::at(int first) const {
  std::size_t start = static_cast<std::size_t>(first - 1);
  return start < len_ ? text_ + start : text_ + len_;
}

std::size_t FixedRecord::width_present(int first, int width) const {
  std::size_t start = static_cast<std::size_t>(first - 1);
  if (start >= len_) return 0;
  std::size_t w = static_cast<std::size_t>(width);
  return len_ - start < w ? len_ - start : w;
}

void FixedRecord::text(int first, int width, char* out) const {
  std::size_t present = width_present(first, width);
  std::memcpy(out, at(first), present);
  std::memset(out + present, ' ', static_cast<std::size_t>(width) - present);
}

}  // namespace zrb
