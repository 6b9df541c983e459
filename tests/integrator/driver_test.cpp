// The driver: input checks and their messages, the step limit, the
// T + H = T warning, the output tasks, restarts and failure returns.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "integrator/dls001.h"
#include "integrator/dlsode.h"
#include "integrator/src/dumach.h"
#include "tests/integrator/harness.h"
#include "tests/integrator/problems.h"

namespace {

using harness::Call;
using harness::ints_line;
using harness::reals_line;
using harness::text_line;
namespace ig = zrb::integrator;

// --- illegal inputs: message, ISTATE -3, nothing else touched --------------------

struct IllegalCase {
  const char* name;
  std::function<void(Call&)> setup;
  std::vector<std::string> lines;  // expected output
};

std::vector<IllegalCase> illegal_cases() {
  const double eps = ig::dumach();
  return {
      {"istate 0", [](Call& c) { c.istate = 0; },
       {text_line("DLSODE-  ISTATE (=I1) illegal"), ints_line(0)}},
      {"istate 4", [](Call& c) { c.istate = 4; },
       {text_line("DLSODE-  ISTATE (=I1) illegal"), ints_line(4)}},
      {"itask 0", [](Call& c) { c.itask = 0; },
       {text_line("DLSODE-  ITASK (=I1) illegal"), ints_line(0)}},
      {"itask 6", [](Call& c) { c.itask = 6; },
       {text_line("DLSODE-  ITASK (=I1) illegal"), ints_line(6)}},
      // A start with TOUT = T leaves the problem unstarted.
      {"continue before start",
       [](Call& c) {
         c.tout = c.t;
         c.run();
         c.tout = 1.0;
         c.istate = 2;
       },
       {text_line("DLSODE-  ISTATE .GT. 1 but DLSODE not initialized")}},
      {"neq 0", [](Call& c) { c.neq = 0; },
       {text_line("DLSODE-  NEQ (=I1) .LT. 1"), ints_line(0)}},
      {"itol 5", [](Call& c) { c.itol = 5; },
       {text_line("DLSODE-  ITOL (=I1) illegal"), ints_line(5)}},
      {"iopt 2", [](Call& c) { c.iopt = 2; },
       {text_line("DLSODE-  IOPT (=I1) illegal"), ints_line(2)}},
      // MF 26: METHOD 2, ITERKIND 6; MF 30: METHOD 3.
      {"mf 26", [](Call& c) { c.mf = 26; },
       {text_line("DLSODE-  MF (=I1) illegal"), ints_line(26)}},
      {"mf 30", [](Call& c) { c.mf = 30; },
       {text_line("DLSODE-  MF (=I1) illegal"), ints_line(30)}},
      {"mf 9", [](Call& c) { c.mf = 9; },
       {text_line("DLSODE-  MF (=I1) illegal"), ints_line(9)}},
      {"ml = neq",
       [](Call& c) {
         c.mf = 25;
         c.iw(1) = 2;
       },
       {text_line("DLSODE-  ML (=I1) illegal.. .LT.0 or .GE.NEQ (=I2)"), ints_line(2, 2)}},
      {"mu < 0",
       [](Call& c) {
         c.mf = 24;
         c.iw(2) = -1;
       },
       {text_line("DLSODE-  MU (=I1) illegal.. .LT.0 or .GE.NEQ (=I2)"), ints_line(-1, 2)}},
      {"maxord < 0",
       [](Call& c) {
         c.iopt = 1;
         c.iw(5) = -1;
       },
       {text_line("DLSODE-  MAXORD (=I1) .LT. 0"), ints_line(-1)}},
      {"mxstep < 0",
       [](Call& c) {
         c.iopt = 1;
         c.iw(6) = -2;
       },
       {text_line("DLSODE-  MXSTEP (=I1) .LT. 0"), ints_line(-2)}},
      {"mxhnil < 0",
       [](Call& c) {
         c.iopt = 1;
         c.iw(7) = -3;
       },
       {text_line("DLSODE-  MXHNIL (=I1) .LT. 0"), ints_line(-3)}},
      {"h0 against the direction",
       [](Call& c) {
         c.iopt = 1;
         c.rw(5) = -0.5;
       },
       {text_line("DLSODE-  TOUT (=R1) behind T (=R2)"), reals_line(1.0, 0.0),
        text_line("      Integration direction is given by H0 (=R1)"), reals_line(-0.5)}},
      {"hmax < 0",
       [](Call& c) {
         c.iopt = 1;
         c.rw(6) = -1.0;
       },
       {text_line("DLSODE-  HMAX (=R1) .LT. 0.0"), reals_line(-1.0)}},
      {"hmin < 0",
       [](Call& c) {
         c.iopt = 1;
         c.rw(7) = -2.0;
       },
       {text_line("DLSODE-  HMIN (=R1) .LT. 0.0"), reals_line(-2.0)}},
      // NEQ 2, MF 22: LENRW = 20 + 6*2 + (4 + 2) + 3*2 = 44; LENIW = 22.
      {"lrw short", [](Call& c) { c.lrw = 43; },
       {text_line("DLSODE-  RWORK length needed, LENRW (=I1), exceeds LRW (=I2)"),
        ints_line(44, 43)}},
      {"liw short", [](Call& c) { c.liw = 21; },
       {text_line("DLSODE-  IWORK length needed, LENIW (=I1), exceeds LIW (=I2)"),
        ints_line(22, 21)}},
      // The relative tolerance is checked first, for each i in turn.
      {"rtol < 0",
       [](Call& c) {
         c.rtol = {-1e-3};
         c.atol = {-1.0};
       },
       {text_line("DLSODE-  RTOL(I1) is R1 .LT. 0.0"), ints_line(1), reals_line(-1e-3)}},
      {"atol(2) < 0",
       [](Call& c) {
         c.itol = 2;
         c.atol = {1e-6, -1e-6};
       },
       {text_line("DLSODE-  ATOL(I1) is R1 .LT. 0.0"), ints_line(2), reals_line(-1e-6)}},
      {"zero weight at start",
       [](Call& c) {
         c.y = {1.0, 0.0};
         c.atol = {0.0};
       },
       {text_line("DLSODE-  EWT(I1) is R1 .LE. 0.0"), ints_line(2), reals_line(0.0)}},
      // DIST = 1e-16 is below 2 UROFF max(|T|, |TOUT|) = 4.4e-16.
      {"tout too close",
       [](Call& c) {
         c.t = 1.0;
         c.tout = 1.0 + 1e-16 * 2.0;
       },
       {text_line("DLSODE-  TOUT (=R1) too close to T(=R2) to start integration"),
        reals_line(1.0 + 2e-16, 1.0)}},
      {"tcrit behind tout at start",
       [](Call& c) {
         c.itask = 4;
         c.rw(1) = 0.5;
       },
       {text_line("DLSODE-  ITASK = 4 or 5 and TCRIT (=R1) behind TOUT (=R2)"),
        reals_line(0.5, 1.0)}},
      // TOLSF = 2 UROFF ||y / 1e-20||, the weighted norm formed as the driver
      // forms it: each weight is 0 x |y| + 1e-20.
      {"too much accuracy at start",
       [](Call& c) {
         c.rtol = {0.0};
         c.atol = {1e-20};
       },
       {text_line("DLSODE-  At start of problem, too much accuracy"),
        text_line("      requested for precision of machine..  See TOLSF (=R1)"),
        reals_line([eps] {
          const double w = 1.0 / 1e-20;
          const double a = 1.0 * w, b = 0.5 * w;
          return (eps * std::sqrt((0.0 + a * a + b * b) / 2.0)) * 2.0;
        }())}},
  };
}

TEST(DriverInputChecks, EachIllegalInputHasItsMessage) {
  for (const IllegalCase& k : illegal_cases()) {
    Call c;
    k.setup(c);
    const std::vector<double> y_before = c.y;
    const double t_before = c.t;
    c.rw(11) = c.rw(12) = c.rw(13) = -7.0;
    c.iw(11) = c.iw(12) = c.iw(13) = -7;
    const auto lines = c.run_captured();
    EXPECT_EQ(c.istate, -3) << k.name;
    EXPECT_EQ(lines, k.lines) << k.name;
    EXPECT_EQ(c.y, y_before) << k.name;
    EXPECT_EQ(c.t, t_before) << k.name;
    EXPECT_EQ(c.rw(11), -7.0) << k.name;
    EXPECT_EQ(c.rw(13), -7.0) << k.name;
    EXPECT_EQ(c.iw(11), -7) << k.name;
    EXPECT_EQ(c.iw(13), -7) << k.name;
  }
}

TEST(DriverInputChecks, ToutEqualToTDoesNothingAndLeavesTheProblemUnstarted) {
  Call c;
  c.tout = c.t;
  c.iw(11) = -7;
  EXPECT_TRUE(c.run_captured().empty());
  EXPECT_EQ(c.istate, 1);
  EXPECT_EQ(c.iw(11), -7);
  c.tout = 1.0;
  c.istate = 2;
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -3);
  EXPECT_EQ(lines,
            std::vector<std::string>{text_line("DLSODE-  ISTATE .GT. 1 but DLSODE not initialized")});
}

