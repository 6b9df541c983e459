// The generated right-hand side odes1 against the expanded network table:
// a plain loop over the reactions (same order of terms, so bit for bit),
// the special states worked out by hand, the element balance and the
// independence from NEQ and T; and the closed vessel's (zrb::closed), whose
// sources are consumed, against the same loop and its own balance.
#include "network/odes1.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "network/expanded_network.h"
#include "network/model_state.h"
#include "support/simd_path.h"

namespace {

using zrb::K;
using zrb::NREACTIONS;
using zrb::NSPECIES;
using zrb::expanded::reaction;
using zrb::expanded::species;
using State = std::array<double, NSPECIES>;

constexpr int kHeldFixed[] = {1, 4, 5, 6, 110, 111};
// The sources a closed vessel consumes (every held-fixed entry but 1).
constexpr int kSources[] = {4, 5, 6, 110, 111};

State rhs(State y) {
  State ydot;
  ydot.fill(std::numeric_limits<double>::quiet_NaN());  // every element must be written
  int neq = NSPECIES;
  double t = 0.0;
  odes1(&neq, &t, y.data(), ydot.data());
  return ydot;
}

// The mass-action sum written as a loop over the expanded table, adding the
// terms of every sum in the order the model fixes: reactions in increasing
// j, R1 before R2 and P1 before P2, removal last. In the closed vessel only
// species 1 is held, and a species no reaction forms (a source) is
// -(L(i) Y(i)).
State reference_rhs(const State& y, bool closed = false) {
  auto Y = [&](int i) { return y[i - 1]; };
  State f{}, l{};
  bool formed[NSPECIES] = {};
  for (int j = 1; j <= NREACTIONS; ++j) {
    const auto& r = reaction(j);
    double rate = K(j) * Y(r.reactant[0]);
    if (r.reactant_count == 2) rate = rate * Y(r.reactant[1]);
    for (int k = 0; k < r.product_count; ++k) {
      f[r.product[k] - 1] += rate;
      formed[r.product[k] - 1] = true;
    }
    for (int k = 0; k < r.reactant_count; ++k) {
      const double term = r.reactant_count == 1 ? K(j) : K(j) * Y(r.reactant[1 - k]);
      l[r.reactant[k] - 1] += term;
    }
  }
  State ydot;
  for (int i = 1; i <= NSPECIES; ++i) {
    if (species(i).gas_methane) l[i - 1] += K(zrb::K_REMOVAL);
    const bool held = closed ? i == 1 : species(i).held_fixed();
    ydot[i - 1] = held ? 0.0 : formed[i - 1] ? f[i - 1] - l[i - 1] * Y(i) : -(l[i - 1] * Y(i));
  }
  return ydot;
}

State closed_rhs(const State& y) {
  State ydot;
  ydot.fill(std::numeric_limits<double>::quiet_NaN());
  zrb::closed::rate_equations(zrb::bl1.element, y.data(), ydot.data());
  return ydot;
}

class Odes1 : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = zrb::bl1;
    zrb::bl1 = zrb::RateBlock{};
  }
  void TearDown() override { zrb::bl1 = saved_; }

  // Values spread over many decades, so that any change in the order of the
  // additions shows in the last bits.
  double wide() { return std::pow(10.0, std::uniform_real_distribution<double>(-8.0, 8.0)(rng_)); }
  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }
  void random_coefficients(bool wide_range) {
    for (int j = 1; j <= NREACTIONS; ++j) K(j) = wide_range ? wide() : unit();
    K(zrb::K_REMOVAL) = wide_range ? wide() : unit();
  }
  State random_state(bool wide_range) {
    State y;
    for (double& v : y) v = wide_range ? wide() : unit();
    return y;
  }

  std::mt19937_64 rng_{20240611};

 private:
  zrb::RateBlock saved_;
};

