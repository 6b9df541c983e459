// The iteration matrix of a real step: its formation by finite differences
// and LU factorisation (dprepj), the factorisation alone (dgefa) and one
// solve with the factors (dsolsy, which is dgesl here); each on every
// vector path (name/scalar, name/sse2, name/avx2: the lane-wise right-hand
// side and the integrator's own level-1 kernels of that path) and, for the
// LU, over the system's BLAS (name/system_blas, the reference BLAS in the
// default build).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "example_state.h"
#include "integrator/src/dense_lu.h"
#include "integrator/src/dprepj.h"
#include "integrator/src/dsolsy.h"
#include "integrator/src/dvnorm.h"
#include "integrator/work_layout.h"

namespace {

using zrb::SimdPath;
using zrb::integrator::Mat;
using zrb::integrator::Vec;
using zrb::integrator::Workspace;
using zrb_bench::kN;
using zrb_bench::Problem;

// The problem as the step core leaves it just before it asks for a new
// matrix: y at the prediction (here the current solution) and FSAVE = f(y).
struct MatrixCase {
  std::unique_ptr<Problem> p{new Problem(zrb_bench::example_problem())};
  Workspace w;
  zrb::integrator::Dls001& s() { return p->s(); }
  explicit MatrixCase(SimdPath path) {
    p->use_path(path);
    w = p->workspace();
    p->restore_block();
    for (int i = 1; i <= kN; ++i) w.y(i) = w.hist(i, 1);
    w.rhs(s().TCUR, w.y, w.fsave);
  }
  void use_system_blas() { p->solver.kernels.own_blas = false; }
};

void run_dprepj(benchmark::State& state, SimdPath path) {
  MatrixCase c(path);
  const int nfeval = c.s().NFEVAL;
  for (auto _ : state) {
    zrb::integrator::dprepj(c.w, c.w.corsum);
    benchmark::ClobberMemory();
  }
  if (c.s().IERJAC != 0) state.SkipWithError("singular iteration matrix");
  state.counters["f_per_matrix"] =
      static_cast<double>(c.s().NFEVAL - nfeval) / static_cast<double>(state.iterations());
}
const int dprepj_registered = zrb_bench::register_per_path("BM_dprepj", run_dprepj, benchmark::kMicrosecond);

// The 124 right-hand-side evaluations one state at a time, the floor of
// the formation without lanes.
void BM_rhs_times_124(benchmark::State& state) {
  MatrixCase c(SimdPath::scalar);
  double ftemp[kN];
  for (auto _ : state) {
    for (int j = 1; j <= kN; ++j) c.w.rhs(c.s().TCUR, c.w.y, Vec{ftemp});
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_rhs_times_124)->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// P = I - H*ELJAC*J of the same state, unfactored, with the integrator's
// increments.
void unfactored_matrix(MatrixCase& c, double* p) {
  const double hel = c.s().H * c.s().ELJAC;
  const double fnrm = zrb::integrator::dvnorm(kN, c.w.fsave.p, c.w.ewt.p);
  double dfloor = ((std::fabs(c.s().H) * 1000.0) * c.s().UROFF) * kN * fnrm;
  if (dfloor == 0.0) dfloor = 1.0;
  double ftemp[kN];
  Mat P{p, kN};
  for (int j = 1; j <= kN; ++j) {
    const double yj = c.w.y(j);
    const double r = std::max(c.w.wmat(1) * std::fabs(yj), dfloor / c.w.ewt(j));
    c.w.y(j) = yj + r;
    c.w.rhs(c.s().TCUR, c.w.y, Vec{ftemp});
    for (int i = 1; i <= kN; ++i) P(i, j) = -((ftemp[i - 1] - c.w.fsave(i)) * (hel / r));
    P(j, j) += 1.0;
    c.w.y(j) = yj;
  }
}

// dgefa on a copy of the unfactored P; the copy (124 x 124 doubles, a few
// per cent of the factorisation) is part of each iteration.
void run_dgefa(benchmark::State& state, bool own, SimdPath path) {
  MatrixCase c(path);
  static double p[kN * kN], a[kN * kN];
  unfactored_matrix(c, p);
  int pivots[kN];
  for (auto _ : state) {
    std::memcpy(a, p, sizeof a);
    const Mat m{a, kN};
    const zrb::integrator::IVec ipvt{pivots};
    const int info = own ? zrb::integrator::dgefa(path, m, kN, ipvt) : zrb::integrator::dgefa(m, kN, ipvt);
    if (info != 0) state.SkipWithError("singular");
    benchmark::ClobberMemory();
  }
}
void run_dgefa_own(benchmark::State& state, SimdPath path) { run_dgefa(state, true, path); }
const int dgefa_registered = zrb_bench::register_per_path("BM_dgefa", run_dgefa_own, benchmark::kMicrosecond);
void BM_dgefa_system_blas(benchmark::State& state) { run_dgefa(state, false, SimdPath::scalar); }
BENCHMARK(BM_dgefa_system_blas)->Name("BM_dgefa/system_blas")->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", zrb_bench::fastest);

// One corrector solve with the factors: x = P^-1 (H f - (z2 + e)) at e = 0.
void run_dsolsy(benchmark::State& state, bool own, SimdPath path) {
  MatrixCase c(path);
  if (!own) c.use_system_blas();
  zrb::integrator::dprepj(c.w, c.w.corsum);
  double b[kN], x[kN];
  for (int i = 1; i <= kN; ++i) b[i - 1] = c.s().H * c.w.fsave(i) - c.w.hist(i, 2);
  for (auto _ : state) {
    std::memcpy(x, b, sizeof x);
    zrb::integrator::dsolsy(c.w, Vec{x});
    benchmark::ClobberMemory();
  }
}
void run_dsolsy_own(benchmark::State& state, SimdPath path) { run_dsolsy(state, true, path); }
const int dsolsy_registered = zrb_bench::register_per_path("BM_dsolsy", run_dsolsy_own, benchmark::kNanosecond);
void BM_dsolsy_system_blas(benchmark::State& state) { run_dsolsy(state, false, SimdPath::scalar); }
BENCHMARK(BM_dsolsy_system_blas)->Name("BM_dsolsy/system_blas")
    ->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
