// The faster forms of the integrator's element-wise loops give the bits of
// the plain loops they replace: the pair-at-a-time loops (odd lengths,
// in-place updates, a sweep that reads ahead of where it writes), the
// row-by-row interpolation at TOUT against the column sweep on every
// vector path (every BDF order, odd row counts, a history array with more
// rows than equations, and an output that overlaps the history array), and
// the iteration matrix of the model's network (the open system's and the
// closed vessel's) formed from the lane-wise right-hand side, its columns in
// groups, and factored on the own kernels of every path, against one column
// at a time over the reference BLAS.
//
// The reference loops below are written the straightforward way, one
// element at a time; the values span many decades and include signed
// zeros, subnormals, infinities and NaN, so any change in the operations or
// their order shows in the bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "integrator/dintdy.h"
#include "integrator/dls001.h"
#include "integrator/dlsode.h"
#include "integrator/src/dprepj.h"
#include "integrator/src/dumach.h"
#include "integrator/src/elementwise.h"
#include "integrator/src/workspace.h"
#include "network/jacobian_groups.h"
#include "network/model_state.h"
#include "network/odes1.h"
#include "network/rate_jacobian.h"
#include "support/simd_path.h"

namespace {

using zrb::integrator::elementwise;

std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// Wide-range values with the special ones mixed in.
std::vector<double> values(std::mt19937_64& rng, int n) {
  static const double special[] = {0.0,
                                   -0.0,
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::min() / 3.0,
                                   std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   1.0e308};
  std::uniform_real_distribution<double> exponent(-30.0, 30.0), sign(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    v[static_cast<std::size_t>(i)] = (rng() % 11 == 0)
                                         ? special[rng() % (sizeof special / sizeof *special)]
                                         : std::copysign(std::pow(10.0, exponent(rng)), sign(rng));
  }
  return v;
}

// Every result has the same bits, except that any NaN matches any NaN: the
// compiler itself may fold -(x c) into x (-c) for a constant c, which keeps
// every value but not the sign of a NaN, and no output shows that sign.
void expect_same_bits(const std::vector<double>& expected, const std::vector<double>& actual,
                      const char* what, int n) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (std::isnan(expected[i]) && std::isnan(actual[i])) continue;
    EXPECT_EQ(bits(expected[i]), bits(actual[i]))
        << what << ", n = " << n << ", element " << i << ": " << expected[i] << " vs " << actual[i];
  }
}

constexpr int kLengths[] = {0, 1, 2, 3, 4, 5, 7, 124};

TEST(Elementwise, PairsGiveTheBitsOfTheScalarLoop) {
  std::mt19937_64 rng(20240601);
  for (int n : kLengths) {
    const std::vector<double> a = values(rng, n), b = values(rng, n), c = values(rng, n);
    const double fac = 3.7e-5, h = -0.125e3;

    // A finite-difference column: -((FTEMP - FSAVE) x fac).
    std::vector<double> ref(a.size()), out(a.size());
    for (int i = 0; i < n; ++i) ref[i] = -((a[i] - b[i]) * fac);
    elementwise(n, out.data(), [fac](auto x, auto y) { return -((x - y) * fac); }, a.data(),
                b.data());
    expect_same_bits(ref, out, "difference column", n);

    // The corrector's right-hand side H f - (z2 + e), three inputs.
    for (int i = 0; i < n; ++i) ref[i] = h * a[i] - (b[i] + c[i]);
    elementwise(n, out.data(), [h](auto f, auto z2, auto e) { return h * f - (z2 + e); },
                a.data(), b.data(), c.data());
    expect_same_bits(ref, out, "corrector right-hand side", n);

    // In place: z = z + l e.
    std::vector<double> z = a;
    for (int i = 0; i < n; ++i) ref[i] = a[i] + fac * b[i];
    elementwise(n, z.data(), [fac](auto zi, auto e) { return zi + fac * e; }, z.data(),
                b.data());
    expect_same_bits(ref, z, "in-place update", n);
  }
}

