// A run object made from Inputs, and the rate table of a run.
#pragma once

#include <memory>

#include "api/zrb_surface.h"
#include "driver/model_run.h"

namespace zrb {

// A run object with the inputs' settings, species (seeded, masses in kg,
// partition functions at T) and the removal coefficient; no rates yet.
std::unique_ptr<driver::ModelRun> make_run(const Inputs& inputs);

// The rates of a run whose rate stage has run, with the inputs' records.
RateTable rate_table(const Inputs& inputs, const driver::ModelRun& run);

}  // namespace zrb
