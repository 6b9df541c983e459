/*
 * Builds the shared starting point of the benchmarks and registers a benchmark once per vector
 * path. The example model runs once in a scratch directory, and its rates and final abundances
 * feed a Problem that is integrated further and then cached. Benchmarks copy that Problem, may
 * switch its path, and then step it or view its work arrays. The cached objects are built on first
 * use, and a failure while building them ends the process.
 */
#include "example_state.h"

#include <cstdio>
#include <cstdlib>

#include "bench_run_dir.h"
#include "driver/integration_stage.h"
#include "driver/model_run.h"
#include "integrator/work_layout.h"

namespace zrb_bench {

zrb::SimdPath chosen_path() {
  static const zrb::SimdPath path = [] {
    const zrb::SimdChoice& choice = zrb::process_simd_choice();
    if (!choice.error.empty()) {
      std::fprintf(stderr, "%s\n", choice.error.c_str());
      std::exit(2);
    }
    benchmark::AddCustomContext("simd", zrb::simd_path_name(choice.path));
    return choice.path;
  }();
  return path;
}

// Named in the context before the first benchmark runs.
static const zrb::SimdPath the_chosen_path = chosen_path();

// Returns how many benchmarks it registered, so a caller can run it as the initialiser of a
// namespace-scope constant.
int register_per_path(const char* name, void (*fn)(benchmark::State&, zrb::SimdPath),
                      benchmark::TimeUnit unit, bool lanes_only) {
  int count = 0;
  for (zrb::SimdPath path : {zrb::SimdPath::scalar, zrb::SimdPath::sse2, zrb::SimdPath::avx2}) {
    if (!zrb::cpu_supports(path) || (lanes_only && path == zrb::SimdPath::scalar)) continue;
    benchmark::RegisterBenchmark((std::string(name) + "/" + zrb::simd_path_name(path)).c_str(),
                                 [fn, path](benchmark::State& state) { fn(state, path); })
        ->Unit(unit)
        ->ComputeStatistics("min", fastest);
    ++count;
  }
  return count;
}

namespace {

// One dlsode call on the problem with the example's settings.
int call(Problem& p, double tout, int itask, int istate) {
  // Y and t advance in place, but istate is a by-value copy, so its new value reaches the caller
  // only through the return.
  zrb::integrator::dlsode(p.solver, p.system, kN, p.Y.data(), &p.t, tout, 1, &p.rtol, &p.atol,
                          itask, &istate, 0, p.rwork, kLrw, p.iwork, kLiw, 22);
  return istate;
}

const zrb::driver::ModelRun& example_run() {
  static zrb::driver::ModelRun* run = [] {
    auto* r = new zrb::driver::ModelRun;
    RunDirectory dir;
    const zrb::driver::ExitStatus status = dir.run_quietly(r);
    if (status != zrb::driver::ExitStatus::normal_end) {
      std::fprintf(stderr, "the example run failed (status %d)\n", zrb::driver::exit_code(status));
      std::exit(1);
    }
    return r;
  }();
  return *run;
}

}  // namespace

// The layout's positions count from 1, hence each - 1. The views point into this object's own
// arrays, so a copy needs a workspace() call of its own.
zrb::integrator::Workspace Problem::workspace() {
  using namespace zrb::integrator;
  const WorkLayout layout = work_layout(kN, kN, 5, 2, 0, 0);
  Workspace w{};
  w.s = &solver.state;
  w.messages = &solver.messages;
  w.system = &system;
  w.kernels = &solver.kernels;
  w.y = Vec{Y.data()};
  w.hist = Mat{rwork + (LOCHIS - 1), kN};
  w.ewt = Vec{rwork + (layout.LOCEWT - 1)};
  w.fsave = Vec{rwork + (layout.LOCFSV - 1)};
  w.corsum = Vec{rwork + (layout.LOCCOR - 1)};
  w.wmat = Vec{rwork + (layout.LOCWMT - 1)};
  w.iwmat = IVec{iwork + (layout.LOCIWM - 1)};
  return w;
}

Problem& Problem::operator=(const Problem& other) {
  Y = other.Y;
  t = other.t;
  rtol = other.rtol;
  atol = other.atol;
  std::copy(other.rwork, other.rwork + kLrw, rwork);
  std::copy(other.iwork, other.iwork + kLiw, iwork);
  solver = other.solver;
  system = other.system;
  // Must come after the assignment of system, which brings over the other problem's pointer;
  // otherwise both problems would share one scratch array.
  system.lane_scratch = lane_scratch;
  block = other.block;
  return *this;
}

// Switches the kernels and the right-hand side together and leaves Y, t and the work arrays alone,
// so an integration can carry on.
void Problem::use_path(zrb::SimdPath path) {
  solver.kernels.simd = path;
  solver.kernels.own_blas = true;
  zrb::driver::IntegrationMethod method;
  method.simd = path;
  system = zrb::driver::network_system(example_rates(), method, lane_scratch);
}

// ITASK 2 returns after one internal step, so the target 1e9 s ahead mainly gives the direction.
// ISTATE 2 continues a problem that an earlier call has started.
int Problem::step() { return call(*this, t + 1.0e9, 2, 2); }
int Problem::pass(double tout) { return call(*this, tout, 1, 2); }

void Problem::save_block() { block = solver.state; }
// Puts back the state block alone; Y, t and the work arrays stay as later steps left them.
void Problem::restore_block() { solver.state = block; }

const zrb::RateBlock& example_rates() { return example_run().K; }
const zrb::SpeciesVector& example_final_state() { return example_run().Y; }

const Problem& example_problem() {
  static Problem* problem = [] {
    auto* p = new Problem;
    p->use_path(chosen_path());
    p->Y = example_final_state();
    // Carry on from the example's last output time the way the model does,
    // one call per 50 s pass, for 2000 passes: the integrator is then deep
    // in a real integration (order, step size, history, weights).
    p->t = 1.0 + 19999 * 50.0;
    p->rtol = 1.0e-6;
    p->atol = 1.0e-4;
    double tout = p->t + 50.0;
    // ISTATE 1 starts a new problem; success returns 2, which the next pass hands back to
    // continue. Pass 1 aims at 1000001 s, pass 2000 at 1099951 s.
    int istate = 1;
    for (int pass = 1; pass <= 2000; ++pass) {
      istate = call(*p, tout, 1, istate);
      if (istate != 2) {
        std::fprintf(stderr, "the benchmark problem failed (ISTATE %d)\n", istate);
        std::exit(1);
      }
      tout = tout + 50.0;
    }
    p->save_block();
    return p;
  }();
  return *problem;
}

}  // namespace zrb_bench
