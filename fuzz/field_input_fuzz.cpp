// Fuzz target: the fixed-column number parser shared by the species and
// reaction readers and the run-inputs reader (support/field_input).
//
// Input: byte 0 chooses integer or real and the implied decimals (0-9),
// bytes 1 and 2 a column range (first column 1-256, width 1-64), the rest
// is a record. The parser reads the whole rest as one field and the column
// range through FixedRecord; each reading must agree with the independent
// reference reading, a real must be finite, and a real read must read back
// to the same bits from its own %.17g text. A field that is not read must
// be called too large exactly when the reference finds it too large.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "support/field_input.h"

namespace {

void check_real(const char* text, std::size_t len, const std::string& reference_text, int implied) {
  double value = 0;
  const bool ok = zrb::read_real_field(text, len, implied, &value);
  double expected = 0;
  bool expected_overflow = false;
  const bool expected_ok = zrb_fuzz::reference_real(reference_text, implied, &expected, &expected_overflow);
  zrb_fuzz::require(ok == expected_ok, "real field: the parser and the reference disagree on readability");
  zrb_fuzz::require(zrb::real_field_overflows(text, len, implied) == expected_overflow,
                    "real field: the parser and the reference disagree on overflow");
  if (!ok) return;
  zrb_fuzz::require(std::isfinite(value), "real field: a value read is not finite");
  zrb_fuzz::require_same_bits(value, expected, "real field: value differs from the reference");
  zrb_fuzz::require(zrb_fuzz::reads_back(value, implied), "real field: %.17g text reads back differently");
}

void check_int(const char* text, std::size_t len, const std::string& reference_text) {
  int value = 0;
  const bool ok = zrb::read_int_field(text, len, &value);
  int expected = 0;
  const bool expected_ok = zrb_fuzz::reference_int(reference_text, &expected);
  zrb_fuzz::require(ok == expected_ok, "integer field: the parser and the reference disagree on readability");
  if (!ok) return;
  zrb_fuzz::require(value == expected, "integer field: value differs from the reference");
  const std::string again = std::to_string(value);
  int back = 0;
  zrb_fuzz::require(zrb::read_int_field(again.data(), again.size(), &back) && back == value,
                    "integer field: its decimal text reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool integer = (data[0] & 0x80) != 0;
  const int implied = (data[0] & 0x7f) % 10;
  const int first = data[1] + 1;
  const int width = data[2] % 64 + 1;
  const char* text = reinterpret_cast<const char*>(data + 3);
  const std::size_t len = size - 3;
  const std::string whole(text, len);

  const zrb::FixedRecord record(text, len);
  const std::string columns = zrb_fuzz::record_columns(whole, first, width);
  if (integer) {
    check_int(text, len, whole);
    int a = 0;
    int b = 0;
    const bool ok = record.integer(first, width, &a);
    zrb_fuzz::require(ok == zrb_fuzz::reference_int(columns, &b) && (!ok || a == b),
                      "integer column range: differs from the reference");
  } else {
    check_real(text, len, whole, implied);
    check_real(record.at(first), record.width_present(first, width), columns, implied);
  }
  char copy[64];
  record.text(first, width, copy);
  zrb_fuzz::require(std::string(copy, static_cast<std::size_t>(width)) == columns,
                    "text column range: differs from the blank-padded columns");
  return 0;
}
