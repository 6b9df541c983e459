// The library under hostile use: what it writes (never through a planted
// link, never into a FIFO), the one-run-per-directory lock it shares with
// the program, the coefficients and requests it refuses before a run, and
// a run stopped from outside. Each table states the fault and the outcome.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "api/zrb_surface.h"
#include "api/input_data.h"
#include "driver/run_lock.h"
#include "example_run.h"

namespace {

using zrb_test::TempDir;

constexpr const char* ABUNDANCES = "ZRB_results.dat";
constexpr const char* ISOTOPES = "ZRB_isotope_results.dat";
constexpr const char* REPORT = "ZRB_rates_ouput.dat";

const zrb::Inputs& example() {
  static const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  return inputs;
}

const std::string kLocked =
    "Another run is working in this directory (it holds ZRB_surface_EQ_inputs.dat); this run stops "
    "without touching its files";

zrb::RunOptions writing(const TempDir& dir, zrb::FilesToWrite files = zrb::FilesToWrite::results) {
  zrb::RunOptions o;
  o.files = files;
  o.directory = dir.path();
  return o;
}

// The message of the OutputError a call throws, or "" when it throws none.
std::string output_error(const std::function<void()>& call) {
  try {
    call();
  } catch (const zrb::OutputError& e) {
    return e.what();
  }
  return "";
}

// A regression would wait on a FIFO for ever: the alarm of a test that
// could wait ends its process (a failure) after a minute.
struct Deadline {
  Deadline() { alarm(60); }
  ~Deadline() { alarm(0); }
};

// ------------------------------------------------------------ output names

struct PlantedCase {
  const char* name;
  const char* planted_at;
  bool fifo;  // a FIFO; otherwise a link to a file outside the directory
  zrb::FilesToWrite files;
  const char* error;  // the OutputError's reason after "<path>: ", or "" for none
};
void PrintTo(const PlantedCase& c, std::ostream* os) { *os << c.name; }
class PlantedAtAnOutputName : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedAtAnOutputName, IsReplacedOrRefusedNeverFollowed) {
  const Deadline deadline;
  const PlantedCase& c = GetParam();
  TempDir dir, outside;
  const std::string target = outside.file("precious.txt");
  zrb_test::write_file(target, "an unrelated file\n");
  const std::string at = dir.file(c.planted_at);
  if (c.fifo)
    ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
  else
    ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
  const zrb::Inputs short_run = example().with_settings({{"pass-count", 2000LL}});
  const std::string error = output_error([&] { zrb::run(short_run, writing(dir, c.files)); });
  if (c.error[0] != '\0') {
    EXPECT_EQ(error, std::string(c.fifo && std::string(c.planted_at) == REPORT ? "Could not create the rate report "
                                                                                : "Could not create or write the results file ") +
                         at + ": " + c.error);
  } else {
    EXPECT_EQ(error, "");
    struct stat st;
    ASSERT_EQ(lstat(at.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was followed, not replaced";
    EXPECT_EQ(zrb_test::split_lines(zrb_test::read_file(dir.file(ISOTOPES))).size(), 3u);
  }
  EXPECT_EQ(zrb_test::read_file(target), "an unrelated file\n");
}

const char kFifo[] = "Is a FIFO (a named pipe), not a regular file";

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedAtAnOutputName,
    ::testing::Values(PlantedCase{"LinkAtTheAbundanceFile", ABUNDANCES, false, zrb::FilesToWrite::results, ""},
                      PlantedCase{"LinkAtTheIsotopeFile", ISOTOPES, false, zrb::FilesToWrite::results, ""},
                      PlantedCase{"LinkAtTheRateReport", REPORT, false, zrb::FilesToWrite::all, ""},
                      PlantedCase{"FifoAtTheAbundanceFile", ABUNDANCES, true, zrb::FilesToWrite::results, kFifo},
                      PlantedCase{"FifoAtTheRateReport", REPORT, true, zrb::FilesToWrite::all, kFifo}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputNames, AFifoIsRefusedNotWaitedOn) {
  const Deadline deadline;
  TempDir dir;
  zrb_test::write_example_inputs(dir, {});
  std::filesystem::remove(dir.file("ZRBX.specs"));
  ASSERT_EQ(mkfifo(dir.file("ZRBX.specs").c_str(), 0644), 0);
  try {
    zrb::Inputs::from_dir(dir.path());
    FAIL() << "no InputError";
  } catch (const zrb::InputError& e) {
    EXPECT_NE(std::string(e.what()).find("Species file '" + dir.file("ZRBX.specs") + "' cannot be opened: " + kFifo),
              std::string::npos)
        << e.what();
  }
}

// ------------------------------------------------------------ the lock

// The first rows of a long run have reached its directory.
void wait_for_rows(const TempDir& dir) {
  for (int i = 0; i < 2000 && zrb_test::split_lines(zrb_test::read_file(dir.file(ISOTOPES))).size() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

const std::vector<std::string> kLongRun = {"pass-count=1000000"};

TEST(DirectoryLock, ALibraryRunIsRefusedWhereTheProgramRuns) {
  TempDir dir;
  zrb_test::write_example_inputs(dir, kLongRun);
  const pid_t program = fork();
  if (program == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(121);
    const int out = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    execl(ZRB_SURFACE_EQ_PATH, ZRB_SURFACE_EQ_PATH, static_cast<char*>(nullptr));
    _exit(122);
  }
  wait_for_rows(dir);
  const zrb::Inputs inputs = zrb::Inputs::from_dir(dir.path());
  EXPECT_EQ(output_error([&] { zrb::run(inputs.with_settings({{"pass-count", 1000LL}}), writing(dir)); }), kLocked);
  int raw = 0;
  waitpid(program, &raw, 0);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  // The program's rows are its own: 400 of them, none of the library's.
  EXPECT_EQ(zrb_test::split_lines(zrb_test::read_file(dir.file(ISOTOPES))).size(), 1001u);
}

TEST(DirectoryLock, WhileALibraryRunWritesNeitherTheProgramNorAnotherRunMay) {
  TempDir dir;
  zrb_test::write_example_inputs(dir, kLongRun);
  const zrb::Inputs inputs = zrb::Inputs::from_dir(dir.path());
  std::string first_error = "not run";
  std::thread first([&] { first_error = output_error([&] { zrb::run(inputs, writing(dir)); }); });
  wait_for_rows(dir);
  // Another library run in the same process (a thread), and the program.
  const std::string second = output_error([&] { zrb::run(inputs.with_settings({{"pass-count", 1000LL}}), writing(dir)); });
  const zrb_test::ProgramRun program = zrb_test::run_program(dir);
  first.join();
  EXPECT_EQ(first_error, "");
  EXPECT_EQ(second, kLocked);
  EXPECT_EQ(program.status, 2);
  EXPECT_NE(program.output.find(" " + kLocked), std::string::npos) << program.output;
  EXPECT_EQ(zrb_test::split_lines(zrb_test::read_file(dir.file(ISOTOPES))).size(), 1001u);
  // A directory without a run-inputs file is held as well.
  TempDir empty;
  const zrb::driver::RunLock held(empty.path().c_str());
  ASSERT_FALSE(held.held_elsewhere());
  EXPECT_EQ(output_error([&] { zrb::run(inputs.with_settings({{"pass-count", 1000LL}}), writing(empty)); }), kLocked);
  EXPECT_FALSE(std::filesystem::exists(empty.file(ISOTOPES)));
}

// ------------------------------------------------------------ coefficients

// Each of these ran to a normal end with negative abundances (a negative
// K), or failed as a corrector failure naming nothing (a K not finite).
struct CoefficientCase {
  const char* name;
  std::function<zrb::Inputs()> inputs;
  std::function<void(zrb::RateTable&)> edit;  // a rate table handed to the run, or none
  const char* message;                        // the start of the InputError's text
  const char* source;                         // where it says the K came from
};
void PrintTo(const CoefficientCase& c, std::ostream* os) { *os << c.name; }
class BadCoefficient : public ::testing::TestWithParam<CoefficientCase> {};

zrb::Inputs with(std::vector<std::pair<std::string, zrb::SettingValue>> settings) {
  return example().with_settings(settings);
}

// The example with reaction j's activation energy/kB replaced.
zrb::Inputs with_barrier(int j, double G) {
  zrb::Inputs::Data d = example().data();
  d.reactions[j - 1].G = G;
  return zrb::Inputs::from_data(d);
}

TEST_P(BadCoefficient, IsAnInputErrorNamingTheReactionBeforeTheRun) {
  const CoefficientCase& c = GetParam();
  const zrb::Inputs inputs = c.inputs();
  std::unique_ptr<zrb::RateTable> table;
  if (c.edit) {
    table = std::make_unique<zrb::RateTable>(zrb::compute_rates(inputs));
    c.edit(*table);
  }
  zrb::RunOptions o;
  o.output_times = {1.0, 100.0};
  try {
    zrb::try_run(inputs, o, table.get());
    FAIL() << "no InputError";
  } catch (const zrb::InputError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind(c.message, 0), 0u) << what;
    EXPECT_NE(what.find(c.source), std::string::npos) << what;
  }
}

const char kTable[] = "It is in the rate table handed to the run: change its K there";
const char kTunnelling[] = "a zero or negative activation energy/kB in reactions 19-114 and 449-544";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadCoefficient,
    ::testing::Values(
        CoefficientCase{"NegativeInTheRateTable", [] { return example(); }, [](zrb::RateTable& t) { t.K(45) = -1; },
                        "The rate coefficient of reaction 45 (CH3 + H --> CH4) is K = -1, which is negative; a run "
                        "needs every K finite and at least 0.",
                        kTable},
        CoefficientCase{"NaNInTheRateTable", [] { return example(); }, [](zrb::RateTable& t) { t.K(200) = NAN; },
                        "The rate coefficient of reaction 200 (CH2D2b + OH --> CH2Db + HDOa) is K = NaN, which is "
                        "not a finite number",
                        kTable},
        CoefficientCase{"NegativeRemovalInTheRateTable", [] { return example(); },
                        [](zrb::RateTable& t) { t.removal = -1e-5; },
                        "The removal coefficient K(902) of gas-phase methane is K = -1.0000000000000001e-05", kTable},
        CoefficientCase{"NegativeFixedRate", [] { return with({{"fixed-rate", -10.0}}); }, nullptr,
                        "The rate coefficient of reaction 351 (CH4 + gas --> 12gH4) is K = -10, which is negative",
                        "setting 8 (fixed rate)"},
        CoefficientCase{"NegativeFixedRateFactor", [] { return with({{"fixed-rate-factor", -1.0}}); }, nullptr,
                        "The rate coefficient of reaction 415 ", "setting 7 (fixed-rate factor) times setting 8"},
        CoefficientCase{"NegativeExchangePrefactor", [] { return with({{"exchange-prefactor", -1.0}}); }, nullptr,
                        "The rate coefficient of reaction 367 ", "setting 10 (exchange pre-factor)"},
        CoefficientCase{"NegativeRemoval", [] { return with({{"removal", -1.0}}); }, nullptr,
                        "The removal coefficient K(902) of gas-phase methane is K = -1, which is negative",
                        "setting 11 (removal coefficient)"},
        CoefficientCase{"TemperatureJustAboveAbsoluteZero", [] { return with({{"temperature", -273.0}}); }, nullptr,
                        "The rate coefficient of reaction 19 (CH + H --> CH2) is K = NaN, which is not a finite number",
                        kTunnelling},
        CoefficientCase{"TemperatureHuge", [] { return with({{"temperature", 1e308}}); }, nullptr,
                        "The rate coefficient of reaction 1 ", "is not a finite number"},
        CoefficientCase{"ZeroBarrierInATunnellingRange", [] { return with_barrier(50, 0.0); }, nullptr,
                        "The rate coefficient of reaction 50 ", kTunnelling},
        CoefficientCase{"HugeBarrierInATunnellingRange", [] { return with_barrier(19, 1e6); }, nullptr,
                        "The rate coefficient of reaction 19 (CH + H --> CH2) is K = NaN", kTunnelling}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadCoefficient, ZeroIsAValidCoefficient) {
  zrb::RateTable t = zrb::compute_rates(example());
  for (int j = 351; j <= 366; ++j) t.K(j) = 0.0;
  t.removal = -0.0;
  zrb::RunOptions o;
  o.output_times = {1.0, 100.0};
  EXPECT_TRUE(zrb::run(example(), o, &t).ok());
}

// ------------------------------------------------------------ stopping a run

// A run stopped from outside (Ctrl-C in Python, a cancelled ensemble) ends
// within about 20 ms of the request, between integrator calls or between
// the steps of one call, and keeps the rows it made, bit for bit those of
// the same run left alone.
struct StopCase {
  const char* name;
  std::vector<std::pair<std::string, zrb::SettingValue>> settings;
  int every;
  std::vector<double> output_times;
  int max_steps;
  bool flux_totals;
};
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
class StoppedRun : public ::testing::TestWithParam<StopCase> {};

TEST_P(StoppedRun, EndsSoonAfterTheRequestAndKeepsItsRows) {
  const StopCase& c = GetParam();
  const zrb::Inputs inputs = example().with_settings(c.settings);
  zrb::RunOptions o;
  o.every = c.every;
  o.output_times = c.output_times;
  o.max_steps = c.max_steps;
  o.flux_totals = c.flux_totals;
  using clock = std::chrono::steady_clock;
  const auto request = clock::now() + std::chrono::milliseconds(300);
  clock::time_point answered{};
  o.stop_requested = [&] {
    const auto now = clock::now();
    if (now < request) return false;
    answered = now;
    return true;
  };
  const zrb::Result r = zrb::try_run(inputs, o);
  const auto returned = clock::now();
  EXPECT_EQ(r.status, zrb::ExitStatus::interrupted);
  EXPECT_FALSE(r.ok());
  // Asked within 100 ms of the request (every 20 ms, and every 32nd call or
  // step); the run ends right after the answer. Its return includes letting
  // go of the room reserved for its rows (slow under the sanitizers).
  EXPECT_LT(answered - request, std::chrono::milliseconds(100)) << "the run was not asked in time";
  EXPECT_LT(returned - request, std::chrono::seconds(2)) << "the run went on after the request";
  EXPECT_EQ(r.console.find("DONE..."), std::string::npos);
  if (c.flux_totals) {
    EXPECT_EQ(r.flux_totals.size(), r.rows() * zrb::Result::FLUX_TOTALS);
  }
  try {
    zrb::run(inputs, o);
    FAIL() << "run() did not throw Interrupted";
  } catch (const zrb::Interrupted& e) {
    EXPECT_TRUE(e.result().interrupted());
  }
  if (r.rows() == 0) return;
  // The same run, left alone up to the rows the stopped one made.
  zrb::RunOptions whole = o;
  whole.stop_requested = nullptr;
  std::vector<std::pair<std::string, zrb::SettingValue>> shorter = c.settings;
  if (c.output_times.empty())
    shorter.push_back({"pass-count", static_cast<long long>(r.rows()) * c.every + 1});
  else
    whole.output_times.resize(r.rows());
  const zrb::Result reference = zrb::run(example().with_settings(shorter), whole);
  ASSERT_GE(reference.rows(), r.rows());
  for (std::size_t k = 0; k < r.rows(); ++k) {
    EXPECT_EQ(r.times[k], reference.times[k]);
    for (int i = 1; i <= zrb::NSPECIES; ++i) ASSERT_EQ(r.abundance(k, i), reference.abundance(k, i)) << k;
  }
}

std::vector<double> every_second(int n) {
  std::vector<double> t;
  for (int k = 1; k <= n; ++k) t.push_back(k);
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoppedRun,
    ::testing::Values(
        // Two thousand million passes, a row every 10000 (minutes):
        // stopped between calls.
        StopCase{"OnThePassGrid", {{"pass-count", 2000000000LL}}, 10000, {}, 500, false},
        StopCase{"WithFluxTotals", {{"pass-count", 2000000000LL}}, 100000, {}, 500, true},
        StopCase{"AtOutputTimes", {}, 1000, every_second(500000), 500, false},
        // One call to 10^12 s at tight tolerances with no step limit: stopped
        // between two steps of that call.
        StopCase{"InsideOneLongCall", {{"rtol", 1e-13}, {"atol", 1e-30}}, 1000, {1e12}, 1000000000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------ requests

TEST(Requests, AResultTooLargeForMemoryIsRefusedBeforeTheRun) {
  // 2^31 - 1 passes with a row at every one: 2.6 TB of rows.
  zrb::RunOptions o;
  o.every = 1;
  const zrb::Inputs huge = example().with_settings({{"pass-count", 2147483647LL}});
  const zrb::ResultSize size = zrb::result_size(huge, o);
  EXPECT_EQ(size.rows, 2147483648u);  // the grid's rows and one spare
  // Per row: 125 doubles of time and state, 10 isotope values, the console's
  // isotope row of 135 characters and its line feed.
  EXPECT_EQ(size.bytes, 2147483648.0 * (8 * 125 + 80 + 136));
  try {
    zrb::try_run(huge, o);
    FAIL() << "no MemoryError";
  } catch (const zrb::MemoryError& e) {
    EXPECT_NE(std::string(e.what()).find("The run asks for 2147483648 rows (a row every 1 of 2147483647 passes): "
                                         "its result needs 2.61 TB (1.22 kB a row)"),
              std::string::npos)
        << e.what();
  }
}

TEST(Requests, AbundanceAndIsotopeRowsOutsideTheResultAreRefused) {
  zrb::RunOptions o;
  o.output_times = {1.0, 2.0};
  const zrb::Result r = zrb::run(example(), o);
  EXPECT_EQ(r.abundance(1, 124), r.states[2 * 124 - 1]);
  // Species 0 and -1 read species 124 and 123 of the row before.
  for (int i : {0, -1, 125}) EXPECT_THROW(r.abundance(1, i), std::out_of_range) << i;
  EXPECT_THROW(r.abundance(2, 1), std::out_of_range);
  EXPECT_THROW(r.isotope(2), std::out_of_range);
}

}  // namespace
