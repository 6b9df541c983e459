// Which part of the fast mode makes its runs fail: the analytic Jacobian
// or the sparse LU? Over the hardest grid (the example's inputs at
// 0-500 C in 10 C steps, methane exchange pre-factor 1e-3, 1 and 1e3
// cm2/s, 60 output times log-spaced from 1 s to 1e10 s) each case is
// integrated three ways by the model's integrator, on 4 threads:
//
//   exact     MF 22: finite-difference Jacobian, dense LU (the exact mode)
//   fast      MF 21: analytic Jacobian on its pattern, KLU (the fast mode)
//   AJ dense  MF 21: the same analytic Jacobian as a full matrix, dense LU
//   fast, then dense   the fast mode until the first restart, the dense LU
//             for the restarted problems
//
// with the driver's rules: RTOL x 10 when a call runs out of steps, and
// with --restarts N up to N restarts after ISTATE -4 or -5 (a new problem
// from where the integrator stopped, MXSTEP at least 5000, as
// RunOptions::recover does; not before a first step). A large --max-steps
// keeps the runs from relaxing RTOL, which otherwise hides failures (a run
// that relaxes hardly ever fails afterwards).
//
//   build/bench/fast_mode_variants [--rtol R] [--atol A] [--max-steps N] [--restarts N]
//
// Printed per variant: the runs that failed (after the restarts), the runs
// restarted, the restarts, the runs that relaxed RTOL.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/zrb_surface.h"
#include "driver/integration_stage.h"
#include "integrator/sparse_lu.h"
#include "integrator/work_layout.h"
#include "network/odes1.h"
#include "network/rate_jacobian.h"

namespace {

constexpr int N = zrb::NSPECIES;

struct Settings {
  double rtol = 1e-6, atol = 1e-4;
  int max_steps = 500, restarts = 0;
};

enum class Variant { exact, fast, analytic_dense, fast_then_dense };

// The analytic Jacobian as the full matrix of MF 21.
struct DenseJacobian {
  const zrb::RateBlock* K;
  std::vector<double> values = std::vector<double>(static_cast<std::size_t>(zrb::rate_jacobian_nonzeros));
};

void full_jacobian(void* context, double, const double* y, int, int, double* pd, int nrowpd) {
  auto* d = static_cast<DenseJacobian*>(context);
  zrb::rate_jacobian(d->K->element, y, d->values.data());
  for (int k = 0; k < N; ++k)
    for (int at = zrb::rate_jacobian_column_start[k]; at < zrb::rate_jacobian_column_start[k + 1]; ++at)
      pd[k * nrowpd + zrb::rate_jacobian_rows[at]] = d->values[static_cast<std::size_t>(at)];
}

void rate_equations_of(void* context, double, const double* y, double* ydot) {
  zrb::rate_equations(static_cast<DenseJacobian*>(context)->K->element, y, ydot);
}

struct Outcome {
  bool failed = false, relaxed = false;
  int restarts = 0;
};

Outcome one_case(double T, double P, Variant variant, const Settings& s) {
  const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR)
                                 .with_settings({{"temperature", T}, {"exchange-prefactor", P}});
  zrb::RunOptions start;
  start.output_times = {0.0};
  const zrb::Result initial = zrb::run(inputs, start);
  zrb::RateBlock K{};
  for (int j = 0; j < zrb::NREACTIONS; ++j) K.element[j] = initial.coefficients[static_cast<std::size_t>(j)];
  K.element[zrb::K_REMOVAL - 1] = initial.coefficients[zrb::NREACTIONS];
  std::vector<double> y(initial.states.begin(), initial.states.begin() + N);

