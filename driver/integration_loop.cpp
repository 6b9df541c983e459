#include "driver/integration_loop.h"

#include "driver/abundance_results.h"
#include "driver/exit_status.h"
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
constexpr int LRW = 22 + 9 * NSPECIES + NSPECIES * NSPECIES;
constexpr int LIW = 20 + NSPECIES;
static_assert(LRW == 16514 && LIW == 144, "work arrays sized for MF 22 and 124 equations");

bool report_file_error(const char* path) {
  FreeLine().text("Could not write the results file").text(path).emit();
  return false;
}

void print_run_summary(const IntegrationInputs& in) {
  FreeLine().text("Set accuracy...").emit();
  FreeLine().text("Temperature = ").real(in.run_temperature).text("C").emit();
  FreeLine().text("Alpha_EQ 13CH3D/CH4 = ").real(in.alpha_13ch3d).emit();
  FreeLine().text("Alpha_EQ CH2D2/CH4 = ").real(in.alpha_ch2d2).emit();
  FreeLine().text("Time step = ").real(in.time_step).emit();
  console_line(isotope_header());
}

// " No. steps =" and the three counters of the integrator, I5 each.
void print_counters(const int* iwork) {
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

void print_error_halt(int istate) {
  console_line("");
  console_line("");
  console_line("");
  char line[32];
  char* p = put_text(line, " Error halt.. ISTATE =", 22, 22);
  p = put_int(p, istate, 3);
  console_line(line, static_cast<std::size_t>(p - line));
}

}  // namespace

int run_integration(const IntegrationInputs& in, const char (*names)[8], SpeciesVector& y) {
  if (!write_abundance_header(names)) return report_file_error(ABUNDANCE_FILE), EXIT_FILE_ERROR;
  if (!write_isotope_header()) return report_file_error(ISOTOPE_FILE), EXIT_FILE_ERROR;

  int mf = 22;
  double t = 0.0;
  int istate = 1;
  double atol = in.atol;
  double rtol = in.rtol;
  int itol = 1;
  double tout = 1.0;
  int itask = 1;
  int iopt = 0;
  int neq = NSPECIES;
  int lrw = LRW;
  int liw = LIW;
  // The integrator takes nothing from the work arrays with IOPT 0; they are
  // zeroed only so that the counter line of a run without passes shows 0.
  double rwork[LRW] = {};
  int iwork[LIW] = {};

  print_run_summary(in);

  // Counted in 64 bits so that no count can overflow; the 32-bit values the
  // counts stand for are what they would be in any run that ends.
  long long calls = 0;
  for (;;) {  // loop entry, again after every relaxation
    if (in.pass_count < 1) break;
    bool relaxed = false;
    for (long long pass = 1; pass <= in.pass_count; ++pass) {
      ++calls;
      dlsode(odes1, &neq, y.data(), &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt, rwork,
             &lrw, iwork, &liw, jacobian, &mf);
      if (istate < 0) {
        print_error_halt(istate);
        if (istate != -1) {
          if (istate == -3) {
            FreeLine().text("DLSODE detected an infinite loop and quit (rvn)...").emit();
          } else if (istate == -5) {
            FreeLine().text("DLSODE: Repeated convergence failures (perhaps bad").emit();
            FreeLine().text("        Jacobian supplied or wrong choice of MF or").emit();
            FreeLine().text("        tolerances) (rvn).").emit();
          }
          return EXIT_INTEGRATOR_FAILURE;
        }
        // Step limit reached before TOUT: relax the relative tolerance and
        // make a full pass count of further passes from where the
        // integrator stopped, starting with the same TOUT.
        FreeLine().text("Fixing resolution...").emit();
        istate = 2;
        rtol = rtol * 10.0;
        relaxed = true;
        break;
      }
      const double output_time = t;
      if (calls % OUTPUT_INTERVAL == 0) {
        if (!write_abundance_row(output_time, y)) return report_file_error(ABUNDANCE_FILE), EXIT_FILE_ERROR;
        if (!write_isotope_row(output_time, y)) return report_file_error(ISOTOPE_FILE), EXIT_FILE_ERROR;
      }
      tout = tout + in.time_step;
    }
    if (!relaxed) break;
  }

  console_line("");
  print_counters(iwork);
  FreeLine().text(" ").emit();
  FreeLine().text("DONE...").emit();
  return EXIT_NORMAL;
}

}  // namespace zrb
