/*
 * Builds the header and the rows as fixed-width text in stack buffers and passes them to the file
 * helpers with their length. Both formatters take their columns from the same species mapping,
 * which keeps names and values in one order. The header call creates the file, so it comes before
 * any row.
 */
#include "driver/abundance_results.h"

#include "driver/result_file.h"
#include "support/fields.h"

namespace zrb::driver {

// Skips species 43 to 48: column 28 gives 42, column 29 gives 49.
int abundance_column_species(int column) { return column <= 28 ? 14 + column : 20 + column; }

void format_abundance_header(const SpeciesTable& species, char* out) {
  char* p = out;
  *p++ = ' ';
  p = put_text(p, "     Time  ", 11, 11);
  *p++ = ' ';
  for (int c = 1; c <= ABUNDANCE_COLUMNS; ++c) {
    *p++ = ' ';
    p = put_text(p, species.name(abundance_column_species(c)).data(), SPECIES_NAME_LENGTH, 13);
  }
}

// 1 + 10 + 1 + 49 x 14 = 698 characters, with no terminating null.
void format_abundance_row(double time, const SpeciesVector& y, char* out) {
  char* p = out;
  *p++ = ' ';
  p = put_exp(p, time, 10, 2);  // E10.2: mantissa below 1
  *p++ = ' ';
  for (int c = 1; c <= ABUNDANCE_COLUMNS; ++c) {
    *p++ = ' ';
    p = put_scaled_exp(p, y(abundance_column_species(c)), 13, 5);  // 1PE13.5
  }
}

bool write_abundance_header(const char* path, const SpeciesTable& species) {
  char line[ABUNDANCE_HEADER_LENGTH];
  format_abundance_header(species, line);
  return create_with_line(path, line, sizeof line);
}

bool write_abundance_row(const char* path, double time, const SpeciesVector& y) {
  char line[ABUNDANCE_ROW_LENGTH];
  format_abundance_row(time, y, line);
  return append_line(path, line, sizeof line);
}

}  // namespace zrb::driver
