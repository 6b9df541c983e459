// One evaluation of the right-hand side on the example's state.
#include <benchmark/benchmark.h>

#include "example_state.h"
#include "network/odes1.h"

namespace {

// The right-hand side as the integrator calls it for a run: the rate
// equations with the run's own rate block.
void BM_odes1(benchmark::State& state) {
  const zrb::SpeciesVector y = zrb_bench::example_problem().Y;
  const zrb::RateBlock& K = zrb_bench::example_rates();
  double ydot[zrb::NSPECIES];
  for (auto _ : state) {
    zrb::rate_equations(K.element, y.data(), ydot);
    benchmark::DoNotOptimize(ydot);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_odes1)
    ->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
