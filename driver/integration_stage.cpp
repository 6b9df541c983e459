#include "driver/integration_stage.h"

#include "support/console.h"

namespace zrb {

// This build has no integrator yet. The rates and the rate report are
// complete; the run stops here and says so, with a status that no caller
// can mistake for a finished run.
ExitStatus integration_stage(RunSettings&, const SpeciesTable&, const EquilibriumFactors&,
                             SpeciesVector&) {
  FreeLine()
      .text("The integration stage is not part of this build: no results files written, "
            "stopping after the rate stage.")
      .emit();
  return ExitStatus::integration_not_built;
}

}  // namespace zrb
