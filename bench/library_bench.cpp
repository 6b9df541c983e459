// The library: one run of the example in process, results in memory (the
// way the Python package runs it), with and without reading the inputs
// from their files; and runs side by side on 1, 2, 4, 8 and all
// processors' threads, counted as runs per second (the throughput of
// sensitivity runs and ensembles). Each in both modes (fast:0, fast:1).
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "api/zrb_surface.h"
#include "example_state.h"

namespace {

const zrb::Inputs& example() {
  static const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  return inputs;
}

zrb::RunOptions mode(const benchmark::State& state, int arg) {
  zrb::RunOptions options;
  options.fast = state.range(arg) != 0;
  return options;
}

void BM_library_run(benchmark::State& state) {
  const zrb::RunOptions options = mode(state, 0);
  for (auto _ : state) {
    const zrb::Result r = zrb::try_run(example(), options);
    if (!r.ok()) state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(r.states.data());
  }
}
BENCHMARK(BM_library_run)->ArgName("fast")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// The example's three files read into Inputs, then the run: what a process
// running the example does, without the process.
void BM_library_run_from_files(benchmark::State& state) {
  const zrb::RunOptions options = mode(state, 0);
  for (auto _ : state) {
    const zrb::Result r = zrb::try_run(zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR), options);
    if (!r.ok()) state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(r.states.data());
  }
}
BENCHMARK(BM_library_run_from_files)->ArgName("fast")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", zrb_bench::fastest);

// Reading the three example files into Inputs (the program reads them too).
void BM_inputs_from_dir(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR));
}
BENCHMARK(BM_inputs_from_dir)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// Four runs per thread per iteration, on the given number of threads, each
// at its own temperature.
void BM_runs_side_by_side(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<zrb::RunCase> cases;
  for (int k = 0; k < 4 * threads; ++k)
    cases.push_back({example().with_settings({{"temperature", 200.0 + k}}), mode(state, 1), nullptr});
  for (auto _ : state) {
    const auto outcomes = zrb::run_many(cases, threads);
    if (!outcomes.back().result.ok()) state.SkipWithError("a run failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(cases.size()));
  state.counters["threads"] = threads;
}
void side_by_side_arguments(benchmark::internal::Benchmark* b) {
  const int all = static_cast<int>(std::thread::hardware_concurrency());
  for (int fast : {0, 1})
    for (int threads : {1, 2, 4, 8, all}) b->Args({threads, fast});
}
BENCHMARK(BM_runs_side_by_side)->ArgNames({"threads", "fast"})->Apply(side_by_side_arguments)
    ->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
