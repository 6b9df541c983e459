// One step of the integrator (dlsode with ITASK 2) from a fixed point of a
// real integration, restored before every iteration: a chord step with the
// stored matrix, and the same step when it must form a new matrix first;
// and a pass of the model that takes no step.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "example_state.h"
#include "integrator/work_layout.h"

namespace {

using zrb_bench::kN;
using zrb_bench::Problem;

// Restores everything a step changes; the matrix area of RWORK is left as
// it is (a chord step only reads it, a new matrix overwrites all of it).
class StepCase {
 public:
  explicit StepCase(bool new_matrix) {
    // Advance until the next step keeps the stored matrix, so that the two
    // cases differ only by the formation.
    for (int tries = 0; tries < 50; ++tries) {
      *probe_ = *start_;
      probe_->restore_block();
      const int njeval = probe_->s().NJEVAL;
      probe_->step();
      if (probe_->s().NJEVAL == njeval) break;
      *start_ = *probe_;
      start_->save_block();
    }
    if (new_matrix) start_->block.JACUPD = start_->block.ITERKIND;
    *probe_ = *start_;
  }

  void restore() {
    Problem& p = *probe_;
    const Problem& s = *start_;
    p.Y = s.Y;
    p.t = s.t;
    std::memcpy(p.rwork, s.rwork, sizeof(double) * (kWmat - 1));
    std::memcpy(p.rwork + (kEwt - 1), s.rwork + (kEwt - 1),
                sizeof(double) * (zrb_bench::kLrw - kEwt + 1));
    std::memcpy(p.iwork, s.iwork, sizeof p.iwork);
    p.solver.state = s.block;
  }

  int step() { return probe_->step(); }
  zrb::integrator::Dls001& s() { return probe_->s(); }

 private:
  static constexpr auto kLayout = zrb::integrator::work_layout(kN, kN, 5, 2, 0, 0);
  static constexpr int kWmat = kLayout.LOCWMT;
  static constexpr int kEwt = kLayout.LOCEWT;
  std::unique_ptr<Problem> start_{new Problem(zrb_bench::example_problem())};
  std::unique_ptr<Problem> probe_{new Problem(zrb_bench::example_problem())};
};

void run_steps(benchmark::State& state, bool new_matrix) {
  StepCase c(new_matrix);
  long long nfeval = 0, njeval = 0;
  for (auto _ : state) {
    c.restore();
    const int f0 = c.s().NFEVAL, j0 = c.s().NJEVAL;
    if (c.step() != 2) state.SkipWithError("the step failed");
    nfeval += c.s().NFEVAL - f0;
    njeval += c.s().NJEVAL - j0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["f_per_step"] = static_cast<double>(nfeval) / n;
  state.counters["matrices_per_step"] = static_cast<double>(njeval) / n;
}

void BM_step_chord(benchmark::State& state) { run_steps(state, false); }
BENCHMARK(BM_step_chord)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

void BM_step_new_matrix(benchmark::State& state) { run_steps(state, true); }
BENCHMARK(BM_step_new_matrix)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// A pass of the model that takes no step: TOUT lies within the last step,
// so dlsode (ITASK 1) only interpolates the history array at TOUT. Most of
// the example's 20000 passes are of this kind (it takes 664 steps).
void BM_pass_without_step(benchmark::State& state) {
  Problem p(zrb_bench::example_problem());
  p.restore_block();
  const double tout = p.s().TCUR - 0.5 * p.s().HU;
  const int nsteps = p.s().NSTEPS;
  for (auto _ : state) {
    if (p.pass(tout) != 2) state.SkipWithError("the pass failed");
    benchmark::ClobberMemory();
  }
  if (p.s().NSTEPS != nsteps) state.SkipWithError("the pass took a step");
  state.counters["order"] = p.s().NORDER;
}
BENCHMARK(BM_pass_without_step)->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
