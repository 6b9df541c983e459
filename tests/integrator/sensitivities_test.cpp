// Forward sensitivities beside the state: against exact solutions and a
// tight reference from another method, the state's bits untouched, and a
// vector's bits independent of the other vectors and of the vector path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "integrator/src/dense_block_solve.h"
#include "integrator/src/dense_lu.h"
#include "integrator/sensitivities.h"
#include "integrator/solver.h"
#include "integrator/sparse_lu.h"
#include "integrator/work_layout.h"
#include "support/simd_path.h"

namespace {

using zrb::integrator::Sensitivities;

#include "tests/integrator/sensitivity_reference.inc"

// A problem y' = f(y, p) with its Jacobian and df/d ln p, dense, for the
// integrator's OdeSystem and SensitivitySystem. Parameters are ln p.
struct Problem {
  int n;
  int parameters;
  void (*f)(const double* p, const double* y, double* ydot);
  void (*jac)(const double* p, const double* y, double* J);       // J[i * n + k]
  void (*dfdlnp)(const double* p, const double* y, double* D);    // D[i * parameters + j]
  std::vector<double> p;
  std::vector<double> y0;
  // What the sensitivity system prepared: J and df/d ln p at the last state.
  std::vector<double> J, D;
  std::vector<int> chosen;  // the parameters of the vectors, in order

