// Fuzz target: the species-file reader (getspecies), fed the bytes as a
// species file of a private working directory, as the program reads it.
//
// Invariants: no crash and no sanitizer report; when all 124 records are
// read, every name is columns 7-14 of its record, every abundance and mass
// is finite, equals the independent reference reading of its columns
// (16-25 with 2 implied decimals, 27-35 with 6) and reads back to the same
// bits from its own %.17g text, and once the isotope sources are seeded no
// abundance is negative. Then the masses and partition functions are
// derived as the run does, at the bundled example's temperature.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver/species_table.h"
#include "support/console.h"
#include "fuzz_support.h"

namespace {

// Setting 9 as the run holds it: 25 characters, blank padded.
const char SPECIES_FILE_SETTING[zrb::driver::SPECIES_FILE_NAME_LENGTH + 1] = "fuzz.specs               ";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zrb_fuzz::enter_private_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zrb_fuzz::write_bytes("fuzz.specs", data, size);
  static zrb::driver::SpeciesTable table;
  static zrb::SpeciesVector Y;
  zrb::Console console;  // standard output, which goes to /dev/null
  if (!zrb::driver::getspecies(SPECIES_FILE_SETTING, ".", zrb::NSPECIES, table.names, Y.data(), table.masses,
                       console))
    return 0;

  const std::vector<std::string> records = zrb_fuzz::records_of(data, size);
  zrb_fuzz::require(records.size() >= zrb::NSPECIES, "species: 124 records read from fewer lines");
  for (int k = 1; k <= zrb::NSPECIES; ++k) {
    const std::string& line = records[static_cast<std::size_t>(k - 1)];
    zrb_fuzz::require(std::memcmp(table.name(k).data(), zrb_fuzz::record_columns(line, 7, 8).data(), 8) == 0,
                      "species: a name is not columns 7-14 of its record");
    double abundance = 0;
    double mass = 0;
    zrb_fuzz::require(zrb_fuzz::reference_real(zrb_fuzz::record_columns(line, 16, 10), 2, &abundance) &&
                          zrb_fuzz::reference_real(zrb_fuzz::record_columns(line, 27, 9), 6, &mass),
                      "species: a record was read that the reference cannot read");
    zrb_fuzz::require(std::isfinite(Y(k)) && std::isfinite(table.mass(k)),
                      "species: a value read is not finite");
    zrb_fuzz::require_same_bits(Y(k), abundance, "species: abundance differs from the reference");
    zrb_fuzz::require_same_bits(table.mass(k), mass, "species: mass differs from the reference");
    zrb_fuzz::require(zrb_fuzz::reads_back(Y(k), 2) && zrb_fuzz::reads_back(table.mass(k), 6),
                      "species: %.17g text reads back differently");
  }
  zrb::driver::seed_reference_abundances(&Y);
  // Records 5, 6 and 111 may say anything: seeding replaces them.
  for (int k = 1; k <= zrb::NSPECIES; ++k)
    zrb_fuzz::require(!(Y(k) < 0), "species: the run would start from a negative abundance");
  zrb::driver::derive_species_properties(250.0 + 273.15, &table);
  return 0;
}
