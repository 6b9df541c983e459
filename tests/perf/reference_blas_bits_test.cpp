// The integrator's own level-1 kernels (integrator/level1.h) and the dense
// LU built on them (dgefa, dgesl per vector path) give the bits of the
// reference BLAS that the build links: every kernel on every path the
// processor has, at every length around the vector widths, with signed
// zeros, subnormals, infinities and NaN among the values, and every
// early return (n < 1; a = 0 in daxpy; a = 1 in dscal, which leaves even a
// signalling NaN as it is). Registered only for the reference BLAS build:
// the reference routines are the independent implementation here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "integrator/src/blas.h"
#include "integrator/src/dense_lu.h"
#include "integrator/src/level1.h"
#include "support/simd_path.h"

namespace {

namespace ig = zrb::integrator;
using zrb::SimdPath;

std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

double from_bits(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

const double kSignallingNaN = from_bits(0x7ff0000000000001ULL);

// Values over many decades with the special ones mixed in.
std::vector<double> values(std::mt19937_64& rng, int n) {
  static const double special[] = {0.0,
                                   -0.0,
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::min() / 3.0,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   kSignallingNaN,
                                   1.0e308,
                                   -1.5};
  std::uniform_real_distribution<double> exponent(-30.0, 30.0), sign(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(n < 0 ? 0 : n) + 8);  // room past the end
  for (double& x : v) {
    x = (rng() % 7 == 0) ? special[rng() % (sizeof special / sizeof *special)]
                         : std::copysign(std::pow(10.0, exponent(rng)), sign(rng));
  }
  return v;
}

// Same bits everywhere; a NaN matches any NaN unless payloads matter: the
// reference and the kernels may order the operands of an addition
// differently, which picks another NaN's payload when both are NaN, and no
// output of the program shows a payload.
void expect_same_bits(const std::vector<double>& expected, const std::vector<double>& actual,
                      const std::string& what, bool payloads_matter = false) {
  ASSERT_EQ(expected.size(), actual.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!payloads_matter && std::isnan(expected[i]) && std::isnan(actual[i])) continue;
    EXPECT_EQ(bits(expected[i]), bits(actual[i]))
        << what << ", element " << i << ": " << expected[i] << " vs " << actual[i];
  }
}

// Every path this processor can run.
std::vector<SimdPath> paths() {
  std::vector<SimdPath> out;
  for (SimdPath p : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2})
    if (zrb::cpu_supports(p)) out.push_back(p);
  return out;
}

// The kernels of one path, each compiled for that path.
struct Kernels {
  int (*idamax)(int, const double*);
  void (*dscal)(int, double, double*);
  void (*daxpy)(int, double, const double*, double*);
  double (*ddot)(int, const double*, const double*);
};

template <class V>
int idamax_of(int n, const double* x) { return ig::level1::idamax<V>(n, x); }
template <class V>
void dscal_of(int n, double a, double* x) { ig::level1::dscal<V>(n, a, x); }
template <class V>
void daxpy_of(int n, double a, const double* x, double* y) { ig::level1::daxpy<V>(n, a, x, y); }
template <class V>
double ddot_of(int n, const double* x, const double* y) { return ig::level1::ddot<V>(n, x, y); }

__attribute__((target("avx2"))) int idamax_avx2(int n, const double* x) {
  return ig::level1::idamax<zrb::DoubleX4>(n, x);
}
__attribute__((target("avx2"))) void dscal_avx2(int n, double a, double* x) {
  ig::level1::dscal<zrb::DoubleX4>(n, a, x);
}
__attribute__((target("avx2"))) void daxpy_avx2(int n, double a, const double* x, double* y) {
  ig::level1::daxpy<zrb::DoubleX4>(n, a, x, y);
}
__attribute__((target("avx2"))) double ddot_avx2(int n, const double* x, const double* y) {
  return ig::level1::ddot<zrb::DoubleX4>(n, x, y);
}

Kernels kernels(SimdPath p) {
  switch (p) {
    case SimdPath::avx2: return {idamax_avx2, dscal_avx2, daxpy_avx2, ddot_avx2};
    case SimdPath::sse2:
      return {idamax_of<zrb::DoubleX2>, dscal_of<zrb::DoubleX2>, daxpy_of<zrb::DoubleX2>,
              ddot_of<zrb::DoubleX2>};
    case SimdPath::scalar: break;
  }
  return {idamax_of<double>, dscal_of<double>, daxpy_of<double>, ddot_of<double>};
}

// Lengths around the vector widths and their unrolled steps, and the
// model's 124; -1 and 0 take the early return.
constexpr int kLengths[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 15, 16, 17, 124};

// Multipliers: both zeros (daxpy returns at once), one (dscal returns at
// once), and values that make infinities, NaN and subnormals.
const double kMultipliers[] = {0.0,  -0.0, 1.0, -1.0, 2.5e-300, -3.7e10,
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};

