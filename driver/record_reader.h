// Reading a fixed-column text file record by record. A record is one line
// without its line end (a carriage return before the line feed is dropped
// too); only its first kCapacity characters are kept, which is far more than
// any record layout of the model uses, and a line longer than
// MAX_LINE_LENGTH is refused. Columns beyond the end of a short record read
// as blanks (see support/field_input.h).
#pragma once

#include <cstddef>
#include <cstdio>

#include "support/console.h"
#include "support/field_input.h"

namespace zrb::driver {

// A numeric field of a record layout.
struct NumericColumn {
  const char* what;      // for messages: "initial abundance"
  int first;             // first column, from 1
  int width;
  int implied_decimals;  // decimals implied when the field has no point
};

// Reads the field; false if it is not a number.
inline bool read_numeric(const FixedRecord& rec, const NumericColumn& c, double* value) {
  return rec.real(c.first, c.width, c.implied_decimals, value);
}

// The console line for a field that is not a number, naming the file, the
// record, the field, its columns and what it holds:
//   Error in species file ZRBX.specs, record 7: the initial abundance
//   (columns 16-25) is not a number: '    abc   '
// ("is too large for a double-precision number" for one such as 1E999);
// the field is shown as driver/shown_text.h shows text.
void report_bad_field(const char* kind, const char* file, int record, const NumericColumn& c,
                      const FixedRecord& rec, Console& console);

// The same for a field that was read but whose value the model cannot use;
// `requirement` completes "the initial abundance (columns 16-25) ...":
//   ... must not be negative: '-2.7500E+05'
void report_unusable_field(const char* kind, const char* file, int record, const NumericColumn& c,
                           const FixedRecord& rec, const char* requirement, Console& console);

// The console line for a record that has not ended within MAX_LINE_LENGTH
// characters.
void report_long_record(const char* kind, const char* file, int record, Console& console);

class RecordReader {
 public:
  enum class Result {
    ok,
    end_of_file,
    read_error,
    line_too_long,  // no line feed within MAX_LINE_LENGTH characters
  };

  explicit RecordReader(std::FILE* file) : file_(file) {}

  Result next();
  FixedRecord record() const { return FixedRecord(text_, length_); }
  int count() const { return count_; }  // records read so far

 private:
  static constexpr std::size_t kCapacity = 256;
  std::FILE* file_;
  char text_[kCapacity];
  std::size_t length_ = 0;
  int count_ = 0;
};

}  // namespace zrb::driver