TEST_F(Odes1, AgreesBitForBitWithALoopOverTheTable) {
  // Unit-range values make the terms of a sum comparable, wide-range values
  // put them decades apart. A change in the order of two additions of a long
  // sum shows in the last bits of only a few per cent of random states, so
  // many states are tried.
  for (int trial = 0; trial < 1000; ++trial) {
    const bool wide_range = trial % 2 == 1;
    random_coefficients(wide_range);
    const State y = random_state(wide_range);
    const State got = rhs(y), want = reference_rhs(y);
    const State got_closed = closed_rhs(y), want_closed = reference_rhs(y, true);
    for (int i = 0; i < NSPECIES; ++i) {
      ASSERT_EQ(got[i], want[i]) << "trial " << trial << " species " << i + 1;
      ASSERT_EQ(got_closed[i], want_closed[i]) << "closed, trial " << trial << " species " << i + 1;
    }
  }
}

// The lane-wise forms (2 and 4 states at once) give, lane by lane, the
// bits of rate_equations on each state: the same operations in the same
// order. Some states carry zeros, subnormals and infinities, so that signed
// zeros and NaN arise; a NaN matches any NaN (which operand of an
// operation lends its payload is the compiler's choice, in either form).
TEST_F(Odes1, LaneWiseFormsGiveTheBitsOfOneStateAtATime) {
  struct Form {
    int lanes;
    void (*f)(const double*, const double*, double*);
    void (*one)(const double*, const double*, double*);  // the scalar form it follows
  };
  std::vector<Form> forms = {{2, zrb::rate_equations_x2, zrb::rate_equations},
                             {2, zrb::closed::rate_equations_x2, zrb::closed::rate_equations}};
  if (zrb::cpu_supports(zrb::SimdPath::avx2)) {
    forms.push_back({4, zrb::rate_equations_x4, zrb::rate_equations});
    forms.push_back({4, zrb::closed::rate_equations_x4, zrb::closed::rate_equations});
  }
  const double special[] = {0.0, -0.0, std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::infinity(), 1.0e300};
  for (const Form& form : forms) {
    for (int trial = 0; trial < 200; ++trial) {
      const bool wide_range = trial % 2 == 1;
      random_coefficients(wide_range);
      std::vector<State> states(static_cast<std::size_t>(form.lanes));
      for (State& y : states) {
        y = random_state(wide_range);
        if (trial % 5 == 0)
          for (double& v : y)
            if (rng_() % 9 == 0) v = special[rng_() % (sizeof special / sizeof *special)];
      }
      std::vector<double> y(static_cast<std::size_t>(NSPECIES * form.lanes));
      std::vector<double> ydot(y.size(), std::numeric_limits<double>::quiet_NaN());
      for (int i = 0; i < NSPECIES; ++i)
        for (int k = 0; k < form.lanes; ++k) y[i * form.lanes + k] = states[k][i];
      form.f(zrb::bl1.element, y.data(), ydot.data());
      for (int k = 0; k < form.lanes; ++k) {
        State want;
        form.one(zrb::bl1.element, states[k].data(), want.data());
        for (int i = 0; i < NSPECIES; ++i) {
          const double got = ydot[i * form.lanes + k];
          if (std::isnan(got) && std::isnan(want[i])) continue;
          std::uint64_t got_bits, want_bits;
          std::memcpy(&got_bits, &got, 8);
          std::memcpy(&want_bits, &want[i], 8);
          ASSERT_EQ(got_bits, want_bits) << form.lanes << " lanes, trial " << trial << ", lane "
                                         << k << ", species " << i + 1 << ": " << got << " vs "
                                         << want[i];
        }
      }
    }
  }
}

