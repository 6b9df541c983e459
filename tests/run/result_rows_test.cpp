// The two result writers on hand-made states: the isotope values and their
// invariances, and the fixed-column layout of headers and rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/abundance_results.h"
#include "driver/isotope_results.h"
#include "network/model_state.h"

namespace {

using zrb::SpeciesVector;

constexpr double Rd = 0.000155576;          // D/H of the HD source over H2
constexpr double Rc = 0.01123720034956932;  // 13C/12C of the 13CO source over CO

constexpr int kGasMethane[32] = {24, 30, 35, 37, 39, 42, 49, 51, 53, 56, 58,
                                 60, 61, 65, 68, 69, 77, 78, 80, 82, 83, 84,
                                 88, 89, 90, 92, 98, 102, 103, 104, 106, 107};

// Every ratio of the row at its reference value: the deuterated species are
// Rd (or 4 Rd for gas methane, whose D sum counts four positions) times
// their hydrogen partner, the 13C species Rc times their 12C partner, and
// gas-phase methane carries D at random (CH3D : CH2D2 = 4p : 6p^2).
SpeciesVector reference_state() {
  SpeciesVector y;
  for (int i = 1; i <= zrb::NSPECIES; ++i) y(i) = 1.0e-3 * i;
  y(4) = 2.0;
  y(5) = 2.0 * Rd;
  y(110) = 3.0;
  y(111) = 3.0 * Rc;
  y(9) = y(7) * Rd;    // CD / CH
  y(13) = y(10) * Rd;  // CHD / CH2
  y(20) = y(15) * Rd;  // CH2D / CH3
  y(12) = y(10) * Rc;  // 13CH2 / CH2
  y(18) = y(15) * Rc;  // 13CH3 / CH3
  y(30) = y(24) * Rc;  // gas 13CH4 / CH4
  // Gas CH3D entries sum to A = 4 p Y(24), CH2D2 entries to B = 6 p^2 Y(24);
  // the D sum Dsum = 4 Rd Y(24) once CHD3 and CD4 are set to make it up.
  const double p = 0.25;
  y(35) = y(37) = y(39) = y(42) = p * y(24);      // A = 4 p Y(24)
  for (int i : {58, 60, 61, 65, 68, 69}) y(i) = p * p * y(24);  // B = 6 p^2 Y(24)
  // 13CH3D: C x Y(24) / (A x Y(30)) = 1 when C = A x Rc.
  y(49) = y(51) = y(53) = y(56) = p * y(24) * Rc;
  y(88) = y(89) = y(90) = y(92) = y(106) = 0.0;
  return y;
}

TEST(IsotopeValues, ReferenceRatiosGiveZeroDeltas) {
  SpeciesVector y = reference_state();
  zrb::driver::IsotopeValues v = zrb::driver::isotope_values(y);
  EXPECT_NEAR(v.dD_CH, 0.0, 1e-9);
  EXPECT_NEAR(v.dD_CH2, 0.0, 1e-9);
  EXPECT_NEAR(v.dD_CH3, 0.0, 1e-9);
  EXPECT_NEAR(v.d13C_CH2, 0.0, 1e-9);
  EXPECT_NEAR(v.d13C_CH3, 0.0, 1e-9);
  EXPECT_NEAR(v.d13C_CH4g, 0.0, 1e-9);
  // Stochastic D: B Y(24) / A^2 = 6 p^2 / (16 p^2) = 0.375.
  EXPECT_NEAR(v.D_CH2D2, 0.0, 1e-9);
  EXPECT_NEAR(v.D_13CH3D, 0.0, 1e-9);
  EXPECT_EQ(v.N_CH4, y(24));
  // dD of gas methane: Dsum / Y(24) x 0.25 / Rd - 1 with Dsum = A + B here,
  // 4p + 6p^2 = 1.375 for p = 0.25: 1000 x (1.375 x 0.25 / Rd - 1).
  EXPECT_NEAR(v.dD_CH4g, 1000.0 * (1.375 * 0.25 / Rd - 1.0), 1e-6);
  // With Dsum = 4 Rd Y(24) exactly (one CD4 entry carrying it all, the
  // other entries D-free), it is 0.
  SpeciesVector z = y;
  for (int i : {35, 37, 39, 42, 58, 60, 61, 65, 68, 69}) z(i) = 0.0;
  z(106) = 4.0 * Rd * z(24);
  EXPECT_NEAR(zrb::driver::isotope_values(z).dD_CH4g, 0.0, 1e-9);
}

// The row as written, for comparing whole rows "up to rounding".
std::string row(double t, const SpeciesVector& y) {
  char b[zrb::driver::ISOTOPE_ROW_LENGTH];
  zrb::driver::format_isotope_row(t, zrb::driver::isotope_values(y), b);
  return std::string(b, sizeof b);
}

TEST(IsotopeValues, ScalingAllGasMethaneChangesOnlyTheMethaneAbundance) {
  SpeciesVector y = reference_state();
  y(42) = 1.7 * y(42);  // make the values non-trivial
  y(61) = 0.4 * y(61);
  y(88) = 3e-6;
  SpeciesVector scaled = y;
  for (int i : kGasMethane) scaled(i) = 3.0 * scaled(i);
  const std::string a = row(1.0, y), b = row(1.0, scaled);
  EXPECT_EQ(a.substr(0, 124), b.substr(0, 124));  // every delta and clumped value
  EXPECT_NE(a.substr(124), b.substr(124));        // N(CH4)
}

TEST(IsotopeValues, EntriesSeenOnlyThroughTheMethaneTotalCancel) {
  // These enter only through S, which cancels in columns 5 and 8.
  SpeciesVector y = reference_state();
  y(89) = 2e-6;
  const std::string before = row(2.0, y);
  for (int i : {77, 78, 80, 82, 83, 84, 98, 102, 103, 104, 107}) y(i) = 50.0 * y(i) + 1.0;
  EXPECT_EQ(row(2.0, y), before);
}

TEST(IsotopeValues, ZeroDenominatorsGiveNonFiniteFieldsNotACrash) {
  SpeciesVector y = reference_state();
  y(7) = 0.0;   // no surface CH yet: CD/CH is infinite
  y(9) = 0.0;   // and 0/0
  y(10) = 0.0;  // CHD/CH2 with CHD non-zero: infinity
  const std::string r = row(1.0, y);
  EXPECT_EQ(r.substr(14, 10), "       NaN");
  EXPECT_EQ(r.substr(25, 10), "  Infinity");
}

TEST(ResultRows, IsotopeLayoutColumnByColumn) {
  zrb::driver::IsotopeValues v{0.5, -12.345, 123.4567, -0.00004, 1.0, -2.0, 3.25, 0.125, -1e7, 1.5e14};
  char b[zrb::driver::ISOTOPE_ROW_LENGTH];
  zrb::driver::format_isotope_row(1500.0, v, b);
  // Columns: 1 blank | 2-13 E12.4 | 14 | 15-24 F10.3 | 25 | 26-35 | 36 |
  // 37-46 | 47 | 48-58 F11.4 | 59 | 60-70 | 71 | 72-82 | 83 | 84-94 |
  // 95-97 | 98-108 | 109 | 110-120 | 121-124 | 125-135 E11.4.
  // 123.4567 rounds half-even on its binary value 123.4566999... to 123.457;
  // -0.00004 is -0.0000 with its sign; 0.125 is exact.
  const std::string expected = std::string(" ") + "  0.1500E+04" + " " + "     0.500" + " " +
                               "   -12.345" + " " + "   123.457" + " " + "    -0.0000" + " " +
                               "     1.0000" + " " + "    -2.0000" + " " + "     3.2500" + "   " +
                               "     0.1250" + " " + "***********" + "    " + " 0.1500E+15";
  EXPECT_EQ(std::string(b, sizeof b), expected);
  ASSERT_EQ(std::strlen(zrb::driver::isotope_header()), zrb::driver::ISOTOPE_HEADER_LENGTH);
  EXPECT_EQ(std::string(zrb::driver::isotope_header()).substr(97, 15), " D_CH2D2(g)_sto");
  EXPECT_EQ(std::string(zrb::driver::isotope_header()).substr(124), " N(CH4)");
}

TEST(ResultRows, AbundanceColumnsAreSpecies15To42Then49To69) {
  EXPECT_EQ(zrb::driver::abundance_column_species(1), 15);
  EXPECT_EQ(zrb::driver::abundance_column_species(28), 42);
  EXPECT_EQ(zrb::driver::abundance_column_species(29), 49);
  EXPECT_EQ(zrb::driver::abundance_column_species(49), 69);

  zrb::driver::SpeciesTable species{};
  for (int i = 1; i <= zrb::NSPECIES; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "N%-7d", i);
    std::memcpy(species.names[i - 1].data(), name, 8);
  }
  char header[zrb::driver::ABUNDANCE_HEADER_LENGTH];
  zrb::driver::format_abundance_header(species, header);
  const std::string h(header, sizeof header);
  EXPECT_EQ(h.substr(0, 13), "      Time   ");
  // Each name stands one column to the right of its value column: the
  // first value occupies columns 14-26, its name columns 20-27.
  EXPECT_EQ(h.substr(13, 14), "      N15     ");
  EXPECT_EQ(h.substr(13 + 28 * 14, 14), "      N49     ");
  EXPECT_EQ(h.substr(699 - 8), "N69     ");

  SpeciesVector y{};
  y(15) = 0.00001234567;
  y(42) = -2.5e-7;
  y(49) = 1.0e-120;
  y(69) = 1.0;
  char line[zrb::driver::ABUNDANCE_ROW_LENGTH];
  zrb::driver::format_abundance_row(1500.0, y, line);
  const std::string r(line, sizeof line);
  EXPECT_EQ(r.substr(0, 12), "   0.15E+04 ");
  EXPECT_EQ(r.substr(12, 14), "   1.23457E-05");
  EXPECT_EQ(r.substr(12 + 1 * 14, 14), "   0.00000E+00");
  EXPECT_EQ(r.substr(12 + 27 * 14, 14), "  -2.50000E-07");
  EXPECT_EQ(r.substr(12 + 28 * 14, 14), "   1.00000-120");
  EXPECT_EQ(r.substr(12 + 48 * 14, 14), "   1.00000E+00");
}

}  // namespace