std::string label(const char* kernel, SimdPath p, int n, double a) {
  return std::string(kernel) + " on " + zrb::simd_path_name(p) + ", n = " + std::to_string(n) +
         ", a = " + std::to_string(a);
}

TEST(ReferenceBlasBits, DaxpyAndDscal) {
  std::mt19937_64 rng(424242);
  for (SimdPath p : paths()) {
    const Kernels k = kernels(p);
    for (int n : kLengths) {
      for (double a : kMultipliers) {
        const std::vector<double> x = values(rng, n), y = values(rng, n);
        std::vector<double> ref = y, out = y;
        ig::blas::daxpy(n, a, x.data(), ref.data());
        k.daxpy(n, a, x.data(), out.data());
        // An early return leaves everything, NaN payloads included.
        expect_same_bits(ref, out, label("daxpy", p, n, a), n <= 0 || a == 0.0);

        ref = x;
        out = x;
        ig::blas::dscal(n, a, ref.data());
        k.dscal(n, a, out.data());
        expect_same_bits(ref, out, label("dscal", p, n, a), n <= 0 || a == 1.0);
      }
    }
  }
}

TEST(ReferenceBlasBits, DscalByOneLeavesASignallingNaN) {
  for (SimdPath p : paths()) {
    std::vector<double> ref(5, kSignallingNaN), out = ref;
    ig::blas::dscal(5, 1.0, ref.data());
    kernels(p).dscal(5, 1.0, out.data());
    expect_same_bits(ref, out, label("dscal", p, 5, 1.0), true);
    EXPECT_EQ(bits(out[4]), bits(kSignallingNaN));
  }
}

TEST(ReferenceBlasBits, IdamaxFindsTheSameFirstLargest) {
  std::mt19937_64 rng(7);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Ties between lanes and within a lane, signed zeros, NaN first, NaN
  // later, infinities: the first index of the largest magnitude, a NaN
  // never larger.
  const std::vector<std::vector<double>> fixed = {
      {0.0, -0.0, 0.0, -0.0, 0.0},
      {1.0, 3.0, -3.0, 3.0, 2.0, -3.0, 3.0, 1.0, 3.0},
      {-2.0, 1.0, 2.0, 1.0, 2.0, -2.0, 2.0, 2.0, 2.0, 2.0},
      {nan, 5.0, 7.0, -9.0, 1.0, 2.0},
      {1.0, nan, 5.0, nan, nan, 5.0, 4.0, nan, 6.0},
      {1.0, nan, nan, nan, nan, nan, nan, nan, nan},
      {3.0, 1.0, -inf, 2.0, inf, 2.0},
      {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0},
      {13.0, 12.0, 11.0, 10.0, 9.0, 8.0, 7.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0},
  };
  for (SimdPath p : paths()) {
    const Kernels k = kernels(p);
    for (const auto& x : fixed) {
      for (int n = -1; n <= static_cast<int>(x.size()); ++n)
        EXPECT_EQ(k.idamax(n, x.data()), ig::blas::idamax(n, x.data()))
            << zrb::simd_path_name(p) << ", n = " << n;
    }
    for (int n : kLengths) {
      for (int trial = 0; trial < 20; ++trial) {
        const std::vector<double> x = values(rng, n);
        EXPECT_EQ(k.idamax(n, x.data()), ig::blas::idamax(n, x.data()))
            << zrb::simd_path_name(p) << ", n = " << n;
      }
    }
  }
}

TEST(ReferenceBlasBits, DdotAddsInIndexOrder) {
  std::mt19937_64 rng(99);
  for (SimdPath p : paths()) {
    const Kernels k = kernels(p);
    for (int n : kLengths) {
      for (int trial = 0; trial < 10; ++trial) {
        const std::vector<double> x = values(rng, n), y = values(rng, n);
        expect_same_bits({ig::blas::ddot(n, x.data(), y.data())}, {k.ddot(n, x.data(), y.data())},
                         label("ddot", p, n, 0.0));
      }
    }
  }
}

// A matrix with the structure the LU meets: exact zeros (whole zero
// columns below the diagonal in some cases, so that a pivot is zero),
// magnitudes that tie, values over many decades.
std::vector<double> lu_matrix(std::mt19937_64& rng, int n, bool singular_column) {
  std::uniform_real_distribution<double> exponent(-12.0, 12.0), sign(-1.0, 1.0);
  std::vector<double> a(static_cast<std::size_t>(n * n));
  for (double& v : a) {
    const unsigned r = rng() % 10;
    v = r < 4 ? 0.0 : r == 4 ? 2.0 * (sign(rng) < 0 ? -1.0 : 1.0)
                             : std::copysign(std::pow(10.0, exponent(rng)), sign(rng));
  }
  if (singular_column && n > 2)
    for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(n + i)] = 0.0;  // column 2
  return a;
}