// The prediction sweeps add to each element the one m places further on,
// which the same sweep updates later: the pair loop must read both
// elements of a pair before writing either.
TEST(Elementwise, ASweepThatReadsAheadGivesTheBitsOfTheScalarSweep) {
  std::mt19937_64 rng(7);
  for (int n : kLengths) {
    for (int m : {1, 2, 3, 124}) {
      const std::vector<double> start = values(rng, n + m);
      std::vector<double> ref = start, out = start;
      for (int i = 0; i < n; ++i) ref[i] = ref[i] + ref[i + m];
      elementwise(n, out.data(), [](auto x, auto y) { return x + y; }, out.data(),
                  out.data() + m);
      expect_same_bits(ref, out, m == 1 ? "sweep, m = 1" : "sweep", n);
    }
  }
}

// The interpolation y(t) = sum_j HIST(:, j + 1) s^j by the column sweep:
// d = HIST(:, q + 1), then d = 1 x HIST(:, j) + s d for j = q down to 1,
// one column at a time over all rows, in place in y.
void column_sweep(int n, int q, int nyrow, const double* hist, double s, double* y) {
  for (int i = 0; i < n; ++i) y[i] = 1.0 * hist[q * nyrow + i];
  for (int j = q - 1; j >= 0; --j)
    for (int i = 0; i < n; ++i) y[i] = 1.0 * hist[j * nyrow + i] + s * y[i];
}

// Puts the state block where a step of order q leaves it, with TOUT one
// third of the way back into the last step.
double position_state_block(int n, int q, int nyrow) {
  auto& s = zrb::integrator::dls001;
  s.NEQCUR = n;
  s.NYROW = nyrow;
  s.NORDER = q;
  s.NCOEF = q + 1;
  s.TCUR = 10.0;
  s.H = 0.75;
  s.HU = 0.75;
  s.UROFF = std::numeric_limits<double>::epsilon() / 2.0;
  return s.TCUR - s.HU / 3.0;
}

// Every vector path this processor can run.
std::vector<zrb::SimdPath> paths() {
  std::vector<zrb::SimdPath> out;
  for (zrb::SimdPath p : {zrb::SimdPath::scalar, zrb::SimdPath::sse2, zrb::SimdPath::avx2})
    if (zrb::cpu_supports(p)) out.push_back(p);
  return out;
}

TEST(Interpolation, RowByRowGivesTheBitsOfTheColumnSweep) {
  const zrb::integrator::Dls001 saved = zrb::integrator::dls001;
  std::mt19937_64 rng(1234);
  for (int q = 1; q <= 5; ++q) {
    for (int n : {1, 2, 3, 5, 6, 7, 8, 124}) {
      for (int extra_rows : {0, 1}) {
        const int nyrow = n + extra_rows;
        double t = position_state_block(n, q, nyrow);
        const double s = (t - zrb::integrator::dls001.TCUR) / zrb::integrator::dls001.H;
        std::vector<double> hist = values(rng, (q + 1) * nyrow);
        std::vector<double> ref(static_cast<std::size_t>(n)), y(static_cast<std::size_t>(n));
        column_sweep(n, q, nyrow, hist.data(), s, ref.data());
        // The C interface (its process-wide Solver) ...
        int k = 0, nyh = nyrow, iflag = -9;
        dintdy(&t, &k, hist.data(), &nyh, y.data(), &iflag);
        ASSERT_EQ(iflag, 0);
        expect_same_bits(ref, y, q == 5 ? "interpolation, order 5" : "interpolation", n);
        // ... and every vector path.
        for (zrb::SimdPath p : paths()) {
          std::fill(y.begin(), y.end(), -1.0);
          zrb::integrator::MessageUnit messages;
          ASSERT_EQ(zrb::integrator::dintdy(zrb::integrator::dls001, messages, t, 0,
                                            zrb::integrator::Mat{hist.data(), nyrow},
                                            zrb::integrator::Vec{y.data()}, p),
                    zrb::integrator::kIntdyOk);
          expect_same_bits(ref, y, zrb::simd_path_name(p), n);
        }
      }
    }
  }
  zrb::integrator::dls001 = saved;
}

