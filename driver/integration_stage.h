// The second half of the run, after the rate stage: the result files, the
// run summary, one call of the stiff integrator per pass with a row of
// results at every output point, the relaxation of the relative tolerance
// when a call runs out of steps, the restarts of a run that recovers from
// the integrator's failures, and the end of the run.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "driver/equilibrium_factors.h"
#include "driver/dense_output.h"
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

namespace zrb::driver {

class RunSensitivities;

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
//
// A closed run integrates another system, the closed vessel's: the H2, HD
// and CO sources (species 4, 5, 6, 110, 111) are consumed by their
// reactions from their initial amounts, only species 1 is held
// (network/odes1.h, zrb::closed), in either mode; its isotope values stay
// against the source ratios of the initial state.
struct IntegrationMethod {
  SimdPath simd = process_simd_choice().path;
  bool fast = false;
  bool closed = false;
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
  // The fast mode's sparse factorisation, when made beforehand
  // (prepare_integration); otherwise the stage makes one for itself.
  std::shared_ptr<integrator::SparseLu> sparse;
  IntegratorWork() = default;
  // A copy has the same contents but no factorisation of its own yet.
  IntegratorWork(const IntegratorWork& other);
  IntegratorWork& operator=(const IntegratorWork& other);
};

// A request from outside to stop a run (an interrupt, an ensemble that is
// cancelled). It is asked between integrator calls and, through the step
// observer, between the steps of a call, but at most once per `interval` of
// wall-clock time, so that asking costs nothing measurable and a callback
// may be slow (take a lock, look for a signal). When it answers true the
// stage ends at once with ExitStatus::interrupted: the rows written and
// kept so far stay, the integrator's last call is abandoned, and the
// console ends without the counter line or "DONE...".
struct StopCheck {
  bool (*requested)(void* context) = nullptr;
  void* context = nullptr;
  std::chrono::steady_clock::duration interval = std::chrono::milliseconds(20);
};
// Makes what the integration stage would otherwise make when it starts
// (the fast mode's sparse factorisation), for runs that must not allocate
// once another run beside them has started integrating.
void prepare_integration(IntegratorWork& work);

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
  // When set, how the run is stopped from outside (the program has none).
  const StopCheck* stop = nullptr;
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
  // The step polynomials of chosen species, kept at every integrator step.
  DenseOutput* dense = nullptr;
  // The forward sensitivities solved beside the state (run_sensitivities.h),
  // recorded at every output point. They do not change the integration
  // unless they were asked into the error test.
  RunSensitivities* sensitivities = nullptr;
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
  long long rhs_calls = 0;  // calls of the right-hand side made (a lane-wise call counts once)
};

// Takes over the run settings' tolerances (each relaxation multiplies RTOL
// by 10; settings are not changed), advances Y in place with the rates K;
// writes, keeps and integrates what `outputs` asks for. Returns normal end
// after "DONE...", integrator failure, a file error when a result file
// cannot be created or written, or interrupted when schedule.stop asked.
// The counter line of a restarted run shows the sums over its problems.
ExitStatus integration_stage(const RunSettings& settings, const SpeciesTable& species,
                             const EquilibriumFactors& alpha, const RateBlock& K,
                             SpeciesVector& Y, IntegratorWork& work,
                             const OutputSchedule& schedule, const StageOutputs& outputs,
                             IntegrationOutcome* outcome, Console& console);

// The integrator's view of the network: f = the rate equations with the
// rates K. With a vector path of 2 or 4 lanes and room for them in
// lane_scratch (2 x 124 x lanes doubles), the lane-wise rate equations as
// well; with `fast`, the analytic Jacobian on its sparse pattern; with
// `closed`, all of them the closed vessel's.
integrator::OdeSystem network_system(const RateBlock& K);
integrator::OdeSystem network_system(const RateBlock& K, const IntegrationMethod& method,
                                     double* lane_scratch);

// The sparsity pattern of the network's Jacobian (and iteration matrix),
// the open system's or the closed vessel's.
integrator::SparsePattern network_jacobian_pattern(bool closed = false);
// The fast mode's sparse factorisation on that pattern: the generated
// straight-line LU (network/iteration_matrix_lu.h, KLU's arithmetic without
// an analysis at run time).
std::shared_ptr<integrator::SparseLu> network_sparse_lu(bool closed = false);
// Its structurally orthogonal column groups (network/jacobian_groups.h),
// which the exact mode's finite-difference Jacobian evaluates together.
const integrator::ColumnGroups& network_column_groups(bool closed = false);

}  // namespace zrb::driver
