// Faults around the program rather than in its input files, each run
// through the built program as an operator would meet it: standard output
// closed, full or a closed pipe; a second run started in a directory while
// the first still runs there; a run that fails after an earlier run in the
// same directory; a small stack limit; a link or a FIFO planted at an
// output name. After every case: the status, the message, and every result
// file complete with no console text in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "example_run.h"

namespace {

using zrb_test::TempDir;

constexpr const char* REPORT = "ZRB_rates_ouput.dat";
constexpr const char* ABUNDANCES = "ZRB_results.dat";
constexpr const char* ISOTOPES = "ZRB_isotope_results.dat";

struct Ended {
  int status = -1;  // exit status, -1 when a signal ended it
  std::string error_output;
};

// Runs the program in dir; `setup` runs in the child before the program
// starts (to close, redirect or limit), with standard error in err.txt.
Ended run_in(const TempDir& dir, const std::function<void()>& setup) {
  const std::string err = dir.file("err.txt");
  const pid_t pid = fork();
  if (pid == 0) {
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (e < 0 || dup2(e, 2) < 0 || chdir(dir.path().c_str()) != 0) _exit(121);
    close(e);
    setup();
    execl(ZRB_SURFACE_EQ_PATH, ZRB_SURFACE_EQ_PATH, static_cast<char*>(nullptr));
    _exit(122);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  Ended r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.error_output = zrb_test::read_file(err);
  std::filesystem::remove(err);
  return r;
}

void stdout_to(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(fd, 1);
  close(fd);
}

// The files of a complete reference run of the same inputs.
struct Reference {
  TempDir dir;
  explicit Reference(const std::vector<std::string>& settings) {
    zrb_test::write_example_inputs(dir, settings);
    EXPECT_EQ(zrb_test::run_program(dir).status, 0);
  }
  std::string file(const char* name) const { return zrb_test::read_file(dir.file(name)); }
};

const std::vector<std::string> kShortRun = {"pass-count=3000"};

void expect_files_as(const TempDir& dir, const Reference& ref) {
  for (const char* name : {REPORT, ABUNDANCES, ISOTOPES})
    EXPECT_EQ(zrb_test::read_file(dir.file(name)), ref.file(name)) << name;
}

struct ConsoleCase {
  const char* name;
  std::function<void()> setup;
  int status;
  const char* error_output;  // a fragment of standard error, or "" for none
};
void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.name; }

class StandardOutput : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(StandardOutput, NeverReachesAResultFileAndAFailedConsoleIsNotANormalEnd) {
  static const Reference ref(kShortRun);
  TempDir dir;
  zrb_test::write_example_inputs(dir, kShortRun);
  const Ended e = run_in(dir, GetParam().setup);
  EXPECT_EQ(e.status, GetParam().status);
  if (GetParam().error_output[0] == '\0')
    EXPECT_EQ(e.error_output, "");
  else
    EXPECT_NE(e.error_output.find(GetParam().error_output), std::string::npos) << e.error_output;
  // The files are the reference run's, byte for byte: no console line in
  // the rate report, every row complete.
  expect_files_as(dir, ref);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StandardOutput,
    ::testing::Values(
        ConsoleCase{"Closed", [] { close(1); }, 0, ""},
        ConsoleCase{"Full", [] { stdout_to("/dev/full"); }, 2,
                    "standard output could not be written (No space left on device)"},
        ConsoleCase{"PipeClosedWithSigpipeIgnored",
                    [] {
                      int fds[2];
                      if (pipe(fds) != 0) _exit(123);
                      close(fds[0]);  // nobody reads
                      dup2(fds[1], 1);
                      close(fds[1]);
                      signal(SIGPIPE, SIG_IGN);
                    },
                    2, "standard output could not be written (Broken pipe)"},
        ConsoleCase{"SmallStack",
                    [] {
                      stdout_to("/dev/null");
                      const rlimit limit = {64 * 1024, 64 * 1024};
                      setrlimit(RLIMIT_STACK, &limit);
                    },
                    0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecondRun, RefusesWhileTheFirstHoldsTheDirectory) {
  // The first run is long enough (about a second) for the second to start
  // while it runs; the second must stop at once, touching nothing.
  const std::vector<std::string> long_run = {"pass-count=400000"};
  TempDir dir;
  zrb_test::write_example_inputs(dir, long_run);
  const pid_t first = fork();
  if (first == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(121);
    stdout_to("console.txt");
    execl(ZRB_SURFACE_EQ_PATH, ZRB_SURFACE_EQ_PATH, static_cast<char*>(nullptr));
    _exit(122);
  }
  // Wait until the first run has started writing its results.
  for (int i = 0; i < 400 && !std::filesystem::exists(dir.file(ISOTOPES)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto files_before = std::distance(std::filesystem::directory_iterator(dir.path()), {});
  const Ended second = run_in(dir, [] { stdout_to("second.txt"); });
  int raw = 0;
  waitpid(first, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_EQ(second.status, 2);
  const std::string console = zrb_test::read_file(dir.file("second.txt"));
  EXPECT_NE(console.find(" Another run is working in this directory (it holds "
                         "ZRB_surface_EQ_inputs.dat); this run stops without touching its files"),
            std::string::npos)
      << console;
  std::filesystem::remove(dir.file("second.txt"));
  // No file of its own beyond its console: the count of entries is as it
  // was, less the err.txt of run_in, which it removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), files_before);
  // The first run's rows are its own: times increase, 400 rows.
  const auto isotopes = zrb_test::read_result_file(dir.file(ISOTOPES));
  ASSERT_EQ(isotopes.lines.size(), 401u);
  EXPECT_TRUE(isotopes.ends_with_line_feed);
  // Once the first run has ended the directory is free again.
  EXPECT_EQ(run_in(dir, [] { stdout_to("/dev/null"); }).status, 0);
}

// Something planted at an output name before the run: a symbolic link to a
// file outside the run's directory is replaced by the run's own file, never
// followed (the file outside keeps its bytes, a dangling link makes no file
// outside); a FIFO is refused with status 2 instead of being waited on.
struct OutputNameCase {
  const char* name;
  const char* planted_at;
  enum Kind { link_to_file, dangling_link, fifo } kind;
  bool bad_reaction_file;   // the run stops at its reaction file
  int status;
  const char* last_line;    // the console's last line, or "" for a normal end
};
void PrintTo(const OutputNameCase& c, std::ostream* os) { *os << c.name; }

class OutputName : public ::testing::TestWithParam<OutputNameCase> {};

TEST_P(OutputName, IsNeverFollowedOrWaitedOn) {
  static const Reference ref(kShortRun);
  const OutputNameCase& c = GetParam();
  TempDir dir, outside;
  zrb_test::write_example_inputs(dir, kShortRun);
  const std::string target = outside.file("precious.txt");
  zrb_test::write_file(target, "an unrelated file\n");
  const std::string at = dir.file(c.planted_at);
  switch (c.kind) {
    case OutputNameCase::link_to_file: ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); break;
    case OutputNameCase::dangling_link:
      ASSERT_EQ(symlink(outside.file("made_by_the_run").c_str(), at.c_str()), 0);
      break;
    case OutputNameCase::fifo: ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); break;
  }
  if (c.bad_reaction_file) {
    auto lines = zrb_test::split_lines(zrb_test::read_file(dir.file("ZRBXrxns.rates")));
    lines[4].replace(79, 8, "    12a4");
    zrb_test::write_file(dir.file("ZRBXrxns.rates"), zrb_test::join_lines(lines));
  }
  const zrb_test::ProgramRun run = zrb_test::run_program(dir);  // ended after 120 s at the latest
  EXPECT_EQ(run.status, c.status) << run.output;
  const auto console = zrb_test::split_lines(run.output);
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back(), c.status == 0 ? std::string(" DONE...") : std::string(" ") + c.last_line);
  EXPECT_EQ(zrb_test::read_file(target), "an unrelated file\n");
  EXPECT_FALSE(std::filesystem::exists(outside.file("made_by_the_run")));
  struct stat st;
  ASSERT_EQ(lstat(at.c_str(), &st), 0);
  if (c.kind == OutputNameCase::fifo) {
    EXPECT_TRUE(S_ISFIFO(st.st_mode));  // left as it was
    return;
  }
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was not replaced by a file of the run's own";
  if (c.bad_reaction_file)
    EXPECT_EQ(zrb_test::read_file(at), "");  // emptied as an earlier run's result
  else
    expect_files_as(dir, ref);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputName,
    ::testing::Values(
        OutputNameCase{"LinkAtTheAbundanceFile", ABUNDANCES, OutputNameCase::link_to_file, false, 0, ""},
        OutputNameCase{"LinkAtTheIsotopeFile", ISOTOPES, OutputNameCase::link_to_file, false, 0, ""},
        OutputNameCase{"LinkAtTheRateReport", REPORT, OutputNameCase::link_to_file, false, 0, ""},
        OutputNameCase{"DanglingLinkAtTheAbundanceFile", ABUNDANCES, OutputNameCase::dangling_link, false, 0, ""},
        OutputNameCase{"DanglingLinkAtTheRateReport", REPORT, OutputNameCase::dangling_link, false, 0, ""},
        // Stopped at the reaction file: the results of an earlier run are
        // emptied, and a link there is replaced by an empty file.
        OutputNameCase{"LinkAtTheIsotopeFileRunStopsAtReactions", ISOTOPES, OutputNameCase::link_to_file, true, 2,
                       "Error in reaction file ZRBXrxns.rates, record 5: the activation energy/kB (columns 80-87) "
                       "is not a number: '    12a4'"},
        OutputNameCase{"FifoAtTheAbundanceFile", ABUNDANCES, OutputNameCase::fifo, false, 2,
                       "Could not create or write the results file ZRB_results.dat: Is a FIFO (a named pipe), not "
                       "a regular file"},
        OutputNameCase{"FifoAtTheIsotopeFile", ISOTOPES, OutputNameCase::fifo, false, 2,
                       "Could not create or write the results file ZRB_isotope_results.dat: Is a FIFO (a named "
                       "pipe), not a regular file"},
        OutputNameCase{"FifoAtTheRateReport", REPORT, OutputNameCase::fifo, false, 2,
                       "Could not create the rate report ZRB_rates_ouput.dat: Is a FIFO (a named pipe), not a "
                       "regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailedRun, LeavesNoEarlierResultsBesideItsCutReport) {
  TempDir dir;
  zrb_test::write_example_inputs(dir, kShortRun);
  ASSERT_EQ(zrb_test::run_program(dir).status, 0);
  const std::string earlier_report = zrb_test::read_file(dir.file(REPORT));

  // A bad record 5 of the reaction file: the run has started writing; the
  // earlier results are emptied, the report holds reactions 1 to 4.
  auto lines = zrb_test::split_lines(zrb_test::read_file(dir.file("ZRBXrxns.rates")));
  const std::string good_record = lines[4];
  lines[4].replace(79, 8, "    12a4");
  zrb_test::write_file(dir.file("ZRBXrxns.rates"), zrb_test::join_lines(lines));
  EXPECT_EQ(zrb_test::run_program(dir).status, 2);
  EXPECT_EQ(zrb_test::read_file(dir.file(ABUNDANCES)), "");
  EXPECT_EQ(zrb_test::read_file(dir.file(ISOTOPES)), "");
  EXPECT_EQ(zrb_test::split_lines(zrb_test::read_file(dir.file(REPORT))).size(), 40u);

  // A bad species file stops the run before it writes anything: the
  // directory keeps what the last complete run left, all of one run.
  lines[4] = good_record;
  zrb_test::write_file(dir.file("ZRBXrxns.rates"), zrb_test::join_lines(lines));
  ASSERT_EQ(zrb_test::run_program(dir).status, 0);
  const std::string results = zrb_test::read_file(dir.file(ABUNDANCES));
  std::filesystem::remove(dir.file("ZRBX.specs"));
  EXPECT_EQ(zrb_test::run_program(dir).status, 2);
  EXPECT_EQ(zrb_test::read_file(dir.file(REPORT)), earlier_report);
  EXPECT_EQ(zrb_test::read_file(dir.file(ABUNDANCES)), results);
}

}  // namespace