TEST(DriverInputChecks, ModelSizedRworkOneShort) {
  // NEQ 124 with MF 22 needs 22 + 9 x 124 + 124 x 124 = 16514 doubles.
  Call c;
  c.neq = 124;
  c.y.assign(124, 1.0);
  c.rwork.assign(16513, 0.0);
  c.lrw = 16513;
  c.iwork.assign(144, 0);
  c.liw = 144;
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -3);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       text_line("DLSODE-  RWORK length needed, LENRW (=I1), exceeds LRW (=I2)"),
                       ints_line(16514, 16513)}));
  EXPECT_EQ(c.iw(17), 16514);
  EXPECT_EQ(c.iw(18), 144);
  EXPECT_EQ(ig::dls001.METHOD, 2);
  EXPECT_EQ(ig::dls001.ITERKIND, 2);
  // With the full length the same call starts and lays out as for the model.
  c.rwork.assign(16514, 0.0);
  c.lrw = 16514;
  c.istate = 1;
  c.run();
  EXPECT_EQ(c.istate, 2);
  EXPECT_EQ(ig::dls001.LOCWMT, 765);
  EXPECT_EQ(ig::dls001.LOCEWT, 16143);
  EXPECT_EQ(ig::dls001.LOCFSV, 16267);
  EXPECT_EQ(ig::dls001.LOCCOR, 16391);
}

