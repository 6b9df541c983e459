// The integrator's message writer and its saved unit and print flag.
#pragma once

namespace zrb::integrator {

// Message levels: the caller continues, or the process stops.
constexpr int kLevelWarning = 0;
constexpr int kLevelFatal = 2;

// Prints one line of a message: a blank and the text padded with blanks to
// 80 characters, then nival (0 to 2) integer values and nrval (0 to 2) real
// values on lines of their own. msgnum identifies the message for the reader
// of the source; it is not printed. Level 2 ends the process with exit
// status 1 after printing (or after printing nothing, when suppressed).
void xerrwd(const char* text, int msgnum, int level, int nival, int i1, int i2, int nrval,
            double r1, double r2);

// Saved value isel (1 message unit, 2 print flag) as it was before the call;
// stores ival in its place when isetf. The unit is chosen (iumach) at its
// first query. Returns -1 for any other isel.
int ixsav(int isel, int ival, bool isetf);

// Default message unit: 6, standard output.
int iumach();

}  // namespace zrb::integrator
