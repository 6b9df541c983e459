// The abundance results file "ZRB_results.dat": one header line naming 49
// selected species, then one row per output point with the output time and
// the raw abundances of those species as they stand in Y.
#pragma once

#include <cstddef>

#include "driver/species_table.h"
#include "network/model_state.h"

namespace zrb::driver {

constexpr const char* ABUNDANCE_FILE = "ZRB_results.dat";
constexpr std::size_t ABUNDANCE_HEADER_LENGTH = 699;
constexpr std::size_t ABUNDANCE_ROW_LENGTH = 698;

// The selected species, in column order: Y(15)..Y(42), then Y(49)..Y(69).
constexpr int ABUNDANCE_COLUMNS = 49;
int abundance_column_species(int column);  // column 1..49 -> species index

// Lines without their line feed; `out` must hold the stated length.
void format_abundance_header(const SpeciesTable& species, char* out);
void format_abundance_row(double time, const SpeciesVector& y, char* out);

// Create-with-header and append-row on the file at path; false if the file
// could not be created, opened or written.
bool write_abundance_header(const char* path, const SpeciesTable& species);
bool write_abundance_row(const char* path, double time, const SpeciesVector& y);

}  // namespace zrb::driver
