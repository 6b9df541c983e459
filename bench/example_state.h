// The state the benchmarks work on: the bundled example's rate block and its
// abundances at the end of its 20000 passes (a realistic, stiff state with
// every species populated), and a problem of the integrator started from
// there on work arrays of its own, positioned after some steps so that the
// step size, order, history array and error weights are those of a real
// integration.
#pragma once

#include <algorithm>
#include <vector>

#include "integrator/solver.h"
#include "integrator/workspace.h"
#include "network/model_state.h"

namespace zrb_bench {

// The fastest of the repetitions: on a shared machine the other figures
// mostly measure the neighbours (run with --benchmark_repetitions=N).
inline double fastest(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

constexpr int kN = zrb::NSPECIES;
constexpr int kLrw = 22 + 9 * kN + kN * kN;
constexpr int kLiw = 20 + kN;

// A problem of the integrator for the example network (MF 22, ITASK 2),
// with everything dlsode keeps between calls: its own Solver, and the
// example's rates.
struct Problem {
  zrb::SpeciesVector Y;
  double t = 0.0;
  double rtol = 0.0;
  double atol = 0.0;
  double rwork[kLrw] = {};
  int iwork[kLiw] = {};
  zrb::integrator::Solver solver;
  zrb::integrator::OdeSystem system;
  zrb::integrator::Dls001 block{};  // the state block as it was when saved

  // The problem's state block.
  zrb::integrator::Dls001& s() { return solver.state; }

  // Views of the work arrays as dprepj and dsolsy see them.
  zrb::integrator::Workspace workspace();
  // One call of dlsode with ITASK 2 (one step) and ISTATE 2.
  int step();
  // One call of dlsode with ITASK 1 (to TOUT) and ISTATE 2, as a pass of
  // the model makes it.
  int pass(double tout);
  // Saves / restores the state block together with this problem.
  void save_block();
  void restore_block();
};

// The example's rates (K(1..892), K(902)), from one run (first use only).
const zrb::RateBlock& example_rates();

// The example's abundances at the end of its run.
const zrb::SpeciesVector& example_final_state();

// The problem started at the example's final state and advanced by a few
// steps. A copy has the same state; restore_block puts the saved one back.
const Problem& example_problem();

}  // namespace zrb_bench
