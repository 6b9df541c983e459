/*
 * Splits a stream into lines for fixed-column parsing and words the console messages for lines and
 * fields that cannot be used. Each call of next overwrites the one buffer that record() presents,
 * and count() rises only when a line was read whole. Both field messages go through report_field
 * and differ in the reason they give.
 */
#include "driver/record_reader.h"

#include <cstdio>

#include "driver/line_limit.h"
#include "driver/shown_text.h"
#include "support/console.h"

namespace zrb::driver {
namespace {

// "Error in <kind> file <file>, record <record>: the <field> (columns a-b)
// <what>: '<field text>'".
void report_field(const char* kind, const char* file, int record, const NumericColumn& c,
                  const FixedRecord& rec, const char* what, Console& console) {
  char field[64];
  // The copy is cut to the buffer's 64 characters; the message still gives the field's full column
  // range.
  int width = c.width < 64 ? c.width : 64;
  rec.text(c.first, width, field);
  char shown[200];
  shown_text(field, static_cast<std::size_t>(width), shown, sizeof shown);
  char msg[400];
  std::snprintf(msg, sizeof msg, "Error in %s file %s, record %d: the %s (columns %d-%d) %s: '%s'", kind, file,
                record, c.what, c.first, c.first + c.width - 1, what, shown);
  FreeLine().text(msg).emit(console);
}

}  // namespace

// One character at a time without taking the stream's lock each time: a
// stream belongs to one run, and a run to one thread.
RecordReader::Result RecordReader::next() {
  length_ = 0;
  int c = getc_unlocked(file_);
  // Only an end met before any character is the end of the file; a last line without a line feed
  // still comes back as a record.
  if (c == EOF) return std::ferror(file_) ? Result::read_error : Result::end_of_file;
  std::size_t line_length = 0;
  while (c != EOF && c != '\n') {
    // Characters beyond kCapacity count too, so a file without line feeds is given up at the limit
    // instead of being read through.
    if (++line_length > MAX_LINE_LENGTH) return Result::line_too_long;
    if (length_ < kCapacity) text_[length_++] = static_cast<char>(c);
    c = getc_unlocked(file_);
  }
  if (std::ferror(file_)) return Result::read_error;
  // In a full buffer the last kept character may lie inside a longer line, so a carriage return
  // there is not taken for a line end.
  if (length_ > 0 && length_ < kCapacity && text_[length_ - 1] == '\r') --length_;
  ++count_;
  return Result::ok;
}

void report_bad_field(const char* kind, const char* file, int record, const NumericColumn& c,
                      const FixedRecord& rec, Console& console) {
  const char* why = real_field_overflows(rec.at(c.first), rec.width_present(c.first, c.width), c.implied_decimals)
                        ? "is too large for a double-precision number"
                        : "is not a number";
  report_field(kind, file, record, c, rec, why, console);
}

void report_unusable_field(const char* kind, const char* file, int record, const NumericColumn& c,
                           const FixedRecord& rec, const char* requirement, Console& console) {
  report_field(kind, file, record, c, rec, requirement, console);
}

void report_long_record(const char* kind, const char* file, int record, Console& console) {
  char msg[400];
  std::snprintf(msg, sizeof msg,
                "Error in %s file %s, record %d: the line does not end within %zu characters "
                "(a line feed is missing, or this is not a text file)",
                kind, file, record, MAX_LINE_LENGTH);
  FreeLine().text(msg).emit(console);
}

}  // namespace zrb::driver
