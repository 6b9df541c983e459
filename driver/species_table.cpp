/*
 * Loads the species names, abundances and masses from fixed-column records, overwrites the isotope
 * entries with seeded values, and derives the partition functions. read_species_table does the
 * loading and seeding through the two getspecies overloads, one opening the file and the other
 * parsing it. derive_species_properties comes afterwards, since it needs the names and masses and
 * changes the masses in place. Species numbers start at 1, while the plain arrays start at 0.
 */
#include "driver/species_table.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/physical_constants.h"
#include "driver/record_reader.h"
#include "support/console.h"
#include "support/error_text.h"
#include "support/paths.h"
#include "support/fields.h"
#include "support/file_open.h"

namespace zrb::driver {
namespace {

// Columns of a species record; column 1 and the columns between the fields
// are skipped. A field without a point holds hundredths (abundance) or
// millionths (mass).
constexpr NumericColumn INDEX = {"index", 2, 4, 0};  // read, not used
constexpr int NAME_FIRST = 7;
constexpr NumericColumn ABUNDANCE = {"initial abundance", 16, 10, 2};
constexpr NumericColumn MASS = {"mass", 27, 9, 6};

// The entries seed_reference_abundances sets: what the file holds for them
// is never used.
bool seeded_from_reference(int k) { return k == 5 || k == 6 || k == 111; }

void report_unreadable(const char* file, int k, const NumericColumn& c, const FixedRecord& rec,
                       Console& console) {
  FreeLine().text("From getspecies - could not read species ").integer(k).emit(console);
  report_bad_field("species", file, k, c, rec, console);
}

}  // namespace

bool getspecies(const char* file_name, const char* dir, int count, SpeciesName* names,
                double* abundances, double* masses, Console& console) {
  char name[SPECIES_FILE_OPEN_LENGTH + 1];
  // The name is padded with blanks and need not be terminated, so its length is found from the
  // end; blanks inside it are kept.
  int n = SPECIES_FILE_OPEN_LENGTH;
  while (n > 0 && file_name[n - 1] == ' ') --n;
  std::memcpy(name, file_name, static_cast<std::size_t>(n));
  name[n] = '\0';
  char path[PATH_CAPACITY];
  join_path(dir, name, path, sizeof path);

  // With an all-blank name the path would name no file, so nothing is opened, and ENOENT stands in
  // for errno, which no call has set.
  std::FILE* f = n > 0 ? open_input_file(path) : nullptr;
  if (f == nullptr) {
    int error = n > 0 ? errno : ENOENT;
    FreeLine().text("Could not find species file...").emit(console);
    char msg[PATH_CAPACITY + 128];
    std::snprintf(msg, sizeof msg, "Species file '%s' cannot be opened: %s", path,
                  ErrorText(error).c_str());
    FreeLine().text(msg).emit(console);
    return false;
  }
  const bool ok = getspecies(f, path, count, names, abundances, masses, console);
  std::fclose(f);
  return ok;
}

// Stops at the first bad record. The arrays are filled as records are read, so after a failure
// they hold a mix of new and old values and must not be used.
bool getspecies(std::FILE* f, const char* path, int count, SpeciesName* names,
                double* abundances, double* masses, Console& console) {
  RecordReader in(f);
  bool ok = true;
  for (int k = 1; k <= count && ok; ++k) {
    RecordReader::Result r = in.next();
    if (r == RecordReader::Result::line_too_long) {
      report_long_record("species", path, k, console);
      ok = false;
      break;
    }
    if (r != RecordReader::Result::ok) {
      char msg[PATH_CAPACITY + 128];
      // k is the record that was missing, so k - 1 were read: a file of 100 records fails at k =
      // 101 and the message says 100.
      if (r == RecordReader::Result::end_of_file)
        std::snprintf(msg, sizeof msg,
                      "Error in species file %s: the file ends after record %d; %d species records are needed",
                      path, k - 1, count);
      else
        std::snprintf(msg, sizeof msg, "Error in species file %s, record %d: %s", path, k,
                      ErrorText(errno).c_str());
      FreeLine().text(msg).emit(console);
      ok = false;
      break;
    }
    FixedRecord rec = in.record();
    int index = 0;
    // Points to the first field that fails; the later numeric reads are then skipped, so the
    // message names the leftmost bad one.
    const NumericColumn* bad = nullptr;
    if (!rec.integer(INDEX.first, INDEX.width, &index)) bad = &INDEX;
    rec.text(NAME_FIRST, SPECIES_NAME_LENGTH, names[k - 1].data());
    if (!bad && !read_numeric(rec, ABUNDANCE, &abundances[k - 1])) bad = &ABUNDANCE;
    if (!bad && !read_numeric(rec, MASS, &masses[k - 1])) bad = &MASS;
    // A field must be readable for every species, including entries 5, 6 and 111. Those three are
    // excused only from the sign check, because seeding replaces their abundances.
    if (bad) {
      report_unreadable(path, k, *bad, rec, console);
      ok = false;
    } else if (abundances[k - 1] < 0 && !seeded_from_reference(k)) {
      // An amount per unit area or volume; a negative one would run through
      // the whole integration as if it were real.
      report_unusable_field("species", path, k, ABUNDANCE, rec, "must not be negative", console);
      ok = false;
    }
  }
  return ok;
}

bool read_species_table(const RunSettings& settings, const char* dir, SpeciesTable* table,
                        SpeciesVector* Y, Console& console) {
  FreeLine().text("Opening spec file:").text(settings.species_file, SPECIES_FILE_NAME_LENGTH).emit(console);
  if (!getspecies(settings.species_file, dir, NSPECIES, table->names, Y->data(), table->masses,
                  console))
    return false;
  // Must follow the reading: the seeded entries are multiples of species 4 and 110 from the file
  // and replace what was read for 5, 6 and 111.
  seed_reference_abundances(Y);
  return true;
}

void seed_reference_abundances(SpeciesVector* Y) {
  seed_source_abundances(Y, SEEDING_D_H, SEEDING_13C_12C);
}

// Both HD entries get the full ratio: y(4) = 1000 and D_H = 0.0001 give 0.1 each, and (0.1 + 0.1)
// / (2 * 1000) gives the ratio back.
void seed_source_abundances(SpeciesVector* Y, double D_H, double C13_C12) {
  SpeciesVector& y = *Y;
  y(5) = y(4) * D_H;
  y(6) = y(4) * D_H;
  y(111) = y(110) * C13_C12;
}

// Only a lower-case g as the third or fourth character counts.
bool is_gas_species(const SpeciesName& name) { return name[2] == 'g' || name[3] == 'g'; }

// T is in kelvin and must be positive, as the power 1.5 of a negative number is not a number. Gas
// moves in three dimensions and takes q to the power 1.5; other species take q itself, for two.
// With q = 1e20 per square metre, gas gives 1e24 and the others 1e16.
double partition_function(double mass_kg, double T, bool gas) {
  using physics::H;
  using physics::KB;
  using physics::PI;
  // The grouping fixes the order of the floating-point operations; regrouping can change the last
  // bits of the result.
  const double q = (T * (((2 * PI) * mass_kg) * KB)) / (H * H);  // per m^2
  if (gas) return std::pow(q, 1.5) * 1e-06;                  // per cm^3
  return q * 0.0001;                                           // per cm^2
}

// Call this once per table: the masses are multiplied in place, so a second call would scale them
// again. The conversion must finish first, because partition_function takes kilograms.
void derive_species_properties(double T, SpeciesTable* table) {
  for (int i = 0; i < NSPECIES; ++i) table->masses[i] = table->masses[i] * physics::M_NUCLEON;
  for (int i = 0; i < NSPECIES; ++i)
    table->partition_functions[i] =
        partition_function(table->masses[i], T, is_gas_species(table->names[i]));
}

void print_species_echo(const SpeciesTable& table, const SpeciesVector& Y, Console& console) {
  console.line(" Species   Initial Abundance");
  for (int i = 1; i <= NSPECIES; ++i) {
    // A line takes 1 + SPECIES_NAME_LENGTH + 2 + 12 characters, which must fit in these 32. It is
    // not terminated; the distance from line to p gives its length.
    char line[32];
    char* p = line;
    p = put_blanks(p, 1);
    p = put_text(p, table.name(i).data(), SPECIES_NAME_LENGTH, SPECIES_NAME_LENGTH);
    p = put_blanks(p, 2);
    p = put_scaled_exp(p, Y(i), 12, 6);
    console.line(line, static_cast<std::size_t>(p - line));
  }
}

}  // namespace zrb::driver