  static void rhs(void* c, double, const double* y, double* ydot) {
    auto* q = static_cast<Problem*>(c);
    q->f(q->p.data(), y, ydot);
  }
  static void full_jacobian(void* c, double, const double* y, int, int, double* pd, int nrowpd) {
    auto* q = static_cast<Problem*>(c);
    std::vector<double> J(static_cast<std::size_t>(q->n * q->n));
    q->jac(q->p.data(), y, J.data());
    for (int i = 0; i < q->n; ++i)
      for (int k = 0; k < q->n; ++k) pd[k * nrowpd + i] = J[static_cast<std::size_t>(i * q->n + k)];
  }
  // On the full pattern, column by column.
  static void sparse_jacobian(void* c, double, const double* y, double* values) {
    auto* q = static_cast<Problem*>(c);
    std::vector<double> J(static_cast<std::size_t>(q->n * q->n));
    q->jac(q->p.data(), y, J.data());
    for (int k = 0; k < q->n; ++k)
      for (int i = 0; i < q->n; ++i) values[k * q->n + i] = J[static_cast<std::size_t>(i * q->n + k)];
  }
  static void prepare(void* c, double, const double* y) {
    auto* q = static_cast<Problem*>(c);
    q->J.assign(static_cast<std::size_t>(q->n * q->n), 0.0);
    q->D.assign(static_cast<std::size_t>(q->n * q->parameters), 0.0);
    q->jac(q->p.data(), y, q->J.data());
    q->dfdlnp(q->p.data(), y, q->D.data());
  }
  static void sensitivity_rhs(void* c, int first, int count, int width, const double* s,
                              double* out) {
    auto* q = static_cast<Problem*>(c);
    for (int i = 0; i < q->n; ++i)
      for (int r = 0; r < width; ++r) {
        double sum = 0.0;
        for (int k = 0; k < q->n; ++k) sum = sum + q->J[static_cast<std::size_t>(i * q->n + k)] * s[k * width + r];
        if (r < count) sum = sum + q->D[static_cast<std::size_t>(i * q->parameters + q->chosen[static_cast<std::size_t>(first + r)])];
        out[i * width + r] = sum;
      }
  }
  static void jacobian_values(void* c, double* values) {
    auto* q = static_cast<Problem*>(c);
    for (int k = 0; k < q->n; ++k)
      for (int i = 0; i < q->n; ++i) values[k * q->n + i] = q->J[static_cast<std::size_t>(i * q->n + k)];
  }
};

// y1' = -a y1, y2' = a y1 - b y2 from (1, 0): y1 = e^(-a t),
// y2 = a/(b - a) (e^(-a t) - e^(-b t)); parameters ln a, ln b.
Problem decay_chain(double a, double b) {
  Problem q;
  q.n = 2;
  q.parameters = 2;
  q.f = [](const double* p, const double* y, double* yd) {
    yd[0] = -p[0] * y[0];
    yd[1] = p[0] * y[0] - p[1] * y[1];
  };
  q.jac = [](const double* p, const double*, double* J) {
    J[0] = -p[0]; J[1] = 0.0;
    J[2] = p[0];  J[3] = -p[1];
  };
  q.dfdlnp = [](const double* p, const double* y, double* D) {
    D[0] = -p[0] * y[0]; D[1] = 0.0;
    D[2] = p[0] * y[0];  D[3] = -p[1] * y[1];
  };
  q.p = {a, b};
  q.y0 = {1.0, 0.0};
  return q;
}

// dy/d ln a and dy/d ln b of the decay chain at t, exactly:
// a dy2/da = a [b/(b-a)^2 (Ea - Eb) - a t Ea/(b-a)],
// b dy2/db = b [-a/(b-a)^2 (Ea - Eb) + a t Eb/(b-a)].
void decay_chain_exact(double a, double b, double t, double* s /* [i * 2 + j] */) {
  const double ea = std::exp(-a * t), eb = std::exp(-b * t), d = b - a;
  s[0] = -a * t * ea;
  s[1] = 0.0;
  s[2] = a * (b / (d * d) * (ea - eb) - a * t * ea / d);
  s[3] = b * (-a / (d * d) * (ea - eb) + a * t * eb / d);
}

Problem robertson() {
  Problem q;
  q.n = 3;
  q.parameters = 3;
  // p = (k1, k2, k3) = (0.04, 3e7, 1e4), as the reference script.
  q.f = [](const double* p, const double* y, double* yd) {
    yd[0] = -p[0] * y[0] + p[2] * y[1] * y[2];
    yd[2] = p[1] * y[1] * y[1];
    yd[1] = -yd[0] - yd[2];
  };
  q.jac = [](const double* p, const double* y, double* J) {
    J[0] = -p[0]; J[1] = p[2] * y[2];                   J[2] = p[2] * y[1];
    J[3] = p[0];  J[4] = -p[2] * y[2] - 2 * p[1] * y[1]; J[5] = -p[2] * y[1];
    J[6] = 0.0;   J[7] = 2 * p[1] * y[1];                J[8] = 0.0;
  };
  q.dfdlnp = [](const double* p, const double* y, double* D) {
    const double r1 = p[0] * y[0], r2 = p[1] * y[1] * y[1], r3 = p[2] * y[1] * y[2];
    D[0] = -r1; D[1] = 0.0; D[2] = r3;
    D[3] = r1;  D[4] = -r2; D[5] = -r3;
    D[6] = 0.0; D[7] = r2;  D[8] = 0.0;
  };
  q.p = {0.04, 3.0e7, 1.0e4};
  q.y0 = {1.0, 0.0, 0.0};
  return q;
}

struct RunSetup {
  int mf = 21;
  bool sparse = false;        // MF 21 on the sparse LU
  bool sensitivities = true;
  bool in_error_test = false;
  std::vector<int> chosen;    // empty: every parameter
  double rtol = 1e-8;
  std::vector<double> atol;   // per equation
  double sens_atol = 1e-12;
  zrb::SimdPath simd = zrb::SimdPath::scalar;
};

struct Outcome {
  int istate = 0;
  int steps = 0;
  std::vector<std::vector<double>> y;  // per output time
  std::vector<std::vector<double>> s;  // per output time: vector-major, [v * n + i]
  zrb::integrator::SensitivityCounters counters;
};

Outcome integrate(Problem q, const RunSetup& setup, const double* times, int count) {
  using namespace zrb::integrator;
  const int n = q.n;
  q.chosen = setup.chosen;
  if (q.chosen.empty())
    for (int j = 0; j < q.parameters; ++j) q.chosen.push_back(j);
  const int iterkind = setup.mf % 10;
  const WorkLayout layout = work_layout(n, n, 5, iterkind, 0, 0);
  std::vector<double> rwork(static_cast<std::size_t>(layout.LENRW), 0.0);
  std::vector<int> iwork(static_cast<std::size_t>(layout.LENIW), 0);
  Solver solver;
  std::string messages;
  solver.messages.text = &messages;
  solver.messages.print = 0;
  OdeSystem system;
  system.context = &q;
  system.rhs = Problem::rhs;
  system.jac = Problem::full_jacobian;
  std::vector<int> starts, rows;
  for (int k = 0; k <= n; ++k) starts.push_back(k * n);
  for (int k = 0; k < n; ++k)
    for (int i = 0; i < n; ++i) rows.push_back(i);
  const SparsePattern full{n, starts.data(), rows.data()};
  std::unique_ptr<SparseLu> lu, direct;
  if (setup.sparse) {
    lu = std::make_unique<SparseLu>(full);
    solver.kernels.sparse = lu.get();
    system.jac_sparse = Problem::sparse_jacobian;
  }
  solver.kernels.simd = setup.simd;
  solver.kernels.own_blas = true;
  std::unique_ptr<Sensitivities> sens;
  if (setup.sensitivities) {
    sens = std::make_unique<Sensitivities>(n, static_cast<int>(q.chosen.size()));
    sens->system = SensitivitySystem{&q, Problem::prepare, Problem::sensitivity_rhs,
                                     Problem::jacobian_values};
    sens->rtol = setup.rtol;
    sens->atol = setup.sens_atol;
    sens->in_error_test = setup.in_error_test;
    sens->simd = setup.simd;
    direct = std::make_unique<SparseLu>(full);
    sens->direct = direct.get();
    solver.sensitivities = sens.get();
  }
  std::vector<double> y = q.y0;
  double t = 0.0;
  int istate = 1;
  Outcome out;
  for (int k = 0; k < count; ++k) {
    dlsode(solver, system, n, y.data(), &t, times[k], 2, &setup.rtol, setup.atol.data(), 1,
           &istate, 0, rwork.data(), layout.LENRW, iwork.data(), layout.LENIW, setup.mf);
    if (istate != 2) break;
    out.y.push_back(y);
    if (sens) {
      std::vector<double> s(static_cast<std::size_t>(n) * q.chosen.size());
      EXPECT_TRUE(sens->interpolate(solver.state, t, s.data()));
      out.s.push_back(s);
    }
  }
  out.istate = istate;
  out.steps = iwork[10];
  if (sens) out.counters = sens->counters();
  return out;
}

struct Mode {
  const char* name;
  int mf;
  bool sparse;
};
constexpr Mode kModes[] = {{"analytic dense", 21, false},
                           {"finite differences", 22, false},
                           {"analytic sparse", 21, true}};

// Largest global error over the outputs, per component in units of
// rtol x (the component's largest magnitude over the run) + atol: the
// measure of the reference script, which suits sensitivities that pass
// through zero or are small differences of large terms.
double worst_error(const std::vector<std::vector<double>>& got,
                   const std::vector<std::vector<double>>& exact, double rtol, double atol) {
  const std::size_t m = exact.front().size();
  std::vector<double> scale(m, 0.0);
  for (const auto& row : exact)
    for (std::size_t c = 0; c < m; ++c) scale[c] = std::max(scale[c], std::fabs(row[c]));
  double worst = 0.0;
  for (std::size_t k = 0; k < exact.size(); ++k)
    for (std::size_t c = 0; c < m; ++c)
      worst = std::max(worst, std::fabs(got[k][c] - exact[k][c]) / (rtol * scale[c] + atol));
  return worst;
}

TEST(Sensitivities, StiffDecayChainAgainstItsExactSolution) {
  // a = 1, b = 1000: the second component is stiff. Errors in units of the
  // tolerances, the same measure as the state's (integrator/README.md).
  const double times[] = {0.001, 0.01, 0.1, 1.0, 3.0, 10.0};
  for (const Mode& mode : kModes) {
    RunSetup setup;
    setup.mf = mode.mf;
    setup.sparse = mode.sparse;
    setup.rtol = 1e-7;
    setup.atol = {1e-12, 1e-12};
    setup.sens_atol = 1e-12;
    const Outcome o = integrate(decay_chain(1.0, 1000.0), setup, times, 6);
    ASSERT_EQ(o.istate, 2) << mode.name;
    std::vector<std::vector<double>> exact;
    for (int k = 0; k < 6; ++k) {
      double s[4];
      decay_chain_exact(1.0, 1000.0, times[k], s);
      exact.push_back({s[0], s[2], s[1], s[3]});  // the integrator's layout: [v * n + i]
    }
    // 6.3 tolerances on every mode when written; the state's own error on
    // the standard problems is 3 to 40 (integrator/README.md).
    EXPECT_LT(worst_error(o.s, exact, setup.rtol, setup.sens_atol), 15.0) << mode.name;
  }
}

TEST(Sensitivities, RobertsonAgainstARadauReferenceOfTheWholeSystem) {
  for (const Mode& mode : kModes) {
    RunSetup setup;
    setup.mf = mode.mf;
    setup.sparse = mode.sparse;
    setup.atol = {1e-12, 1e-16, 1e-12};
    setup.sens_atol = 1e-12;
    const Outcome o =
        integrate(robertson(), setup, kRobertsonSensitivityT, kRobertsonSensitivityTimes);
    ASSERT_EQ(o.istate, 2) << mode.name;
    std::vector<std::vector<double>> exact, exact_y;
    for (int k = 0; k < kRobertsonSensitivityTimes; ++k) {
      std::vector<double> row(9);
      for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 3; ++i) row[static_cast<std::size_t>(v * 3 + i)] = kRobertsonSensitivityRef[k][3 + 3 * i + v];
      exact.push_back(row);
      exact_y.push_back({kRobertsonSensitivityRef[k][0], kRobertsonSensitivityRef[k][1], kRobertsonSensitivityRef[k][2]});
    }
    // 3.6 tolerances on every mode when written, the state 1.2 in the same
    // measure; a few corrections (4 of about 4000 iterations with the
    // analytic Jacobian, late, at steps of 4000 s) need the direct solve.
    EXPECT_LT(worst_error(o.s, exact, setup.rtol, setup.sens_atol), 10.0) << mode.name;
    EXPECT_LT(worst_error(o.y, exact_y, setup.rtol, 1e-16), 3.0) << mode.name;
    EXPECT_EQ(o.counters.unconverged, o.counters.direct) << mode.name;
    EXPECT_LT(o.counters.direct, o.counters.iterations / 100) << mode.name;
  }
}

