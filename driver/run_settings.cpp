/*
 * Reads the settings of a run from a stream in a fixed order and turns the first failure into one
 * console line. The overload taking a path opens and closes the stream and leaves the reading to
 * the other, which drives a SettingsReader. That reader keeps a single ok flag: once a value
 * fails, later reads do nothing, so the list of settings needs no check between its lines.
 */
#include "driver/run_settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "driver/line_limit.h"
#include "driver/list_directed_input.h"
#include "driver/shown_text.h"
#include "support/console.h"
#include "support/error_text.h"
#include "support/file_open.h"

namespace zrb::driver {
namespace {

using Result = ListDirectedReader::Result;

// The error number comes in as an argument, so the caller takes errno before formatting or console
// output can change it.
void report_open_failure(const char* path, int error, Console& console) {
  char msg[512];
  std::snprintf(msg, sizeof msg, "Could not open the run-inputs file %s: %s", path,
                ErrorText(error).c_str());
  FreeLine().text(msg).emit(console);
}

// One console line for a value that could not be read.
void report(const char* path, const ListDirectedReader& in, Result r, int number,
            const char* label, const char* expected, Console& console) {
  // A byte can take six characters in its shown form, so a token of unprintable bytes is cut after
  // 33 of them (198 of the 199 usable characters).
  char token[200];
  shown_text(in.token(), in.token_size(), token, sizeof token);
  char detail[384] = "";
  const std::size_t n = sizeof detail;
  switch (r) {
    case Result::end_of_file:
      std::snprintf(detail, n, "the file ends before setting %d (%s); %d settings are needed", number,
                    label, NSETTINGS);
      break;
    case Result::wrong_type:
      std::snprintf(detail, n, "setting %d (%s) must be %s, found '%s'", number, label, expected, token);
      break;
    case Result::out_of_range:
      std::snprintf(detail, n, "setting %d (%s) is too large for a double-precision number, found '%s'",
                    number, label, token);
      break;
    case Result::integer_out_of_range:
      std::snprintf(detail, n, "setting %d (%s) is an integer outside the range %d to %d, found '%s'", number,
                    label, INT_MIN, INT_MAX, token);
      break;
    case Result::null_value:
      std::snprintf(detail, n, "setting %d (%s) has no value before '%s'", number, label, token);
      break;
    case Result::unclosed_quote:
      std::snprintf(detail, n, "setting %d (%s): the quoted text has no closing quote", number, label);
      break;
    case Result::read_error:
      std::snprintf(detail, n, "setting %d (%s) could not be read: %s", number, label,
                    ErrorText(errno).c_str());
      break;
    case Result::line_too_long:
      std::snprintf(detail, n,
                    "setting %d (%s): the line does not end within %zu characters (a line feed is missing, "
                    "or this is not a text file)",
                    number, label, MAX_LINE_LENGTH);
      break;
    // Not reached from check(), which returns on ok before calling this.
    case Result::ok:
      break;
  }
  char msg[512];
  std::snprintf(msg, sizeof msg, "Error in run-inputs file %s, line %d: %s", path, in.line(), detail);
  FreeLine().text(msg).emit(console);
}

// Reads the settings in file order; stops at the first that fails.
class SettingsReader {
 public:
  SettingsReader(std::FILE* f, const char* path, Console& console)
      : in_(f), path_(path), console_(console) {}
  bool ok() const { return ok_; }

