/*
 * Reads one value per line from an open file. next_token skips blank lines, collects a bare or
 * quoted value and discards the rest of its line, so a trailing remark is ignored; integer, real
 * and text then convert what it left in token_. Characters come in through get, whose length count
 * ends an endless line, while next_token and skip_rest_of_line count the line feeds.
 */
#include "driver/list_directed_input.h"

#include <cstring>

#include "driver/line_limit.h"
#include "support/field_input.h"

namespace zrb::driver {
namespace {

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }
bool ends_bare_value(int c) { return is_blank(c) || c == ',' || c == '/' || c == '\n' || c == EOF; }

}  // namespace

int ListDirectedReader::get() {
  // Once set, the flag turns every further call into an end of file, which next_token tells from a
  // real one by testing it.
  if (line_too_long_) return EOF;
  const int c = std::getc(file_);
  if (c == '\n') {
    line_length_ = 0;
  } else if (c != EOF && ++line_length_ > MAX_LINE_LENGTH) {
    line_too_long_ = true;
    return EOF;
  }
  return c;
}

void ListDirectedReader::unget(int c) {
  std::ungetc(c, file_);
  // At a line feed get has already set the count to 0, so there is nothing to take off.
  if (c != '\n') --line_length_;
}

void ListDirectedReader::skip_rest_of_line() {
  int c;
  while ((c = get()) != EOF && c != '\n') {
  }
  if (c == '\n') ++line_;
}

ListDirectedReader::Result ListDirectedReader::next_token() {
  token_length_ = 0;
  token_[0] = '\0';
  quoted_ = false;
  int c;
  for (;;) {
    c = get();
    if (c == EOF) {
      value_line_ = line_;
      if (line_too_long_) return Result::line_too_long;
      return std::ferror(file_) ? Result::read_error : Result::end_of_file;
    }
    if (c == '\n') {
      ++line_;
      continue;
    }
    if (!is_blank(c)) break;
  }
  // Kept before the rest of the line is skipped, because line_ then already names the next line.
  value_line_ = line_;

  auto keep = [this](int ch) {
    // Characters past the capacity are counted but not stored, so integer and real can refuse a
    // cut token by its length.
    if (token_length_ < kTokenCapacity) token_[token_length_] = static_cast<char>(ch);
    ++token_length_;
  };

  if (c == ',' || c == '/') {
    keep(c);
    token_[token_length_ < kTokenCapacity ? token_length_ : kTokenCapacity] = '\0';
    skip_rest_of_line();
    return line_too_long_ ? Result::line_too_long : Result::null_value;
  }

  Result result = Result::ok;
  if (c == '\'' || c == '"') {
    const int quote = c;
    quoted_ = true;
    for (;;) {
      c = get();
      if (c == quote) {
        // A doubled quote stands for one quote character: 'it''s' gives it's.
        int next = get();
        if (next == quote) {
          keep(quote);
          continue;
        }
        if (next != EOF) unget(next);
        break;
      }
      if (c == '\n' || c == EOF) {
        // The line feed goes back so that skip_rest_of_line stops at this line's end and counts
        // it.
        if (c == '\n') unget(c);
        result = Result::unclosed_quote;
        break;
      }
      keep(c);
    }
  } else {
    while (!ends_bare_value(c)) {
      keep(c);
      c = get();
    }
    if (c != EOF) unget(c);
  }
  token_[token_length_ < kTokenCapacity ? token_length_ : kTokenCapacity] = '\0';
  skip_rest_of_line();
  if (line_too_long_) return Result::line_too_long;
  if (std::ferror(file_)) return Result::read_error;
  return result;
}

ListDirectedReader::Result ListDirectedReader::integer(int* value) {
  Result r = next_token();
  if (r != Result::ok) return r == Result::unclosed_quote ? Result::wrong_type : r;
  if (quoted_ || token_length_ > kTokenCapacity) return Result::wrong_type;
  if (read_int_field(token_, token_length_, value)) return Result::ok;
  return int_field_overflows(token_, token_length_) ? Result::integer_out_of_range : Result::wrong_type;
}

ListDirectedReader::Result ListDirectedReader::real(double* value) {
  Result r = next_token();
  if (r != Result::ok) return r == Result::unclosed_quote ? Result::wrong_type : r;
  if (quoted_ || token_length_ > kTokenCapacity) return Result::wrong_type;
  // With no implied decimals a field without a point is a whole number.
  if (read_real_field(token_, token_length_, 0, value)) return Result::ok;
  return real_field_overflows(token_, token_length_, 0) ? Result::out_of_range : Result::wrong_type;
}

ListDirectedReader::Result ListDirectedReader::text(char* out, int width) {
  Result r = next_token();
  if (r != Result::ok) return r;
  std::size_t w = static_cast<std::size_t>(width);
  // A longer value is cut to width and a shorter one padded with blanks; no terminating null is
  // written.
  std::size_t n = token_length_ < w ? token_length_ : w;
  if (n > kTokenCapacity) n = kTokenCapacity;
  std::memcpy(out, token_, n);
  std::memset(out + n, ' ', w - n);
  return Result::ok;
}

}  // namespace zrb::driver
