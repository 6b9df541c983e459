// The message writer: line layouts, the print flag, the unit, the fatal stop.
#include "integrator/src/messages.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "integrator/dlsode.h"
#include "support/console.h"
#include "tests/integrator/capture.h"
#include "tests/integrator/harness.h"

namespace {

using harness::text_line;
using testing_support::capture_stdout;
using testing_support::lines_of;
namespace ig = zrb::integrator;

// The message unit of the process-wide problem, which xsetun, xsetf and
// ixsav of the C interface set.
ig::MessageUnit& process_unit() { return ig::process_solver().messages; }

// Restores the default unit and print flag after each test.
class Messages : public ::testing::Test {
 protected:
  void TearDown() override {
    int six = 6, one = 1;
    xsetun(&six);
    xsetf(&one);
  }
};

TEST_F(Messages, StepLimitMessageAsInTheWorkedExample) {
  // The worked example of message 201: two padded text lines (81 characters:
  // a blank and 80 of text), then the integer line with 500 in 10 columns and
  // the real line with TCUR in the 21-column D form. TCUR = 1234.5 here, so
  // 0.1234500000000D+04 (19 characters) takes two leading blanks.
  const auto lines = lines_of(capture_stdout([] {
    ig::xerrwd(process_unit(), "DLSODE-  At current T (=R1), MXSTEP (=I1) steps", 201, 0, 0, 0, 0, 0, 0.0,
               0.0);
    ig::xerrwd(process_unit(), "      taken on this call before reaching TOUT", 201, 0, 1, 500, 0, 1, 1234.5,
               0.0);
  }));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0],
            " DLSODE-  At current T (=R1), MXSTEP (=I1) steps                                 ");
  EXPECT_EQ(lines[1],
            "       taken on this call before reaching TOUT                                   ");
  EXPECT_EQ(lines[0].size(), 81u);
  EXPECT_EQ(lines[1].size(), 81u);
  EXPECT_EQ(lines[2], "      In above message,  I1 =       500");
  EXPECT_EQ(lines[3], "      In above message,  R1 =  0.1234500000000D+04");
}

TEST_F(Messages, TwoIntegersAndTwoRealsMakeThreeLines) {
  // Values from the writer's own description: 1.0 prints as two blanks and
  // 0.1000000000000D+01, -0.5 as one blank and -0.5000000000000D+00.
  const auto lines = lines_of(capture_stdout(
      [] { ig::xerrwd(process_unit(), "MSG", 5, 0, 2, 12, -34, 2, 1.0, -0.5); }));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], text_line("MSG"));
  EXPECT_EQ(lines[1], "      In above message,  I1 =        12   I2 =       -34");
  EXPECT_EQ(lines[2], "      In above,  R1 =  0.1000000000000D+01   R2 = -0.5000000000000D+00");
}

TEST_F(Messages, FieldEdgeCases) {
  // A three-digit exponent drops the D: 1e99 = 0.1e100. An integer of 11
  // characters does not fit in 10 columns and prints as asterisks.
  const auto lines = lines_of(capture_stdout(
      [] { ig::xerrwd(process_unit(), "X", 0, 0, 1, -1234567890, 0, 1, 1e99, 0.0); }));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "      In above message,  I1 =**********");
  EXPECT_EQ(lines[2], "      In above message,  R1 =  0.1000000000000+100");
}

TEST_F(Messages, NumberAndLengthArgumentsDoNotChangeTheOutput) {
  const std::string a = capture_stdout([] { ig::xerrwd(process_unit(), "Same text", 1, 0, 1, 7, 0, 0, 0, 0); });
  const std::string b =
      capture_stdout([] { ig::xerrwd(process_unit(), "Same text", 999, 0, 1, 7, 0, 0, 0, 0); });
  EXPECT_EQ(a, b);
}

TEST_F(Messages, PrintFlagZeroSuppressesEverything) {
  int zero = 0;
  xsetf(&zero);
  const std::string out = capture_stdout([] { ig::xerrwd(process_unit(), "quiet", 1, 0, 2, 1, 2, 2, 1, 2); });
  EXPECT_EQ(out, "");
  // Values other than 0 and 1 are ignored.
  int two = 2, sel = 2, val = 0, no = 0;
  xsetf(&two);
  EXPECT_EQ(ixsav(&sel, &val, &no), 0);
}