TEST_F(Odes1, EachReactionAloneGivesItsMassActionRate) {
  // With K(j) the only non-zero coefficient, reaction j alone acts:
  // r = (K(j) Y(a)) Y(b) (or K(j) Y(a)) is added to each product occurrence,
  // and each reactant occurrence subtracts (K(j) Y(other)) Y(a) (or K(j) Y(a)).
  // A regrouping such as K(j) (Y(a) Y(b)) changes the last bit for about a
  // third of the states, so each reaction gets several.
  for (int j = 1; j <= NREACTIONS; ++j) {
    const auto& r = reaction(j);
    const int a = r.reactant[0], b = r.reactant[1];
    for (int trial = 0; trial < 8; ++trial) {
      const State y = random_state(false);
      auto Y = [&](int i) { return y[i - 1]; };
      zrb::bl1 = zrb::RateBlock{};
      const double k = 0.25 + unit();
      K(j) = k;
      const double rate = r.reactant_count == 1 ? k * Y(a) : k * Y(a) * Y(b);
      State want{};
      for (int n = 0; n < r.product_count; ++n) want[r.product[n] - 1] += rate;
      if (r.reactant_count == 1) {
        want[a - 1] -= k * Y(a);
      } else if (a == b) {
        want[a - 1] -= (k * Y(a) + k * Y(a)) * Y(a);
      } else {
        want[a - 1] -= k * Y(b) * Y(a);
        want[b - 1] -= k * Y(a) * Y(b);
      }
      for (int i : kHeldFixed) want[i - 1] = 0.0;
      const State got = rhs(y);
      for (int i = 0; i < NSPECIES; ++i) {
        ASSERT_EQ(got[i], want[i]) << "reaction " << j << " species " << i + 1;
      }
    }
  }
}

TEST_F(Odes1, AllAbundancesZeroGiveZero) {
  random_coefficients(false);
  const State ydot = rhs(State{});
  for (int i = 0; i < NSPECIES; ++i) EXPECT_EQ(ydot[i], 0.0) << "species " << i + 1;
}

TEST_F(Odes1, OnlyTheSourcesNonZero) {
  // With Y zero except the six sources, only the source reactions 1..4 and
  // 431..434 run, and nothing is lost yet:
  //   YDOT(2)   = (2 K(2) + 2 K(432)) Y(4) + (K(3) + K(433)) Y(6) + (K(4) + K(434)) Y(5)
  //   YDOT(3)   = (K(3) + K(433)) Y(6) + (K(4) + K(434)) Y(5)
  //   YDOT(109) = K(1) Y(110),   YDOT(112) = K(431) Y(111).
  random_coefficients(false);
  State y{};
  for (int i : kHeldFixed) y[i - 1] = 1.0 + unit();
  const State ydot = rhs(y);
  auto Y = [&](int i) { return y[i - 1]; };
  const double d2 = (2 * K(2) + 2 * K(432)) * Y(4) + (K(3) + K(433)) * Y(6) + (K(4) + K(434)) * Y(5);
  const double d3 = (K(3) + K(433)) * Y(6) + (K(4) + K(434)) * Y(5);
  EXPECT_NEAR(ydot[2 - 1], d2, 1e-15 * d2);  // the model adds the same terms in another grouping
  EXPECT_NEAR(ydot[3 - 1], d3, 1e-15 * d3);
  EXPECT_EQ(ydot[109 - 1], K(1) * Y(110));
  EXPECT_EQ(ydot[112 - 1], K(431) * Y(111));
  for (int i = 1; i <= NSPECIES; ++i) {
    if (i != 2 && i != 3 && i != 109 && i != 112) {
      EXPECT_EQ(ydot[i - 1], 0.0) << "species " << i;
    }
  }
}

TEST_F(Odes1, OnlyReaction391) {
  // 36 + 36 -> 23 + 64 alone: YDOT(36) = -2 K y^2, YDOT(23) = YDOT(64) = K y^2,
  // whatever the other abundances are.
  K(391) = 0.37;
  State y = random_state(false);
  const double y36 = 2.5;
  y[36 - 1] = y36;
  const State ydot = rhs(y);
  EXPECT_DOUBLE_EQ(ydot[36 - 1], -2 * 0.37 * y36 * y36);
  EXPECT_DOUBLE_EQ(ydot[23 - 1], 0.37 * y36 * y36);
  EXPECT_DOUBLE_EQ(ydot[64 - 1], 0.37 * y36 * y36);
  for (int i = 1; i <= NSPECIES; ++i) {
    if (i != 36 && i != 23 && i != 64) {
      EXPECT_EQ(ydot[i - 1], 0.0) << "species " << i;
    }
  }
}

