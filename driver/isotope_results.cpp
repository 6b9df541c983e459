#include "driver/isotope_results.h"

#include <cstring>

#include "driver/result_file.h"
#include "support/fields.h"

namespace zrb::driver {

SourceRatios source_ratios(const SpeciesVector& y) { return SourceRatios{y(5) / y(4), y(111) / y(110)}; }

// Reference ratios from the held-fixed sources: D/H of VSMOW and 13C/12C of
// VPDB, as seeded at start-up.
IsotopeValues isotope_values(const SpeciesVector& y) { return isotope_values(y, source_ratios(y)); }

IsotopeValues isotope_values(const SpeciesVector& y, const SourceRatios& reference) {
  const double Rd = reference.D_H;
  const double Rc = reference.C13_C12;

  // Gas-phase methane sums, each formed left to right.
  const double A = y(35) + y(37) + y(39) + y(42);                  // CH3D
  const double B = y(58) + y(60) + y(61) + y(65) + y(68) + y(69);  // CH2D2
  const double C = y(49) + y(51) + y(53) + y(56);                  // 13CH3D
  // Every deuterated 12C gas methane entry once: CHD3, CH3D, CH2D2, CD4.
  const double Dsum = y(88) + y(89) + y(90) + y(92) + (A + B) + y(106);
  // The whole gas-phase methane set, both carbon isotopes, ascending.
  static constexpr int kGasMethane[32] = {24, 30, 35, 37, 39, 42, 49, 51, 53, 56, 58,
                                          60, 61, 65, 68, 69, 77, 78, 80, 82, 83, 84,
                                          88, 89, 90, 92, 98, 102, 103, 104, 106, 107};
  double S = y(kGasMethane[0]);
  for (int k = 1; k < 32; ++k) S = S + y(kGasMethane[k]);

  IsotopeValues v;
  v.dD_CH = 1000.0 * ((y(9) / y(7)) / Rd - 1.0);
  v.dD_CH2 = 1000.0 * ((y(13) / y(10)) / Rd - 1.0);
  v.dD_CH3 = 1000.0 * ((y(20) / y(15)) / Rd - 1.0);
  v.dD_CH4g = 1000.0 * (((Dsum / S) / (y(24) / S)) * 0.25 / Rd - 1.0);
  v.d13C_CH2 = 1000.0 * ((y(12) / y(10)) / Rc - 1.0);
  v.d13C_CH3 = 1000.0 * ((y(18) / y(15)) / Rc - 1.0);
  v.d13C_CH4g = 1000.0 * (((y(30) / S) / (y(24) / S)) / Rc - 1.0);
  // 0.375 = 6/16: B Y(24) / A^2 for D spread at random over four positions.
  v.D_CH2D2 = 1000.0 * (B * y(24) / (A * A) / 0.375 - 1.0);
  v.D_13CH3D = 1000.0 * (C * y(24) / (A * y(30)) - 1.0);
  v.N_CH4 = y(24);
  return v;
}

const char* isotope_header() {
  // Column by column; the labels do not line up exactly with the values.
  return " "
         "     Time  "
         " "
         "     dD_CH"
         " "
         "    dD_CH2"
         " "
         "    dD_CH3"
         " "
         "    dD_CH4(g)"
         " "
         "  d13C_CH2"
         " "
         "   d13_CH3"
         " "
         "   d13_CH4(g)"
         "  "
         " D_CH2D2(g)_sto"
         " "
         " D_13CH3D "
         " "
         " N(CH4)";
}

void format_isotope_row(double time, const IsotopeValues& v, char* out) {
  char* p = out;
  *p++ = ' ';
  p = put_exp(p, time, 12, 4);
  *p++ = ' ';
  p = put_fixed(p, v.dD_CH, 10, 3);
  *p++ = ' ';
  p = put_fixed(p, v.dD_CH2, 10, 3);
  *p++ = ' ';
  p = put_fixed(p, v.dD_CH3, 10, 3);
  *p++ = ' ';
  p = put_fixed(p, v.dD_CH4g, 11, 4);
  *p++ = ' ';
  p = put_fixed(p, v.d13C_CH2, 11, 4);
  *p++ = ' ';
  p = put_fixed(p, v.d13C_CH3, 11, 4);
  *p++ = ' ';
  p = put_fixed(p, v.d13C_CH4g, 11, 4);
  p = put_blanks(p, 3);
  p = put_fixed(p, v.D_CH2D2, 11, 4);
  *p++ = ' ';
  p = put_fixed(p, v.D_13CH3D, 11, 4);
  p = put_blanks(p, 4);
  put_exp(p, v.N_CH4, 11, 4);
}

bool write_isotope_header(const char* path) {
  const char* h = isotope_header();
  return create_with_line(path, h, std::strlen(h));
}

bool write_isotope_row(const char* path, double time, const IsotopeValues& v) {
  char line[ISOTOPE_ROW_LENGTH];
  format_isotope_row(time, v, line);
  return append_line(path, line, sizeof line);
}

}  // namespace zrb::driver
