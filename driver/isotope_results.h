// The isotope results file "ZRB_isotope_results.dat" and its console echo:
// at every output point the time, seven delta values (per mil, against the
// reference ratios held in the source entries), the two clumped-isotope
// values of gas-phase methane (per mil, against a stochastic distribution)
// and the abundance of unsubstituted gas-phase methane.
#pragma once

#include <cstddef>

#include "network/model_state.h"

namespace zrb::driver {

constexpr const char* ISOTOPE_FILE = "ZRB_isotope_results.dat";
constexpr std::size_t ISOTOPE_HEADER_LENGTH = 131;
constexpr std::size_t ISOTOPE_ROW_LENGTH = 135;

// The ten derived values of one row (the time is the eleventh column's
// neighbour, kept apart).
struct IsotopeValues {
  double dD_CH;        // surface CD over surface CH
  double dD_CH2;       // surface CHD (first entry) over CH2
  double dD_CH3;       // surface CH2D (second entry) over CH3
  double dD_CH4g;      // every deuterated 12C gas methane over gas CH4
  double d13C_CH2;     // surface 13CH2 over CH2
  double d13C_CH3;     // surface 13CH3 over CH3
  double d13C_CH4g;    // gas 13CH4 over gas CH4
  double D_CH2D2;      // clumped CH2D2 against the stochastic 0.375
  double D_13CH3D;     // clumped 13CH3D against the stochastic 1
  double N_CH4;        // gas CH4 abundance
};

// The reference ratios of the delta values: D/H as HD/H2 per HD entry and
// 13C/12C, Y(5)/Y(4) and Y(111)/Y(110).
struct SourceRatios {
  double D_H;
  double C13_C12;
};
SourceRatios source_ratios(const SpeciesVector& y);

// The values against the reference ratios of y itself, as the program forms
// them (its sources are held, so these are the seeded ratios throughout)...
IsotopeValues isotope_values(const SpeciesVector& y);
// ... or against given ratios: a closed run's are those of its initial
// state, so that its deltas keep the open run's scale while its sources
// drift.
IsotopeValues isotope_values(const SpeciesVector& y, const SourceRatios& reference);

// The header line, the same text in the file and on the console.
const char* isotope_header();
void format_isotope_row(double time, const IsotopeValues& v, char* out);

// Create-with-header and append-row on the file at path; false if the file
// could not be created, opened or written.
bool write_isotope_header(const char* path);
bool write_isotope_row(const char* path, double time, const IsotopeValues& v);

}  // namespace zrb::driver
