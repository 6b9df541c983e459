// Reading a text file the way a sequence of list-directed READ statements
// with one item each reads it: every value starts on a new line, blank lines
// before a value are skipped, the value ends at a blank, comma, slash or the
// end of its line, and the rest of that line is ignored.
#pragma once

#include <cstddef>
#include <cstdio>

namespace zrb {

class ListDirectedReader {
 public:
  enum class Result {
    ok,
    end_of_file,      // the file ends before the value
    wrong_type,       // the value is not of the requested type
    out_of_range,     // a real too large for a double (1E999)
    null_value,       // the line starts with ',' or '/': no value given
    unclosed_quote,   // a quoted text does not end on its line
    read_error,       // the operating system could not read the file
  };

  explicit ListDirectedReader(std::FILE* file) : file_(file) {}

  // An integer: optional sign and digits, no decimal point.
  Result integer(int* value);
  // A real: decimal or exponent form, exponent letter E or D (either case).
  Result real(double* value);
  // A text: a bare word, or a text in apostrophes or quotation marks (a
  // doubled delimiter inside stands for one). Stored blank padded to width
  // characters; a longer text keeps its first width characters.
  Result text(char* out, int width);

  // Line number (from 1) of the last value read, or of the line where the
  // file ended or the read failed.
  int line() const { return value_line_; }
  // The last value as written in the file (quotes removed), cut to fit.
  const char* token() const { return token_; }

 private:
  Result next_token();
  void skip_rest_of_line();

  std::FILE* file_;
  int line_ = 1;  // line the next character belongs to
  int value_line_ = 0;
  static constexpr std::size_t kTokenCapacity = 128;
  char token_[kTokenCapacity + 1] = {};
  std::size_t token_length_ = 0;  // characters of the value, may exceed the capacity
  bool quoted_ = false;
};

}  // namespace zrb
