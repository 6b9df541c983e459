// The 23 run settings by name: the table, and reading and setting a value
// of a driver::RunSettings record by the rules of the run-inputs file.
#include "api/settings.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "driver/list_directed_input.h"
#include "driver/shown_text.h"
#include "support/console.h"

namespace zrb {

// The table is built on the first call and lives to the end of the program, so references to its
// entries stay valid. An entry's number and kind must agree with integer_field and real_field
// below, whose pointers are used without a null test.
const std::vector<SettingInfo>& setting_table() {
  using K = SettingKind;
  static const std::vector<SettingInfo> table = {
      {1, "pass-count", "pass count", K::integer, "passes", "integration passes; a row is written every 1000"},
      {2, "unused", "not used", K::integer, "", "read and ignored (the output interval is fixed at 1000)"},
      {3, "time-step", "time step", K::real, "s", "added to the output time after every pass"},
      {4, "atol", "ATOL", K::real, "abundance", "absolute tolerance of the integrator"},
      {5, "rtol", "RTOL", K::real, "", "relative tolerance of the integrator (x10 at each relaxation)"},
      {6, "temperature", "run temperature", K::real, "deg C", "run temperature"},
      {7, "fixed-rate-factor", "fixed-rate factor", K::real, "", "readsorption of gas methane: K = factor x fixed rate"},
      {8, "fixed-rate", "fixed rate", K::real, "1/s", "desorption rate coefficient of adsorbed methane"},
      {9, "species-file", "species file name", K::text, "", "name of the species file (first 20 characters used)"},
      {10, "exchange-prefactor", "exchange pre-factor", K::real, "cm2/s", "pre-exponential factor of methane isotope exchange"},
      {11, "removal", "removal coefficient", K::real, "1/s", "first-order removal of gas-phase methane"},
      {12, "barrier-1", "barrier increment 1", K::real, "K", "barrier increment of CD + D (reactions 24, 454)"},
      {13, "barrier-2", "barrier increment 2", K::real, "K", "barrier increment of CHD + D (32-34, 462-464)"},
      {14, "barrier-3", "barrier increment 3", K::real, "K", "barrier increment of CHD + D and CD2 + H/D (38-44, 468-474)"},
      {15, "barrier-width", "barrier width", K::real, "m", "tunnelling barrier width of the 12C fragment hydrogenations"},
      {16, "width-factor", "width factor", K::real, "", "13C barrier width = width factor x barrier width"},
      {17, "switch-1", "rule switch 1", K::integer, "", "1: HD adsorption from the H2 rate"},
      {18, "switch-2", "rule switch 2", K::integer, "", "1: CO + D from CO + H"},
      {19, "switch-3", "rule switch 3", K::integer, "", "1: CHO/CDO + H/D from CHO + H"},
      {20, "switch-4", "rule switch 4", K::integer, "", "1: C-O scission of the deuterated CH2O from CH2O"},
      {21, "switch-5", "rule switch 5", K::integer, "", "1: CH/CD + H/D from CH + H"},
      {22, "switch-6", "rule switch 6", K::integer, "", "1: CH2-level + H/D from CH2 + H"},
      {23, "switch-7", "rule switch 7", K::integer, "", "1: every CH3-level addition from CH3 + H"},
  };
  return table;
}

// The name must match exactly, including case. An unknown one raises an InputError that lists all
// the names, so the message follows the table by itself.
const SettingInfo& setting_named(const std::string& name) {
  for (const SettingInfo& s : setting_table())
    if (name == s.name) return s;
  std::string names;
  for (const SettingInfo& s : setting_table()) names += std::string(names.empty() ? "" : ", ") + s.name;
  throw InputError("There is no setting named '" + name + "'; the settings are: " + names);
}

namespace {

// The record's field of an integer or real setting.
int* integer_field(driver::RunSettings& s, int number) {
  // Settings 17 to 23 are the seven rule switches, so 17 maps to rule_switch[0] and 23 to
  // rule_switch[6]. Other numbers give null, which the callers avoid by going by the table's kind.
  switch (number) {
    case 1: return &s.pass_count;
    case 2: return &s.unused;
    default: return number >= 17 && number <= 23 ? &s.rule_switch[number - 17] : nullptr;
  }
}

double* real_field(driver::RunSettings& s, int number) {
  switch (number) {
    case 3: return &s.time_step;
    case 4: return &s.ATOL;
    case 5: return &s.RTOL;
    case 6: return &s.run_temperature;
    case 7: return &s.fixed_rate_factor;
    case 8: return &s.fixed_rate;
    case 10: return &s.exchange_prefactor;
    case 11: return &s.removal_coefficient;
    // Numbers 12, 13 and 14 map to barrier_increment[0], [1] and [2].
    case 12: case 13: case 14: return &s.barrier_increment[number - 12];
    case 15: return &s.barrier_width;
    case 16: return &s.width_factor;
    default: return nullptr;
  }
}

// Never returns, so callers may end a switch case or a branch with it. The found text passes
// through shown_text into a fixed buffer, which bounds what a long value adds to the message.
[[noreturn]] void refuse(const SettingInfo& info, const std::string& what, const std::string& found) {
  char shown[256];
  driver::shown_text(found.data(), found.size(), shown, sizeof shown);
  std::ostringstream msg;
  msg << "Error in setting " << info.name << ": setting " << info.number << " (" << info.label
      << ") " << what << ", found '" << shown << "'";
  throw InputError(msg.str());
}

// A text value read as the run-inputs file's line would be read.
void set_from_text(driver::RunSettings& s, const SettingInfo& info, const std::string& text) {
  // The stream reads the string's own memory, so text must outlive it; mode "r" writes nothing,
  // which is what makes the const_cast acceptable.
  std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  // Empty text is tested as well as the stream, because C libraries differ on whether fmemopen
  // accepts a length of zero.
  if (text.empty() || f == nullptr) {
    if (f != nullptr) std::fclose(f);
    refuse(info, "has no value", text);
  }
  driver::ListDirectedReader in(f);
  using R = driver::ListDirectedReader::Result;
  R r = R::ok;
  // The reader gets the address of the record's field, so a value that is read lands in s
  // directly.
  switch (info.kind) {
    case SettingKind::integer: r = in.integer(integer_field(s, info.number)); break;
    case SettingKind::real: r = in.real(real_field(s, info.number)); break;
    case SettingKind::text: r = in.text(s.species_file, driver::SPECIES_FILE_NAME_LENGTH); break;
  }
  // Closed before the result is judged, because refuse throws and would otherwise leave the stream
  // open.
  std::fclose(f);
  switch (r) {
    case R::ok: return;
    case R::out_of_range: refuse(info, "is too large for a double-precision number", text);
    case R::end_of_file: case R::null_value: refuse(info, "has no value", text);
    default: break;
  }
  refuse(info, info.kind == SettingKind::integer ? "must be an integer (no decimal point)"
               : info.kind == SettingKind::real  ? "must be a real number"
                                                 : "must be a text",
         text);
}

}  // namespace

// Text is parsed according to the setting's kind. An integer is also taken for a real setting, 3
// being stored as 3.0, but a double is refused for an integer setting even when it is whole, such
// as 2.0, just as the decimal point is refused in text.
void set_setting(driver::RunSettings& s, const SettingInfo& info, const SettingValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    set_from_text(s, info, *text);
  } else if (const auto* i = std::get_if<long long>(&value)) {
    if (info.kind == SettingKind::text) refuse(info, "must be a text", std::to_string(*i));
    if (info.kind == SettingKind::real) {
      *real_field(s, info.number) = static_cast<double>(*i);
    } else {
      // Compared as a 64-bit number before it is narrowed: 2147483647 is stored, 2147483648 is
      // refused and never cut down to another value.
      if (*i < -2147483648LL || *i > 2147483647LL)
        refuse(info, "is an integer out of the range of a 32-bit integer", std::to_string(*i));
      *integer_field(s, info.number) = static_cast<int>(*i);
    }
  } else {
    const double d = std::get<double>(value);
    char shown[40];
    // shortest_real returns the length it wrote, and the terminator goes there so that shown can
    // be used as a C string.
    shown[shortest_real(d, shown)] = '\0';
    if (info.kind != SettingKind::real)
      refuse(info, info.kind == SettingKind::integer ? "must be an integer (no decimal point)"
                                                     : "must be a text",
             shown);
    // Needed because NaN and the infinities are valid doubles; one of them as a tolerance or a
    // rate would spread through the whole run.
    if (!std::isfinite(d)) refuse(info, "must be a finite real number", shown);
    *real_field(s, info.number) = d;
  }
  // Done after the branches so that it covers a temperature given as text, integer or double. It
  // reads the value back from the record, and the negated comparison refuses NaN too.
  if (info.number == 6 && !(kelvin_temperature(s) > 0))
    refuse(info, "must be above absolute zero (-273.15 C)", [&] {
      char t[40];
      t[shortest_real(s.run_temperature, t)] = '\0';
      return std::string(t);
    }());
}

// The const_cast lets reading share the field functions used for setting; nothing is written
// through the pointers. Integers come back widened to long long, the integer type that set_setting
// accepts, so a value read can be set again.
SettingValue get_setting(const driver::RunSettings& s, const SettingInfo& info) {
  driver::RunSettings& m = const_cast<driver::RunSettings&>(s);
  switch (info.kind) {
    case SettingKind::integer: return static_cast<long long>(*integer_field(m, info.number));
    case SettingKind::real: return *real_field(m, info.number);
    case SettingKind::text: {
      // Built with an explicit length because the name is a fixed-width field padded with blanks.
      // The loop removes the padding, so a field of only blanks gives an empty string.
      std::string text(s.species_file, driver::SPECIES_FILE_NAME_LENGTH);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    }
  }
  // Reached only for a kind outside the three handled above; it gives the function a value on
  // every path.
  return 0LL;
}

}  // namespace zrb
