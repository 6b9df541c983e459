// The reaction file: 892 fixed-column records, one per reaction, in the
// network's order.
#pragma once

#include <cstdio>

#include "driver/record_reader.h"
#include "driver/species_table.h"
#include "support/console.h"

namespace zrb::driver {

constexpr const char REACTION_FILE[] = "ZRBXrxns.rates";

struct ReactionRecord {
  int number;           // copied to the report only
  SpeciesName R1, R2;   // reactants, looked up in the species table
  SpeciesName third;    // not used
  SpeciesName P1, P2;   // products
  char short_field[2][4];  // not used
  double coefficient1;  // not used
  double coefficient2;  // not used
  double G;             // activation energy/kB, K
};

// Decodes one record. Numeric fields follow fixed-column input rules
// (blanks ignored, all-blank is zero, E or D exponents, implied decimals
// when the field has no point). On failure returns false and points
// *bad_field at the first numeric field that is not a number.
bool parse_reaction_record(const FixedRecord& text, ReactionRecord* rec,
                           const NumericColumn** bad_field);

// Reads the records of an open reaction file in order. Any FILE* serves
// (a file, or a memory stream); the caller opens and closes it.
class ReactionFile {
 public:
  ReactionFile(std::FILE* file, const char* name, Console& console);

  // Reads the next record. A record that cannot be read, a read error or
  // the end of the file: a console line naming the file and the record,
  // and false.
  bool next(ReactionRecord* rec);

 private:
  RecordReader in_;
  const char* name_;
  Console& console_;
};

}  // namespace zrb::driver
