// The species table: names, masses and translational partition functions of
// the 124 species, read from the species file in the network's order. The
// initial abundances of the same file become the species vector Y.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/run_settings.h"
#include "network/model_state.h"
#include "support/console.h"

namespace zrb::driver {

constexpr int SPECIES_NAME_LENGTH = 8;
// Only this many characters of the species file name setting reach the open.
constexpr int SPECIES_FILE_OPEN_LENGTH = 20;

// The ratios the program seeds its isotope sources with: D/H 0.000155576
// (the model's own figure, not the VSMOW standard below), and 13C/12C of
// VPDB, which the model has always held in single precision
// (0.01123720034956932 as a double); the widened value is the one applied.
constexpr double SEEDING_D_H = 0.000155576;
constexpr double SEEDING_13C_12C = static_cast<double>(0.0112372f);
// The standards a delta is reported against when a source is set
// (Inputs::with_source): D/H of VSMOW and 13C/12C of VPDB.
constexpr double VSMOW_D_H = 155.76e-6;
constexpr double VPDB_13C_12C = 0.0112372;

// A species name: 8 characters, blank padded, compared as a whole and case
// sensitive.
using SpeciesName = std::array<char, SPECIES_NAME_LENGTH>;

// Whole-name equality, as one 8-byte comparison: the reaction loop makes a
// quarter of a million of them.
inline bool same_name(const SpeciesName& a, const SpeciesName& b) {
  std::uint64_t x, y;
  static_assert(sizeof x == SPECIES_NAME_LENGTH, "a name is 8 bytes");
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  return x == y;
}

struct SpeciesTable {
  SpeciesName names[NSPECIES];
  double masses[NSPECIES];  // amu as read; kg after derive_species_properties
  double partition_functions[NSPECIES];

  // Species i, counting from 1 in file order.
  const SpeciesName& name(int i) const { return names[i - 1]; }
  double mass(int i) const { return masses[i - 1]; }
  double Qt(int i) const { return partition_functions[i - 1]; }
};

// Reads `count` records of the species file into names, abundances and
// masses (amu). The file name is the first 20 characters of `file_name`
// without trailing blanks; a relative name is opened in the directory `dir`
// ("" or "." for the working directory), and the messages show the path
// opened. A file that cannot be opened, an unreadable record, a negative
// initial abundance (except in records 5, 6 and 111, whose values
// seed_reference_abundances replaces) or a file with fewer than `count`
// records: console lines naming the file (and the record and field), and
// false.
bool getspecies(const char* file_name, const char* dir, int count, SpeciesName* names,
                double* abundances, double* masses, Console& console);

// The same from an open stream, named `path` in the messages; the caller
// closes it.
bool getspecies(std::FILE* file, const char* path, int count, SpeciesName* names,
                double* abundances, double* masses, Console& console);

// The species stage of the run: the "Opening spec file:" line, getspecies
// for all 124 species into the table and Y, and the seeding of the isotope
// sources.
bool read_species_table(const RunSettings& settings, const char* dir, SpeciesTable* table,
                        SpeciesVector* Y, Console& console);

// Y(5) = Y(6) = Y(4) x D/H of VSMOW (HD sources from the H2 source);
// Y(111) = Y(110) x 13C/12C of VPDB (13CO source from the CO source).
void seed_reference_abundances(SpeciesVector* Y);
// The same with other source ratios: Y(5) = Y(6) = Y(4) x D_H and
// Y(111) = Y(110) x C13_C12 (the program's are SEEDING_D_H, SEEDING_13C_12C).
void seed_source_abundances(SpeciesVector* Y, double D_H, double C13_C12);

// A gas-phase species has a lower-case g as character 3 or 4 of its name.
bool is_gas_species(const SpeciesName& name);

// Translational partition function at temperature T of a particle of mass
// m (kg):  q = T x (2 PI m KB) / H^2  per square metre (two dimensions);
// Qt = q x 1e-4 per square centimetre for a surface species,
// Qt = q^1.5 x 1e-6 per cubic centimetre for a gas.
double partition_function(double mass_kg, double T, bool gas);

// Converts the masses to kg and computes every partition function at T.
void derive_species_properties(double T, SpeciesTable* table);

// The species echo: a header line and one line per species with its
// initial abundance.
void print_species_echo(const SpeciesTable& table, const SpeciesVector& Y, Console& console);

}  // namespace zrb::driver
