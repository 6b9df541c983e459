#include "example_state.h"

#include <cstdio>
#include <cstdlib>

#include "bench_run_dir.h"
#include "driver/model_run.h"
#include "integrator/dlsode.h"
#include "integrator/work_layout.h"
#include "network/jacobian.h"
#include "network/odes1.h"

namespace zrb_bench {

namespace {

using zrb::integrator::dls001;

int* neq() {
  static int n = kN;
  return &n;
}

// One dlsode call on the problem with the example's settings.
int call(Problem& p, double tout, int itask, int istate) {
  int itol = 1, iopt = 0, lrw = kLrw, liw = kLiw, mf = 22;
  dlsode(odes1, neq(), p.Y.data(), &p.t, &tout, &itol, &p.rtol, &p.atol, &itask, &istate,
         &iopt, p.rwork, &lrw, p.iwork, &liw, jacobian, &mf);
  return istate;
}

}  // namespace

zrb::integrator::Workspace Problem::workspace() {
  using namespace zrb::integrator;
  const WorkLayout layout = work_layout(kN, kN, 5, 2, 0, 0);
  Workspace w{};
  w.f = odes1;
  w.jac = jacobian;
  w.neq = neq();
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

void Problem::save_block() { block = dls001; }
void Problem::restore_block() const { dls001 = block; }

const zrb::SpeciesVector& example_final_state() {
  static zrb::ModelRun* run = [] {
    auto* r = new zrb::ModelRun;
    RunDirectory dir;
    const zrb::ExitStatus status = dir.run_quietly([r] { return zrb::run_model(r); });
    if (status != zrb::ExitStatus::normal_end) {
      std::fprintf(stderr, "the example run failed (status %d)\n", zrb::exit_code(status));
      std::exit(1);
    }
    return r;
  }();
  return run->Y;
}

const Problem& example_problem() {
  static Problem* problem = [] {
    auto* p = new Problem;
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