TEST_F(Messages, UnitIsAFileDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int unit = fds[1];
  xsetun(&unit);
  const std::string out = capture_stdout([] { ig::xerrwd(process_unit(), "to the pipe", 1, 0, 0, 0, 0, 0, 0, 0); });
  EXPECT_EQ(out, "");
  char buf[200] = {};
  const ssize_t n = read(fds[0], buf, sizeof buf - 1);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), text_line("to the pipe") + "\n");
  close(fds[0]);
  close(fds[1]);
  // Units of 0 and below are ignored.
  int bad = 0, sel = 1, val = 0, no = 0;
  xsetun(&bad);
  EXPECT_EQ(ixsav(&sel, &val, &no), unit);
}

TEST_F(Messages, IxsavReturnsTheOldValueAndSetsOnRequest) {
  int sel_unit = 1, sel_flag = 2, sel_bad = 3, val = 9, no = 0, yes = 1;
  EXPECT_EQ(ixsav(&sel_unit, &val, &no), 6);   // default unit, iumach
  EXPECT_EQ(ixsav(&sel_flag, &val, &no), 1);   // default: print
  EXPECT_EQ(ixsav(&sel_unit, &val, &yes), 6);  // returns the old value ...
  EXPECT_EQ(ixsav(&sel_unit, &val, &no), 9);   // ... and stores the new one
  EXPECT_EQ(ixsav(&sel_bad, &val, &yes), -1);
  EXPECT_EQ(ig::iumach(), 6);
}

TEST_F(Messages, FatalLevelPrintsAndSetsTheFatalFlag) {
  // Level 2 does not end the process inside the writer: it marks the
  // problem, and the C interface ends the process when dlsode returns
  // (DriverDeathTest); a library caller gets an error instead.
  ig::MessageUnit m;
  std::string text;
  m.text = &text;
  const std::string out = capture_stdout(
      [&] { ig::xerrwd(m, "DLSODE-  Run aborted.. apparent infinite loop", 303, 2, 0, 0, 0, 0, 0, 0); });
  EXPECT_TRUE(m.fatal);
  EXPECT_EQ(out, text_line("DLSODE-  Run aborted.. apparent infinite loop") + "\n");
  EXPECT_EQ(text, out);

  ig::MessageUnit quiet;
  quiet.print = 0;
  EXPECT_EQ(capture_stdout([&] { ig::xerrwd(quiet, "not printed", 303, 2, 0, 0, 0, 0, 0, 0); }), "");
  EXPECT_TRUE(quiet.fatal);
}

TEST_F(Messages, LinesGoToTheUnitsConsoleWhenOneIsSet) {
  std::string console_text;
  zrb::Console console(&console_text);
  ig::MessageUnit m;
  m.console = &console;
  const std::string out = capture_stdout([&] { ig::xerrwd(m, "MSG", 5, 0, 1, 7, 0, 0, 0, 0); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(console_text, text_line("MSG") + "\n      In above message,  I1 =         7\n");
}

using MessagesDeathTest = Messages;

void call_with_negative_istate() {
  int neq = 1, itol = 1, itask = 1, istate = -1, iopt = 0, lrw = 40, liw = 21, mf = 10;
  double y = 1.0, t = 0.0, tout = 1.0, rtol = 1e-6, atol = 1e-6, rwork[40] = {};
  int iwork[21] = {};
  dlsode(harness::decay_f, &neq, &y, &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt,
         rwork, &lrw, iwork, &liw, nullptr, &mf);
}

TEST_F(MessagesDeathTest, FatalStopOfTheCInterfaceHappensEvenWhenPrintingIsOff) {
  EXPECT_EXIT(
      {
        int zero = 0;
        xsetf(&zero);
        std::fflush(stdout);
        dup2(2, 1);
        // Nothing may follow the mark.
        (void)!write(2, "MARK", 4);
        call_with_negative_istate();
      },
      ::testing::ExitedWithCode(1), "MARK$");
}

}  // namespace
