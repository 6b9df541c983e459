/*
 * Turns lines of the reaction file into ReactionRecord values and reports a line that cannot be
 * used. ReactionFile::next takes a line from its RecordReader and passes it to
 * parse_reaction_record, which cuts it up by the column constants. Whichever of the two fails,
 * next writes one console line and returns false. The record may then be partly filled, so its
 * contents count only after true.
 */
#include "driver/reaction_file.h"

#include <cerrno>
#include <cstring>

#include "support/console.h"
#include "support/error_text.h"

namespace zrb::driver {
namespace {

struct TextColumn {
  int first;
  int width;
};

// Record layout; the columns between the fields are skipped.
constexpr NumericColumn NUMBER = {"reaction number", 1, 4, 0};
// Columns count from 1: this field covers 6 to 13, column 14 is skipped and R2 starts at 15.
constexpr TextColumn R1 = {6, 8};
constexpr TextColumn R2 = {15, 8};
constexpr TextColumn THIRD = {24, 8};
constexpr TextColumn P1 = {33, 8};
constexpr TextColumn P2 = {42, 8};
constexpr TextColumn SHORT1 = {51, 4};
constexpr TextColumn SHORT2 = {56, 4};
constexpr NumericColumn COEFFICIENT1 = {"first coefficient", 61, 10, 4};
constexpr NumericColumn COEFFICIENT2 = {"second coefficient", 74, 5, 2};
// With one implied decimal, 4500 without a point reads as 450.0, while 4500. reads as 4500.
constexpr NumericColumn ACTIVATION = {"activation energy/kB", 80, 8, 1};

bool real(const FixedRecord& t, const NumericColumn& c, double* v, const NumericColumn** bad) {
  if (read_numeric(t, c, v)) return true;
  *bad = &c;
  return false;
}

}  // namespace

bool parse_reaction_record(const FixedRecord& t, ReactionRecord* rec,
                           const NumericColumn** bad_field) {
  if (!t.integer(NUMBER.first, NUMBER.width, &rec->number)) {
    *bad_field = &NUMBER;
    return false;
  }
  t.text(R1.first, R1.width, rec->R1.data());
  t.text(R2.first, R2.width, rec->R2.data());
  t.text(THIRD.first, THIRD.width, rec->third.data());
  t.text(P1.first, P1.width, rec->P1.data());
  t.text(P2.first, P2.width, rec->P2.data());
  t.text(SHORT1.first, SHORT1.width, rec->short_field[0]);
  t.text(SHORT2.first, SHORT2.width, rec->short_field[1]);
  // The chain stops at the first failure, so bad_field names the leftmost bad number.
  return real(t, COEFFICIENT1, &rec->coefficient1, bad_field) &&
         real(t, COEFFICIENT2, &rec->coefficient2, bad_field) &&
         real(t, ACTIVATION, &rec->G, bad_field);
}

ReactionFile::ReactionFile(std::FILE* file, const char* name, Console& console)
    : in_(file), name_(name), console_(console) {}

bool ReactionFile::next(ReactionRecord* rec) {
  // Taken before the read because a successful in_.next() raises count(); at the end of the file,
  // record - 1 is thus the number of records read.
  const int record = in_.count() + 1;
  char msg[320];
  switch (in_.next()) {
    case RecordReader::Result::ok: break;
    case RecordReader::Result::end_of_file:
      std::snprintf(msg, sizeof msg,
                    "Error in reaction file %s: the file ends after record %d; %d reaction records are needed",
                    name_, record - 1, NREACTIONS);
      FreeLine().text(msg).emit(console_);
      return false;
    case RecordReader::Result::line_too_long:
      report_long_record("reaction", name_, record, console_);
      return false;
    case RecordReader::Result::read_error:
      std::snprintf(msg, sizeof msg, "Error in reaction file %s, record %d: %s", name_, record,
                    ErrorText(errno).c_str());
      FreeLine().text(msg).emit(console_);
      return false;
  }
  const NumericColumn* bad = nullptr;
  FixedRecord text = in_.record();
  if (!parse_reaction_record(text, rec, &bad)) {
    report_bad_field("reaction", name_, record, *bad, text, console_);
    return false;
  }
  return true;
}

}  // namespace zrb::driver
