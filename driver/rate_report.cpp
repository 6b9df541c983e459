/*
 * Formats the block of one reaction in two parts and appends each to the report, undoing the block
 * when a write fails. write_reaction_line has to come first for each reaction: it notes the file
 * length that a failure in either part cuts back to.
 */
#include "driver/rate_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/console.h"
#include "support/error_text.h"
#include "support/fields.h"

namespace zrb::driver {
namespace {

constexpr int NUMBER_WIDTH = 12;  // 1PE12.4
constexpr int NUMBER_DECIMALS = 4;

char* put_name(char* p, const SpeciesName& name) {
  return put_text(p, name.data(), SPECIES_NAME_LENGTH, SPECIES_NAME_LENGTH);
}

// Copies without the closing NUL and returns the next free position, so the pieces of a line can
// be chained.
char* put_literal(char* p, const char* s) {
  std::size_t n = std::strlen(s);
  std::memcpy(p, s, n);
  return p + n;
}

char* put_value_line(char* p, const char* label, double value, const char* tail = "") {
  p = put_blanks(p, 9);
  p = put_literal(p, label);
  p = put_scaled_exp(p, value, NUMBER_WIDTH, NUMBER_DECIMALS);
  p = put_literal(p, tail);
  *p++ = '\n';
  return p;
}

}  // namespace

// The text is not NUL terminated; the returned length is the only mark of its end.
std::size_t format_reaction_line(const ReactionRecord& rec, char* out) {
  char* p = out;
  p = put_blanks(p, 1);
  p = put_int(p, rec.number, 4);
  p = put_blanks(p, 1);
  p = put_name(p, rec.R1);
  p = put_literal(p, "+   ");
  p = put_name(p, rec.R2);
  p = put_literal(p, " --> ");
  p = put_blanks(p, 1);
  p = put_name(p, rec.P1);
  p = put_literal(p, "+  ");
  p = put_name(p, rec.P2);
  return static_cast<std::size_t>(p - out);
}

// Seven value lines and two empty ones, nine in all, which with the reaction line keep the
// ten-line spacing.
std::size_t format_value_lines(const ReactionValues& v, char* out) {
  char* p = out;
  p = put_value_line(p, " R1 Qt = ", v.Q1);
  p = put_value_line(p, " R2 Qt = ", v.Q2);
  p = put_value_line(p, " TS Qt = ", v.QTS);
  p = put_value_line(p, " Pre-exponential = ", v.A, " cm^2 per s if bimolecular");
  p = put_value_line(p, " Tunneling correction = ", v.kappa);
  p = put_value_line(p, " Activiation energy/kb = ", v.G);
  p = put_value_line(p, " Rate constant = ", v.K);
  *p++ = '\n';
  *p++ = '\n';
  return static_cast<std::size_t>(p - out);
}

// A stream over a file descriptor is written through the descriptor, so
// that a failed or short write can be undone (the stream's own buffer stays
// empty); a memory stream through stdio.
RateReport::RateReport(std::FILE* file, const char* name, Console& console)
    : file_(file), name_(name), console_(console), appends_(file != nullptr ? ::fileno(file) : -1) {}

bool RateReport::write(const char* text, std::size_t n) {
  if (failed_) return false;
  const bool descriptor = ::fileno(file_) >= 0;
  // Cleared so that a failure which sets no errno is reported as "write failed" and not with a
  // stale reason.
  errno = 0;
  // The flush comes before the direct append, so that text still in the stream's buffer cannot
  // land behind it.
  if (descriptor ? std::fflush(file_) == 0 && appends_.append(text, n)
                 : std::fwrite(text, 1, n, file_) == n && std::fflush(file_) == 0)
    return true;
  if (block_start_ >= 0) appends_.cut_back(block_start_);
  failed_ = true;
  char msg[320];
  std::snprintf(msg, sizeof msg, "Could not write the rate report %s: %s", name_,
                errno != 0 ? ErrorText(errno).c_str() : "write failed");
  FreeLine().text(msg).emit(console_);
  return false;
}

bool RateReport::write_reaction_line(const ReactionRecord& rec) {
  char line[REPORT_BUFFER];
  std::size_t n = format_reaction_line(rec, line);
  line[n++] = '\n';
  // Taken before the write; afterwards a partly written line would count as part of the file to
  // keep.
  block_start_ = appends_.length();
  return write(line, n);
}

bool RateReport::write_values(const ReactionValues& v) {
  char lines[REPORT_BUFFER];
  // block_start_ still marks the reaction line, so a failure here removes that line too.
  return write(lines, format_value_lines(v, lines));
}

}  // namespace zrb::driver