TEST(Sensitivities, TheStateKeepsItsBitsAndItsSteps) {
  // Outside the error test the sensitivities are corrected after the
  // state's step is taken: the state's solution is that of a run without
  // them, to the bit, in every mode.
  for (const Mode& mode : kModes) {
    RunSetup setup;
    setup.mf = mode.mf;
    setup.sparse = mode.sparse;
    setup.atol = {1e-12, 1e-16, 1e-12};
    const Outcome with = integrate(robertson(), setup, kRobertsonSensitivityT, kRobertsonSensitivityTimes);
    setup.sensitivities = false;
    const Outcome without = integrate(robertson(), setup, kRobertsonSensitivityT, kRobertsonSensitivityTimes);
    EXPECT_EQ(with.steps, without.steps) << mode.name;
    ASSERT_EQ(with.y.size(), without.y.size()) << mode.name;
    for (std::size_t k = 0; k < with.y.size(); ++k)
      for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&with.y[k][i], &without.y[k][i], sizeof(double)), 0) << mode.name;
  }
}

TEST(Sensitivities, AVectorHasTheSameBitsWhateverItsBlockAndPath) {
  // Parameter 3 alone, then as the 12th of 12 vectors (the second block,
  // beside others), on every vector path the processor has.
  std::vector<int> many;
  for (int k = 0; k < 12; ++k) many.push_back(k % 3);
  RunSetup setup;
  setup.atol = {1e-12, 1e-16, 1e-12};
  setup.chosen = {2};
  const Outcome alone = integrate(robertson(), setup, kRobertsonSensitivityT, 5);
  for (zrb::SimdPath path : {zrb::SimdPath::scalar, zrb::SimdPath::sse2, zrb::SimdPath::avx2}) {
    if (!zrb::cpu_supports(path)) continue;
    setup.chosen = many;
    setup.simd = path;
    const Outcome o = integrate(robertson(), setup, kRobertsonSensitivityT, 5);
    ASSERT_EQ(o.s.size(), alone.s.size());
    for (std::size_t k = 0; k < o.s.size(); ++k)
      for (int v : {2, 5, 11})
        EXPECT_EQ(std::memcmp(&o.s[k][static_cast<std::size_t>(v) * 3], alone.s[k].data(), 3 * sizeof(double)), 0)
            << zrb::simd_path_name(path) << " vector " << v << " output " << k;
  }
}

