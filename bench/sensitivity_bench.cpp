// Forward sensitivities: the solve of a block of eight vectors with the
// dense factors (per vector path), and whole runs of the example with the
// sensitivities of all 893 coefficients (or a few) on 1 to all threads, in
// both modes, against the same run without them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "api/zrb_surface.h"
#include "example_state.h"
#include "integrator/src/dense_block_solve.h"
#include "integrator/src/dense_lu.h"
#include "integrator/src/dprepj.h"

namespace {

using zrb::SimdPath;
using zrb_bench::kN;
using zrb_bench::Problem;

const zrb::Inputs& example() {
  static const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  return inputs;
}

// The factors of a real iteration matrix, and a block of right-hand sides.
struct Factored {
  std::unique_ptr<Problem> p{new Problem(zrb_bench::example_problem())};
  zrb::integrator::Workspace w;
  explicit Factored(SimdPath path) {
    p->use_path(path);
    w = p->workspace();
    p->restore_block();
    for (int i = 1; i <= kN; ++i) w.y(i) = w.hist(i, 1);
    w.rhs(p->s().TCUR, w.y, w.fsave);
    zrb::integrator::dprepj(w, w.corsum);
  }
  zrb::integrator::Mat matrix() { return zrb::integrator::Mat{w.wmat.at(3), kN}; }
  zrb::integrator::IVec pivots() { return zrb::integrator::IVec{w.iwmat.at(21)}; }
};

// One block of eight right-hand sides with the dense factors; per vector
// divide by 8 (items are vectors).
void run_dense_block_solve(benchmark::State& state, SimdPath path) {
  Factored f(path);
  zrb::integrator::DenseBlockFactors factors(kN);
  factors.load(f.matrix(), f.pivots());
  constexpr int W = zrb::integrator::DenseBlockFactors::kWidth;
  std::vector<double> b(kN * W), x(kN * W);
  for (int i = 0; i < kN; ++i)
    for (int r = 0; r < W; ++r) b[static_cast<std::size_t>(i * W + r)] = 1.0 + 0.01 * (i + r);
  for (auto _ : state) {
    std::memcpy(x.data(), b.data(), sizeof(double) * b.size());
    factors.solve(path, x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * W);
}
const int block_solve_registered = zrb_bench::register_per_path(
    "BM_dense_block_solve", run_dense_block_solve, benchmark::kNanosecond);

// Loading the factors into the block solve's form (once per matrix).
void BM_dense_block_load(benchmark::State& state) {
  Factored f(zrb_bench::chosen_path());
  zrb::integrator::DenseBlockFactors factors(kN);
  for (auto _ : state) {
    factors.load(f.matrix(), f.pivots());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_dense_block_load)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// The example in process with the sensitivities of `parameters`
// coefficients (0: none, the plain run) on `threads` threads.
void BM_sensitivity_run(benchmark::State& state) {
  const int parameters = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  zrb::RunOptions options;
  options.fast = state.range(2) != 0;
  if (parameters > 0) {
    options.sensitivities.enabled = true;
    options.sensitivities.threads = threads;
    if (parameters < zrb::NREACTIONS + 1)
      for (int j = 1; j <= parameters; ++j) options.sensitivities.parameters.push_back(j);
  }
  long long steps = 0;
  for (auto _ : state) {
    const zrb::Result r = zrb::try_run(example(), options);
    if (!r.ok()) state.SkipWithError("the run failed");
    steps = r.counters.steps;
    benchmark::DoNotOptimize(r.sensitivities.outputs.data());
  }
  state.counters["steps"] = static_cast<double>(steps);
  // Vector-steps per second: the throughput of the sensitivity vectors.
  state.counters["vector_steps"] = benchmark::Counter(
      static_cast<double>(steps) * parameters * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
void sensitivity_arguments(benchmark::internal::Benchmark* b) {
  const int all = static_cast<int>(std::thread::hardware_concurrency());
  for (int fast : {0, 1}) {
    b->Args({0, 1, fast});
    b->Args({8, 1, fast});
    for (int threads : {1, 2, 4, 8, all}) b->Args({893, threads, fast});
  }
}
BENCHMARK(BM_sensitivity_run)->ArgNames({"parameters", "threads", "fast"})
    ->Apply(sensitivity_arguments)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
