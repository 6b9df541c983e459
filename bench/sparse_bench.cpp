// The fast mode's matrix work on the state of a real step: the analytic
// Jacobian on its pattern, the numeric refactorisation of P = I - hel J,
// one solve with the factors, and all of a matrix formation as dprepj
// makes it (Jacobian, scaling, refactorisation); each by KLU (name/klu)
// and by the generated straight-line LU with KLU's arithmetic
// (name/generated), and what making the factorisation costs (KLU: the
// analysis). Counters: the pattern's and the factors' non-zeros and the
// multiply-adds per factorisation (KLU's flop count / 2 counts the
// divisions too).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "driver/integration_stage.h"
#include "example_state.h"
#include "integrator/src/dprepj.h"
#include "integrator/src/dsolsy.h"
#include "integrator/sparse_lu.h"
#include "network/iteration_matrix_lu.h"
#include "network/rate_jacobian.h"

namespace {

using zrb_bench::kN;
using zrb_bench::Problem;

const zrb::integrator::SparsePattern& pattern() {
  static const zrb::integrator::SparsePattern p = zrb::driver::network_jacobian_pattern();
  return p;
}

// P = I - hel J at the example problem's state and step size.
std::unique_ptr<zrb::integrator::SparseLu> make_lu(bool generated) {
  return generated ? std::make_unique<zrb::integrator::SparseLu>(pattern(), &zrb::iteration_matrix_lu())
                   : std::make_unique<zrb::integrator::SparseLu>(pattern());
}

struct SparseCase {
  std::unique_ptr<Problem> p{new Problem(zrb_bench::example_problem())};
  std::unique_ptr<zrb::integrator::SparseLu> made;
  zrb::integrator::SparseLu& lu;
  std::vector<double> matrix;
  explicit SparseCase(bool generated) : made(make_lu(generated)), lu(*made) {
    p->restore_block();
    const double hel = p->s().H * p->s().ELJAC;
    std::vector<double> J(static_cast<std::size_t>(pattern().nonzeros()));
    zrb::rate_jacobian(zrb_bench::example_rates().element, p->Y.data(), J.data());
    matrix.resize(J.size());
    for (std::size_t k = 0; k < J.size(); ++k) matrix[k] = J[k] * -hel;
    for (int j = 0; j < kN; ++j) matrix[static_cast<std::size_t>(lu.diagonal(j))] += 1.0;
    std::copy(matrix.begin(), matrix.end(), lu.values());
  }
};

void BM_rate_jacobian(benchmark::State& state) {
  const zrb::SpeciesVector& y = zrb_bench::example_problem().Y;
  std::vector<double> J(static_cast<std::size_t>(pattern().nonzeros()));
  for (auto _ : state) {
    zrb::rate_jacobian(zrb_bench::example_rates().element, y.data(), J.data());
    benchmark::DoNotOptimize(J.data());
    benchmark::ClobberMemory();
  }
  state.counters["nonzeros"] = pattern().nonzeros();
}
BENCHMARK(BM_rate_jacobian)->ComputeStatistics("min", zrb_bench::fastest);

// The refactorisation alone, from a copy of P's values (part of the time).
void BM_sparse_refactor(benchmark::State& state) {
  SparseCase c(state.range(0) != 0);
  for (auto _ : state) {
    std::copy(c.matrix.begin(), c.matrix.end(), c.lu.values());
    if (!c.lu.factor()) state.SkipWithError("singular");
    benchmark::ClobberMemory();
  }
  state.counters["factor_nonzeros"] = c.lu.factor_nonzeros();
  state.counters["multiply_adds"] = c.lu.factor_multiply_adds();
}
BENCHMARK(BM_sparse_refactor)->ArgName("generated")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// Making the factorisation: KLU's analysis of the pattern and its
// factorisation of the identity (once per run before), or the generated
// code's arrays.
void BM_sparse_make(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(make_lu(state.range(0) != 0));
}
BENCHMARK(BM_sparse_make)->ArgName("generated")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

void BM_sparse_solve(benchmark::State& state) {
  SparseCase c(state.range(0) != 0);
  if (!c.lu.factor()) state.SkipWithError("singular");
  std::vector<double> b(kN), x(kN);
  for (int i = 0; i < kN; ++i) b[static_cast<std::size_t>(i)] = 1e-3 * c.p->Y.y[i];
  for (auto _ : state) {
    std::copy(b.begin(), b.end(), x.begin());
    c.lu.solve(x.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_sparse_solve)->ArgName("generated")->Arg(0)->Arg(1)
    ->ComputeStatistics("min", zrb_bench::fastest);

// Eight right-hand sides side by side (the sensitivity vectors), per block.
void BM_sparse_block_solve(benchmark::State& state) {
  SparseCase c(state.range(0) != 0);
  if (!c.lu.factor()) state.SkipWithError("singular");
  std::vector<double> b(kN * 8), x(kN * 8);
  for (int i = 0; i < kN * 8; ++i) b[static_cast<std::size_t>(i)] = 1e-3 * (1 + i % 7);
  for (auto _ : state) {
    std::copy(b.begin(), b.end(), x.begin());
    c.lu.solve_block(x.data(), 8, zrb_bench::chosen_path());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_sparse_block_solve)->ArgName("generated")->Arg(0)->Arg(1)
    ->ComputeStatistics("min", zrb_bench::fastest);

// A matrix of the fast mode as the integrator forms it (method flag 21):
// the Jacobian, -hel J + I on the pattern, the refactorisation.
void BM_dprepj_sparse(benchmark::State& state) {
  SparseCase c(state.range(0) != 0);
  Problem& p = *c.p;
  zrb::driver::IntegrationMethod method;
  method.simd = zrb_bench::chosen_path();
  method.fast = true;
  p.system = zrb::driver::network_system(zrb_bench::example_rates(), method, p.lane_scratch);
  p.solver.kernels.sparse = &c.lu;
  zrb::integrator::Workspace w = p.workspace();
  p.s().ITERKIND = 1;
  for (auto _ : state) {
    zrb::integrator::dprepj(w, w.corsum);
    benchmark::ClobberMemory();
  }
  if (p.s().IERJAC != 0) state.SkipWithError("singular iteration matrix");
}
BENCHMARK(BM_dprepj_sparse)->ArgName("generated")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