TEST(DriverInputChecks, ShortIworkIsNotWrittenPastItsEnd) {
  // LIW 17 cannot take LENIW at position 18; the element after it stays.
  Call c;
  c.iwork.assign(18, -5);
  c.liw = 17;
  c.run_captured();
  EXPECT_EQ(c.istate, -3);
  EXPECT_EQ(c.iw(17), 44);
  EXPECT_EQ(c.iw(18), -5);
}

// Lengths beyond an int: N x N passes 2^31 - 1 at N = 46341 (dense),
// (2 ML + MU + 1) N at N = 2^20 with ML = MU = 1365 (a band of 4096 rows),
// 16 N + 20 at N near 2^31 without a matrix (LENIW = 20 + N is always the
// smaller). No LRW can hold such a length, so the call is refused with the
// length as a real; a length that wrapped round instead passed the check
// and the integrator wrote past the arrays.
// Each case runs in a child process, so that a regression fails the case
// rather than ending the suite.
struct OversizedCase {
  const char* name;
  int neq, mf, ml, mu;
  double needed;          // the length needed, as a real
  int lenrw_reported;     // IWORK(17) afterwards: -1 beyond an int
  int leniw_reported;     // IWORK(18)
};

// In the child: the call and its outcome; exits 0 when it is as the case says.
// A length that wraps round sends the integrator over garbage for as long
// as it likes: the alarm ends such a child.
[[noreturn]] void call_oversized(const OversizedCase& k) {
  alarm(20);
  Call c;
  c.neq = k.neq;
  c.mf = k.mf;
  c.iw(1) = k.ml;
  c.iw(2) = k.mu;
  c.y.assign(4, 1.0);  // never read: the call stops at the length check
  const auto lines = c.run_captured();
  const std::vector<std::string> want = {
      text_line("DLSODE-  RWORK length needed, LENRW (=R1), exceeds LRW (=I1)"), ints_line(c.lrw),
      reals_line(k.needed)};
  const bool ok = c.istate == -3 && lines == want && c.iw(17) == k.lenrw_reported &&
                  c.iw(18) == k.leniw_reported;
  if (!ok) {
    for (const std::string& l : lines) std::fprintf(stderr, "%s\n", l.c_str());
    std::fprintf(stderr, "istate %d, IWORK(17) %d, IWORK(18) %d\n", c.istate, c.iw(17), c.iw(18));
  }
  std::fflush(stderr);
  _exit(ok ? 0 : 1);
}

