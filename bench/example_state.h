// The state the benchmarks work on: the bundled example's rate block and its
// abundances at the end of its 20000 passes (a realistic, stiff state with
// every species populated), and a problem of the integrator started from
// there on work arrays of its own, positioned after some steps so that the
// step size, order, history array and error weights are those of a real
// integration.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integrator/solver.h"
#include "integrator/src/workspace.h"
#include "network/model_state.h"
#include "support/simd_path.h"

namespace zrb_bench {

// The fastest of the repetitions: on a shared machine the other figures
// mostly measure the neighbours (run with --benchmark_repetitions=N).
inline double fastest(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// The vector path the benchmarks run on: the processor's widest, or the one
// ZRB_SIMD forces (a path the processor lacks stops the benchmarks with
// status 2). It is named in the benchmark output's context ("simd").
zrb::SimdPath chosen_path();

// Registers fn(state, path) as name/scalar, name/sse2 and name/avx2, for
// the paths the processor has (with lanes_only, not the scalar path).
int register_per_path(const char* name, void (*fn)(benchmark::State&, zrb::SimdPath),
                      benchmark::TimeUnit unit, bool lanes_only = false);

constexpr int kN = zrb::NSPECIES;
constexpr int kLrw = 22 + 9 * kN + kN * kN;
constexpr int kLiw = 20 + kN;

// A problem of the integrator for the example network (MF 22, ITASK 2),
// with everything dlsode keeps between calls: its own Solver (on the
// chosen vector path with the integrator's own kernels, as the model
// runs), the example's rates and the lane-wise right-hand side.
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
  double lane_scratch[2 * kN * 4] = {};

  Problem() = default;
  // A copy has the same state and its own lane scratch.
  Problem(const Problem& other) { *this = other; }
  Problem& operator=(const Problem& other);

  // Runs the problem on `path` from now on (the same bits on every path).
  void use_path(zrb::SimdPath path);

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
