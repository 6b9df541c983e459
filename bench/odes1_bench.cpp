// One evaluation of the right-hand side on the example's state.
#include <benchmark/benchmark.h>

#include "example_state.h"
#include "network/odes1.h"

namespace {

void BM_odes1(benchmark::State& state) {
  zrb::SpeciesVector y = zrb_bench::example_problem().Y;  // also sets bl1
  double ydot[zrb::NSPECIES];
  int neq = zrb::NSPECIES;
  double t = 0.0;
  for (auto _ : state) {
    odes1(&neq, &t, y.data(), ydot);
    benchmark::DoNotOptimize(ydot);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_odes1)
    ->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