// An output that overlaps the history array (here: its first column) is
// computed as the column sweep computes it, overwriting as it goes.
TEST(Interpolation, AnOutputInsideTheHistoryArrayIsSweptByColumns) {
  const zrb::integrator::Dls001 saved = zrb::integrator::dls001;
  std::mt19937_64 rng(99);
  const int n = 5, q = 3;
  double t = position_state_block(n, q, n);
  const double s = (t - zrb::integrator::dls001.TCUR) / zrb::integrator::dls001.H;
  std::vector<double> hist = values(rng, (q + 1) * n), ref = hist;
  column_sweep(n, q, n, ref.data(), s, ref.data());
  int k = 0, nyh = n, iflag = -9;
  dintdy(&t, &k, hist.data(), &nyh, hist.data(), &iflag);
  ASSERT_EQ(iflag, 0);
  expect_same_bits(ref, hist, "overlapping output", n);
  zrb::integrator::dls001 = saved;
}

// The iteration matrix of the model's network (124 species) at a random
// state, formed by finite differences and factored: one column at a time
// on the scalar kernels (how the integrator does it for any problem),
// against the lane-wise right-hand side (2 and 4 lanes) and the own
// level-1 kernels of every path, each also with the columns perturbed in
// their structurally orthogonal groups (network/jacobian_groups.h). The
// factors, the pivots and the counters must be the same to the bit.
class NetworkMatrix : public ::testing::Test {
 protected:
  static constexpr int kN = zrb::NSPECIES;

  static void rhs(void* K, double, const double* y, double* ydot) {
    zrb::rate_equations(static_cast<const double*>(K), y, ydot);
  }
  static void rhs_x2(void* K, double, const double* y, double* ydot) {
    zrb::rate_equations_x2(static_cast<const double*>(K), y, ydot);
  }
  static void rhs_x4(void* K, double, const double* y, double* ydot) {
    zrb::rate_equations_x4(static_cast<const double*>(K), y, ydot);
  }
  static void closed_rhs(void* K, double, const double* y, double* ydot) {
    zrb::closed::rate_equations(static_cast<const double*>(K), y, ydot);
  }
  static void closed_rhs_x2(void* K, double, const double* y, double* ydot) {
    zrb::closed::rate_equations_x2(static_cast<const double*>(K), y, ydot);
  }
  static void closed_rhs_x4(void* K, double, const double* y, double* ydot) {
    zrb::closed::rate_equations_x4(static_cast<const double*>(K), y, ydot);
  }

  struct Formed {
    std::vector<double> wmat;
    std::vector<int> pivots;
    std::vector<double> y;
    int nfeval;
    int ierjac;
    long long rhs_calls;
  };

  // dprepj on a fresh copy of the state, with `lanes` (0, 2, 4) and the
  // kernels given; the closed vessel's system with closed_.
  Formed form(int lanes, const zrb::integrator::Kernels& kernels, bool grouped = false) {
    namespace ig = zrb::integrator;
    ig::Dls001 s{};
    s.NEQCUR = kN;
    s.NYROW = kN;
    s.UROFF = ig::dumach();
    s.TCUR = 3.0e5;
    s.H = h_;
    s.ELJAC = 0.48;
    s.ITERKIND = 2;
    s.NFEVAL = 100;
    ig::OdeSystem system;
    system.context = K_.data();
    system.rhs = closed_ ? closed_rhs : rhs;
    std::vector<double> scratch(2 * kN * 4);
    if (lanes == 2) system.rhs_lanes = closed_ ? closed_rhs_x2 : rhs_x2;
    if (lanes == 4) system.rhs_lanes = closed_ ? closed_rhs_x4 : rhs_x4;
    system.lanes = lanes;
    system.lane_scratch = scratch.data();
    const ig::ColumnGroups groups{zrb::jacobian_group_count, zrb::jacobian_group_start,
                                  zrb::jacobian_group_columns, zrb::rate_jacobian_column_start,
                                  zrb::rate_jacobian_rows};
    const ig::ColumnGroups closed_groups{zrb::closed::jacobian_group_count, zrb::closed::jacobian_group_start,
                                         zrb::closed::jacobian_group_columns,
                                         zrb::closed::rate_jacobian_column_start,
                                         zrb::closed::rate_jacobian_rows};
    if (grouped) system.column_groups = closed_ ? &closed_groups : &groups;
    Formed f{std::vector<double>(2 + kN * kN), std::vector<int>(20 + kN), y_, 0, 0, 0};
    std::vector<double> hist(2 * kN), ewt = ewt_, fsave(kN), corsum(kN);
    system.rhs(K_.data(), s.TCUR, f.y.data(), fsave.data());
    f.wmat[0] = std::sqrt(s.UROFF);
    ig::MessageUnit messages;
    ig::Workspace w{};
    w.s = &s;
    w.messages = &messages;
    w.system = &system;
    w.kernels = &kernels;
    w.y = ig::Vec{f.y.data()};
    w.hist = ig::Mat{hist.data(), kN};
    w.ewt = ig::Vec{ewt.data()};
    w.fsave = ig::Vec{fsave.data()};
    w.corsum = ig::Vec{corsum.data()};
    w.wmat = ig::Vec{f.wmat.data()};
    w.iwmat = ig::IVec{f.pivots.data()};
    w.rhs_calls = &f.rhs_calls;
    ig::dprepj(w, w.corsum);
    f.nfeval = s.NFEVAL;
    f.ierjac = s.IERJAC;
    return f;
  }

