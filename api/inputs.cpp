// The inputs of a run: read from a directory or from texts with the
// program's readers and messages, or built from values.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "api/input_data.h"
#include "api/settings.h"
#include "driver/reaction_loop.h"
#include "support/console.h"
#include "support/error_text.h"
#include "support/file_open.h"
#include "support/paths.h"

namespace zrb {

namespace {

// The program's messages of a failed stage, without the last line feed.
[[noreturn]] void refuse(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Each message line of the program starts with its blank column.
  std::string lines;
  // Strips one blank per line and keeps deeper indentation: " A\n  B\n" becomes "A\n B". Blank
  // lines before the first text vanish, because lines is still empty when the next one is joined.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line[0] == ' ') line.erase(0, 1);
    lines += (lines.empty() ? "" : "\n") + line;
    start = end + 1;
  }
  throw InputError(lines);
}

// A read-only stream over a text in memory (the text must outlive it).
std::FILE* memory_stream(const std::string& text) {
  // fmemopen of an empty buffer fails; an empty stream reads as a file
  // with nothing in it.
  static const char kEmpty[1] = {0};
  return text.empty() ? fmemopen(const_cast<char*>(kEmpty), 0, "r")
                      : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
}

// Reads the 892 reaction records from f and closes it; the reader's
// messages (in `messages`, which the console writes to) when fewer were read.
void read_reactions_and_close(std::FILE* f, const char* path, Inputs::Data* d, Console& console,
                              const std::string& messages) {
  // n is declared outside the block because the block destroys the reader, which was given f,
  // before f is closed.
  int n = 0;
  {
    driver::ReactionFile reactions(f, path, console);
    n = read_reaction_records(reactions, d->reactions);
  }
  std::fclose(f);
  // Thrown only after fclose, so a short file does not leave the stream open.
  if (n < NREACTIONS) refuse(messages);
}

// Pads to the fixed width with blanks and no terminator: "CH4" becomes CH4 and five blanks, and an
// empty name becomes all blanks. The length test must come before the memcpy, which would
// otherwise write past n.
SpeciesName padded_name(const std::string& name, const char* what, int index) {
  if (name.size() > driver::SPECIES_NAME_LENGTH)
    throw InputError(std::string(what) + " " + std::to_string(index) + ": the name '" + name +
                     "' is longer than 8 characters");
  SpeciesName n;
  n.fill(' ');
  std::memcpy(n.data(), name.data(), name.size());
  return n;
}

std::string trimmed(const char* text, std::size_t n) {
  std::string s(text, n);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Runs three stages in a fixed order: settings, species, reactions. The settings come first
// because they name the species file. The first stage to fail throws, and d, still local, is
// dropped.
Inputs Inputs::from_dir(const std::string& dir) {
  auto d = std::make_shared<Data>();
  // Declared before console, which writes into it, so that it is destroyed after console.
  std::string messages;
  Console console(&messages);
  char path[PATH_CAPACITY];

  join_path(dir.c_str(), driver::RUN_INPUTS_FILE, path, sizeof path);
  if (!read_run_inputs(path, &d->settings, console)) refuse(messages);

  if (!driver::getspecies(d->settings.species_file, dir.c_str(), NSPECIES, d->names, d->abundances,
                  d->masses_amu, console))
    refuse(messages);

  join_path(dir.c_str(), driver::REACTION_FILE, path, sizeof path);
  std::FILE* f = open_input_file(path);
  if (f == nullptr) {
    char msg[PATH_CAPACITY + 128];
    std::snprintf(msg, sizeof msg, "Could not open the reaction file %s: %s", path,
                  ErrorText(errno).c_str());
    refuse(std::string(" ") + msg);
  }
  read_reactions_and_close(f, path, d.get(), console, messages);
  return Inputs(std::move(d));
}

// Takes the same stages as from_dir, but over memory streams; name stands where the directory did
// in the paths handed to the readers. The settings and species results are held until their
// streams are closed, since refuse throws.
Inputs Inputs::from_texts(const std::string& run_inputs, const std::string& species,
                          const std::string& reactions, const std::string& name) {
  auto d = std::make_shared<Data>();
  std::string messages;
  Console console(&messages);
  char path[PATH_CAPACITY];

  join_path(name.c_str(), driver::RUN_INPUTS_FILE, path, sizeof path);
  std::FILE* f = memory_stream(run_inputs);
  const bool settings_ok = read_run_inputs(f, path, &d->settings, console);
  std::fclose(f);
  if (!settings_ok) refuse(messages);

  // species_file is a fixed-width field, so a terminator is added and the padding after the name
  // is turned into terminators from the end backwards. Blanks inside the name stay, because the
  // loop stops at the last character that is not blank.
  char species_name[driver::SPECIES_FILE_OPEN_LENGTH + 1];
  std::memcpy(species_name, d->settings.species_file, driver::SPECIES_FILE_OPEN_LENGTH);
  species_name[driver::SPECIES_FILE_OPEN_LENGTH] = '\0';
  for (int n = driver::SPECIES_FILE_OPEN_LENGTH - 1; n >= 0 && species_name[n] == ' '; --n)
    species_name[n] = '\0';
  join_path(name.c_str(), species_name, path, sizeof path);
  f = memory_stream(species);
  const bool species_ok =
      driver::getspecies(f, path, NSPECIES, d->names, d->abundances, d->masses_amu, console);
  std::fclose(f);
  if (!species_ok) refuse(messages);

  join_path(name.c_str(), driver::REACTION_FILE, path, sizeof path);
  f = memory_stream(reactions);
  read_reactions_and_close(f, path, d.get(), console, messages);
  return Inputs(std::move(d));
}

// Checks settings, then species, then reactions, and throws at the first fault, so no half-filled
// Inputs gets out. Species and reactions are numbered by position alone: the record at index 0 is
// number 1.
Inputs Inputs::from_records(const std::vector<std::pair<std::string, SettingValue>>& settings,
                            const std::vector<SpeciesRecord>& species,
                            const std::vector<ReactionInput>& reactions) {
  auto d = std::make_shared<Data>();
  // Indexed by the setting number itself rather than number - 1, hence one slot more than the
  // table has rows.
  std::vector<bool> given(setting_table().size() + 1, false);
  for (const auto& [name, value] : settings) {
    const SettingInfo& info = setting_named(name);
    set_setting(d->settings, info, value);
    given[static_cast<std::size_t>(info.number)] = true;
  }
  std::string missing;
  for (const SettingInfo& s : setting_table())
    if (!given[static_cast<std::size_t>(s.number)]) missing += std::string(missing.empty() ? "" : ", ") + s.name;
  if (!missing.empty()) throw InputError("Settings not given: " + missing + "; all 23 are needed");

  if (species.size() != static_cast<std::size_t>(NSPECIES))
    throw InputError(std::to_string(species.size()) + " species records given; " +
                     std::to_string(NSPECIES) + " are needed, in the network's order");
  for (int i = 1; i <= NSPECIES; ++i) {
    const SpeciesRecord& r = species[static_cast<std::size_t>(i - 1)];
    d->names[i - 1] = padded_name(r.name, "Species record", i);
    if (!std::isfinite(r.abundance) || !std::isfinite(r.mass_amu))
      throw InputError("Species record " + std::to_string(i) +
                       ": the initial abundance and the mass must be finite numbers");
    d->abundances[i - 1] = r.abundance;
    d->masses_amu[i - 1] = r.mass_amu;
  }

  if (reactions.size() != static_cast<std::size_t>(NREACTIONS))
    throw InputError(std::to_string(reactions.size()) + " reaction records given; " +
                     std::to_string(NREACTIONS) + " are needed, in the network's order");
  for (int j = 1; j <= NREACTIONS; ++j) {
    const ReactionInput& r = reactions[static_cast<std::size_t>(j - 1)];
    driver::ReactionRecord& rec = d->reactions[j - 1];
    // Zeroes coefficient1 and coefficient2, which nothing below sets, and any padding. serialized
    // and operator== read whole records as bytes, so stray bytes here could make inputs built from
    // the same values compare unequal. It has to come before the fields are filled.
    std::memset(&rec, 0, sizeof rec);
    rec.number = j;
    rec.R1 = padded_name(r.R1, "Reaction record", j);
    rec.R2 = padded_name(r.R2, "Reaction record", j);
    rec.third.fill(' ');
    rec.P1 = padded_name(r.P1, "Reaction record", j);
    rec.P2 = padded_name(r.P2, "Reaction record", j);
    std::memset(rec.short_field, ' ', sizeof rec.short_field);
    if (!std::isfinite(r.G))
      throw InputError("Reaction record " + std::to_string(j) +
                       ": the activation energy/kB must be a finite number");
    rec.G = r.G;
  }
  return Inputs(std::move(d));
}

// Changes a copy, so this object stays as it was even if a value is refused midway. Settings not
// listed keep their values, and a repeated name takes its last value.
Inputs Inputs::with_settings(const std::vector<std::pair<std::string, SettingValue>>& values) const {
  auto d = std::make_shared<Data>(*data_);
  for (const auto& [name, value] : values) set_setting(d->settings, setting_named(name), value);
  return Inputs(std::move(d));
}

// Only stores the ratios: they take effect when make_run passes both to load_species. Zero,
// negative, infinite and NaN ratios are refused.
Inputs Inputs::with_source(double D_H, double C13_C12) const {
  if (!(std::isfinite(D_H) && D_H > 0) || !(std::isfinite(C13_C12) && C13_C12 > 0))
    throw InputError("The source ratios D/H and 13C/12C must be finite and positive numbers");
  auto d = std::make_shared<Data>(*data_);
  d->source_D_H = D_H;
  d->source_13C_12C = C13_C12;
  return Inputs(std::move(d));
}

double Inputs::source_D_H() const { return data_->source_D_H; }
double Inputs::source_13C_12C() const { return data_->source_13C_12C; }

Inputs Inputs::from_data(const Data& data) { return Inputs(std::make_shared<Data>(data)); }

SettingValue Inputs::setting(const std::string& name) const {
  return get_setting(data_->settings, setting_named(name));
}

// i counts from 1 and is checked before i - 1 indexes the records, which have no bounds check of
// their own.
SpeciesRecord Inputs::species(int i) const {
  if (i < 1 || i > NSPECIES) throw std::out_of_range("species number outside 1..124");
  return SpeciesRecord{trimmed(data_->names[i - 1].data(), driver::SPECIES_NAME_LENGTH),
                       data_->abundances[i - 1], data_->masses_amu[i - 1]};
}

// Returns the name with its padding blanks, as a reference into the shared records: it holds only
// while an Inputs that has these records lives.
const SpeciesName& Inputs::species_name(int i) const {
  if (i < 1 || i > NSPECIES) throw std::out_of_range("species number outside 1..124");
  return data_->names[i - 1];
}

// Gives back the five values from_records takes for a reaction; the record's number, third,
// short_field and coefficients are left out.
ReactionInput Inputs::reaction(int j) const {
  if (j < 1 || j > NREACTIONS) throw std::out_of_range("reaction number outside 1..892");
  const driver::ReactionRecord& r = data_->reactions[j - 1];
  return ReactionInput{trimmed(r.R1.data(), driver::SPECIES_NAME_LENGTH), trimmed(r.R2.data(), driver::SPECIES_NAME_LENGTH),
                       trimmed(r.P1.data(), driver::SPECIES_NAME_LENGTH), trimmed(r.P2.data(), driver::SPECIES_NAME_LENGTH),
                       r.G};
}

}  // namespace zrb

namespace zrb {

namespace {

// The fields of Data in order, each as its bytes.
template <class Fn>
void for_each_field(const Inputs::Data& d, Fn&& field) {
  // This order is the saved layout. deserialized repeats it by hand, so a field added or moved
  // here must change there too.
  field(&d.settings, sizeof d.settings);
  field(d.names.data(), sizeof(SpeciesName) * NSPECIES);
  field(d.abundances.data(), sizeof(double) * NSPECIES);
  field(d.masses_amu.data(), sizeof(double) * NSPECIES);
  field(d.reactions.data(), sizeof(driver::ReactionRecord) * NREACTIONS);
  field(&d.source_D_H, sizeof d.source_D_H);
  field(&d.source_13C_12C, sizeof d.source_13C_12C);
}

}  // namespace

std::string serialized(const Inputs::Data& data) {
  std::string bytes;
  for_each_field(data, [&bytes](const void* p, std::size_t n) {
    bytes.append(static_cast<const char*>(p), n);
  });
  return bytes;
}

Inputs::Data deserialized(const std::string& bytes) {
  Inputs::Data d;
  std::size_t length = 0;
  // Walks the freshly made d only to add up field sizes; the total is what the saved bytes must
  // match before anything is copied out of them.
  for_each_field(d, [&length](const void*, std::size_t n) { length += n; });
  if (bytes.size() != length)
    throw std::invalid_argument("the saved Inputs come from another build of the model");
  std::memcpy(&d.settings, bytes.data(), sizeof d.settings);
  std::size_t at = sizeof d.settings;
  auto take = [&](void* p, std::size_t n) {
    std::memcpy(p, bytes.data() + at, n);
    at += n;
  };
  // The cast selects the non-const conversion, which makes the records d's own before they are
  // written; data() gives only a const pointer.
  take(static_cast<SpeciesName*>(d.names), sizeof(SpeciesName) * NSPECIES);
  take(static_cast<double*>(d.abundances), sizeof(double) * NSPECIES);
  take(static_cast<double*>(d.masses_amu), sizeof(double) * NSPECIES);
  take(static_cast<driver::ReactionRecord*>(d.reactions), sizeof(driver::ReactionRecord) * NREACTIONS);
  take(&d.source_D_H, sizeof d.source_D_H);
  take(&d.source_13C_12C, sizeof d.source_13C_12C);
  return d;
}

// Compares bits, not numbers: 0.0 and -0.0 differ, while a NaN equals one with the same bits.
bool operator==(const Inputs::Data& a, const Inputs::Data& b) { return serialized(a) == serialized(b); }

}  // namespace zrb
