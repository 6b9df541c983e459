#include "example_state.h"

#include <cstdio>
#include <cstdlib>

#include "bench_run_dir.h"
#include "driver/integration_stage.h"
#include "driver/model_run.h"
#include "integrator/work_layout.h"

namespace zrb_bench {

namespace {

// One dlsode call on the problem with the example's settings.
int call(Problem& p, double tout, int itask, int istate) {
  zrb::integrator::dlsode(p.solver, p.system, kN, p.Y.data(), &p.t, tout, 1, &p.rtol, &p.atol,
                          itask, &istate, 0, p.rwork, kLrw, p.iwork, kLiw, 22);
  return istate;
}

const zrb::ModelRun& example_run() {
  static zrb::ModelRun* run = [] {
    auto* r = new zrb::ModelRun;
    RunDirectory dir;
    const zrb::ExitStatus status = dir.run_quietly(r);
    if (status != zrb::ExitStatus::normal_end) {
      std::fprintf(stderr, "the example run failed (status %d)\n", zrb::exit_code(status));
      std::exit(1);
    }
    return r;
  }();
  return *run;
}

}  // namespace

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

int Problem::step() { return call(*this, t + 1.0e9, 2, 2); }
int Problem::pass(double tout) { return call(*this, tout, 1, 2); }

void Problem::save_block() { block = solver.state; }
void Problem::restore_block() { solver.state = block; }

const zrb::RateBlock& example_rates() { return example_run().K; }
const zrb::SpeciesVector& example_final_state() { return example_run().Y; }

const Problem& example_problem() {
  static Problem* problem = [] {
    auto* p = new Problem;
    p->system = zrb::network_system(example_rates());
    p->Y = example_final_state();
    // Carry on from the example's last output time the way the model does,
    // one call per 50 s pass, for 2000 passes: the integrator is then deep
    // in a real integration (order, step size, history, weights).
    p->t = 1.0 + 19999 * 50.0;
    p->rtol = 1.0e-6;
    p->atol = 1.0e-4;
    double tout = p->t + 50.0;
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
