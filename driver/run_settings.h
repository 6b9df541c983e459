// The run settings: the 23 values of the run-inputs file, read once at
// start-up. Read-only afterwards, except RTOL, which the integration loop
// may relax.
#pragma once

#include <cstdio>

#include "support/console.h"

namespace zrb::driver {

constexpr const char RUN_INPUTS_FILE[] = "ZRB_surface_EQ_inputs.dat";
constexpr int NSETTINGS = 23;
constexpr int SPECIES_FILE_NAME_LENGTH = 25;
constexpr int NRULE_SWITCHES = 7;

struct RunSettings {
  int pass_count = 0;              //  1: passes of the integration loop
  int unused = 0;                  //  2: read, kept, never used
  double time_step = 0;            //  3: s, added to TOUT after every pass
  double ATOL = 0;                 //  4: absolute tolerance
  double RTOL = 0;                 //  5: relative tolerance
  double run_temperature = 0;      //  6: degrees Celsius
  double fixed_rate_factor = 0;    //  7: R
  double fixed_rate = 0;           //  8: F
  char species_file[SPECIES_FILE_NAME_LENGTH] = {};  //  9: blank padded
  double exchange_prefactor = 0;   // 10: P
  double removal_coefficient = 0;  // 11: goes to element 902 of bl1
  double barrier_increment[3] = {};  // 12..14: B1..B3, kelvin
  double barrier_width = 0;        // 15: m, tunnelling of reactions 19..114
  double width_factor = 0;         // 16: width of 449..544 relative to 15
  int rule_switch[NRULE_SWITCHES] = {};  // 17..23

  // Rule switch n (1..7) is on only when its value is exactly 1.
  bool switch_on(int n) const { return rule_switch[n - 1] == 1; }
  // Barrier increment n (1..3), kelvin.
  double B(int n) const { return barrier_increment[n - 1]; }
};

// Reads the 23 settings from the run-inputs file at `path`. On failure
// writes a console line naming the file, the line and the setting and
// returns false; the record is then incomplete and must not be used.
bool read_run_inputs(const char* path, RunSettings* settings, Console& console);

// The same from an open stream (a file, or a text in memory), named `name`
// in the messages; the caller closes it.
bool read_run_inputs(std::FILE* file, const char* name, RunSettings* settings, Console& console);

// 0 degrees C in kelvin.
constexpr double ZERO_CELSIUS_K = 273.15;

// The kelvin temperature T of the run.
inline double kelvin_temperature(const RunSettings& s) { return s.run_temperature + ZERO_CELSIUS_K; }

}  // namespace zrb::driver
