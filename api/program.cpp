// The program ZRB_surface_EQ as a client of the library.
#include <cstdio>
#include <cstring>
#include <memory>

#include "api/zrb_surface.h"
#include "driver/abundance_results.h"
#include "driver/file_size_signal.h"
#include "driver/isotope_results.h"
#include "driver/model_run.h"
#include "driver/rate_report.h"
#include "driver/reaction_file.h"
#include "driver/run_settings.h"
#include "driver/standard_descriptors.h"
#include "support/error_text.h"

namespace zrb {

namespace {
// One line of the help's file list: the name in a column of its own.
std::string help_line(const char* name, const char* what) {
  char line[160];
  std::snprintf(line, sizeof line, "  %-27s %s\n", name, what);
  return line;
}
}  // namespace

std::string program_help() {
  std::string t = "Usage: ZRB_surface_EQ [--fast] [--closed] [--recover]\n"
                  "Runs the surface-mediated methane formation model in the current directory.\n\n"
                  "Reads:\n";
  t += help_line(driver::RUN_INPUTS_FILE, "the 23 run settings; line 9 names the species file");
  t += help_line("the species file it names", "124 species: name, initial abundance, mass (amu)");
  t += help_line(driver::REACTION_FILE, "892 reactions: reactants, products, barrier (K)");
  t += "Writes (replacing earlier ones):\n";
  t += help_line(driver::RATE_REPORT_FILE, "every reaction's partition functions, factors and K");
  t += help_line(driver::ABUNDANCE_FILE, "the abundances at every output row");
  t += help_line(driver::ISOTOPE_FILE, "the isotope values at every output row");
  t += help_line("standard output", "the console: the inputs read, the rows, the integrator's counts");
  t += "\nOptions:\n"
       "  --fast     the fast mode for ensembles (analytic Jacobian, sparse LU); last digits differ\n"
       "  --closed   a closed vessel: the H2, HD and CO sources are consumed by their reactions\n"
       "  --recover  restart the integrator after ISTATE -4 or -5 (at most 10 times) instead of\n"
       "             ending the run\n"
       "  --help     this text\n"
       "Environment: ZRB_SIMD=scalar|sse2|avx2 forces a vector path (every path gives the same bits).\n"
       "Exit status: 0 done, 1 the integrator gave up, 2 an input or output fault (the console says\n"
       "which file, line or record, and field).\n";
  return t;
}

int run_program(const std::string& dir, bool fast, bool closed, bool recover) {
  driver::ignore_file_size_signal();
  driver::open_standard_descriptors();
  Console console(1);
  // ZRB_SIMD may force a vector path; one this processor cannot run stops
  // the program before it starts, like an unreadable input.
  const SimdChoice& simd = process_simd_choice();
  if (!simd.error.empty()) {
    FreeLine().text(simd.error.c_str()).emit(console);
    return driver::exit_code(driver::ExitStatus::file_error);
  }
  // About 200 KB: on the heap, not on the stack.
  auto run = std::make_unique<driver::ModelRun>();
  run->integrator.method.simd = simd.path;
  run->integrator.method.fast = fast;
  run->integrator.method.closed = closed;
  const driver::ExitStatus status = driver::run_model(run.get(), dir.c_str(), console, recover);
  if (!console.ok()) {
    // The transcript is lost (a full disk, a closed pipe): whatever the run
    // did, it did not end as a run that can be checked. Standard error is
    // the only place left to say so.
    char msg[256];
    std::snprintf(msg, sizeof msg,
                  "ZRB_surface_EQ: standard output could not be written (%s); the console "
                  "transcript of this run is incomplete",
                  ErrorText(console.error()).c_str());
    write_line(2, msg, std::strlen(msg));
    return driver::exit_code(driver::ExitStatus::file_error);
  }
  return driver::exit_code(status);
}

}  // namespace zrb
