#include "driver/abundance_results.h"

#include "driver/result_file.h"
#include "support/fields.h"

namespace zrb {

int abundance_column_species(int column) { return column <= 28 ? 14 + column : 20 + column; }

void format_abundance_header(const char (*names)[8], char* out) {
  char* p = out;
  *p++ = ' ';
  p = put_text(p, "     Time  ", 11, 11);
  *p++ = ' ';
  for (int c = 1; c <= ABUNDANCE_COLUMNS; ++c) {
    *p++ = ' ';
    p = put_text(p, names[abundance_column_species(c) - 1], 8, 13);
  }
}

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

bool write_abundance_header(const char (*names)[8]) {
  char line[ABUNDANCE_HEADER_LENGTH];
  format_abundance_header(names, line);
  return create_with_line(ABUNDANCE_FILE, line, sizeof line);
}

bool write_abundance_row(double time, const SpeciesVector& y) {
  char line[ABUNDANCE_ROW_LENGTH];
  format_abundance_row(time, y, line);
  return append_line(ABUNDANCE_FILE, line, sizeof line);
}

}  // namespace zrb
