// The Jacobian callback: a zero matrix over the leading NEQ x NEQ block of a
// column-major array with leading dimension NRPD, nothing else written.
#include "network/jacobian.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr double kUntouched = 7.25;

std::vector<double> call(int neq, int nrpd, int size) {
  std::vector<double> pd(size, kUntouched);
  int n = neq, ld = nrpd, ml = -1, mu = -1;
  // T and Y are not read: null pointers show it.
  jacobian(&n, nullptr, nullptr, &ml, &mu, pd.data(), &ld);
  EXPECT_EQ(n, neq);
  EXPECT_EQ(ld, nrpd);
  return pd;
}

TEST(Jacobian, NeqZeroWritesNothing) {
  for (double v : call(0, 3, 12)) EXPECT_EQ(v, kUntouched);
}

TEST(Jacobian, LeadingDimensionLargerThanNeq) {
  // NEQ 2, NRPD 3: positions 1, 2, 4, 5 (counting from 1) are PD(1,1),
  // PD(2,1), PD(1,2), PD(2,2); positions 3 and 6 are row 3 and stay.
  const std::vector<double> pd = call(2, 3, 8);
  const double expected[8] = {0.0, 0.0, kUntouched, 0.0, 0.0, kUntouched, kUntouched, kUntouched};
  for (int p = 0; p < 8; ++p) EXPECT_EQ(pd[p], expected[p]) << "position " << p + 1;
}

TEST(Jacobian, FullModelSizeIsAllZero) {
  const int n = 124;
  const std::vector<double> pd = call(n, n + 1, (n + 1) * n + 5);
  for (int col = 0; col < n; ++col) {
    for (int row = 0; row < n + 1; ++row) {
      EXPECT_EQ(pd[col * (n + 1) + row], row < n ? 0.0 : kUntouched) << row + 1 << "," << col + 1;
    }
  }
  for (int p = (n + 1) * n; p < (n + 1) * n + 5; ++p) EXPECT_EQ(pd[p], kUntouched);
}

}  // namespace