TEST(DriverInputChecks, LengthsBeyondAnIntAreRefusedNotWrapped) {
  const OversizedCase cases[] = {
      // 20 + 6 N + (N^2 + 2) + 3 N with N = 46341.
      {"dense 46341", 46341, 22, 0, 0, 2147488281.0 + 22 + 9 * 46341.0, -1, 46361},
      {"dense 65536", 65536, 21, 0, 0, 4294967296.0 + 22 + 9 * 65536.0, -1, 65556},
      // 20 + 6 N + ((2 x 1365 + 1365 + 1) N + 2) + 3 N with N = 2^20.
      {"band 4096 rows", 1048576, 25, 1365, 1365, 4096.0 * 1048576 + 22 + 9 * 1048576.0, -1,
       1048596},
      // MF 10 (no matrix): 20 + 13 N + 3 N = 20 + 16 N with N = 2^31 - 1.
      {"adams without matrix", 2147483647, 10, 0, 0, 20 + 16 * 2147483647.0, -1, 20},
      // MF 23: 22 + 10 N, while LENIW is 20.
      {"diagonal", 2147483627, 23, 0, 0, 22 + 10 * 2147483627.0, -1, 20},
  };
  for (const OversizedCase& k : cases)
    EXPECT_EXIT(call_oversized(k), ::testing::ExitedWithCode(0), "") << k.name;
}

TEST(DriverInputChecks, IstateThreeMayNotRaiseNeq) {
  Call c;
  c.run();
  ASSERT_EQ(c.istate, 2);
  c.neq = 3;
  c.y.push_back(1.0);
  c.istate = 3;
  c.tout = 2.0;
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -3);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       text_line("DLSODE-  ISTATE = 3 and NEQ increased (I1 to I2)"),
                       ints_line(2, 3)}));
}

using DriverDeathTest = ::testing::Test;

TEST_F(DriverDeathTest, NegativeIstateAgainStopsTheProcessWithFailureStatus) {
  EXPECT_EXIT(
      {
        std::fflush(stdout);
        dup2(2, 1);
        Call c;
        c.istate = -1;
        c.run();
      },
      ::testing::ExitedWithCode(1),
      "DLSODE-  ISTATE \\(=I1\\) illegal.*I1 =        -1.*Run aborted.. apparent infinite loop");
}

// --- the step limit ---------------------------------------------------------------

TEST(DriverStepLimit, FiveHundredStepsThenMinusOneAndFiveHundredMore) {
  // The oscillator to t = 1000 at RTOL 1e-8 takes thousands of Adams steps.
  Call c;
  c.f = harness::oscillator_f;
  c.y = {1.0, 0.0};
  c.rtol = {1e-8};
  c.atol = {1e-8};
  c.mf = 10;
  c.tout = 1000.0;
  auto lines = c.run_captured();
  ASSERT_EQ(c.istate, -1);
  EXPECT_EQ(c.iw(11), 500);
  const double tcur = c.rw(13);
  EXPECT_EQ(c.t, tcur);
  EXPECT_LT(tcur, 1000.0);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], text_line("DLSODE-  At current T (=R1), MXSTEP (=I1) steps"));
  EXPECT_EQ(lines[1], text_line("      taken on this call before reaching TOUT"));
  EXPECT_EQ(lines[2], "      In above message,  I1 =       500");
  EXPECT_EQ(lines[3], reals_line(tcur));
  // The state vector holds the solution at TCUR: cos and -sin of it.
  EXPECT_NEAR(c.y[0], std::cos(tcur), 1e-4);
  EXPECT_NEAR(c.y[1], -std::sin(tcur), 1e-4);

  // Continuing with ISTATE 2 allows another 500 steps.
  c.istate = 2;
  c.run_captured();
  EXPECT_EQ(c.istate, -1);
  EXPECT_EQ(c.iw(11), 1000);
  EXPECT_GT(c.rw(13), tcur);

  // Relaxing RTOL takes effect at once, with no input check: far fewer steps
  // are needed from here on.
  c.rtol = {1e-3};
  c.atol = {1e-3};
  int calls = 0;
  do {
    c.istate = 2;
    c.run_captured();
    ++calls;
  } while (c.istate == -1 && calls < 50);
  EXPECT_EQ(c.istate, 2);
  EXPECT_EQ(c.t, 1000.0);
}