TEST_F(Odes1, OnlyTheRemovalCoefficient) {
  // K(902) alone removes the 32 gas-phase methane species at first order and
  // touches nothing else (gas-phase water 44, 72, 73, 95 included).
  K(zrb::K_REMOVAL) = 0.03;
  const State y = random_state(false);
  const State ydot = rhs(y);
  int removed = 0;
  for (int i = 1; i <= NSPECIES; ++i) {
    if (species(i).gas_methane) {
      EXPECT_EQ(ydot[i - 1], -(0.03 * y[i - 1])) << "species " << i;
      ++removed;
    } else {
      EXPECT_EQ(ydot[i - 1], 0.0) << "species " << i;
    }
  }
  EXPECT_EQ(removed, 32);
}

TEST_F(Odes1, HeldFixedSpeciesHaveExactlyZeroDerivative) {
  for (bool wide_range : {false, true}) {
    random_coefficients(wide_range);
    const State ydot = rhs(random_state(wide_range));
    for (int i : kHeldFixed) {
      EXPECT_EQ(ydot[i - 1], 0.0) << "species " << i;
      EXPECT_FALSE(std::signbit(ydot[i - 1])) << "species " << i;
    }
  }
}

TEST_F(Odes1, ElementTotalsChangeOnlyThroughSourcesAndRemoval) {
  // Every reaction conserves 12C, 13C, H, D and O, so the atom-weighted sum
  // of YDOT is the source input minus the removal of gas-phase methane.
  for (int trial = 0; trial < 10; ++trial) {
    random_coefficients(false);
    const State y = random_state(false);
    const State ydot = rhs(y);
    auto Y = [&](int i) { return y[i - 1]; };
    const double k902 = K(zrb::K_REMOVAL);
    double sum[5] = {}, scale[5] = {}, removal[5] = {};
    for (int i = 1; i <= NSPECIES; ++i) {
      const auto& s = species(i);
      const int n[5] = {s.c12, s.c13, s.h, s.d, s.o};
      for (int e = 0; e < 5; ++e) {
        sum[e] += n[e] * ydot[i - 1];
        if (s.gas_methane) removal[e] += n[e] * Y(i);
      }
    }
    // The size of the largest terms that cancel, for the rounding allowance:
    // the total rate of all reactions times the largest atom count (4).
    double total_rate = 0.0;
    for (int j = 1; j <= NREACTIONS; ++j) {
      const auto& r = reaction(j);
      total_rate += K(j) * Y(r.reactant[0]) * (r.reactant_count == 2 ? Y(r.reactant[1]) : 1.0);
    }
    for (double& s : scale) s = 4 * total_rate + k902 * 4 * NSPECIES;
    const double expected[5] = {
        K(1) * Y(110) - k902 * removal[0],
        K(431) * Y(111) - k902 * removal[1],
        (2 * K(2) + 2 * K(432)) * Y(4) + (K(3) + K(433)) * Y(6) + (K(4) + K(434)) * Y(5) - k902 * removal[2],
        (K(3) + K(433)) * Y(6) + (K(4) + K(434)) * Y(5) - k902 * removal[3],
        K(1) * Y(110) + K(431) * Y(111),
    };
    const char* names[5] = {"12C", "13C", "H", "D", "O"};
    for (int e = 0; e < 5; ++e) {
      EXPECT_NEAR(sum[e], expected[e], 1e-13 * scale[e]) << names[e] << " trial " << trial;
    }
  }
}

