// The state block's element order, dsrcom, and switching between problems.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "integrator/dls001.h"
#include "integrator/dlsode.h"
#include "tests/integrator/harness.h"
#include "tests/integrator/problems.h"

namespace {

namespace ig = zrb::integrator;

TEST(StateBlock, SaveListsTheFieldsInBlockOrder) {
  double rsav0[218];
  int isav0[37];
  int save = 1, restore = 2;
  dsrcom(rsav0, isav0, &save);

  // Number every element by its position, through the visitor.
  int r = 0, i = 0;
  ig::for_each_element(
      ig::dls001, [&](double& v) { v = ++r; }, [&](int& v) { v = ++i; });
  EXPECT_EQ(r, 218);
  EXPECT_EQ(i, 37);

  double rsav[218];
  int isav[37];
  dsrcom(rsav, isav, &save);
  // Positions (from 1) by the layout: CONVK 1, RATECV 2, LCOEF 3-15,
  // LCOTAB 16-171 by columns of 13, HPREV 172, RHMAX 173, TSTTAB 174-209,
  // then RCLIM 210 ... UROFF 218.
  const ig::Dls001& s = ig::dls001;
  EXPECT_EQ(s.CONVK, 1.0);
  EXPECT_EQ(s.LCOEF[0], 3.0);
  EXPECT_EQ(s.LCOTAB[0][0], 16.0);
  EXPECT_EQ(s.LCOTAB[1][0], 29.0);   // LCOTAB(1, 2)
  EXPECT_EQ(s.LCOTAB[11][12], 171.0);  // LCOTAB(13, 12)
  EXPECT_EQ(s.HPREV, 172.0);
  EXPECT_EQ(s.TSTTAB[0][0], 174.0);
  EXPECT_EQ(s.TSTTAB[0][2], 176.0);  // TSTTAB(3, 1)
  EXPECT_EQ(s.RCLIM, 210.0);
  EXPECT_EQ(s.H, 212.0);
  EXPECT_EQ(s.UROFF, 218.0);
  // Integers: INITDONE 1 ... NYROW 6, NWAIT 7 ... NSTJAC 12, ICONV 13,
  // LOCHIS 20, METHOD 26, NEQCUR 32, NORDLAST 37.
  EXPECT_EQ(s.INITDONE, 1);
  EXPECT_EQ(s.NYROW, 6);
  EXPECT_EQ(s.NWAIT, 7);
  EXPECT_EQ(s.NSTJAC, 12);
  EXPECT_EQ(s.ICONV, 13);
  EXPECT_EQ(s.LOCHIS, 20);
  EXPECT_EQ(s.LOCIWM, 25);
  EXPECT_EQ(s.METHOD, 26);
  EXPECT_EQ(s.NEQCUR, 32);
  EXPECT_EQ(s.NORDLAST, 37);
  for (int k = 0; k < 218; ++k) EXPECT_EQ(rsav[k], k + 1.0) << k;
  for (int k = 0; k < 37; ++k) EXPECT_EQ(isav[k], k + 1) << k;

  // Restore brings back every element.
  ig::dls001 = ig::Dls001{};
  dsrcom(rsav, isav, &restore);
  EXPECT_EQ(ig::dls001.UROFF, 218.0);
  EXPECT_EQ(ig::dls001.NORDLAST, 37);
  EXPECT_EQ(ig::dls001.LCOTAB[5][7], 16.0 + 5 * 13 + 7);
  // Other job values do nothing.
  int other = 3;
  double junk[218] = {};
  int ijunk[37] = {};
  dsrcom(junk, ijunk, &other);
  EXPECT_EQ(ig::dls001.UROFF, 218.0);
  dsrcom(rsav0, isav0, &restore);
}

TEST(StateBlock, TwoProblemsInterleavedGiveTheSameResultsAsOneAtATime) {
  // HIRES and the Brusselator advanced in alternation, saving and restoring
  // the state block around each call, reproduce the separate runs exactly.
  harness::Call hires, bruss;
  hires.f = problems::hires_f;
  hires.neq = 8;
  hires.y.assign(problems::kHiresY0, problems::kHiresY0 + 8);
  hires.rtol = {1e-6};
  hires.atol = {1e-10};
  bruss.f = problems::bruss_f;
  bruss.neq = problems::kBrussN;
  bruss.y.assign(problems::kBrussN, 0.0);
  problems::bruss_initial(bruss.y.data());
  bruss.rtol = {1e-6};
  bruss.atol = {1e-8};
  bruss.rwork.assign(2000, 0.0);
  bruss.lrw = 2000;
  const harness::Call hires0 = hires, bruss0 = bruss;

  auto advance_alone = [](harness::Call c) {
    for (double tout = 1.0; tout <= 5.0; tout += 1.0) {
      c.tout = tout;
      c.run();
    }
    return c;
  };
  const harness::Call hires_alone = advance_alone(hires0);
  const harness::Call bruss_alone = advance_alone(bruss0);

  double rs_h[218], rs_b[218];
  int is_h[37], is_b[37];
  int save = 1, restore = 2;
  bool first = true;
  for (double tout = 1.0; tout <= 5.0; tout += 1.0) {
    if (!first) dsrcom(rs_h, is_h, &restore);
    hires.tout = tout;
    hires.run();
    dsrcom(rs_h, is_h, &save);
    if (!first) dsrcom(rs_b, is_b, &restore);
    bruss.tout = tout;
    bruss.run();
    dsrcom(rs_b, is_b, &save);
    first = false;
  }
  EXPECT_EQ(hires.istate, 2);
  EXPECT_EQ(bruss.istate, 2);
  EXPECT_EQ(hires.y, hires_alone.y);
  EXPECT_EQ(bruss.y, bruss_alone.y);
  EXPECT_EQ(hires.iw(11), hires_alone.iwork[10]);
  EXPECT_EQ(bruss.iw(12), bruss_alone.iwork[11]);
}

}  // namespace