// --- T + H = T ------------------------------------------------------------------

TEST(DriverStepTooSmall, WarnsAtMostMxhnilTimes) {
  // At T = 1e10 a step of 1e-10 (held there by HMAX) does not move T.
  for (int mxhnil : {0, 3}) {
    Call c;
    c.t = 1e10;
    c.tout = 2e10;
    c.iopt = 1;
    c.rw(5) = 1e-10;
    c.rw(6) = 1e-10;
    c.iw(6) = 50;  // MXSTEP
    c.iw(7) = mxhnil;
    const auto lines = c.run_captured();
    const int limit = mxhnil == 0 ? 10 : mxhnil;  // 0 means the default 10
    EXPECT_EQ(c.istate, -1);
    ASSERT_EQ(lines.size(), 4u * limit + 3u + 4u) << mxhnil;
    for (int k = 0; k < limit; ++k) {
      EXPECT_EQ(lines[4 * k], text_line("DLSODE-  Warning..internal T (=R1) and H (=R2) are"));
      EXPECT_EQ(lines[4 * k + 1],
                text_line("      such that in the machine, T + H = T on the next step"));
      EXPECT_EQ(lines[4 * k + 2],
                text_line("      (H = step size). Solver will continue anyway"));
      EXPECT_EQ(lines[4 * k + 3], reals_line(1e10, 1e-10));
    }
    EXPECT_EQ(lines[4 * limit], text_line("DLSODE-  Above warning has been issued I1 times."));
    EXPECT_EQ(lines[4 * limit + 1],
              text_line("      It will not be issued again for this problem"));
    EXPECT_EQ(lines[4 * limit + 2], ints_line(limit));
    EXPECT_EQ(lines[4 * limit + 3], text_line("DLSODE-  At current T (=R1), MXSTEP (=I1) steps"));
  }
}

// --- output tasks ---------------------------------------------------------------------

TEST(DriverTasks, OutputTimesInsideOneStepCostNoEvaluations) {
  Call c;
  c.tout = 0.5;
  c.run();
  ASSERT_EQ(c.istate, 2);
  const double tcur = c.rw(13);
  ASSERT_GT(tcur, 0.5);
  const int nfe = c.iw(12);
  c.tout = 0.5 + 0.5 * (tcur - 0.5);
  c.run();
  EXPECT_EQ(c.istate, 2);
  EXPECT_EQ(c.t, c.tout);
  EXPECT_EQ(c.iw(12), nfe);
  EXPECT_EQ(c.rw(13), tcur);
  EXPECT_NEAR(c.y[0], std::exp(-c.tout), 1e-5);
}

TEST(DriverTasks, OneStepAndStopAtOrPastTout) {
  Call c;
  c.itask = 2;
  c.tout = 1.0;
  for (int k = 1; k <= 5; ++k) {
    c.run();
    ASSERT_EQ(c.istate, 2);
    EXPECT_EQ(c.iw(11), k);
    EXPECT_EQ(c.t, c.rw(13));  // returns at the internal time
  }
  // ITASK 3: the first step at or past TOUT, returned without interpolation.
  c.itask = 3;
  c.tout = 0.3;
  c.run();
  ASSERT_EQ(c.istate, 2);
  EXPECT_GE(c.t, 0.3);
  EXPECT_LT(c.t - c.rw(11), 0.3);
  EXPECT_NEAR(c.y[0], std::exp(-c.t), 1e-5);
  // A TOUT behind the last step is refused with message 23.
  c.tout = 0.0;
  const double tbk = c.rw(13) - c.rw(11) * (1.0 + 100.0 * ig::dumach());
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -3);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       text_line("DLSODE-  ITASK = I1 and TOUT (=R1) behind TCUR - HU (= R2)"),
                       ints_line(3), reals_line(0.0, tbk)}));
}

