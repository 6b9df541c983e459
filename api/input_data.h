// What an Inputs object holds: the records of the three input files as
// the program reads them (abundances before the seeding of the sources).
//
// The species and reaction records are shared between the copies that
// with_settings, with_source and the like make, and copied only when a
// copy changes them (with_barrier_shifts changes the reactions): a
// settings variant of the example is a few hundred bytes, not the 72 KiB
// of its records.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "api/zrb_surface.h"
#include "driver/reaction_file.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"

namespace zrb {

// N records shared by the Data that copied them until one of them is
// written (copy on write). Indexing and the pointer conversions read as
// the plain array they stand for; the non-const ones make the records this
// object's own first.
template <class T, std::size_t N>
class SharedRecords {
 public:
  SharedRecords() : records_(std::make_shared<std::array<T, N>>()) {}

  const T& operator[](int i) const { return (*records_)[static_cast<std::size_t>(i)]; }
  T& operator[](int i) { return own()[static_cast<std::size_t>(i)]; }
  operator const T*() const { return records_->data(); }
  operator T*() { return own().data(); }
  const T* data() const { return records_->data(); }
  static constexpr std::size_t size() { return N; }
  // Whether another Data shares these records (for the tests).
  bool shared() const { return records_.use_count() > 1; }

 private:
  std::array<T, N>& own() {
    if (records_.use_count() > 1) records_ = std::make_shared<std::array<T, N>>(*records_);
    return *records_;
  }
  std::shared_ptr<std::array<T, N>> records_;
};

struct Inputs::Data {
  driver::RunSettings settings;
  SharedRecords<SpeciesName, NSPECIES> names;
  SharedRecords<double, NSPECIES> abundances;
  SharedRecords<double, NSPECIES> masses_amu;
  SharedRecords<driver::ReactionRecord, NREACTIONS> reactions;
  // The ratios the HD and 13CO sources are seeded with (Inputs::with_source).
  double source_D_H = driver::SEEDING_D_H;
  double source_13C_12C = driver::SEEDING_13C_12C;
};

// The settings, by number, as the run reads them.
inline const driver::RunSettings& settings_of(const Inputs& inputs) { return inputs.data().settings; }

// The records' bytes, field by field, for pickling and for comparing
// inputs; and the Data back from them (std::invalid_argument for bytes of
// another length, from another build).
std::string serialized(const Inputs::Data& data);
Inputs::Data deserialized(const std::string& bytes);
// The same records (byte for byte).
bool operator==(const Inputs::Data& a, const Inputs::Data& b);

}  // namespace zrb
