/*
 * Copies values between the driver's structs and the public ones of the same name, in both
 * directions for reaction values and records and outward only for the rest. The static_asserts
 * compare enumerator values, sizes and one shared type at build time. The functions then copy by
 * cast, by position or by field name, so a change to a struct on one side has to be carried into
 * its function here.
 */
#include "api/boundary.h"

#include <cstring>
#include <type_traits>


namespace zrb {

// public_status casts by number, so an enumerator renumbered on one side would turn into another
// status.
static_assert(static_cast<int>(ExitStatus::normal_end) == static_cast<int>(driver::ExitStatus::normal_end) &&
                  static_cast<int>(ExitStatus::integrator_failure) ==
                      static_cast<int>(driver::ExitStatus::integrator_failure) &&
                  static_cast<int>(ExitStatus::file_error) == static_cast<int>(driver::ExitStatus::file_error) &&
                  static_cast<int>(ExitStatus::interrupted) == static_cast<int>(driver::ExitStatus::interrupted),
              "the library's exit statuses are the program's");
// Equal sizes reveal a field added on one side, not two fields of one type that changed places;
// their order has to be kept by hand.
static_assert(sizeof(IsotopeValues) == sizeof(driver::IsotopeValues), "ten isotope values");
static_assert(sizeof(SourceValues) == sizeof(driver::SourceValues), "four source values");
static_assert(sizeof(ReactionValues) == sizeof(driver::ReactionValues), "seven reaction values");
static_assert(sizeof(ReactionRecord) == sizeof(driver::ReactionRecord), "every field of a reaction record");
static_assert(MAX_RESTARTS == driver::MAX_RESTARTS, "at most as many restarts as the driver makes");
static_assert(std::is_same<SpeciesName, driver::SpeciesName>::value, "one species name");

ExitStatus public_status(driver::ExitStatus s) { return static_cast<ExitStatus>(static_cast<int>(s)); }

// Braces fill the fields by position, so this list follows the order of the public IsotopeValues.
IsotopeValues public_values(const driver::IsotopeValues& v) {
  return IsotopeValues{v.dD_CH,    v.dD_CH2,    v.dD_CH3,     v.dD_CH4g,  v.d13C_CH2,
                       v.d13C_CH3, v.d13C_CH4g, v.D_CH2D2,    v.D_13CH3D, v.N_CH4};
}

SourceValues public_values(const driver::SourceValues& v) {
  return SourceValues{v.conversion_CO, v.conversion_H2, v.D_H, v.C13_C12};
}

ReactionValues public_values(const driver::ReactionValues& v) {
  return ReactionValues{v.Q1, v.Q2, v.QTS, v.A, v.kappa, v.G, v.K};
}

driver::ReactionValues driver_values(const ReactionValues& v) {
  return driver::ReactionValues{v.Q1, v.Q2, v.QTS, v.A, v.kappa, v.G, v.K};
}

ReactionRecord public_record(const driver::ReactionRecord& r) {
  ReactionRecord p;
  p.number = r.number;
  p.R1 = r.R1;
  p.R2 = r.R2;
  p.third = r.third;
  p.P1 = r.P1;
  p.P2 = r.P2;
  std::memcpy(p.short_field, r.short_field, sizeof p.short_field);
  p.coefficient1 = r.coefficient1;
  p.coefficient2 = r.coefficient2;
  p.G = r.G;
  return p;
}

// No assertion above compares the two RestartRecord types, so a new field must be added here by
// hand.
RestartRecord public_record(const driver::RestartRecord& r) {
  RestartRecord p;
  p.time = r.time;
  p.istate = r.istate;
  p.step_size = r.step_size;
  p.row = r.row;
  p.tout = r.tout;
  return p;
}

driver::ReactionRecord driver_record(const ReactionRecord& p) {
  driver::ReactionRecord r;
  r.number = p.number;
  r.R1 = p.R1;
  r.R2 = p.R2;
  r.third = p.third;
  r.P1 = p.P1;
  r.P2 = p.P2;
  std::memcpy(r.short_field, p.short_field, sizeof r.short_field);
  r.coefficient1 = p.coefficient1;
  r.coefficient2 = p.coefficient2;
  r.G = p.G;
  return r;
}

}  // namespace zrb
