// The second half of the run, after the rate stage: the result files, the
// run summary, one call of the stiff integrator per pass with a row of
// results at every output point, the relaxation of the relative tolerance
// when a call runs out of steps, the restarts of a run that recovers from
// the integrator's failures, and the end of the run.
#pragma once

#include <vector>

#include "driver/equilibrium_factors.h"
#include "driver/flux_integrals.h"
#include "driver/exit_status.h"
#include "driver/integrator_restarts.h"
#include "driver/isotope_results.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "integrator/solver.h"
#include "integrator/sparse_lu.h"
#include "network/model_state.h"
#include "support/console.h"
#include "support/simd_path.h"

namespace zrb {

// Output points fall on every OUTPUT_INTERVAL-th integrator call, whatever
// setting 2 of the run inputs says.
constexpr int OUTPUT_INTERVAL = 1000;

// The integrator's own limit of steps per call (with no optional inputs).
constexpr int DEFAULT_MAX_STEPS = 500;

// The integrator's call contract for this model: 124 equations, scalar
// tolerances, output by interpolation at TOUT, no optional inputs, BDF with
// a full finite-difference Jacobian. The work arrays are exactly as long as
// that method needs: 22 + 9 x 124 + 124 x 124 doubles and 20 + 124 integers.
constexpr int METHOD_FLAG = 22;
constexpr int LRW = 22 + 9 * NSPECIES + NSPECIES * NSPECIES;
constexpr int LIW = 20 + NSPECIES;
static_assert(LRW == 16514 && LIW == 144, "work arrays sized for MF 22 and 124 equations");

// The fast mode's contract: the same, but BDF with the analytic Jacobian
// (network/rate_jacobian.h) factored by a sparse LU (method flag 21; the
// work arrays have the same lengths).
constexpr int FAST_METHOD_FLAG = 21;

// How a run integrates. The vector path changes only the speed: every path
// gives the same bits. The fast mode keeps the method but not the digits:
// the analytic Jacobian and the sparse LU round differently from the finite
// differences and the dense LU, the integrator takes another sequence of
// steps, and the results differ from the exact mode in their last digits
// (within the tolerances).
struct IntegrationMethod {
  SimdPath simd = process_simd_choice().path;
  bool fast = false;
  const char* mode_name() const { return fast ? "fast" : "exact"; }
};

// Everything the integration of one run changes besides Y: the solver's
// state block and messages, its work arrays and the scratch of the
// lane-wise right-hand side; and how it integrates.
struct IntegratorWork {
  integrator::Solver solver;
  double rwork[LRW];
  int iwork[LIW];
  double lane_scratch[2 * NSPECIES * 4];
  IntegrationMethod method;
};

// Which calls end at an output point. By default every `every`-th call of
// the pass grid (TOUT = 1, then + time step after every successful pass,
// pass count passes per loop entry); with `times` the grid is replaced:
// one call per listed time, TOUT exactly that time, a row at each.
struct OutputSchedule {
  int every = OUTPUT_INTERVAL;
  const double* times = nullptr;
  int time_count = 0;
  // Steps one integrator call may take before it returns with ISTATE -1 and
  // the run relaxes RTOL: the integrator's default of 500 for the program.
  int max_steps = DEFAULT_MAX_STEPS;
  // Recover from ISTATE -4 and -5 by restarting the integrator
  // (driver/integrator_restarts.h) instead of ending the run; the program
  // does so only with --recover. A restart repeats the failed call: the
  // pair counts as one call of the pass grid, so the output points stay
  // where a run without failures has them.
  bool recover = false;
};

// The two result files of a run, at these paths.
struct ResultFiles {
  const char* abundance_path;
  const char* isotope_path;
};

// Every output point, kept in memory: the exact time, the whole state and
// the isotope values. Room for `expected` rows is reserved before the first
// integrator call, so that keeping them allocates nothing while integrating
// unless relaxations add rows beyond it.
struct OutputRows {
  std::vector<double> times;
  std::vector<double> states;  // 124 per row, in species order
  std::vector<IsotopeValues> isotopes;
  void reserve(std::size_t expected);
};

// What the stage writes or keeps at the output points; each may be absent.
struct StageOutputs {
  const ResultFiles* files = nullptr;
  OutputRows* rows = nullptr;
  // The running integrals of the reaction rates and removals, advanced at
  // every integrator step and recorded at every output point.
  FluxIntegrals* integrals = nullptr;
};

// How the integration ended.
struct IntegrationOutcome {
  int istate = 0;           // the last ISTATE (2 after a normal end)
  int relaxations = 0;      // ISTATE -1 returns, each relaxing RTOL tenfold
  long long calls = 0;      // integrator calls, failed ones and restarts included
  // IWORK(11), (12), (13), summed over the problems of a restarted run.
  int steps = 0, f_evals = 0, jacobians = 0;
  double rtol = 0;          // RTOL at the end, after the relaxations
  RestartLog restarts;      // the restarts of a run that recovers
};

// Takes over the run settings' tolerances (each relaxation multiplies RTOL
// by 10; settings are not changed), advances Y in place with the rates K;
// writes, keeps and integrates what `outputs` asks for. Returns normal end
// after "DONE...", integrator failure, or a file error when a result file
// cannot be created or written. The counter line of a restarted run shows
// the sums over its problems.
ExitStatus integration_stage(const RunSettings& settings, const SpeciesTable& species,
                             const EquilibriumFactors& alpha, const RateBlock& K,
                             SpeciesVector& Y, IntegratorWork& work,
                             const OutputSchedule& schedule, const StageOutputs& outputs,
                             IntegrationOutcome* outcome, Console& console);

// The integrator's view of the network: f = the rate equations with the
// rates K. With a vector path of 2 or 4 lanes and room for them in
// lane_scratch (2 x 124 x lanes doubles), the lane-wise rate equations as
// well; with `fast`, the analytic Jacobian on its sparse pattern.
integrator::OdeSystem network_system(const RateBlock& K);
integrator::OdeSystem network_system(const RateBlock& K, const IntegrationMethod& method,
                                     double* lane_scratch);

// The sparsity pattern of the network's Jacobian (and iteration matrix).
integrator::SparsePattern network_jacobian_pattern();

}  // namespace zrb
