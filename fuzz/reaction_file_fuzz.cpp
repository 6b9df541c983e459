// Fuzz target: the reaction-file reader (ReactionFile over a memory
// stream), and behind it the rate loop the program runs on the records.
//
// The bytes are the reaction file. First they go through compute_rates as
// the program runs it, with the bundled example's settings and species
// table (rule switches taken from the input's length, so that every rule
// group is exercised) and the rate report going to /dev/null. Then they
// are read again record by record, and every record read must agree with
// the independent reference reading of its columns: number (1-4), names
// (6-13, 15-22, 24-31, 33-40, 42-49), coefficients (61-70 with 4 implied
// decimals, 74-78 with 2) and activation energy/kB (80-87 with 1); every
// real must be finite and read back to the same bits from its %.17g text.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/reaction_loop.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "fuzz_support.h"
#include "support/console.h"

#ifndef ZRB_EXAMPLE_DIR
#error "ZRB_EXAMPLE_DIR must name the bundled example's directory"
#endif

namespace {

zrb::driver::RunSettings example_settings;
zrb::driver::SpeciesTable example_species;
zrb::SpeciesVector example_Y;
std::FILE* report_sink = nullptr;
zrb::Console console;  // standard output, which goes to /dev/null

// A memory stream over the bytes (an empty input reads as an empty file).
std::FILE* open_bytes(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::fopen("/dev/null", "r");
  return fmemopen(const_cast<std::uint8_t*>(data), size, "r");
}

void check_name(const zrb::driver::SpeciesName& name, const std::string& line, int first) {
  zrb_fuzz::require(std::memcmp(name.data(), zrb_fuzz::record_columns(line, first, 8).data(), 8) == 0,
                    "reaction: a name differs from its columns");
}

void check_real(double value, const std::string& line, int first, int width, int implied) {
  double expected = 0;
  zrb_fuzz::require(zrb_fuzz::reference_real(zrb_fuzz::record_columns(line, first, width), implied, &expected),
                    "reaction: a record was read that the reference cannot read");
  zrb_fuzz::require(std::isfinite(value), "reaction: a value read is not finite");
  zrb_fuzz::require_same_bits(value, expected, "reaction: a value differs from the reference");
  zrb_fuzz::require(zrb_fuzz::reads_back(value, implied), "reaction: %.17g text reads back differently");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The example's settings and species table, read the way the run reads them.
  zrb_fuzz::require(chdir(ZRB_EXAMPLE_DIR) == 0, "cannot enter the example directory");
  zrb_fuzz::require(zrb::driver::read_run_inputs(zrb::driver::RUN_INPUTS_FILE, &example_settings, console) &&
                        zrb::driver::read_species_table(example_settings, ".", &example_species, &example_Y,
                                                console),
                    "cannot read the bundled example");
  zrb::driver::derive_species_properties(zrb::driver::kelvin_temperature(example_settings), &example_species);
  zrb_fuzz::enter_private_directory();
  report_sink = std::fopen("/dev/null", "w");
  zrb_fuzz::require(report_sink != nullptr, "cannot open /dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zrb::driver::RunSettings settings = example_settings;
  for (int n = 0; n < zrb::driver::NRULE_SWITCHES; ++n) settings.rule_switch[n] = (size >> n) & 1;
  const zrb::driver::EquilibriumFactors alpha = zrb::driver::equilibrium_factors(zrb::driver::kelvin_temperature(settings));
  const zrb::driver::RateInputs in{settings, alpha, example_species, zrb::driver::kelvin_temperature(settings)};

  std::FILE* f = open_bytes(data, size);
  zrb_fuzz::require(f != nullptr, "cannot open a memory stream");
  {
    static zrb::RateBlock bl;
    static zrb::driver::RateDetails details;
    zrb::driver::ReactionFile reactions(f, "fuzz.rates", console);
    zrb::driver::RateReport report(report_sink, "/dev/null", console);
    zrb::driver::compute_rates(reactions, report, in, bl, &details);
  }
  std::fclose(f);

  f = open_bytes(data, size);
  zrb_fuzz::require(f != nullptr, "cannot open a memory stream");
  zrb::driver::ReactionFile reactions(f, "fuzz.rates", console);
  zrb::driver::ReactionRecord rec;
  const std::vector<std::string> records = zrb_fuzz::records_of(data, size);
  for (int j = 1; j <= zrb::NREACTIONS && reactions.next(&rec); ++j) {
    zrb_fuzz::require(records.size() >= static_cast<std::size_t>(j), "reaction: a record read beyond the last line");
    const std::string& line = records[static_cast<std::size_t>(j - 1)];
    int number = 0;
    zrb_fuzz::require(zrb_fuzz::reference_int(zrb_fuzz::record_columns(line, 1, 4), &number) &&
                          number == rec.number,
                      "reaction: the number differs from the reference");
    check_name(rec.R1, line, 6);
    check_name(rec.R2, line, 15);
    check_name(rec.third, line, 24);
    check_name(rec.P1, line, 33);
    check_name(rec.P2, line, 42);
    check_real(rec.coefficient1, line, 61, 10, 4);
    check_real(rec.coefficient2, line, 74, 5, 2);
    check_real(rec.G, line, 80, 8, 1);
  }
  std::fclose(f);
  return 0;
}
