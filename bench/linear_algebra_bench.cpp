// The iteration matrix of a real step: its formation by finite differences
// and LU factorisation (dprepj), the factorisation alone (dgefa) and one
// solve with the factors (dsolsy, which is dgesl here).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "example_state.h"
#include "integrator/dense_lu.h"
#include "integrator/dprepj.h"
#include "integrator/dsolsy.h"
#include "integrator/dvnorm.h"
#include "integrator/work_layout.h"

namespace {

using zrb::integrator::Mat;
using zrb::integrator::Vec;
using zrb::integrator::Workspace;
using zrb_bench::kN;
using zrb_bench::Problem;

// The problem as the step core leaves it just before it asks for a new
// matrix: y at the prediction (here the current solution) and FSAVE = f(y).
struct MatrixCase {
  std::unique_ptr<Problem> p{new Problem(zrb_bench::example_problem())};
  Workspace w = p->workspace();
  zrb::integrator::Dls001& s() { return p->s(); }
  MatrixCase() {
    p->restore_block();
    for (int i = 1; i <= kN; ++i) w.y(i) = w.hist(i, 1);
    w.rhs(s().TCUR, w.y, w.fsave);
  }
};

void BM_dprepj(benchmark::State& state) {
  MatrixCase c;
  const int nfeval = c.s().NFEVAL;
  for (auto _ : state) {
    zrb::integrator::dprepj(c.w, c.w.corsum);
    benchmark::ClobberMemory();
  }
  if (c.s().IERJAC != 0) state.SkipWithError("singular iteration matrix");
  state.counters["f_per_matrix"] =
      static_cast<double>(c.s().NFEVAL - nfeval) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_dprepj)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// The 124 right-hand-side evaluations alone, the floor of the formation.
void BM_rhs_times_124(benchmark::State& state) {
  MatrixCase c;
  double ftemp[kN];
  for (auto _ : state) {
    for (int j = 1; j <= kN; ++j) c.w.rhs(c.s().TCUR, c.w.y, Vec{ftemp});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_rhs_times_124)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// dgefa on a copy of the unfactored P of the same state. P is formed here
// with the integrator's increments, P = I - H*ELJAC*J; the copy (124 x 124
// doubles, about 2 % of the time) is part of each iteration.
void BM_dgefa(benchmark::State& state) {
  MatrixCase c;
  const double hel = c.s().H * c.s().ELJAC;
  const double fnrm = zrb::integrator::dvnorm(kN, c.w.fsave.p, c.w.ewt.p);
  double dfloor = ((std::fabs(c.s().H) * 1000.0) * c.s().UROFF) * kN * fnrm;
  if (dfloor == 0.0) dfloor = 1.0;
  static double p[kN * kN], a[kN * kN], ftemp[kN];
  for (int j = 1; j <= kN; ++j) {
    const double yj = c.w.y(j);
    const double r = std::max(c.w.wmat(1) * std::fabs(yj), dfloor / c.w.ewt(j));
    c.w.y(j) = yj + r;
    c.w.rhs(c.s().TCUR, c.w.y, Vec{ftemp});
    Mat P{p, kN};
    for (int i = 1; i <= kN; ++i) P(i, j) = -((ftemp[i - 1] - c.w.fsave(i)) * (hel / r));
    P(j, j) += 1.0;
    c.w.y(j) = yj;
  }
  int pivots[kN];
  for (auto _ : state) {
    std::memcpy(a, p, sizeof a);
    if (zrb::integrator::dgefa(Mat{a, kN}, kN, zrb::integrator::IVec{pivots}) != 0)
      state.SkipWithError("singular");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_dgefa)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// One corrector solve with the factors: x = P^-1 (H f - (z2 + e)) at e = 0.
void BM_dsolsy(benchmark::State& state) {
  MatrixCase c;
  zrb::integrator::dprepj(c.w, c.w.corsum);
  double b[kN], x[kN];
  for (int i = 1; i <= kN; ++i) b[i - 1] = c.s().H * c.w.fsave(i) - c.w.hist(i, 2);
  for (auto _ : state) {
    std::memcpy(x, b, sizeof x);
    zrb::integrator::dsolsy(c.w, Vec{x});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_dsolsy)
    ->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