  // The three readers share one pattern: skip if an earlier setting failed, otherwise read and let
  // check() judge the result. The number and the label serve the message only; which value is read
  // depends on the position in the stream alone.
  void integer(int number, const char* label, int* value) {
    if (ok_) check(in_.integer(value), number, label, "an integer (no decimal point)");
  }
  void real(int number, const char* label, double* value) {
    if (ok_) check(in_.real(value), number, label, "a real number");
  }
  void text(int number, const char* label, char* out, int width) {
    if (ok_) check(in_.text(out, width), number, label, "a text");
  }
  // The value just read was a number but cannot be used: one console line
  // saying what it must be.
  void require(bool usable, int number, const char* label, const char* requirement) {
    // The caller works out `usable` even after a failed read, from a value that may never have
    // been set; testing ok_ first keeps that from adding a second message.
    if (!ok_ || usable) return;
    char token[200];
    // The token and the line are those of the latest read, so require() must directly follow the
    // read of the setting it judges.
    shown_text(in_.token(), in_.token_size(), token, sizeof token);
    char msg[512];
    std::snprintf(msg, sizeof msg, "Error in run-inputs file %s, line %d: setting %d (%s) must be %s, found '%s'",
                  path_, in_.line(), number, label, requirement, token);
    FreeLine().text(msg).emit(console_);
    ok_ = false;
  }

 private:
  // Clearing ok_ is what stops every later read, so the first failure is the one reported.
  void check(Result r, int number, const char* label, const char* expected) {
    if (r == Result::ok) return;
    report(path_, in_, r, number, label, expected, console_);
    ok_ = false;
  }
  ListDirectedReader in_;
  const char* path_;
  Console& console_;
  bool ok_ = true;
};

}  // namespace

bool read_run_inputs(const char* path, RunSettings* s, Console& console) {
  std::FILE* f = open_input_file(path);
  if (f == nullptr) {
    report_open_failure(path, errno, console);
    return false;
  }
  // The result is held until the stream is closed, so a failed read closes it too.
  const bool ok = read_run_inputs(f, path, s, console);
  std::fclose(f);
  return ok;
}

// The order of these calls is the file's format: swapping two lines would put values into the
// wrong members, whatever their numbers say. Values are stored as they are read, so after a
// failure the settings before it are already in place.
bool read_run_inputs(std::FILE* f, const char* path, RunSettings* s, Console& console) {
  SettingsReader in(f, path, console);
  in.integer(1, "pass count", &s->pass_count);
  in.integer(2, "not used", &s->unused);  // the output interval is fixed, whatever it says
  in.real(3, "time step", &s->time_step);
  in.real(4, "ATOL", &s->ATOL);
  in.real(5, "RTOL", &s->RTOL);
  // The check that follows works on the kelvin value: -273.15 gives 0 and is refused, and so is a
  // NaN, because its comparison with 0 is false.
  in.real(6, "run temperature", &s->run_temperature);
  // At or below absolute zero every partition function and rate of the run
  // would be negative, infinite or not a number.
  in.require(kelvin_temperature(*s) > 0, 6, "run temperature", "above absolute zero (-273.15 C)");
  in.real(7, "fixed-rate factor", &s->fixed_rate_factor);
  in.real(8, "fixed rate", &s->fixed_rate);
  in.text(9, "species file name", s->species_file, SPECIES_FILE_NAME_LENGTH);
  in.real(10, "exchange pre-factor", &s->exchange_prefactor);
  in.real(11, "removal coefficient", &s->removal_coefficient);
  in.real(12, "barrier increment 1", &s->barrier_increment[0]);
  in.real(13, "barrier increment 2", &s->barrier_increment[1]);
  in.real(14, "barrier increment 3", &s->barrier_increment[2]);
  in.real(15, "barrier width", &s->barrier_width);
  in.real(16, "width factor", &s->width_factor);
  static const char* const switch_labels[NRULE_SWITCHES] = {
      "rule switch 1", "rule switch 2", "rule switch 3", "rule switch 4",
      "rule switch 5", "rule switch 6", "rule switch 7"};
  // n = 0 reads setting 17 and n = 6 reads setting 23, the last one, so NRULE_SWITCHES and
  // NSETTINGS have to change together.
  for (int n = 0; n < NRULE_SWITCHES; ++n) in.integer(17 + n, switch_labels[n], &s->rule_switch[n]);
  return in.ok();
}

}  // namespace zrb::driver
