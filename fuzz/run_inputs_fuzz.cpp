// Fuzz target: the run-inputs reader (read_run_inputs), fed the bytes as
// the file ZRB_surface_EQ_inputs.dat of a private working directory, as the
// program reads it.
//
// Invariants: no crash and no sanitizer report; settings that were read
// hold finite reals; and writing the settings back out (reals with %.17g,
// the species file name in apostrophes) and reading that file again gives
// the same settings, bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/run_settings.h"
#include "support/console.h"
#include "fuzz_support.h"

namespace {

// 17 significant digits are enough to identify a double exactly. Whole values such as 300 come out
// without a point, so the round trip covers that form too.
std::string real_line(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g\n", v);
  return text;
}

// Writes one value per line in the order read_run_inputs has to take them; a line moved or left
// out here shows up as a failed round trip.
std::string settings_file(const zrb::driver::RunSettings& s) {
  std::string f;
  f += std::to_string(s.pass_count) + "\n";
  // A constant rather than a field of s, so same has nothing to compare for this line.
  f += "0\n";
  for (double v : {s.time_step, s.ATOL, s.RTOL, s.run_temperature, s.fixed_rate_factor, s.fixed_rate})
    f += real_line(v);
  f += "'";
  // Taken by its fixed length, not up to a terminator, because same compares the whole array,
  // padding included.
  for (char c : std::string(s.species_file, zrb::driver::SPECIES_FILE_NAME_LENGTH)) {
    // A doubled apostrophe stands for one inside the quotes, so a name like a'b is written 'a''b'
    // and does not end early.
    if (c == '\'') f += '\'';
    f += c;
  }
  f += "'\n";
  for (double v : {s.exchange_prefactor, s.removal_coefficient, s.barrier_increment[0],
                   s.barrier_increment[1], s.barrier_increment[2], s.barrier_width, s.width_factor})
    f += real_line(v);
  for (int sw : s.rule_switch) f += std::to_string(sw) + "\n";
  return f;
}

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Reals are compared by bit pattern, so a lost sign of zero counts as a difference. The two arrays
// pair up by position: a new real setting belongs at the same place in both, and also in
// settings_file and the finiteness check.
bool same(const zrb::driver::RunSettings& a, const zrb::driver::RunSettings& b) {
  const double ra[] = {a.time_step, a.ATOL, a.RTOL, a.run_temperature, a.fixed_rate_factor,
                       a.fixed_rate, a.exchange_prefactor, a.removal_coefficient,
                       a.barrier_increment[0], a.barrier_increment[1], a.barrier_increment[2],
                       a.barrier_width, a.width_factor};
  const double rb[] = {b.time_step, b.ATOL, b.RTOL, b.run_temperature, b.fixed_rate_factor,
                       b.fixed_rate, b.exchange_prefactor, b.removal_coefficient,
                       b.barrier_increment[0], b.barrier_increment[1], b.barrier_increment[2],
                       b.barrier_width, b.width_factor};
  for (std::size_t i = 0; i < sizeof ra / sizeof ra[0]; ++i)
    if (bits(ra[i]) != bits(rb[i])) return false;
  return a.pass_count == b.pass_count &&
         std::memcmp(a.rule_switch, b.rule_switch, sizeof a.rule_switch) == 0 &&
         std::memcmp(a.species_file, b.species_file, sizeof a.species_file) == 0;
}

}  // namespace

// Runs once, before the first input, so that the inputs file written for each input lands in the
// private directory.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrb_fuzz::enter_private_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zrb::Console console;  // standard output, which goes to /dev/null
  zrb_fuzz::write_bytes(zrb::driver::RUN_INPUTS_FILE, data, size);
  zrb::driver::RunSettings settings;
  // Refusing the bytes is a valid outcome; the invariants below concern only settings that were
  // accepted.
  if (!zrb::driver::read_run_inputs(zrb::driver::RUN_INPUTS_FILE, &settings, console)) return 0;

  // Checked before writing back, so a non-finite value is reported as such and not as a failed
  // reread of the text "inf" or "nan".
  for (double v : {settings.time_step, settings.ATOL, settings.RTOL, settings.run_temperature,
                   settings.fixed_rate_factor, settings.fixed_rate, settings.exchange_prefactor,
                   settings.removal_coefficient, settings.barrier_increment[0],
                   settings.barrier_increment[1], settings.barrier_increment[2],
                   settings.barrier_width, settings.width_factor})
    zrb_fuzz::require(std::isfinite(v), "run inputs: a setting read is not finite");

  const std::string again = settings_file(settings);
  // Replaces the fuzzer's bytes under the same name, so the second read sees only the text made
  // from the settings.
  zrb_fuzz::write_bytes(zrb::driver::RUN_INPUTS_FILE, reinterpret_cast<const std::uint8_t*>(again.data()),
                        again.size());
  zrb::driver::RunSettings reread;
  // Unlike the first read, this one may not fail: whatever the reader accepted has to be
  // expressible in its own format.
  zrb_fuzz::require(zrb::driver::read_run_inputs(zrb::driver::RUN_INPUTS_FILE, &reread, console),
                    "run inputs: the settings written back cannot be read");
  zrb_fuzz::require(same(settings, reread), "run inputs: the settings written back read differently");
  return 0;
}
