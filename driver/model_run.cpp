#include "driver/model_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include "driver/abundance_results.h"
#include "driver/banner.h"
#include "driver/run_lock.h"
#include "support/file_open.h"
#include "support/paths.h"

namespace zrb::driver {

namespace {

// An earlier run's result file emptied; a link at the name is replaced by
// an empty file rather than followed. Anything else there (a FIFO, a
// directory) is left for the result writers to refuse.
void empty_if_present(const char* path) {
  struct stat st;
  if (::lstat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) return;
  const int fd = open_output_file(path, OutputMode::truncate);
  if (fd >= 0) ::close(fd);
}

}  // namespace

void prepare_species(ModelRun* run) {
  run->T = kelvin_temperature(run->settings);
  run->alpha = equilibrium_factors(run->T);
  derive_species_properties(run->T, &run->species);
}

void load_species(ModelRun* run, const SpeciesName* names, const double* abundances,
                  const double* masses_amu, double D_H, double C13_C12) {
  for (int i = 0; i < NSPECIES; ++i) {
    run->species.names[i] = names[i];
    run->Y.y[i] = abundances[i];
    run->species.masses[i] = masses_amu[i];
  }
  seed_source_abundances(&run->Y, D_H, C13_C12);
}

ExitStatus run_model(ModelRun* run, const char* dir, Console& console, bool recover) {
  RunSettings& settings = run->settings;

  print_banner(console);
  const RunLock lock(dir);
  if (lock.held_elsewhere()) {
    lock.refuse(console);
    return ExitStatus::file_error;
  }
  char path[PATH_CAPACITY];
  join_path(dir, RUN_INPUTS_FILE, path, sizeof path);
  if (!read_run_inputs(path, &settings, console)) return ExitStatus::file_error;
  run->K.element[K_REMOVAL - 1] = settings.removal_coefficient;

  if (!read_species_table(settings, dir, &run->species, &run->Y, console))
    return ExitStatus::file_error;
  prepare_species(run);
  print_species_echo(run->species, run->Y, console);

  // The run starts writing here. An earlier run's result files are emptied
  // first (a link at a result name is replaced, not followed), so that a run
  // which stops at the rate stage does not leave them looking like its own
  // beside its cut rate report; a run that stops before this point (at its
  // inputs) has written nothing and leaves the directory as it was.
  char abundance_path[PATH_CAPACITY];
  char isotope_path[PATH_CAPACITY];
  join_path(dir, ABUNDANCE_FILE, abundance_path, sizeof abundance_path);
  join_path(dir, ISOTOPE_FILE, isotope_path, sizeof isotope_path);
  empty_if_present(abundance_path);
  empty_if_present(isotope_path);

  if (!rate_stage(dir, rate_inputs(*run), run->K, &run->details, console))
    return ExitStatus::file_error;

  const ResultFiles files{abundance_path, isotope_path};
  StageOutputs outputs;
  outputs.files = &files;
  OutputSchedule schedule;
  schedule.recover = recover;
  return integration_stage(settings, run->species, run->alpha, run->K, run->Y, run->integrator,
                           schedule, outputs, &run->outcome, console);
}

}  // namespace zrb::driver
