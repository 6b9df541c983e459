// Fixed-column number fields, written the way a Fortran runtime writes its
// edit descriptors Iw, Fw.d, Ew.d, Dw.d, 1PEw.d and Aw.
//
// Every routine writes exactly w characters at `out` (no terminator) and
// returns out + w, so a line is built by chaining calls into one buffer and
// nothing is allocated. Values are right-justified with leading blanks, a
// negative value (including -0.0) carries a minus sign, and the digits are
// the exact binary value rounded half-to-even to the digits shown. A value
// that does not fit fills the field with asterisks; non-finite values are
// written as "NaN", "Infinity" or "-Infinity" ("Inf" / "-Inf" when the long
// word does not fit). When a field is exactly one column too narrow for a
// leading "0." the optional zero is dropped, as Fortran allows.
#pragma once

#include <cstddef>

namespace zrb {

// Iw: integer in w columns.
char* put_int(char* out, long long value, int w);

// Fw.d: fixed point with d decimals; a magnitude below 1 keeps its "0.".
char* put_fixed(char* out, double value, int w, int d);

// Ew.d (letter 'E') or Dw.d (letter 'D'): mantissa "0." and d digits, then
// the letter, the exponent sign and two digits. An exponent that needs three
// digits drops the letter: 0.100E+01 but 0.100-120.
char* put_exp(char* out, double value, int w, int d, char letter = 'E');

// 1PEw.d: one digit before the point (non-zero unless the value is 0), d
// decimals, then E, sign and two exponent digits (three-digit rule as above).
char* put_scaled_exp(char* out, double value, int w, int d);

// Aw: the first n characters of text in w columns; a shorter text is
// right-justified with leading blanks, a longer one keeps its first w.
char* put_text(char* out, const char* text, std::size_t n, int w);

// Blanks, for the spacing between fields.
char* put_blanks(char* out, int n);

}  // namespace zrb