TEST(Sensitivities, InTheErrorTestTheyShapeTheSteps) {
  // With their errors tested, the sensitivities take part in the step and
  // order choice: more steps, an error closer to the tolerance, and no
  // vector left unconverged (a vector that does not converge fails the
  // attempt as the state's corrector would).
  RunSetup setup;
  setup.atol = {1e-12, 1e-16, 1e-12};
  const Outcome outside = integrate(robertson(), setup, kRobertsonSensitivityT, kRobertsonSensitivityTimes);
  setup.in_error_test = true;
  const Outcome inside = integrate(robertson(), setup, kRobertsonSensitivityT, kRobertsonSensitivityTimes);
  ASSERT_EQ(inside.istate, 2);
  EXPECT_GT(inside.steps, outside.steps);
  EXPECT_EQ(inside.counters.direct, 0);
  std::vector<std::vector<double>> exact;
  for (int k = 0; k < kRobertsonSensitivityTimes; ++k) {
    std::vector<double> row(9);
    for (int v = 0; v < 3; ++v)
      for (int i = 0; i < 3; ++i) row[static_cast<std::size_t>(v * 3 + i)] = kRobertsonSensitivityRef[k][3 + 3 * i + v];
    exact.push_back(row);
  }
  // When written: 1220 steps and 3.6 tolerances outside, 1267 and 1.0 inside.
  const double error_inside = worst_error(inside.s, exact, setup.rtol, setup.sens_atol);
  EXPECT_LT(error_inside, 3.0);
  EXPECT_LT(error_inside, worst_error(outside.s, exact, setup.rtol, setup.sens_atol));
}

}  // namespace

