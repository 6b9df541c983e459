// Writes that fail part-way: the built program run under a file-size limit
// (with SIGXFSZ ignored and at its default action, which ends the process)
// and on a small tmpfs that fills up. One row per case names the write that
// must fail; the rest of the row follows from a reference run of the same
// inputs without a limit:
//   - the status is 2 and the last console line names the file and the
//     reason ("File too large", "No space left on device");
//   - every file the run wrote is a prefix of the reference run's file that
//     ends at a complete line: the rate report at a complete ten-line block,
//     the result files at their last complete row;
//   - the result files hold the rows written before the failing write.
//
// The expected prefixes come from replaying the reference run's writes in
// order (two per reaction in the report, then the two headers, then an
// abundance row and an isotope row per output point) against the limit:
// the first write that would pass it is the one that fails. A file-size
// limit is per file, in bytes; a tmpfs counts whole 4096-byte pages of all
// files together, so a write fails there when it needs a page beyond the
// room left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/file_size_signal.h"
#include "example_run.h"

namespace {

using zrb_test::TempDir;

constexpr const char* REPORT = "ZRB_rates_ouput.dat";
constexpr const char* ABUNDANCES = "ZRB_results.dat";
constexpr const char* ISOTOPES = "ZRB_isotope_results.dat";
constexpr long long kPage = 4096;

// ------------------------------------------------------------ running

struct LimitedRun {
  int status = -1;  // exit status, or -1 when the process did not exit
  int signal = 0;   // the signal that ended it, if one did
  std::vector<std::string> console;
  std::string error_output;
};

// Runs the built program in `dir` with its console in `console_dir`, under
// a file-size limit (bytes; 0 for none) and with SIGXFSZ ignored or at its
// default action. A run that has not ended after 60 s is killed.
LimitedRun run_limited(const std::string& dir, const std::string& console_dir, long long file_size_limit,
                       bool ignore_sigxfsz) {
  const std::string out = console_dir + "/console.txt";
  const std::string err = console_dir + "/stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (file_size_limit > 0) {
      const rlimit limit = {static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(120);
    }
    signal(SIGXFSZ, ignore_sigxfsz ? SIG_IGN : SIG_DFL);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(121);
    execl(ZRB_SURFACE_EQ_PATH, ZRB_SURFACE_EQ_PATH, static_cast<char*>(nullptr));
    _exit(122);
  }
  LimitedRun r;
  int raw = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &raw, 0);
      ADD_FAILURE() << "the run did not end within 60 s";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
  r.console = zrb_test::split_lines(zrb_test::read_file(out));
  r.error_output = zrb_test::read_file(err);
  return r;
}

// ------------------------------------------------------------ a small disk