TEST(ReferenceBlasBits, DenseLuOnEveryPathIsTheReferenceLu) {
  std::mt19937_64 rng(2024);
  for (SimdPath p : paths()) {
    for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 124}) {
      for (bool singular : {false, true}) {
        const std::vector<double> a = lu_matrix(rng, n, singular);
        std::vector<double> ref = a, out = a;
        std::vector<int> ref_pivots(static_cast<std::size_t>(n)), out_pivots(ref_pivots);
        const int ref_info = ig::dgefa(ig::Mat{ref.data(), n}, n, ig::IVec{ref_pivots.data()});
        const int out_info = ig::dgefa(p, ig::Mat{out.data(), n}, n, ig::IVec{out_pivots.data()});
        const std::string what = label("dgefa", p, n, singular ? 1.0 : 0.0);
        EXPECT_EQ(out_info, ref_info) << what;
        EXPECT_EQ(out_pivots, ref_pivots) << what;
        expect_same_bits(ref, out, what, true);  // no NaN here: every bit counts
        if (ref_info != 0) continue;             // no solve with a zero pivot
        for (int job : {0, 1}) {
          std::vector<double> b = values(rng, n);
          b.resize(static_cast<std::size_t>(n));
          for (double& v : b)
            if (!std::isfinite(v)) v = 0.5;
          std::vector<double> ref_x = b, out_x = b;
          ig::dgesl(ig::Mat{ref.data(), n}, n, ig::IVec{ref_pivots.data()}, ig::Vec{ref_x.data()},
                    job);
          ig::dgesl(p, ig::Mat{out.data(), n}, n, ig::IVec{out_pivots.data()},
                    ig::Vec{out_x.data()}, job);
          expect_same_bits(ref_x, out_x, label(job == 0 ? "dgesl" : "dgesl transposed", p, n, 0.0));
        }
      }
    }
  }
}

}  // namespace

namespace {

// The own LU pairs the steps of the elimination and of the substitutions
// (dense_lu_paths.cpp): every pairing case against the reference, many
// matrices of each size, with a zero column at each of the first eight
// steps (a zero pivot at an odd or an even step, the second of a pair or
// the first), rows of exact zeros (whole updates skipped) and negative
// zeros, the pivots' interchanges anywhere, on every path.
TEST(ReferenceBlasBits, PairedStepsOfTheDenseLuAreTheReferenceLu) {
  std::mt19937_64 rng(7);
  for (SimdPath p : paths()) {
    for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 33, 124}) {
      for (int trial = 0; trial < 27; ++trial) {
        std::vector<double> a = lu_matrix(rng, n, false);
        const int zero_column = trial % 9;  // 0: none; else column 1..8 without its lower part
        if (zero_column > 0 && zero_column < n)
          for (int i = zero_column - 1; i < n; ++i)
            a[static_cast<std::size_t>((zero_column - 1) * n + i)] = trial % 2 == 0 ? 0.0 : -0.0;
        if (trial % 5 == 1)  // a row of zeros: every update of it skipped or zero
          for (int j = 0; j < n; ++j) a[static_cast<std::size_t>(j * n + n / 2)] = 0.0;
        std::vector<double> ref = a, out = a;
        std::vector<int> ref_pivots(static_cast<std::size_t>(n)), out_pivots(ref_pivots);
        const int ref_info = ig::dgefa(ig::Mat{ref.data(), n}, n, ig::IVec{ref_pivots.data()});
        const int out_info = ig::dgefa(p, ig::Mat{out.data(), n}, n, ig::IVec{out_pivots.data()});
        const std::string what = label("paired dgefa", p, n, trial);
        EXPECT_EQ(out_info, ref_info) << what;
        EXPECT_EQ(out_pivots, ref_pivots) << what;
        expect_same_bits(ref, out, what, true);
        if (ref_info != 0) continue;
        std::vector<double> b = values(rng, n);
        b.resize(static_cast<std::size_t>(n));
        for (std::size_t i = 0; i < b.size(); ++i)
          if (!std::isfinite(b[i]) || i % 3 == 0) b[i] = i % 2 == 0 ? 0.0 : -0.0;
        std::vector<double> ref_x = b, out_x = b;
        ig::dgesl(ig::Mat{ref.data(), n}, n, ig::IVec{ref_pivots.data()}, ig::Vec{ref_x.data()}, 0);
        ig::dgesl(p, ig::Mat{out.data(), n}, n, ig::IVec{out_pivots.data()}, ig::Vec{out_x.data()}, 0);
        // A solve that overflows makes NaNs whose sign the compiler's choice
        // of operand order decides (as for the unpaired solve above): any NaN
        // is a NaN here; every other value to the bit, zeros' signs included.
        expect_same_bits(ref_x, out_x, label("paired dgesl", p, n, trial));
      }
    }
  }
}

}  // namespace
