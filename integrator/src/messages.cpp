// Message writer: every diagnostic of the integrator as fixed-layout lines
// on the message unit, one write per line.
#include "integrator/src/messages.h"

#include <cstdlib>
#include <cstring>

#include "integrator/dlsode.h"
#include "support/console.h"
#include "support/fields.h"

namespace zrb::integrator {

namespace {

constexpr int kTextWidth = 80;
constexpr int kStandardOutputUnit = 6;

// Unit 6 is standard output; any other unit number is a file descriptor.
int descriptor_of(int unit) { return unit == kStandardOutputUnit ? 1 : unit; }

// The length comes from end, so lines need no terminating null. When m.text is set it collects a
// copy, newline added, whichever destination took the line.
void emit(MessageUnit& m, int unit, const char* line, char* end) {
  const std::size_t n = static_cast<std::size_t>(end - line);
  if (m.console != nullptr)
    m.console->line(line, n);
  else
    zrb::write_line(descriptor_of(unit), line, n);
  if (m.text != nullptr) {
    m.text->append(line, n);
    m.text->push_back('\n');
  }
}

}  // namespace

int iumach() { return kStandardOutputUnit; }

// Returns the value held before the call, changed only when isetf is true. A selector other than 1
// or 2 returns -1 and stores nothing.
int ixsav(MessageUnit& m, int isel, int ival, bool isetf) {
  int* saved = nullptr;
  if (isel == 1) {
    // -1 marks a unit not chosen yet. Even a plain read replaces it with the default, so callers
    // get 6 rather than -1.
    if (m.unit == -1) m.unit = iumach();
    saved = &m.unit;
  } else if (isel == 2) {
    saved = &m.print;
  } else {
    return -1;
  }
  int old = *saved;
  if (isetf) *saved = ival;
  return old;
}

void xerrwd(MessageUnit& m, const char* text, int /*msgnum*/, int level, int nival, int i1,
            int i2, int nrval, double r1, double r2) {
  const int unit = ixsav(m, 1, 0, false);
  const int flag = ixsav(m, 2, 0, false);
  if (flag != 0) {
    char line[1 + kTextWidth];
    char* out = line;
    *out++ = ' ';
    std::size_t n = std::strlen(text);
    // Longer text is cut and shorter text padded, so this line always has 81 characters: 30
    // characters of text get 50 blanks.
    if (n > static_cast<std::size_t>(kTextWidth)) n = kTextWidth;
    std::memcpy(out, text, n);
    out = zrb::put_blanks(out + n, kTextWidth - static_cast<int>(n));
    emit(m, unit, line, out);

    // The widest use is two reals: 6 + 15 + 21 + 3 + 4 + 21 = 70 characters.
    char values[96];
    if (nival == 1 || nival == 2) {
      out = zrb::put_blanks(values, 6);
      std::memcpy(out, "In above message,  I1 =", 23);
      out = zrb::put_int(out + 23, i1, 10);
      if (nival == 2) {
        out = zrb::put_blanks(out, 3);
        std::memcpy(out, "I2 =", 4);
        out = zrb::put_int(out + 4, i2, 10);
      }
      emit(m, unit, values, out);
    }
    if (nrval == 1) {
      out = zrb::put_blanks(values, 6);
      std::memcpy(out, "In above message,  R1 =", 23);
      out = zrb::put_exp(out + 23, r1, 21, 13, 'D');
      emit(m, unit, values, out);
    } else if (nrval == 2) {
      out = zrb::put_blanks(values, 6);
      std::memcpy(out, "In above,  R1 =", 15);
      out = zrb::put_exp(out + 15, r1, 21, 13, 'D');
      out = zrb::put_blanks(out, 3);
      std::memcpy(out, "R2 =", 4);
      out = zrb::put_exp(out + 4, r2, 21, 13, 'D');
      emit(m, unit, values, out);
    }
  }
  // Kept outside the print test, so a fatal message is recorded even when printing is off.
  if (level == kLevelFatal) m.fatal = true;
}

}  // namespace zrb::integrator

// --- C interface: the process-wide problem's unit and flag -----------------

extern "C" int ixsav(int* ipar, int* ivalue, int* iset) {
  using namespace zrb::integrator;
  return ixsav(process_solver().messages, *ipar, *ivalue, *iset != 0);
}

extern "C" void xsetf(int* mflag) {
  using namespace zrb::integrator;
  // Values other than 0 and 1 leave the flag as it was.
  if (*mflag == 0 || *mflag == 1) ixsav(process_solver().messages, 2, *mflag, true);
}

extern "C" void xsetun(int* lun) {
  using namespace zrb::integrator;
  // Zero and negative units are ignored, so the -1 marker cannot be stored from here.
  if (*lun > 0) ixsav(process_solver().messages, 1, *lun, true);
}