TEST(DriverTasks, CriticalTimeIsNeverPassed) {
  // ITASK 4 with TCRIT = 1: outputs at 0.25 ... 1.0 by interpolation, but no
  // step ends beyond TCRIT.
  Call c;
  c.itask = 4;
  c.rw(1) = 1.0;
  for (double tout : {0.25, 0.5, 0.75, 1.0}) {
    c.tout = tout;
    c.run();
    ASSERT_EQ(c.istate, 2) << tout;
    EXPECT_EQ(c.t, tout);
    EXPECT_LE(c.rw(13), 1.0 + 4.0 * ig::dumach());
    EXPECT_NEAR(c.y[0], std::exp(-tout), 1e-5);
  }
  // ITASK 5: one step at a time towards TCRIT = 2, ending exactly at it.
  c.itask = 5;
  c.rw(1) = 2.0;
  c.tout = 2.0;
  int calls = 0;
  while (c.t != 2.0 && calls < 1000) {
    c.run();
    ASSERT_EQ(c.istate, 2);
    EXPECT_LE(c.rw(13), 2.0 + 1e-12);
    ++calls;
  }
  EXPECT_EQ(c.t, 2.0);
  EXPECT_NEAR(c.y[0], std::exp(-2.0), 1e-5);
  // TCRIT behind TCUR is refused (message 24).
  c.rw(1) = 1.5;
  c.tout = 3.0;
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -3);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], text_line("DLSODE-  ITASK = 4 OR 5 and TCRIT (=R1) behind TCUR (=R2)"));
  EXPECT_EQ(lines[1], reals_line(1.5, c.rw(13)));
}

TEST(DriverTasks, ToutBehindTheLastStepIsTroubleForTheInterpolation) {
  Call c;
  c.tout = 1.0;
  c.run();
  ASSERT_EQ(c.istate, 2);
  c.tout = 0.1;  // long before the last step
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -3);
  // Message 52 of the interpolation (four lines), then message 27.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], text_line("DINTDY-  T (=R1) illegal"));
  EXPECT_EQ(lines[1], reals_line(0.1));
  EXPECT_EQ(lines[4], text_line("DLSODE-  Trouble in DINTDY.  ITASK = I1, TOUT = R1"));
  EXPECT_EQ(lines[5], ints_line(1));
  EXPECT_EQ(lines[6], reals_line(0.1));
  EXPECT_EQ(c.t, 1.0);
}

// --- restarts with changed inputs (ISTATE 3) -----------------------------------------

TEST(DriverRestart, LowerMaximumOrderMethodAndSize) {
  // Robertson with MF 22 to t = 40, then MAXORD 2 and MF 21: the order drops
  // to 2 and the solution stays on the reference.
  Call c;
  c.f = problems::robertson_f;
  c.jac = problems::robertson_jac;
  c.neq = 3;
  c.y = {1.0, 0.0, 0.0};
  c.itol = 2;
  c.rtol = {1e-6};
  c.atol = {1e-10, 1e-14, 1e-10};
  c.tout = 40.0;
  c.run();
  ASSERT_EQ(c.istate, 2);
  ASSERT_GT(c.iw(15), 2);  // running above order 2
  c.istate = 3;
  c.iopt = 1;
  c.iw(5) = 2;
  c.mf = 21;
  c.tout = 400.0;
  c.run();
  ASSERT_EQ(c.istate, 2);
  EXPECT_LE(c.iw(14), 2);
  EXPECT_LE(c.iw(15), 2);
  // Reference values at t = 400 (Radau, see problems_reference.inc).
  EXPECT_NEAR(c.y[0], 0.4505186684711005, 1e-4);
  EXPECT_NEAR(c.y[2], 0.549478108627454, 1e-4);
  // Back to BDF with the full order and finite differences.
  c.istate = 3;
  c.iopt = 0;
  c.mf = 22;
  c.tout = 4000.0;
  c.run();
  ASSERT_EQ(c.istate, 2);
  EXPECT_NEAR(c.y[0], 0.18320225777670815, 1e-4);
}

