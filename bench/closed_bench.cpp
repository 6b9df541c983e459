// Closed runs against open runs (RunOptions::closed), in both modes: the
// example in process each way (its closed vessel adsorbs the sources within
// milliseconds and then takes fewer steps than the open run); the example
// with the H2 and CO sources 1e12 times larger and the coefficients that
// take them as much smaller, where the closed and the open run follow the
// same course (the closed vessel consumes 2e-4 of its sources in 1e4 s), so
// that the two cost the work of their own generated functions; and one
// evaluation of each system's right-hand side and analytic Jacobian on the
// example's state.
#include <benchmark/benchmark.h>

#include <vector>

#include "api/input_data.h"
#include "api/zrb_surface.h"
#include "example_state.h"
#include "network/odes1.h"
#include "network/rate_jacobian.h"

namespace {

const zrb::Inputs& example() {
  static const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  return inputs;
}

zrb::RunOptions options_of(const benchmark::State& state) {
  zrb::RunOptions options;
  options.fast = state.range(0) != 0;
  options.closed = state.range(1) != 0;
  return options;
}

void BM_closed_library_run(benchmark::State& state) {
  const zrb::RunOptions options = options_of(state);
  int steps = 0;
  for (auto _ : state) {
    const zrb::Result r = zrb::try_run(example(), options);
    if (!r.ok()) state.SkipWithError("the run failed");
    steps = r.counters.steps;
    benchmark::DoNotOptimize(r.states.data());
  }
  state.counters["steps"] = steps;
}
BENCHMARK(BM_closed_library_run)->ArgNames({"fast", "closed"})->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", zrb_bench::fastest);

// Sources x 1e12, their coefficients / 1e12: the supply K Y of the example,
// a closed vessel that hardly runs down; rows at 1, 10, ..., 1e4 s.
struct LargeSources {
  zrb::Inputs inputs;
  zrb::RateTable rates;
};
const LargeSources& large_sources() {
  static const LargeSources cases = [] {
    constexpr double kScale = 1e12;
    zrb::Inputs::Data data = example().data();
    data.abundances[4 - 1] = data.abundances[4 - 1] * kScale;
    data.abundances[110 - 1] = data.abundances[110 - 1] * kScale;
    const zrb::Inputs inputs = zrb::Inputs::from_data(data);
    zrb::RateTable rates = zrb::compute_rates(inputs);
    for (int j : {1, 2, 3, 4, 431, 432, 433, 434}) rates.K(j) = rates.K(j) / kScale;
    return LargeSources{inputs, rates};
  }();
  return cases;
}

void BM_closed_library_run_large_sources(benchmark::State& state) {
  zrb::RunOptions options = options_of(state);
  options.output_times = {1.0, 10.0, 100.0, 1000.0, 10000.0};
  const LargeSources& c = large_sources();
  int steps = 0;
  for (auto _ : state) {
    const zrb::Result r = zrb::try_run(c.inputs, options, &c.rates);
    if (!r.ok()) state.SkipWithError("the run failed");
    steps = r.counters.steps;
    benchmark::DoNotOptimize(r.states.data());
  }
  state.counters["steps"] = steps;
}
BENCHMARK(BM_closed_library_run_large_sources)->ArgNames({"fast", "closed"})
    ->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

void BM_system_rate_equations(benchmark::State& state) {
  auto f = state.range(0) != 0 ? zrb::closed::rate_equations : zrb::rate_equations;
  const zrb::SpeciesVector y = zrb_bench::example_problem().Y;
  const zrb::RateBlock& K = zrb_bench::example_rates();
  double ydot[zrb::NSPECIES];
  for (auto _ : state) {
    f(K.element, y.data(), ydot);
    benchmark::DoNotOptimize(ydot);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_system_rate_equations)->ArgName("closed")->Arg(0)->Arg(1)
    ->ComputeStatistics("min", zrb_bench::fastest);

void BM_system_rate_jacobian(benchmark::State& state) {
  auto jacobian = state.range(0) != 0 ? zrb::closed::rate_jacobian : zrb::rate_jacobian;
  const zrb::SpeciesVector y = zrb_bench::example_problem().Y;
  const zrb::RateBlock& K = zrb_bench::example_rates();
  std::vector<double> J(static_cast<std::size_t>(zrb::rate_jacobian_nonzeros));
  for (auto _ : state) {
    jacobian(K.element, y.data(), J.data());
    benchmark::DoNotOptimize(J.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_system_rate_jacobian)->ArgName("closed")->Arg(0)->Arg(1)
    ->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
