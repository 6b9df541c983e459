// The integrator's message writer and the saved unit and print flag of a
// problem's messages.
#pragma once

#include "integrator/solver.h"

namespace zrb::integrator {

// Message levels: the caller continues, or the run must stop.
constexpr int kLevelWarning = 0;
constexpr int kLevelFatal = 2;

// Prints one line of a message: a blank and the text padded with blanks to
// 80 characters, then nival (0 to 2) integer values and nrval (0 to 2) real
// values on lines of their own. msgnum identifies the message for the reader
// of the source; it is not printed. Level 2 sets m.fatal, printed or not.
void xerrwd(MessageUnit& m, const char* text, int msgnum, int level, int nival, int i1, int i2,
            int nrval, double r1, double r2);

// Saved value isel (1 message unit, 2 print flag) as it was before the call;
// stores ival in its place when isetf. The unit is chosen (iumach) at its
// first query. Returns -1 for any other isel.
int ixsav(MessageUnit& m, int isel, int ival, bool isetf);

// Default message unit: 6, standard output.
int iumach();

}  // namespace zrb::integrator
