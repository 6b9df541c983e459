// The rate report "ZRB_rates_ouput.dat": ten lines per reaction, so the
// report of reaction j starts on line 10 (j - 1) + 1.
//   1    the record as read (number, reactants, products)
//   2-8  R1 Qt, R2 Qt, TS Qt, pre-exponential factor, tunnelling
//        correction, activation energy/kB, rate constant (1PE12.4)
//   9-10 empty
#pragma once

#include <cstddef>
#include <cstdio>

#include "driver/reaction_file.h"
#include "driver/result_file.h"
#include "support/console.h"

namespace zrb::driver {

constexpr const char RATE_REPORT_FILE[] = "ZRB_rates_ouput.dat";

// What lines 2 to 8 show for one reaction.
struct ReactionValues {
  double Q1;     // partition function of reactant 1 (or product 1)
  double Q2;     // partition function of reactant 2 (or product 2)
  double QTS;    // partition function of the transition state, per cm^2
  double A;      // pre-exponential factor
  double kappa;  // tunnelling correction
  double G;      // activation energy/kB after the increments, K
  double K;      // final rate coefficient
};

// Line 1 of a reaction, without its line feed; returns its length.
std::size_t format_reaction_line(const ReactionRecord& rec, char* out);
// Lines 2 to 10 of a reaction, each with its line feed; returns the length.
std::size_t format_value_lines(const ReactionValues& v, char* out);
// Room either of them needs.
constexpr std::size_t REPORT_BUFFER = 512;

// Writes the report to an open stream (the caller opens and closes it).
// Every write is flushed and checked; the first failure writes a console
// line naming the file and the reason, and every call returns false from
// then on. On a stream over a regular file a failed write takes the whole
// ten-line block of its reaction back, so the report keeps complete blocks
// only.
class RateReport {
 public:
  RateReport(std::FILE* file, const char* name, Console& console);
  bool write_reaction_line(const ReactionRecord& rec);
  bool write_values(const ReactionValues& v);

 private:
  bool write(const char* text, std::size_t n);
  std::FILE* file_;
  const char* name_;
  Console& console_;
  bool failed_ = false;
  WholeAppends appends_;        // through the descriptor, for a stream that has one
  long long block_start_ = -1;  // file length before the current reaction's block
};

}  // namespace zrb::driver
