// Whole runs of the built program on the example inputs with some settings
// changed: the passes, the output points, the relaxation of the relative
// tolerance, the stops after integrator failures and their exit statuses,
// and what the result files hold afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "example_run.h"
#include "support/fields.h"

namespace {

using zrb_test::ProgramRun;
using zrb_test::read_result_file;
using zrb_test::ResultFile;
using zrb_test::TempDir;

constexpr std::size_t kAbundanceHeader = 699, kAbundanceRow = 698;
constexpr std::size_t kIsotopeHeader = 131, kIsotopeRow = 135;

struct ExampleRun {
  ProgramRun program;
  std::vector<std::string> console;
  ResultFile abundances, isotopes;
};

ExampleRun run_example(const std::vector<std::string>& settings) {
  TempDir dir;
  zrb_test::write_example_inputs(dir, settings);
  ExampleRun r;
  r.program = zrb_test::run_program(dir);
  r.console = zrb_test::split_lines(r.program.output);
  r.abundances = read_result_file(dir.file("ZRB_results.dat"));
  r.isotopes = read_result_file(dir.file("ZRB_isotope_results.dat"));
  return r;
}

std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// The first column of a row: E10.2 in the abundance file, E12.4 in the
// isotope file, both with a blank in front.
std::string abundance_time(double t) {
  char b[16];
  b[0] = ' ';
  return std::string(b, zrb::put_exp(b + 1, t, 10, 2));
}
std::string isotope_time(double t) {
  char b[16];
  b[0] = ' ';
  return std::string(b, zrb::put_exp(b + 1, t, 12, 4));
}

// Every line of both files is complete and has its fixed length: a header,
// then rows.
void expect_complete_files(const ExampleRun& r, std::size_t rows) {
  for (const ResultFile* f : {&r.abundances, &r.isotopes}) {
    ASSERT_TRUE(f->exists);
    EXPECT_TRUE(f->ends_with_line_feed);
    ASSERT_EQ(f->lines.size(), rows + 1);
  }
  EXPECT_EQ(r.abundances.lines[0].size(), kAbundanceHeader);
  EXPECT_EQ(r.isotopes.lines[0].size(), kIsotopeHeader);
  for (std::size_t i = 1; i <= rows; ++i) {
    EXPECT_EQ(r.abundances.lines[i].size(), kAbundanceRow);
    EXPECT_EQ(r.isotopes.lines[i].size(), kIsotopeRow);
  }
}

// The last lines of a run that ended normally.
void expect_normal_end(const ExampleRun& r) {
  EXPECT_EQ(r.program.status, 0) << r.program.output;
  ASSERT_GE(r.console.size(), 4u);
  const std::size_t n = r.console.size();
  EXPECT_EQ(r.console[n - 4], "");
  EXPECT_EQ(r.console[n - 3].substr(0, 12), " No. steps =");
  EXPECT_EQ(r.console[n - 2], "  ");
  EXPECT_EQ(r.console[n - 1], " DONE...");
}

TEST(WholeRun, NoPassesGoStraightToTheEnd) {
  // A pass count below 1 makes no integrator call; the counters were never
  // set by the integrator and show 0.
  for (const char* passes : {"pass-count=0", "pass-count=-1"}) {
    ExampleRun r = run_example({passes});
    expect_normal_end(r);
    expect_complete_files(r, 0);
    const std::size_t n = r.console.size();
    EXPECT_EQ(r.console[n - 3], " No. steps =    0,  No. f-s =    0,  No. J-s =    0");
    // The run summary is the last thing before the end.
    EXPECT_EQ(r.console[n - 5], r.isotopes.lines[0]);
    EXPECT_EQ(r.console[n - 6], " Time step = 50.0");
    EXPECT_EQ(r.console[n - 9], " Temperature = 250.0 C");
    EXPECT_EQ(r.console[n - 10], " Set accuracy...");
  }
}

TEST(WholeRun, OutputPointsFallOnEveryThousandthCall) {
  // Without relaxations pass n asks for TOUT = 1 + (n - 1) x 50, and rows
  // are written at calls 1000, 2000, ...: at TOUT = 1 + 999 x 50 = 49951
  // and 1 + 1999 x 50 = 99951.
  struct Case {
    const char* passes;
    std::size_t rows;
  } cases[] = {{"pass-count=999", 0}, {"pass-count=1000", 1}, {"pass-count=1999", 1}, {"pass-count=2000", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passes);
    ExampleRun r = run_example({c.passes});
    expect_normal_end(r);
    expect_complete_files(r, c.rows);
    const double times[] = {49951.0, 99951.0};
    for (std::size_t i = 1; i <= c.rows; ++i) {
      EXPECT_EQ(r.abundances.lines[i].substr(0, 11), abundance_time(times[i - 1]));
      EXPECT_EQ(r.isotopes.lines[i].substr(0, 13), isotope_time(times[i - 1]));
      // The console shows the same isotope rows as the file.
      EXPECT_EQ(count(r.console, r.isotopes.lines[i]), 1u);
    }
    EXPECT_EQ(count(r.console, r.isotopes.lines[0]), 1u);
  }
}

TEST(WholeRun, StepLimitRelaxesTheToleranceAndRestartsThePassCount) {
  // With a time step of 1e5 s one early call needs more than 500 steps. The
  // failed call counts as a call but advances no TOUT, so the rows at calls
  // 1000 and 2000 fall one pass earlier: TOUT = 1 + 998 x 1e5 and
  // 1 + 1998 x 1e5. After the relaxation a full 2000 further passes follow.
  ExampleRun r = run_example({"pass-count=2000", "time-step=1.0E+05"});
  expect_normal_end(r);
  expect_complete_files(r, 2);
  EXPECT_EQ(count(r.console, " Error halt.. ISTATE = -1"), 1u);
  auto halt = std::find(r.console.begin(), r.console.end(), " Error halt.. ISTATE = -1");
  ASSERT_NE(halt, r.console.end());
  // The integrator's own message 201 comes first, then three empty lines.
  EXPECT_EQ(halt[-7].substr(0, 48), " DLSODE-  At current T (=R1), MXSTEP (=I1) steps");
  EXPECT_EQ(halt[-5], "      In above message,  I1 =       500");
  EXPECT_EQ(halt[-3], "");
  EXPECT_EQ(halt[-2], "");
  EXPECT_EQ(halt[-1], "");
  EXPECT_EQ(halt[1], " Fixing resolution...");
  EXPECT_EQ(r.isotopes.lines[1].substr(0, 13), isotope_time(1.0 + 998 * 1.0e5));
  EXPECT_EQ(r.isotopes.lines[2].substr(0, 13), isotope_time(1.0 + 1998 * 1.0e5));
}

TEST(WholeRun, IntegratorFailuresStopWithStatusOne) {
  struct Case {
    std::vector<std::string> settings;
    const char* halt;                    // the error line
    std::vector<const char*> messages;   // the integrator's and the model's texts
  } cases[] = {
      // A negative tolerance is illegal input (message 19).
      {{"pass-count=1000", "rtol=-1.0"},
       " Error halt.. ISTATE = -3",
       {" DLSODE-  RTOL(I1) is R1 .LT. 0.0", " DLSODE detected an infinite loop and quit (rvn)..."}},
      // A zero absolute tolerance with abundances that start at zero gives
      // a zero error weight at the start (message 21).
      {{"pass-count=1000", "atol=0"},
       " Error halt.. ISTATE = -3",
       {" DLSODE-  EWT(I1) is R1 .LE. 0.0", " DLSODE detected an infinite loop and quit (rvn)..."}},
      // Far too tight a tolerance over very long passes: after relaxations
      // the error test fails repeatedly (message 204).
      {{"pass-count=1000", "time-step=1.0E+07", "rtol=1.0E-10"},
       " Error halt.. ISTATE = -4",
       {" DLSODE-  At T(=R1) and step size H(=R2), the error", " Fixing resolution..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.halt);
    ExampleRun r = run_example(c.settings);
    EXPECT_EQ(r.program.status, 1) << r.program.output;
    ASSERT_FALSE(r.console.empty());
    EXPECT_EQ(count(r.console, c.halt), 1u);
    for (const char* m : c.messages) {
      bool found = false;
      for (const std::string& line : r.console) found = found || line.rfind(m, 0) == 0;
      EXPECT_TRUE(found) << m;
    }
    // A failed run writes no line claiming a normal end, and the result
    // files hold only complete lines.
    EXPECT_EQ(count(r.console, " DONE..."), 0u);
    for (const std::string& line : r.console) EXPECT_NE(line.substr(0, 12), " No. steps =");
    expect_complete_files(r, r.isotopes.lines.empty() ? 0 : r.isotopes.lines.size() - 1);
  }
}

TEST(WholeRun, ExistingResultFilesAreReplaced) {
  TempDir dir;
  zrb_test::write_example_inputs(dir, {"pass-count=1000"});
  zrb_test::write_file(dir.file("ZRB_results.dat"), "an old run\nwith two lines\n");
  zrb_test::write_file(dir.file("ZRB_isotope_results.dat"), "an old run\n");
  ProgramRun p = zrb_test::run_program(dir);
  EXPECT_EQ(p.status, 0);
  EXPECT_EQ(read_result_file(dir.file("ZRB_results.dat")).lines.size(), 2u);
  EXPECT_EQ(read_result_file(dir.file("ZRB_isotope_results.dat")).lines.size(), 2u);
}

TEST(WholeRun, ResultFilesThatCannotBeWrittenStopWithStatusTwo) {
  // (A link to /dev/full at a result name no longer reaches the device: a
  // link at an output name is replaced, never followed. Writes that fail on
  // a full disk are the cases of WriteFailure in write_failures_test.cpp.)
  struct Case {
    const char* what;
    const char* file;
    bool as_directory;  // else a FIFO
  } cases[] = {
      {"abundance file is a directory", "ZRB_results.dat", true},
      {"isotope file is a directory", "ZRB_isotope_results.dat", true},
      {"isotope file is a FIFO", "ZRB_isotope_results.dat", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    zrb_test::write_example_inputs(dir, {"pass-count=1000"});
    if (c.as_directory) {
      ASSERT_EQ(mkdir(dir.file(c.file).c_str(), 0755), 0);
    } else {
      ASSERT_EQ(mkfifo(dir.file(c.file).c_str(), 0644), 0);
    }
    ProgramRun p = zrb_test::run_program(dir);
    EXPECT_EQ(p.status, 2) << p.output;
    EXPECT_NE(p.output.find(std::string("results file ") + c.file), std::string::npos) << p.output;
    EXPECT_EQ(p.output.find("DONE..."), std::string::npos);
  }
}

}  // namespace
