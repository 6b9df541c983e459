// Reading a text file the way a sequence of list-directed READ statements
// with one item each reads it: every value starts on a new line, blank lines
// before a value are skipped, the value ends at a blank, comma, slash or the
// end of its line, and the rest of that line is ignored. A line longer than
// MAX_LINE_LENGTH (driver/line_limit.h) is refused.
#pragma once

#include <cstddef>
#include <cstdio>

namespace zrb::driver {

class ListDirectedReader {
 public:
  enum class Result {
    ok,
    end_of_file,      // the file ends before the value
    wrong_type,       // the value is not of the requested type
    out_of_range,     // a real too large for a double (1E999)
    integer_out_of_range,  // an integer outside -2147483648..2147483647
    null_value,       // the line starts with ',' or '/': no value given
    unclosed_quote,   // a quoted text does not end on its line
    read_error,       // the operating system could not read the file
    line_too_long,    // no line feed within MAX_LINE_LENGTH characters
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
  // The last value as written in the file (quotes removed), cut to fit,
  // and its length in that form; it may hold NUL bytes.
  const char* token() const { return token_; }
  std::size_t token_size() const { return token_length_ < kTokenCapacity ? token_length_ : kTokenCapacity; }

 private:
  Result next_token();
  void skip_rest_of_line();
  // getc and ungetc that count the characters of the current line; get
  // gives EOF from the first character past MAX_LINE_LENGTH on.
  int get();
  void unget(int c);

  std::FILE* file_;
  int line_ = 1;  // line the next character belongs to
  int value_line_ = 0;
  static constexpr std::size_t kTokenCapacity = 128;
  char token_[kTokenCapacity + 1] = {};
  std::size_t token_length_ = 0;  // characters of the value, may exceed the capacity
  bool quoted_ = false;
  std::size_t line_length_ = 0;  // characters of the current line read so far
  bool line_too_long_ = false;
};

}  // namespace zrb::driver
