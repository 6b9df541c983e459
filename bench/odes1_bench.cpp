// The right-hand side on the example's state: one evaluation, and the
// lane-wise forms per column of the iteration matrix (one call evaluates 2
// or 4 states; the figure is the time per state).
#include <benchmark/benchmark.h>

#include <vector>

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

// The lane-wise form of the path (2 lanes on sse2, 4 on avx2), each lane a
// state as the finite-difference columns make it. The counter per_column
// is the time per state (the call's time over its lanes); BM_odes1 is the
// scalar path's.
void run_rhs_lanes(benchmark::State& state, zrb::SimdPath path) {
  const int lanes = zrb::simd_lanes(path);
  auto f = lanes == 4 ? zrb::rate_equations_x4 : zrb::rate_equations_x2;
  const zrb::SpeciesVector& y = zrb_bench::example_problem().Y;
  const zrb::RateBlock& K = zrb_bench::example_rates();
  std::vector<double> states(static_cast<std::size_t>(zrb::NSPECIES * lanes)), out(states.size());
  for (int i = 0; i < zrb::NSPECIES; ++i)
    for (int k = 0; k < lanes; ++k) states[i * lanes + k] = y.y[i] * (1.0 + 1e-8 * k);
  for (auto _ : state) {
    f(K.element, states.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_column"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * lanes,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
const int lanes_registered = zrb_bench::register_per_path(
    "BM_rhs_lanes", run_rhs_lanes, benchmark::kNanosecond, /*lanes_only=*/true);

}  // namespace
