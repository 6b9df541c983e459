#include "driver/integration_stage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/abundance_results.h"
#include "driver/isotope_results.h"
#include "integrator/dlsode.h"
#include "network/jacobian.h"
#include "network/odes1.h"
#include "support/console.h"
#include "support/fields.h"

namespace zrb {
namespace {

// The integrator's call contract for this model: 124 equations, scalar
// tolerances, output by interpolation at TOUT, no optional inputs, BDF with
// a full finite-difference Jacobian. The work arrays are exactly as long as
// that method needs: 22 + 9 x 124 + 124 x 124 doubles and 20 + 124 integers.
constexpr int METHOD_FLAG = 22;
constexpr int LRW = 22 + 9 * NSPECIES + NSPECIES * NSPECIES;
constexpr int LIW = 20 + NSPECIES;
static_assert(LRW == 16514 && LIW == 144, "work arrays sized for MF 22 and 124 equations");

ExitStatus results_file_error(const char* path) {
  const char* why = std::strerror(errno);
  char what[128];
  std::snprintf(what, sizeof what, "%s:", path);
  FreeLine().text("Could not create or write the results file").text(what).text(why).emit();
  return ExitStatus::file_error;
}

void print_run_summary(const RunSettings& settings, const EquilibriumFactors& alpha) {
  FreeLine().text("Set accuracy...").emit();
  FreeLine().text("Temperature = ").real(settings.run_temperature).text("C").emit();
  print_equilibrium_factors(alpha);
  FreeLine().text("Time step = ").real(settings.time_step).emit();
  console_line(isotope_header());
}

// An empty line, then " No. steps =", ",  No. f-s =", ",  No. J-s =" with
// IWORK(11), IWORK(12), IWORK(13) in 5 columns each.
void print_counters(const int* iwork) {
  console_line("");
  char line[64];
  char* p = line;
  p = put_text(p, " No. steps =", 12, 12);
  p = put_int(p, iwork[10], 5);
  p = put_text(p, ",  No. f-s =", 12, 12);
  p = put_int(p, iwork[11], 5);
  p = put_text(p, ",  No. J-s =", 12, 12);
  p = put_int(p, iwork[12], 5);
  console_line(line, static_cast<std::size_t>(p - line));
}

// Three empty lines and " Error halt.. ISTATE =" with ISTATE in 3 columns.
void print_error_halt(int istate) {
  for (int i = 0; i < 3; ++i) console_line("");
  char line[32];
  char* p = put_text(line, " Error halt.. ISTATE =", 22, 22);
  p = put_int(p, istate, 3);
  console_line(line, static_cast<std::size_t>(p - line));
}

// What the model adds to the integrator's own diagnostic when a call fails
// for good.
void print_failure(int istate) {
  if (istate == -3) {
    FreeLine().text("DLSODE detected an infinite loop and quit (rvn)...").emit();
  } else if (istate == -5) {
    FreeLine().text("DLSODE: Repeated convergence failures (perhaps bad").emit();
    FreeLine().text("        Jacobian supplied or wrong choice of MF or").emit();
    FreeLine().text("        tolerances) (rvn).").emit();
  }
}

}  // namespace

ExitStatus integration_stage(RunSettings& settings, const SpeciesTable& species,
                             const EquilibriumFactors& alpha, SpeciesVector& Y) {
  if (!write_abundance_header(species)) return results_file_error(ABUNDANCE_FILE);
  if (!write_isotope_header()) return results_file_error(ISOTOPE_FILE);

  int mf = METHOD_FLAG;
  double t = 0.0;
  int istate = 1;
  double& atol = settings.ATOL;
  double& rtol = settings.RTOL;
  int itol = 1;
  double tout = 1.0;
  int itask = 1;
  int iopt = 0;
  int neq = NSPECIES;
  int lrw = LRW;
  int liw = LIW;
  // With IOPT 0 the integrator takes nothing from its work arrays; they are
  // zeroed only so that the counter line of a run without passes shows 0.
  double rwork[LRW] = {};
  int iwork[LIW] = {};

  print_run_summary(settings, alpha);

  // Counted in 64 bits so that no count can overflow in a run that ends.
  long long calls = 0;
  bool relaxed = true;
  while (relaxed && settings.pass_count >= 1) {  // loop entry, again after a relaxation
    relaxed = false;
    for (long long pass = 1; pass <= settings.pass_count; ++pass) {
      ++calls;
      dlsode(odes1, &neq, Y.data(), &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt,
             rwork, &lrw, iwork, &liw, jacobian, &mf);
      if (istate < 0) {
        print_error_halt(istate);
        if (istate != -1) {
          print_failure(istate);
          return ExitStatus::integrator_failure;
        }
        // Out of steps before TOUT: relax the relative tolerance and make a
        // full pass count of further passes from where the integrator
        // stopped, starting with another attempt at the same TOUT.
        FreeLine().text("Fixing resolution...").emit();
        istate = 2;
        rtol = rtol * 10.0;
        relaxed = true;
        break;
      }
      const double output_time = t;
      if (calls % OUTPUT_INTERVAL == 0) {
        if (!write_abundance_row(output_time, Y)) return results_file_error(ABUNDANCE_FILE);
        if (!write_isotope_row(output_time, Y)) return results_file_error(ISOTOPE_FILE);
      }
      tout = tout + settings.time_step;
    }
  }

  print_counters(iwork);
  FreeLine().text(" ").emit();
  FreeLine().text("DONE...").emit();
  return ExitStatus::normal_end;
}

}  // namespace zrb
