// The tunnelling correction.
#include "driver/tunnel_coeff.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TunnelCoeff, HydrogenAtomThroughATenthOfANanometre) {
  // G = 1000 K, m = 1.6735e-27 kg (one H atom), a = 1e-10 m, T = 298.15 K.
  // By hand: E = 1000 x 1.38066e-23 = 1.38066e-20 J; x = E/(KB T) =
  // 1000/298.15 = 3.35402; y = sqrt(2 x 1.6735e-27 x 1.38066e-20)
  // x 2 x 1e-10 x PI^2 / 6.62618e-34 = 6.7980e-24 x 1.97392e-9 / 6.62618e-34
  // = 20.2506; kappa = (e^x/(y-x)) (y e^-x - x e^-y) = 1.19850.
  zrb::driver::Tunnelling t = zrb::driver::tunnel_coeff(1e-10, 1.6735e-27, 1000, 298.15);
  EXPECT_DOUBLE_EQ(t.E, 1.38066e-20);
  EXPECT_NEAR(t.x, 3.35402, 1e-5);
  EXPECT_NEAR(t.y, 20.2506, 1e-4);
  EXPECT_NEAR(t.kappa, 1.19850, 1e-5);
  // The same, worked in this grouping with Python floats.
  EXPECT_EQ(t.x, 3.3540164346805303);
  EXPECT_EQ(t.y, 20.250592725085465);
  EXPECT_EQ(t.kappa, 1.1985027157603085);
}

TEST(TunnelCoeff, HeavierOrWiderMeansLessTunnelling) {
  const double H = zrb::driver::tunnel_coeff(1e-10, 1.6735e-27, 1000, 298.15).kappa;
  const double D = zrb::driver::tunnel_coeff(1e-10, 2 * 1.6735e-27, 1000, 298.15).kappa;
  const double wide = zrb::driver::tunnel_coeff(2e-10, 1.6735e-27, 1000, 298.15).kappa;
  EXPECT_GT(H, D);
  EXPECT_GT(D, 1.0);
  EXPECT_GT(H, wide);
}

TEST(TunnelCoeff, NoGuardForDegenerateBarriers) {
  // G = 0: x = y = 0 and kappa = (1/0) x 0, not a number.
  EXPECT_TRUE(std::isnan(zrb::driver::tunnel_coeff(1e-10, 1.6735e-27, 0, 298.15).kappa));
  // Zero mass: y = 0, kappa = (e^x / -x)(-x) = e^x, finite but meaningless.
  EXPECT_DOUBLE_EQ(zrb::driver::tunnel_coeff(1e-10, 0, 1000, 298.15).kappa, std::exp(1000 / 298.15));
  // A negative barrier: sqrt of a negative number.
  EXPECT_TRUE(std::isnan(zrb::driver::tunnel_coeff(1e-10, 1.6735e-27, -50, 298.15).kappa));
}

}  // namespace