  void random_problem(std::mt19937_64& rng, bool with_zeros) {
    std::uniform_real_distribution<double> exponent(-6.0, 4.0);
    for (double& k : K_) k = std::pow(10.0, exponent(rng));
    for (int i = 0; i < kN; ++i) {
      y_[static_cast<std::size_t>(i)] = with_zeros && rng() % 6 == 0 ? 0.0 : std::pow(10.0, exponent(rng));
      ewt_[static_cast<std::size_t>(i)] = 1.0 / (1e-6 * y_[static_cast<std::size_t>(i)] + 1e-4);
    }
    h_ = std::pow(10.0, exponent(rng));
  }

  std::vector<double> K_ = std::vector<double>(zrb::BL1_SIZE);
  std::vector<double> y_ = std::vector<double>(kN), ewt_ = std::vector<double>(kN);
  double h_ = 1.0;
  bool closed_ = false;
};

TEST_F(NetworkMatrix, LanesAndOwnKernelsGiveTheBitsOfOneColumnAtATime) {
  namespace ig = zrb::integrator;
  std::mt19937_64 rng(5150);
  for (int trial = 0; trial < 8; ++trial) {
    random_problem(rng, trial % 2 == 1);
    closed_ = trial >= 6;  // the last two: the closed vessel's system
    ig::Kernels plain;      // one element at a time (the reference BLAS's bits:
    plain.own_blas = true;  // reference_blas_bits_test.cpp)
    const Formed ref = form(0, plain);
    for (zrb::SimdPath p : paths()) {
      for (int lanes : {0, 2, 4})
        for (bool grouped : {false, true}) {
        if (lanes == 4 && p != zrb::SimdPath::avx2) continue;  // four lanes need AVX2
        ig::Kernels kernels;
        kernels.simd = p;
        kernels.own_blas = true;
        const Formed got = form(lanes, kernels, grouped);
        const std::string what = std::string(zrb::simd_path_name(p)) + ", " +
                                 std::to_string(lanes) + " lanes" + (grouped ? " in groups" : "") +
                                 (closed_ ? ", closed" : "") +
                                 ", trial " + std::to_string(trial);
        // The calls made: 124 columns (one per W lanes), or 41 groups.
        const int columns = grouped ? (closed_ ? zrb::closed::jacobian_group_count : zrb::jacobian_group_count) : kN;
        EXPECT_EQ(got.rhs_calls, lanes == 0 ? columns : columns / lanes + columns % lanes) << what;
        EXPECT_EQ(got.ierjac, ref.ierjac) << what;
        EXPECT_EQ(got.nfeval, ref.nfeval) << what;
        EXPECT_EQ(got.pivots, ref.pivots) << what;
        expect_same_bits(ref.y, got.y, what.c_str(), kN);  // y left as it was
        expect_same_bits(ref.wmat, got.wmat, what.c_str(), kN);
      }
    }
  }
}

}  // namespace
