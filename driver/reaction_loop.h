// The rate stage: one rate coefficient per reaction from transition-state
// theory with two-dimensional translational partition functions, a
// tunnelling correction for the H and D additions to the carbon fragments,
// the Boltzmann factor and the reaction-specific rules, in reaction-file
// order, with the rate report.
#pragma once

#include "driver/equilibrium_factors.h"
#include "driver/rate_report.h"
#include "driver/reaction_file.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "network/model_state.h"

namespace zrb::driver {

// Everything the rate of a reaction depends on besides its record.
struct RateInputs {
  const RunSettings& settings;
  const EquilibriumFactors& alpha;
  const SpeciesTable& species;  // masses in kg, partition functions at T
  double T;                     // K
};

// Masses (kg) of the two reactant positions. They are NOT reset between
// reactions: a position whose name matches no species keeps the mass of
// the last reaction in which it matched (zero before the first match).
struct CarriedMasses {
  double m1 = 0;
  double m2 = 0;
};

// What the rate report shows for every reaction, j = 1..892: the partition
// functions, the pre-exponential factor A(j) (k after the stage A rules,
// before tunnelling and the Boltzmann factor), the tunnelling correction,
// the barrier as used and the final coefficient.
struct RateDetails {
  ReactionValues value[NREACTIONS];
  ReactionValues& operator()(int j) { return value[j - 1]; }
  const ReactionValues& operator()(int j) const { return value[j - 1]; }
};

// Reaction j from its record: sets K(j) in bl (reading K(i), i < j, for the
// rules that derive it from earlier reactions) and updates the carried
// masses. Returns what the report shows for it. With own_dlnk_dG, stores
// there d ln K(j) / dG of the reaction's own coefficient before stages C
// and D (rule_source says whether K(j) keeps it): -1/T, plus d ln kappa / dG
// in the tunnelling ranges.
ReactionValues compute_reaction(int j, const ReactionRecord& rec, const RateInputs& in,
                                CarriedMasses* masses, RateBlock& bl,
                                double* own_dlnk_dG = nullptr);

// The reaction loop over j = 1..892 in strict file order: read record j,
// report line 1, compute, report lines 2 to 8. Returns false (after the
// reader's or the report's console message) at the first record that
// cannot be read or report line that cannot be written.
bool compute_rates(ReactionFile& reactions, RateReport& report, const RateInputs& in,
                   RateBlock& bl, RateDetails* details);

// The same loop over records already read (records[j - 1] is reaction j),
// with the report only when one is given. False only when the report could
// not be written.
bool compute_rates(const ReactionRecord* records, RateReport* report, const RateInputs& in,
                   RateBlock& bl, RateDetails* details, double* own_dlnk_dG = nullptr);

// Reads the 892 records of the reaction file into records. Returns how
// many were read; fewer than 892 after the reader's console message.
int read_reaction_records(ReactionFile& reactions, ReactionRecord* records);

// The whole stage in the directory `dir`: creates the rate report, writes
// the "Opening rate file:" line, opens the reaction file, runs the loop and
// closes both files. False after a console message if a file cannot be
// opened, read, created or written; the report then keeps the complete
// lines written so far.
bool rate_stage(const char* dir, const RateInputs& in, RateBlock& bl, RateDetails* details,
                Console& console);

// The "Opening rate file:" line: the reaction file's name as a 25-character
// text.
void print_opening_rate_file(Console& console);

}  // namespace zrb::driver