// A tmpfs on `path` in a mount namespace of this test process's own, so
// that no mount outlives the process, however it ends. Needs root (or
// CAP_SYS_ADMIN); `available` says why not.
class SmallDisk {
 public:
  static bool available(std::string* why) {
    static int state = 0;  // 0 not tried, 1 ready, -1 refused
    static std::string reason;
    if (state == 0) {
      state = -1;
      if (geteuid() != 0) {
        reason = "not root: no tmpfs can be mounted";
      } else if (unshare(CLONE_NEWNS) != 0) {
        reason = std::string("no mount namespace of its own: ") + std::strerror(errno);
      } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        reason = std::string("mounts cannot be made private: ") + std::strerror(errno);
      } else {
        state = 1;
      }
    }
    *why = reason;
    return state == 1;
  }

  SmallDisk(const std::string& path, long long bytes) : path_(path) {
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) ADD_FAILURE() << "cannot mount a tmpfs on " << path << ": " << std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

  long long free_pages() const {
    struct statvfs s;
    if (statvfs(path_.c_str(), &s) != 0) return -1;
    return static_cast<long long>(s.f_bavail) * static_cast<long long>(s.f_frsize) / kPage;
  }

  // Takes all free pages but `room` with a file of zeros.
  void leave_free(long long room) {
    const long long pages = free_pages() - room;
    ASSERT_GE(pages, 0) << "the disk is smaller than the room asked for";
    const std::string zeros(static_cast<std::size_t>(kPage), '\0');
    std::string filler;
    for (long long k = 0; k < pages; ++k) filler += zeros;
    zrb_test::write_file(path_ + "/filler", filler);
    ASSERT_EQ(free_pages(), room);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

// ------------------------------------------------------------ the writes

enum class Target { report, abundance_header, isotope_header, abundance_row, isotope_row };

struct Write {
  const char* file;
  Target kind;
  long long size_after;   // the file's length once the write is done
  long long block_start;  // the report: its length before this reaction's block
};

struct Reference {
  std::string report, abundances, isotopes;
  std::vector<Write> writes;  // in the order the run makes them
};

long long pages(long long bytes) { return (bytes + kPage - 1) / kPage; }

// The reference run's files and the writes that made them.
Reference reference_run(const std::vector<std::string>& settings) {
  TempDir dir;
  zrb_test::write_example_inputs(dir, settings);
  zrb_test::ProgramRun p = zrb_test::run_program(dir);
  EXPECT_EQ(p.status, 0) << p.output;
  Reference ref;
  ref.report = zrb_test::read_file(dir.file(REPORT));
  ref.abundances = zrb_test::read_file(dir.file(ABUNDANCES));
  ref.isotopes = zrb_test::read_file(dir.file(ISOTOPES));

  std::vector<std::string> report = zrb_test::split_lines(ref.report);
  EXPECT_EQ(report.size(), 8920u);
  long long size = 0;
  for (std::size_t j = 0; j + 10 <= report.size(); j += 10) {
    const long long start = size;
    size += static_cast<long long>(report[j].size()) + 1;  // the reaction line
    ref.writes.push_back({REPORT, Target::report, size, start});
    for (std::size_t k = j + 1; k < j + 10; ++k) size += static_cast<long long>(report[k].size()) + 1;
    ref.writes.push_back({REPORT, Target::report, size, start});  // lines 2-10
  }
  std::vector<std::string> a = zrb_test::split_lines(ref.abundances);
  std::vector<std::string> i = zrb_test::split_lines(ref.isotopes);
  EXPECT_EQ(a.size(), i.size());
  long long sa = static_cast<long long>(a[0].size()) + 1;
  long long si = static_cast<long long>(i[0].size()) + 1;
  ref.writes.push_back({ABUNDANCES, Target::abundance_header, sa, 0});
  ref.writes.push_back({ISOTOPES, Target::isotope_header, si, 0});
  for (std::size_t r = 1; r < a.size(); ++r) {
    sa += static_cast<long long>(a[r].size()) + 1;
    ref.writes.push_back({ABUNDANCES, Target::abundance_row, sa, 0});
    si += static_cast<long long>(i[r].size()) + 1;
    ref.writes.push_back({ISOTOPES, Target::isotope_row, si, 0});
  }
  return ref;
}

// What the files must hold after the run stops at write `failing`: every
// earlier write, and none of the failing one (in the report, none of its
// reaction's block).
struct Expected {
  std::string report, abundances, isotopes;
  bool abundances_exist = true, isotopes_exist = true;
  const char* failing_file;
};

Expected expected_after(const Reference& ref, std::size_t failing) {
  Expected e;
  long long report = 0, abundances = -1, isotopes = -1;
  for (std::size_t w = 0; w < failing; ++w) {
    const Write& x = ref.writes[w];
    if (x.file == REPORT) report = x.size_after;
    if (x.file == ABUNDANCES) abundances = x.size_after;
    if (x.file == ISOTOPES) isotopes = x.size_after;
  }
  const Write& f = ref.writes[failing];
  e.failing_file = f.file;
  if (f.file == REPORT) report = f.block_start;
  // A file whose first write fails exists, empty: it was created.
  if (f.file == ABUNDANCES && abundances < 0) abundances = 0;
  if (f.file == ISOTOPES && isotopes < 0) isotopes = 0;
  e.report = ref.report.substr(0, static_cast<std::size_t>(report));
  e.abundances_exist = abundances >= 0;
  e.isotopes_exist = isotopes >= 0;
  if (e.abundances_exist) e.abundances = ref.abundances.substr(0, static_cast<std::size_t>(abundances));
  if (e.isotopes_exist) e.isotopes = ref.isotopes.substr(0, static_cast<std::size_t>(isotopes));
  return e;
}

// The first write that passes a per-file byte limit.
std::size_t first_over_file_size(const Reference& ref, long long limit) {
  for (std::size_t w = 0; w < ref.writes.size(); ++w)
    if (ref.writes[w].size_after > limit) return w;
  return ref.writes.size();
}

// Pages all files hold after each write.
std::vector<long long> pages_after(const Reference& ref) {
  std::vector<long long> out;
  long long report = 0, abundances = 0, isotopes = 0;
  for (const Write& x : ref.writes) {
    long long& size = x.file == REPORT ? report : x.file == ABUNDANCES ? abundances : isotopes;
    size = x.size_after;
    out.push_back(pages(report) + pages(abundances) + pages(isotopes));
  }
  return out;
}

// The n-th write (from 0) of the target kind that needs a page more than
// the writes before it left, so that a disk with exactly their pages free
// fails at it; -1 if there is none.
long long page_taking_write(const Reference& ref, Target target, int n) {
  const std::vector<long long> after = pages_after(ref);
  for (std::size_t w = 0; w < ref.writes.size(); ++w) {
    const long long before = w == 0 ? 0 : after[w - 1];
    if (ref.writes[w].kind == target && after[w] > before && n-- == 0) return static_cast<long long>(w);
  }
  return -1;
}

// ------------------------------------------------------------ the table

enum class Limit { file_size, full_disk };

struct Case {
  std::string name;
  Limit limit;
  bool ignore_sigxfsz;
  Target target;
  std::vector<std::string> settings;
};

// Enough passes for the abundance file (698 + 1 characters a row) to grow
// past the rate report (308632 bytes): 460 rows.
const std::vector<std::string> kLongRun = {"pass-count=460000"};
const std::vector<std::string> kNoPasses = {"pass-count=0"};

std::vector<Case> cases() {
  return {
      // The limit falls inside the rate report: a third of it.
      {"ReportUnderFileSizeLimitSignalIgnored", Limit::file_size, true, Target::report, kNoPasses},
      {"ReportUnderFileSizeLimitSignalAtDefault", Limit::file_size, false, Target::report, kNoPasses},
      // The limit falls inside a row of the abundance file, half-way from
      // the report's length to the reference file's.
      {"AbundancesUnderFileSizeLimitSignalIgnored", Limit::file_size, true, Target::abundance_row, kLongRun},
      {"AbundancesUnderFileSizeLimitSignalAtDefault", Limit::file_size, false, Target::abundance_row, kLongRun},
      // The disk fills at the third page-taking write of its kind (the
      // header: at its first).
      {"ReportOnFullDisk", Limit::full_disk, false, Target::report, kNoPasses},
      {"AbundanceHeaderOnFullDisk", Limit::full_disk, false, Target::abundance_header, kLongRun},
      {"AbundanceRowOnFullDisk", Limit::full_disk, false, Target::abundance_row, kLongRun},
      {"IsotopeRowOnFullDisk", Limit::full_disk, false, Target::isotope_row, kLongRun},
  };
}

class WriteFailure : public ::testing::TestWithParam<Case> {};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void expect_file(const std::string& path, bool exists, const std::string& expected, const char* what) {
  zrb_test::ResultFile f = zrb_test::read_result_file(path);
  ASSERT_EQ(f.exists, exists) << what;
  if (!exists) return;
  const std::string text = zrb_test::read_file(path);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << what << " does not end with a complete line";
  EXPECT_EQ(text.size(), expected.size()) << what;
  EXPECT_TRUE(text == expected) << what << " is not the reference run's file up to a complete line";
}

TEST_P(WriteFailure, LeavesCompleteLinesAndSaysWhichFile) {
  const Case& c = GetParam();
  const Reference ref = reference_run(c.settings);
  TempDir run_dir, console_dir;

  std::size_t failing = 0;
  long long file_size_limit = 0;
  std::unique_ptr<SmallDisk> disk;
  if (c.limit == Limit::file_size) {
    const long long report = static_cast<long long>(ref.report.size());
    const long long abundances = static_cast<long long>(ref.abundances.size());
    file_size_limit = c.target == Target::report ? report / 3 : report + (abundances - report) / 2;
    failing = first_over_file_size(ref, file_size_limit);
    zrb_test::write_example_inputs(run_dir, c.settings);
  } else {
    std::string why;
    if (!SmallDisk::available(&why)) GTEST_SKIP() << why;
    const long long w = page_taking_write(ref, c.target, c.target == Target::abundance_header ? 0 : 2);
    ASSERT_GE(w, 0);
    failing = static_cast<std::size_t>(w);
    disk = std::make_unique<SmallDisk>(run_dir.path(), 4 << 20);
    ASSERT_TRUE(disk->mounted());
    zrb_test::write_example_inputs(run_dir, c.settings);
    disk->leave_free(failing == 0 ? 0 : pages_after(ref)[failing - 1]);
  }
  ASSERT_LT(failing, ref.writes.size()) << "the limit is never reached";
  ASSERT_EQ(ref.writes[failing].kind, c.target);
  const Expected e = expected_after(ref, failing);

  LimitedRun r = run_limited(run_dir.path(), console_dir.path(), file_size_limit, c.ignore_sigxfsz);
  EXPECT_EQ(r.signal, 0) << "ended by signal " << r.signal;
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.error_output, "");
  ASSERT_FALSE(r.console.empty());
  const std::string reason = c.limit == Limit::file_size ? "File too large" : "No space left on device";
  const std::string message = e.failing_file == REPORT
                                  ? std::string(" Could not write the rate report ") + REPORT + ": " + reason
                                  : std::string(" Could not create or write the results file ") + e.failing_file +
                                        ": " + reason;
  EXPECT_EQ(r.console.back(), message);
  for (const std::string& line : r.console) EXPECT_NE(line, " DONE...");

  expect_file(run_dir.file(REPORT), true, e.report, REPORT);
  expect_file(run_dir.file(ABUNDANCES), e.abundances_exist, e.abundances, ABUNDANCES);
  expect_file(run_dir.file(ISOTOPES), e.isotopes_exist, e.isotopes, ISOTOPES);
  // The report keeps whole ten-line blocks.
  EXPECT_EQ(zrb_test::split_lines(e.report).size() % 10, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFailure, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// With SIGXFSZ ignored a write past the file-size limit fails with EFBIG
// instead of ending the process. The child writes 2000 bytes under a limit
// of 1000: the first write stops at the limit, the second fails.
TEST(FileSizeSignal, IgnoredMakesTheWriteFailInsteadOfEndingTheProcess) {
  TempDir dir;
  const std::string path = dir.file("big");
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit = {1000, 1000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    zrb::driver::ignore_file_size_signal();
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string bytes(2000, 'x');
    if (write(fd, bytes.data(), bytes.size()) != 1000) _exit(11);
    if (write(fd, bytes.data(), 1000) != -1 || errno != EFBIG) _exit(12);
    _exit(0);
  }
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << WTERMSIG(raw);
  EXPECT_EQ(WEXITSTATUS(raw), 0);
}

}  // namespace
