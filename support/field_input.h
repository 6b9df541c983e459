// Reading numbers the way Fortran formatted input reads them.
//
// A numeric field is a run of characters in which blanks are ignored and an
// all-blank field reads as zero. A real may be written in fixed or exponent
// form: an optional sign, digits with at most one decimal point, and an
// optional exponent introduced by E, D (either case) or by its sign alone
// ("1.5+3" is 1500). When the field has no decimal point, its digits carry
// `implied_decimals` implied decimals ("12345" read with 2 is 123.45). The
// value is the correctly rounded double of the decimal number written.
//
// Anything else (letters, a second point, tabs, a missing exponent, an
// overflow to infinity, spelled-out non-finite words) makes the field
// unreadable, and the routines return false without touching *value.
#pragma once

#include <cstddef>

namespace zrb {

bool read_real_field(const char* text, std::size_t len, int implied_decimals, double* value);

// True when the field is written as a number but its magnitude is beyond
// the largest double (1E999): unreadable, but for its size, not its form,
// which the messages say.
bool real_field_overflows(const char* text, std::size_t len, int implied_decimals);

bool read_int_field(const char* text, std::size_t len, int* value);

// True when the field is an integer in form (sign and digits) but outside
// -2147483648..2147483647.
bool int_field_overflows(const char* text, std::size_t len);

// Fixed-column access to one record: columns are counted from 1, and a
// record shorter than the field is read as if padded with blanks, as
// Fortran pads short input records.
class FixedRecord {
 public:
  FixedRecord(const char* text, std::size_t len) : text_(text), len_(len) {}

  // Columns first..first+width-1 of the record, without the padding.
  const char* at(int first) const;
  std::size_t width_present(int first, int width) const;

  bool real(int first, int width, int implied_decimals, double* value) const {
    return read_real_field(at(first), width_present(first, width), implied_decimals, value);
  }
  bool integer(int first, int width, int* value) const {
    return read_int_field(at(first), width_present(first, width), value);
  }
  // Copies the field into out[0..width-1], blank padded.
  void text(int first, int width, char* out) const;

 private:
  const char* text_;
  std::size_t len_;
};

}  // namespace zrb