  auto work = std::make_unique<zrb::driver::IntegratorWork>();
  work->method.simd = zrb::SimdPath::scalar;
  work->method.fast = variant == Variant::fast || variant == Variant::fast_then_dense;
  work->solver.kernels.own_blas = true;
  zrb::integrator::SparseLu lu(zrb::driver::network_jacobian_pattern());
  if (work->method.fast) work->solver.kernels.sparse = &lu;
  std::string messages;
  work->solver.messages.text = &messages;
  work->solver.messages.print = 0;
  DenseJacobian dense{&K};
  zrb::integrator::OdeSystem system = zrb::driver::network_system(K, work->method, nullptr);
  if (variant == Variant::analytic_dense) {
    system = zrb::integrator::OdeSystem{};
    system.context = &dense;
    system.rhs = rate_equations_of;
    system.jac = full_jacobian;
  }
  const int mf = variant == Variant::exact ? zrb::driver::METHOD_FLAG : zrb::driver::FAST_METHOD_FLAG;

  Outcome out;
  double t = 0, rtol = s.rtol;
  const double atol = s.atol;
  int istate = 1, iopt = s.max_steps == 500 ? 0 : 1;
  if (iopt == 1) work->iwork[zrb::integrator::iw::MXSTEP - 1] = s.max_steps;
  for (int k = 0; k < 60;) {
    const double tout = std::pow(10.0, 10.0 * k / 59.0);
    zrb::integrator::dlsode(work->solver, system, N, y.data(), &t, tout, 1, &rtol, &atol, 1, &istate, iopt,
                            work->rwork, zrb::driver::LRW, work->iwork, zrb::driver::LIW, mf);
    if (istate == -1) {
      istate = 2;
      rtol = rtol * 10.0;
      out.relaxed = true;
      continue;
    }
    if (istate == -4 || istate == -5) {
      if (out.restarts == s.restarts || work->iwork[zrb::integrator::iw::NSTEPS - 1] == 0) {
        out.failed = true;
        return out;
      }
      ++out.restarts;
      if (variant == Variant::fast_then_dense) {
        // The restarted problem factors by the dense LU.
        work->solver.kernels.sparse = nullptr;
        system = zrb::integrator::OdeSystem{};
        system.context = &dense;
        system.rhs = rate_equations_of;
        system.jac = full_jacobian;
      }
      istate = 1;
      iopt = 1;
      work->iwork[zrb::integrator::iw::MXSTEP - 1] = s.max_steps > 5000 ? s.max_steps : 5000;
      continue;
    }
    if (istate < 0) {
      out.failed = true;
      return out;
    }
    ++k;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rtol") == 0) s.rtol = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--atol") == 0) s.atol = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--max-steps") == 0) s.max_steps = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--restarts") == 0) s.restarts = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "options: --rtol R --atol A --max-steps N --restarts N\n");
      return 2;
    }
  }
  std::vector<std::pair<double, double>> cases;
  for (int T = 0; T <= 500; T += 10)
    for (double P : {1e-3, 1.0, 1e3}) cases.emplace_back(T, P);
  std::printf("RTOL %g, ATOL %g, %d steps per call, up to %d restarts; %zu cases\n", s.rtol, s.atol,
              s.max_steps, s.restarts, cases.size());
  std::printf("| variant | failed | restarted | restarts | relaxed RTOL |\n|---|---:|---:|---:|---:|\n");
  const std::pair<Variant, const char*> variants[] = {
      {Variant::exact, "exact (FD Jacobian, dense LU)"},
      {Variant::fast, "fast (analytic Jacobian, KLU)"},
      {Variant::analytic_dense, "analytic Jacobian, dense LU"},
      {Variant::fast_then_dense, "fast, the dense LU after a restart"}};
  for (const auto& [variant, name] : variants) {
    std::atomic<int> next{0}, failed{0}, restarted{0}, restarts{0}, relaxed{0};
    auto worker = [&, variant = variant] {
      for (int i = next++; i < static_cast<int>(cases.size()); i = next++) {
        const Outcome o = one_case(cases[static_cast<std::size_t>(i)].first,
                                   cases[static_cast<std::size_t>(i)].second, variant, s);
        failed += o.failed;
        restarted += o.restarts > 0;
        restarts += o.restarts;
        relaxed += o.relaxed;
      }
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < 4; ++k) pool.emplace_back(worker);
    for (std::thread& th : pool) th.join();
    std::printf("| %s | %d | %d | %d | %d |\n", name, failed.load(), restarted.load(), restarts.load(),
                relaxed.load());
    std::fflush(stdout);
  }
  return 0;
}
