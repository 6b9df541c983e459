// Unit roundoff of the floating-point arithmetic, found at run time.
#pragma once

namespace zrb::integrator {

// The smallest power of two u for which 1 + u/2 rounds to 1, times 2: the
// spacing of doubles just above 1 (2^-52 in IEEE double precision).
double dumach();

// c = a + b, formed in a routine of its own and stored, so that the sum is
// rounded to double precision before dumach compares it.
void dumsum(double a, double b, double* c);

}  // namespace zrb::integrator
