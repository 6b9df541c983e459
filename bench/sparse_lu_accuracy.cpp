// How accurate is the fast mode's sparse LU on the iteration matrices of
// real runs? KLU factors P = I - hel J with its pivots fixed on the
// diagonal (integrator/sparse_lu.h); the dense LU pivots by rows. For runs
// of the fast mode on 60 output times log-spaced to 1e10 s, after every
// successful step this tool forms P at the step's state, y(TCUR), with the
// next step's H x ELJAC and the analytic Jacobian, and solves P x = b for
// b = H ELJAC f(y) (a correction of the size the corrector makes) three
// ways: by KLU, by the integrator's own dense LU with partial pivoting, and
// by the dense LU with three rounds of iterative refinement whose residuals
// are summed in long double (the reference). The error of a solution is
// the weighted RMS norm of x - x_ref in the step's error weights
// (RTOL |y| + ATOL), relative to that of x_ref. Printed per run: the
// largest and the median error of each LU, and the time and ISTATE where
// the run stopped (a failure, ISTATE -4 or -5, ends the run here).
//
//   build/bench/sparse_lu_accuracy [T:P ...]     (default: 190:1 240:1 290:0.001 ...)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/zrb_surface.h"
#include "driver/integration_stage.h"
#include "integrator/src/dense_lu.h"
#include "integrator/sparse_lu.h"
#include "integrator/work_layout.h"
#include "network/odes1.h"
#include "network/rate_jacobian.h"

namespace {

constexpr int N = zrb::NSPECIES;

struct Accuracy {
  const zrb::RateBlock* K = nullptr;
  double rtol = 0, atol = 0;
  zrb::integrator::SparseLu* lu = nullptr;
  std::vector<double> jacobian, dense, factors, b, x_sparse, x_dense, x_ref, f, weights;
  std::vector<int> pivots;
  std::vector<double> sparse_errors, dense_errors, sparse_backward, dense_backward;
  std::vector<int> worst_row_sparse;

  Accuracy() {
    jacobian.resize(static_cast<std::size_t>(zrb::rate_jacobian_nonzeros));
    dense.resize(N * N);
    factors.resize(N * N);
    pivots.resize(N);
    for (auto* v : {&b, &x_sparse, &x_dense, &x_ref, &f, &weights}) v->resize(N);
  }

  // r = b - P x, summed in long double, P on the pattern.
  void residual(const std::vector<double>& x, std::vector<double>* r) const {
    std::vector<long double> sum(N);
    for (int i = 0; i < N; ++i) sum[i] = b[i];
    const zrb::integrator::SparsePattern& p = lu->pattern();
    for (int j = 0; j < N; ++j)
      for (int k = p.column_start[j]; k < p.column_start[j + 1]; ++k)
        sum[p.row[k]] -= static_cast<long double>(dense[p.row[k] + j * N]) * x[j];
    for (int i = 0; i < N; ++i) (*r)[i] = static_cast<double>(sum[i]);
  }

  // max_i |b - P x|_i / (|P| |x| + |b|)_i: the componentwise backward error.
  double backward_error(const std::vector<double>& x, int* worst) const {
    std::vector<long double> r(N), scale(N);
    for (int i = 0; i < N; ++i) { r[i] = b[i]; scale[i] = std::fabs(b[i]); }
    const zrb::integrator::SparsePattern& p = lu->pattern();
    for (int j = 0; j < N; ++j)
      for (int k = p.column_start[j]; k < p.column_start[j + 1]; ++k) {
        const long double a = dense[p.row[k] + j * N];
        r[p.row[k]] -= a * x[j];
        scale[p.row[k]] += std::fabs(a * x[j]);
      }
    // Rows of the held sources (f and J zero, P's row that of I) are left
    // out: there b is 0 and any x below the underflow is "all error".
    std::vector<bool> held(N, true);
    for (int j = 0; j < N; ++j)
      for (int k = p.column_start[j]; k < p.column_start[j + 1]; ++k)
        if (jacobian[k] != 0.0) held[p.row[k]] = false;
    double e = 0;
    for (int i = 0; i < N; ++i)
      if (scale[i] > 0 && !held[i]) {
        const double v = static_cast<double>(std::fabs(r[i]) / scale[i]);
        if (v > e) { e = v; *worst = i + 1; }
      }
    return e;
  }

  double weighted_rms(const std::vector<double>& v) const {
    double s = 0;
    for (int i = 0; i < N; ++i) s += (v[i] / weights[i]) * (v[i] / weights[i]);
    return std::sqrt(s / N);
  }