TEST_F(Odes1, NeqAndTimeHaveNoInfluenceAndYIsOnlyRead) {
  random_coefficients(true);
  State y = random_state(true);
  const State y_before = y;
  const State base = rhs(y);
  const int neqs[] = {124, 0, -7, 1, 100000};
  const double times[] = {0.0, -1.0, 1e300, std::numeric_limits<double>::quiet_NaN()};
  for (int neq : neqs) {
    for (double t : times) {
      State ydot;
      ydot.fill(-1.0);
      int n = neq;
      double time = t;
      odes1(&n, &time, y.data(), ydot.data());
      EXPECT_EQ(std::memcmp(ydot.data(), base.data(), sizeof ydot), 0) << "NEQ " << neq << " T " << t;
      EXPECT_EQ(n, neq);
    }
  }
  EXPECT_EQ(std::memcmp(y.data(), y_before.data(), sizeof y), 0);
  for (int i = 0; i < NSPECIES; ++i) EXPECT_TRUE(std::isfinite(base[i])) << "species " << i + 1;
}

// The closed vessel: species 1 is held at exactly +0, each source is lost
// at first order through its own reactions, L(i) summed in reaction order,
//   YDOT(110) = -(K(1) Y(110)),            YDOT(111) = -(K(431) Y(111)),
//   YDOT(4) = -((K(2) + K(432)) Y(4)),     YDOT(6) = -((K(3) + K(433)) Y(6)),
//   YDOT(5) = -((K(4) + K(434)) Y(5)),
// and every other element is the open system's to the bit (no other sum
// has a source in it).
TEST_F(Odes1, AClosedVesselConsumesItsSourcesAndHoldsOnlySpecies1) {
  for (bool wide_range : {false, true}) {
    random_coefficients(wide_range);
    const State y = random_state(wide_range);
    const State open = rhs(y), closed = closed_rhs(y);
    auto Y = [&](int i) { return y[i - 1]; };
    EXPECT_EQ(closed[0], 0.0);
    EXPECT_FALSE(std::signbit(closed[0]));
    EXPECT_EQ(closed[110 - 1], -(K(1) * Y(110)));
    EXPECT_EQ(closed[111 - 1], -(K(431) * Y(111)));
    EXPECT_EQ(closed[4 - 1], -((K(2) + K(432)) * Y(4)));
    EXPECT_EQ(closed[6 - 1], -((K(3) + K(433)) * Y(6)));
    EXPECT_EQ(closed[5 - 1], -((K(4) + K(434)) * Y(5)));
    for (int i = 1; i <= NSPECIES; ++i) {
      bool source = false;
      for (int s : kSources) source = source || s == i;
      if (source) continue;
      std::uint64_t a, b;
      std::memcpy(&a, &open[i - 1], 8);
      std::memcpy(&b, &closed[i - 1], 8);
      EXPECT_EQ(a, b) << "species " << i;
    }
  }
}

// With the sources part of the system, every element changes only through
// the removal of gas-phase methane: the atom-weighted sum of YDOT is
// -K(902) times the set's atoms.
TEST_F(Odes1, AClosedVesselChangesItsElementsOnlyThroughTheRemoval) {
  for (int trial = 0; trial < 10; ++trial) {
    random_coefficients(false);
    const State y = random_state(false);
    const State ydot = closed_rhs(y);
    const double k902 = K(zrb::K_REMOVAL);
    double sum[5] = {}, removal[5] = {};
    for (int i = 1; i <= NSPECIES; ++i) {
      const auto& s = species(i);
      const int n[5] = {s.c12, s.c13, s.h, s.d, s.o};
      for (int e = 0; e < 5; ++e) {
        sum[e] += n[e] * ydot[i - 1];
        if (s.gas_methane) removal[e] += n[e] * y[i - 1];
      }
    }
    double total_rate = 0.0;  // the largest terms that cancel, for the rounding allowance
    for (int j = 1; j <= NREACTIONS; ++j) {
      const auto& r = reaction(j);
      total_rate += K(j) * y[r.reactant[0] - 1] * (r.reactant_count == 2 ? y[r.reactant[1] - 1] : 1.0);
    }
    const double scale = 4 * total_rate + k902 * 4 * NSPECIES;
    const char* names[5] = {"12C", "13C", "H", "D", "O"};
    for (int e = 0; e < 5; ++e)
      EXPECT_NEAR(sum[e], -k902 * removal[e], 1e-13 * scale) << names[e] << " trial " << trial;
  }
}

}  // namespace
