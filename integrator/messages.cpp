// Message writer: every diagnostic of the integrator as fixed-layout lines
// on the message unit, one write per line.
#include "integrator/messages.h"

#include <cstdlib>
#include <cstring>

#include "integrator/dlsode.h"
#include "support/console.h"
#include "support/fields.h"

namespace zrb::integrator {

namespace {

constexpr int kTextWidth = 80;
constexpr int kStandardOutputUnit = 6;

// The two saved values; the unit is -1 until first asked for.
int MSGUNIT = -1;
int MESFLG = 1;

// Unit 6 is standard output; any other unit number is a file descriptor.
int descriptor_of(int unit) { return unit == kStandardOutputUnit ? 1 : unit; }

void emit(int unit, const char* line, char* end) {
  zrb::write_line(descriptor_of(unit), line, static_cast<std::size_t>(end - line));
}

}  // namespace

int iumach() { return kStandardOutputUnit; }

int ixsav(int isel, int ival, bool isetf) {
  int* saved = nullptr;
  if (isel == 1) {
    if (MSGUNIT == -1) MSGUNIT = iumach();
    saved = &MSGUNIT;
  } else if (isel == 2) {
    saved = &MESFLG;
  } else {
    return -1;
  }
  int old = *saved;
  if (isetf) *saved = ival;
  return old;
}

void xerrwd(const char* text, int /*msgnum*/, int level, int nival, int i1, int i2,
            int nrval, double r1, double r2) {
  const int unit = ixsav(1, 0, false);
  const int flag = ixsav(2, 0, false);
  if (flag != 0) {
    char line[1 + kTextWidth];
    char* out = line;
    *out++ = ' ';
    std::size_t n = std::strlen(text);
    if (n > static_cast<std::size_t>(kTextWidth)) n = kTextWidth;
    std::memcpy(out, text, n);
    out = zrb::put_blanks(out + n, kTextWidth - static_cast<int>(n));
    emit(unit, line, out);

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
      emit(unit, values, out);
    }
    if (nrval == 1) {
      out = zrb::put_blanks(values, 6);
      std::memcpy(out, "In above message,  R1 =", 23);
      out = zrb::put_exp(out + 23, r1, 21, 13, 'D');
      emit(unit, values, out);
    } else if (nrval == 2) {
      out = zrb::put_blanks(values, 6);
      std::memcpy(out, "In above,  R1 =", 15);
      out = zrb::put_exp(out + 15, r1, 21, 13, 'D');
      out = zrb::put_blanks(out, 3);
      std::memcpy(out, "R2 =", 4);
      out = zrb::put_exp(out + 4, r2, 21, 13, 'D');
      emit(unit, values, out);
    }
  }
  // A stop after a fatal message is a failure: the process must not report
  // success to whatever started it.
  if (level == kLevelFatal) std::exit(1);
}

}  // namespace zrb::integrator

// --- C interface -----------------------------------------------------------

extern "C" int ixsav(int* ipar, int* ivalue, int* iset) {
  return zrb::integrator::ixsav(*ipar, *ivalue, *iset != 0);
}

extern "C" void xsetf(int* mflag) {
  if (*mflag == 0 || *mflag == 1) zrb::integrator::ixsav(2, *mflag, true);
}

extern "C" void xsetun(int* lun) {
  if (*lun > 0) zrb::integrator::ixsav(1, *lun, true);
}
