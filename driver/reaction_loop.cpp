#include "driver/reaction_loop.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "driver/physical_constants.h"
#include "driver/rate_rules.h"
#include "driver/tunnel_coeff.h"
#include "support/console.h"
#include "support/error_text.h"
#include "support/file_open.h"
#include "support/paths.h"

namespace zrb::driver {
namespace {

// Formation reactions 13..18 and their 13C mirrors: the look-up takes the
// partition functions and masses of the products.
bool uses_products(int j) { return (13 <= j && j <= 18) || (443 <= j && j <= 448); }

// H and D additions to the carbon fragments get a tunnelling correction;
// the 13C mirrors use a barrier scaled by the width factor. Returns false
// outside both ranges.
bool tunnelling_width(int j, const RunSettings& s, double* a) {
  if (19 <= j && j <= 114) {
    *a = s.barrier_width;
    return true;
  }
  if (449 <= j && j <= 544) {
    *a = s.width_factor * s.barrier_width;
    return true;
  }
  return false;
}

}  // namespace

ReactionValues compute_reaction(int j, const ReactionRecord& rec, const RateInputs& in,
                                CarriedMasses* masses, RateBlock& bl, double* own_dlnk_dG) {
  using physics::H;
  using physics::KB;
  using physics::PI;
  const SpeciesTable& sp = in.species;
  const double T = in.T;
  double& m1 = masses->m1;
  double& m2 = masses->m2;

  // Reactant look-up; a later equal name overrides an earlier one. A
  // reactant 2 written with a leading lower-case g stands for a gas-phase
  // collision partner: its mass counts, its partition function does not.
  double Q1 = 1;
  double Q2 = 1;
  for (int s = 1; s <= NSPECIES; ++s) {
    if (same_name(rec.R1, sp.name(s))) {
      Q1 = sp.Qt(s);
      m1 = sp.mass(s);
    }
    if (same_name(rec.R2, sp.name(s))) {
      m2 = sp.mass(s);
      Q2 = sp.Qt(s);
      if (rec.R2[0] == 'g') Q2 = 1;
    }
  }
  if (uses_products(j)) {
    for (int s = 1; s <= NSPECIES; ++s) {
      if (same_name(rec.P1, sp.name(s))) {
        Q1 = sp.Qt(s);
        m1 = sp.mass(s);
      }
      if (same_name(rec.P2, sp.name(s))) {
        Q2 = sp.Qt(s);
        m2 = sp.mass(s);
      }
    }
  }

  // Transition state: a two-dimensional translator of mass m1 + m2, per
  // cm^2, whether or not the reactants are gases.
  const double QTS = (((((m1 + m2) * 2) * PI) * KB) * T / (H * H)) * 0.0001;
  // Eyring pre-exponential: (kB T / h) QTS / (Q1 Q2); cm^2 per s for a
  // bimolecular surface reaction, per s for a unimolecular one.
  double k = (T * KB / H) * (QTS / (Q1 * Q2));
  K(bl, j) = k;

  replace_preexponential(j, &k, bl, in.settings, in.alpha);
  const double A = k;

  double G = rec.G;
  raise_barrier(j, &G, in.settings);

  // The tunnelling mass is always that of reactant 2 as the look-up left it.
  double kappa = 1;
  double a = 0;
  if (tunnelling_width(j, in.settings, &a)) {
    kappa = tunnel_coeff(a, m2, G, T).kappa;
    k = K(bl, j) * kappa;
    K(bl, j) = k;
    if (own_dlnk_dG != nullptr) *own_dlnk_dG = tunnel_log_derivative(a, m2, G, T) - 1.0 / T;
  } else if (own_dlnk_dG != nullptr) {
    *own_dlnk_dG = -1.0 / T;
  }

  K(bl, j) = std::exp(-G / T) * k;

  apply_switch_rules(j, bl, in.settings);
  apply_range_rules(j, bl, in.settings);

  return ReactionValues{Q1, Q2, QTS, A, kappa, G, K(bl, j)};
}

namespace {

// One reaction of the loop: report line 1, the coefficient, lines 2 to 8.
bool rate_step(int j, const ReactionRecord& rec, RateReport* report, const RateInputs& in,
               CarriedMasses* masses, RateBlock& bl, RateDetails* details,
               double* own_dlnk_dG = nullptr) {
  if (report != nullptr && !report->write_reaction_line(rec)) return false;
  const ReactionValues v = compute_reaction(j, rec, in, masses, bl, own_dlnk_dG);
  if (details != nullptr) (*details)(j) = v;
  return report == nullptr || report->write_values(v);
}

}  // namespace

bool compute_rates(ReactionFile& reactions, RateReport& report, const RateInputs& in,
                   RateBlock& bl, RateDetails* details) {
  CarriedMasses masses;
  for (int j = 1; j <= NREACTIONS; ++j) {
    ReactionRecord rec;
    if (!reactions.next(&rec)) return false;
    if (!rate_step(j, rec, &report, in, &masses, bl, details)) return false;
  }
  return true;
}

bool compute_rates(const ReactionRecord* records, RateReport* report, const RateInputs& in,
                   RateBlock& bl, RateDetails* details, double* own_dlnk_dG) {
  CarriedMasses masses;
  for (int j = 1; j <= NREACTIONS; ++j)
    if (!rate_step(j, records[j - 1], report, in, &masses, bl, details,
                   own_dlnk_dG != nullptr ? own_dlnk_dG + (j - 1) : nullptr))
      return false;
  return true;
}

int read_reaction_records(ReactionFile& reactions, ReactionRecord* records) {
  int n = 0;
  while (n < NREACTIONS && reactions.next(&records[n])) ++n;
  return n;
}

void print_opening_rate_file(Console& console) {
  char name[SPECIES_FILE_NAME_LENGTH];  // the file name as a 25-character text
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, REACTION_FILE, std::strlen(REACTION_FILE));
  FreeLine().text("Opening rate file: ").text(name, sizeof name).emit(console);
}

bool rate_stage(const char* dir, const RateInputs& in, RateBlock& bl, RateDetails* details,
                Console& console) {
  char report_path[PATH_CAPACITY];
  char reaction_path[PATH_CAPACITY];
  join_path(dir, RATE_REPORT_FILE, report_path, sizeof report_path);
  join_path(dir, REACTION_FILE, reaction_path, sizeof reaction_path);
  char msg[PATH_CAPACITY + 128];
  std::FILE* out = open_output_stream(report_path);
  if (out == nullptr) {
    std::snprintf(msg, sizeof msg, "Could not create the rate report %s: %s", report_path,
                  ErrorText(errno).c_str());
    FreeLine().text(msg).emit(console);
    return false;
  }

  print_opening_rate_file(console);

  bool ok = false;
  std::FILE* rates = open_input_file(reaction_path);
  if (rates == nullptr) {
    std::snprintf(msg, sizeof msg, "Could not open the reaction file %s: %s", reaction_path,
                  ErrorText(errno).c_str());
    FreeLine().text(msg).emit(console);
  } else {
    ReactionFile reactions(rates, reaction_path, console);
    RateReport report(out, report_path, console);
    ok = compute_rates(reactions, report, in, bl, details);
    std::fclose(rates);
  }

  errno = 0;
  if (std::fclose(out) != 0 && ok) {
    std::snprintf(msg, sizeof msg, "Could not write the rate report %s: %s", report_path,
                  errno != 0 ? ErrorText(errno).c_str() : "close failed");
    FreeLine().text(msg).emit(console);
    ok = false;
  }
  return ok;
}

}  // namespace zrb::driver