TEST(DriverRestart, SwitchToAdamsAndShrinkTheSystem) {
  // Decoupled relaxations: integrate all five, then drop the stiffest two
  // (NEQ 3) and switch to Adams; the remaining ones continue on their
  // exact solutions.
  Call c;
  c.f = problems::relax_f;
  c.jac = problems::relax_jac;
  c.neq = problems::kRelaxN;
  c.y.assign(problems::kRelaxN, 0.0);
  c.rtol = {1e-7};
  c.atol = {1e-9};
  c.tout = 1.0;
  c.run();
  ASSERT_EQ(c.istate, 2);
  c.neq = 3;
  c.istate = 3;
  c.mf = 12;
  c.tout = 2.0;
  c.run();
  ASSERT_EQ(c.istate, 2);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.y[i], problems::relax_exact(i, 2.0), 1e-5) << i;
}

// --- failure returns ----------------------------------------------------------------

TEST(DriverFailures, ErrorWeightBecomesZero) {
  Call c;
  c.itask = 2;
  c.itol = 2;
  c.atol = {1e-9, 1e-9};
  c.run();
  ASSERT_EQ(c.istate, 2);
  // The tolerances may change between calls; a zero one with a zero
  // relative tolerance gives a zero weight at the next step.
  c.rtol = {0.0};
  c.atol = {1e-9, 0.0};
  const double tcur = c.rw(13);
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -6);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       text_line("DLSODE-  At T (=R1), EWT(I1) has become R2 .LE. 0."),
                       ints_line(2), reals_line(tcur, 0.0)}));
  EXPECT_EQ(c.t, tcur);
}

TEST(DriverFailures, TooMuchAccuracyDuringTheRun) {
  Call c;
  c.itask = 2;
  c.run();
  ASSERT_EQ(c.istate, 2);
  c.rtol = {0.0};
  c.atol = {1e-20};
  c.rw(14) = 0.0;
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -2);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], text_line("DLSODE-  At T (=R1), too much accuracy requested"));
  EXPECT_EQ(lines[1], text_line("      for precision of machine..  see TOLSF (=R2)"));
  EXPECT_EQ(lines[2], reals_line(c.rw(13), c.rw(14)));
  EXPECT_GT(c.rw(14), 1.0);
}

// y1' = -y1, y2' = -1000 (y2 - cos t): the second component is the hard one.
void mixed_f(int*, double* t, double* y, double* yd) {
  yd[0] = -y[0];
  yd[1] = -1000.0 * (y[1] - std::cos(*t));
}
void zero_jac(int*, double*, double*, int*, int*, double*, int*) {}

TEST(DriverFailures, CorrectorFailsAtHmin) {
  // A zero Jacobian (P = I) cannot make the corrector converge on the stiff
  // component at H = HMIN = 0.01: h l1 lambda = 10.
  Call c;
  c.f = mixed_f;
  c.jac = zero_jac;
  c.mf = 21;
  c.iopt = 1;
  c.rw(5) = 0.01;
  c.rw(7) = 0.01;
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -5);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], text_line("DLSODE-  At T (=R1) and step size H (=R2), the"));
  EXPECT_EQ(lines[1], text_line("      corrector convergence failed repeatedly"));
  EXPECT_EQ(lines[2], text_line("      or with ABS(H) = HMIN"));
  EXPECT_EQ(lines[3], reals_line(0.0, 0.01));
  EXPECT_EQ(c.iw(16), 2);
  EXPECT_EQ(c.t, 0.0);
}

TEST(DriverFailures, ErrorTestFailsAtHmin) {
  // H = HMIN = 0.5 is far too large for the fast component's accuracy.
  Call c;
  c.f = mixed_f;
  c.iopt = 1;
  c.rw(5) = 0.5;
  c.rw(7) = 0.5;
  const auto lines = c.run_captured();
  EXPECT_EQ(c.istate, -4);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], text_line("DLSODE-  At T(=R1) and step size H(=R2), the error"));
  EXPECT_EQ(lines[1], text_line("      test failed repeatedly or with ABS(H) = HMIN"));
  EXPECT_EQ(lines[2], reals_line(0.0, 0.5));
  EXPECT_EQ(c.iw(16), 2);
}

}  // namespace