namespace {

// The block solve of the sensitivity vectors against dgesl, right-hand
// side by right-hand side: dense matrices with random entries (the same
// bits), and matrices with many exact zeros, as the model's are (the same
// values: only a zero's sign may differ where dgesl adds a zero multiple
// the block solve skips), on every path; and the same bits whatever the
// path.
TEST(DenseBlockSolve, GivesEachRightHandSideDgeslsSolution) {
  namespace ig = zrb::integrator;
  constexpr int W = ig::DenseBlockFactors::kWidth;
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {1, 2, 7, 30, 124})
    for (bool zeros : {false, true}) {
      std::vector<double> a(static_cast<std::size_t>(n * n));
      for (double& v : a) v = zeros && rng() % 3 != 0 ? 0.0 : u(rng);
      for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(j * n + j)] += 2.0;  // not singular
      std::vector<int> pivots(static_cast<std::size_t>(n));
      ASSERT_EQ(ig::dgefa(zrb::SimdPath::scalar, ig::Mat{a.data(), n}, n, ig::IVec{pivots.data()}), 0);
      ig::DenseBlockFactors f(n);
      f.load(ig::Mat{a.data(), n}, ig::IVec{pivots.data()});
      std::vector<double> b(static_cast<std::size_t>(n * W));
      for (double& v : b) v = zeros && rng() % 4 == 0 ? 0.0 : u(rng);
      std::vector<double> first;
      for (zrb::SimdPath path : {zrb::SimdPath::scalar, zrb::SimdPath::sse2, zrb::SimdPath::avx2}) {
        if (!zrb::cpu_supports(path)) continue;
        std::vector<double> x = b;
        f.solve(path, x.data());
        if (first.empty()) first = x;
        EXPECT_EQ(std::memcmp(first.data(), x.data(), sizeof(double) * x.size()), 0)
            << zrb::simd_path_name(path);
        for (int r = 0; r < W; ++r) {
          std::vector<double> one(static_cast<std::size_t>(n));
          for (int i = 0; i < n; ++i) one[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i * W + r)];
          ig::dgesl(zrb::SimdPath::scalar, ig::Mat{a.data(), n}, n, ig::IVec{pivots.data()},
                    ig::Vec{one.data()}, 0);
          for (int i = 0; i < n; ++i) {
            const double got = x[static_cast<std::size_t>(i * W + r)], want = one[static_cast<std::size_t>(i)];
            EXPECT_EQ(got, want) << "n " << n << ", element " << i << ", right-hand side " << r;
            if (!zeros) EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0);
          }
        }
      }
    }
}

}  // namespace