  void after_step(const zrb::integrator::Dls001& state, const double* hist) {
    const double* y = hist;  // column 1 of the history: y(TCUR)
    const double hel = state.H * state.ELJAC;
    zrb::rate_jacobian(K->element, y, jacobian.data());
    zrb::rate_equations(K->element, y, f.data());
    std::fill(dense.begin(), dense.end(), 0.0);
    const zrb::integrator::SparsePattern& p = lu->pattern();
    double* values = lu->values();
    for (int j = 0; j < N; ++j)
      for (int k = p.column_start[j]; k < p.column_start[j + 1]; ++k) {
        double v = jacobian[k] * -hel;
        if (p.row[k] == j) v += 1.0;
        values[k] = v;
        dense[p.row[k] + j * N] = v;
      }
    for (int i = 0; i < N; ++i) {
      b[i] = hel * f[i];
      weights[i] = rtol * std::fabs(y[i]) + atol;
    }
    if (!lu->factor()) return;
    x_sparse = b;
    lu->solve(x_sparse.data());
    factors = dense;
    const zrb::integrator::Mat a{factors.data(), N};
    const zrb::integrator::IVec ipvt{pivots.data()};
    if (zrb::integrator::dgefa(zrb::SimdPath::scalar, a, N, ipvt) != 0) return;
    x_dense = b;
    zrb::integrator::dgesl(zrb::SimdPath::scalar, a, N, ipvt, zrb::integrator::Vec{x_dense.data()}, 0);
    x_ref = x_dense;
    std::vector<double> r(N);
    for (int round = 0; round < 3; ++round) {
      residual(x_ref, &r);
      zrb::integrator::dgesl(zrb::SimdPath::scalar, a, N, ipvt, zrb::integrator::Vec{r.data()}, 0);
      for (int i = 0; i < N; ++i) x_ref[i] += r[i];
    }
    const double scale = weighted_rms(x_ref);
    if (!(scale > 0)) return;
    std::vector<double> d(N);
    for (int i = 0; i < N; ++i) d[i] = x_sparse[i] - x_ref[i];
    sparse_errors.push_back(weighted_rms(d) / scale);
    for (int i = 0; i < N; ++i) d[i] = x_dense[i] - x_ref[i];
    dense_errors.push_back(weighted_rms(d) / scale);
    int worst = 0;
    sparse_backward.push_back(backward_error(x_sparse, &worst));
    worst_row_sparse.push_back(worst);
    dense_backward.push_back(backward_error(x_dense, &worst));
  }
};

void after_step_of(void* context, const zrb::integrator::Dls001& state, const double* hist) {
  static_cast<Accuracy*>(context)->after_step(state, hist);
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

void one_run(double T, double P) {
  const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR)
                                 .with_settings({{"temperature", T}, {"exchange-prefactor", P}});
  zrb::RunOptions start;
  start.output_times = {0.0};
  const zrb::Result initial = zrb::run(inputs, start);
  zrb::RateBlock K{};
  for (int j = 0; j < zrb::NREACTIONS; ++j) K.element[j] = initial.coefficients[j];
  K.element[zrb::K_REMOVAL - 1] = initial.coefficients[zrb::NREACTIONS];
  std::vector<double> y(initial.states.begin(), initial.states.begin() + N);

  static zrb::driver::IntegratorWork work;  // large
  work = zrb::driver::IntegratorWork{};
  work.method.fast = true;
  work.method.simd = zrb::SimdPath::scalar;
  zrb::integrator::SparseLu lu(zrb::driver::network_jacobian_pattern());
  zrb::integrator::SparseLu probe(zrb::driver::network_jacobian_pattern());
  work.solver.kernels.sparse = &lu;
  work.solver.kernels.own_blas = true;
  std::string messages;
  work.solver.messages.text = &messages;
  work.solver.messages.print = 0;
  Accuracy accuracy;
  accuracy.K = &K;
  accuracy.rtol = std::get<double>(inputs.setting("rtol"));
  accuracy.atol = std::get<double>(inputs.setting("atol"));
  accuracy.lu = &probe;
  work.solver.observer.context = &accuracy;
  work.solver.observer.after_step = after_step_of;
  const zrb::integrator::OdeSystem system =
      zrb::driver::network_system(K, work.method, nullptr);
  double t = 0, rtol = accuracy.rtol;
  const double atol = accuracy.atol;
  int istate = 1;
  for (int k = 0; k < 60;) {
    const double tout = std::pow(10.0, 10.0 * k / 59.0);
    zrb::integrator::dlsode(work.solver, system, N, y.data(), &t, tout, 1, &rtol, &atol, 1, &istate,
                            0, work.rwork, zrb::driver::LRW, work.iwork, zrb::driver::LIW, zrb::driver::FAST_METHOD_FLAG);
    if (istate == -1) {
      istate = 2;
      rtol *= 10;
      continue;
    }
    if (istate < 0) break;
    ++k;
  }
  std::vector<int> count(N + 1);
  for (int w : accuracy.worst_row_sparse) ++count[w];
  int most = 0;
  for (int i = 1; i <= N; ++i) if (count[i] > count[most]) most = i;
  std::printf("| %.0f | %g | %zu | %.2e | %.2e | %.2e | %.2e | %.1e | %.1e | %.1e | %.1e | %d | %s |\n", T, P,
              accuracy.sparse_errors.size(), quantile(accuracy.sparse_errors, 0.5),
              quantile(accuracy.sparse_errors, 1.0), quantile(accuracy.dense_errors, 0.5),
              quantile(accuracy.dense_errors, 1.0), quantile(accuracy.sparse_backward, 0.5),
              quantile(accuracy.sparse_backward, 1.0), quantile(accuracy.dense_backward, 0.5),
              quantile(accuracy.dense_backward, 1.0), most,
              istate < 0 ? ("ISTATE " + std::to_string(istate) + " at " + std::to_string(t)).c_str()
                         : "ran to 1e10 s");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<double, double>> cases;
  for (int i = 1; i < argc; ++i) {
    double T = 0, P = 0;
    if (std::sscanf(argv[i], "%lf:%lf", &T, &P) != 2) {
      std::fprintf(stderr, "give cases as TEMPERATURE:PREFACTOR, e.g. 240:1\n");
      return 2;
    }
    cases.emplace_back(T, P);
  }
  if (cases.empty())
    cases = {{190, 1}, {210, 1}, {230, 1e-3}, {240, 1}, {290, 1e-3}, {300, 1}, {380, 1e3},
             {200, 1}, {250, 1e-3}, {350, 1}};
  std::printf("| T (C) | P (cm2/s) | matrices | KLU median | KLU largest | dense median | dense largest | end |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const auto& [T, P] : cases) one_run(T, P);
  return 0;
}
