// Interpolation of the solution, or of one of its derivatives, from the
// Nordsieck history array at any time within the last step.
#pragma once

#include "integrator/solver.h"
#include "integrator/work_layout.h"

namespace zrb::integrator {

constexpr int kIntdyOk = 0;
constexpr int kIntdyBadK = -1;
constexpr int kIntdyBadT = -2;

// Writes the k-th derivative of the solution at t into derivk(1..N), from
// hist (NYROW rows) and the state block s: its TCUR, HU, H, UROFF, NORDER, NCOEF
// and NEQCUR. Returns kIntdyOk, or kIntdyBadK (message 51) for k outside 0
// to NORDER, or kIntdyBadT (message 52) for t outside the last step widened
// by 100 roundoffs; derivk is untouched then. simd is the vector path of
// the loops (a path the processor has); every path gives the same bits.
int dintdy(const Dls001& s, MessageUnit& messages, double t, int k, Mat hist, Vec derivk,
           SimdPath simd = SimdPath::scalar);

// dintdy's checks of k and t alone, with its messages and return values.
int dintdy_check(const Dls001& s, MessageUnit& messages, double t, int k);

}  // namespace zrb::integrator
