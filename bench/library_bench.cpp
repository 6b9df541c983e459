// The library: one run of the example in process, results in memory (the
// way the Python package runs it), and runs side by side on 1, 2, 4, 8 and
// all processors' threads, counted as runs per second.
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

void BM_library_run(benchmark::State& state) {
  for (auto _ : state) {
    const zrb::Result r = zrb::try_run(example());
    if (!r.ok()) state.SkipWithError("the run failed");
    benchmark::DoNotOptimize(r.states.data());
  }
}
BENCHMARK(BM_library_run)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// Reading the three example files into Inputs (the program reads them too).
void BM_inputs_from_dir(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR));
}
BENCHMARK(BM_inputs_from_dir)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// Four runs per thread per iteration, on the given number of threads.
void BM_runs_side_by_side(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  std::vector<zrb::RunCase> cases;
  for (int k = 0; k < 4 * threads; ++k)
    cases.push_back({example().with_settings({{"temperature", 200.0 + k}}), {}, nullptr});
  for (auto _ : state) {
    const auto outcomes = zrb::run_many(cases, threads);
    if (!outcomes.back().result.ok()) state.SkipWithError("a run failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(cases.size()));
  state.counters["threads"] = threads;
}
BENCHMARK(BM_runs_side_by_side)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(static_cast<int>(std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)->UseRealTime()
    ->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
