// The integration allocates nothing: from the first call of the integrator
// to the end of the run, the bundled example makes no heap allocation of
// any kind (malloc and its relatives, operator new), its own or inside the
// C and C++ libraries (stdio, formatting, file handling).
//
// How it is counted: this executable replaces malloc, calloc, realloc and
// the aligned allocators with versions that count and forward to glibc's
// own (__libc_malloc and friends), which glibc supports, so that calls from
// inside libc and libstdc++ are seen too; operator new is replaced as well,
// on top of malloc. The counting window opens at the first call of dlsode:
// the executable is linked with --wrap on the integrator's entry point, so
// the driver's calls reach the wrapper below, which opens the window and
// calls the real dlsode.
// The window closes when run_model returns, at the end of the run.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/model_run.h"
#include "api/zrb_surface.h"
#include "integrator/solver.h"
#include "test_inputs.h"

namespace {

struct AllocationLog {
  std::atomic<bool> counting{false};
  std::atomic<long> count{0};
  std::atomic<long> via_new{0};
  static constexpr int kKept = 8;
  // The first few allocations of the window: size and the caller's address.
  std::size_t size[kKept] = {};
  void* caller[kKept] = {};

  void note(std::size_t n, void* from) {
    if (!counting.load(std::memory_order_relaxed)) return;
    const long k = count.fetch_add(1, std::memory_order_relaxed);
    if (k < kKept) {
      size[k] = n;
      caller[k] = from;
    }
  }

  std::string report() const {
    std::ostringstream s;
    for (long k = 0; k < count && k < kKept; ++k) {
      s << "  allocation " << k + 1 << ": " << size[k] << " bytes, called from " << caller[k];
      Dl_info where;
      if (::dladdr(caller[k], &where) != 0)
        s << " in " << (where.dli_sname ? where.dli_sname : "?") << " of " << where.dli_fname;
      s << "\n";
    }
    return s.str();
  }
};

AllocationLog log_;
std::atomic<int> dlsode_calls{0};  // calls from every thread of a run

}  // namespace

// --- the counting allocators ----------------------------------------------------

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) {
  log_.note(n, __builtin_return_address(0));
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
  log_.note(count * n, __builtin_return_address(0));
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
  log_.note(n, __builtin_return_address(0));
  return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
  log_.note(n, __builtin_return_address(0));
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  log_.note(n, __builtin_return_address(0));
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  log_.note(n, __builtin_return_address(0));
  void* p = __libc_memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void* valloc(std::size_t n) {
  log_.note(n, __builtin_return_address(0));
  return __libc_valloc(n);
}
void* pvalloc(std::size_t n) {
  log_.note(n, __builtin_return_address(0));
  return __libc_pvalloc(n);
}
void free(void* p) { __libc_free(p); }

// The driver's calls of dlsode land here (--wrap=dlsode).
// The driver calls the integrator's C++ entry point
//   zrb::integrator::dlsode(Solver&, const OdeSystem&, int, double*, double*, double, int,
//                           const double*, const double*, int, int*, int, double*, int, int*,
//                           int, int)
// whose linker name the link wraps (tests/perf/CMakeLists.txt); a change of
// its arguments makes the link fail here, not the test pass unnoticed.
void __real__ZN3zrb10integrator6dlsodeERNS0_6SolverERKNS0_9OdeSystemEiPdS6_diPKdS8_iPiiS6_iS9_ii(zrb::integrator::Solver& solver, const zrb::integrator::OdeSystem& system,
    int neq, double* y, double* t, double tout, int itol, const double* rtol, const double* atol,
    int itask, int* istate, int iopt, double* rwork, int lrw, int* iwork, int liw, int mf);
void __wrap__ZN3zrb10integrator6dlsodeERNS0_6SolverERKNS0_9OdeSystemEiPdS6_diPKdS8_iPiiS6_iS9_ii(zrb::integrator::Solver& solver, const zrb::integrator::OdeSystem& system,
    int neq, double* y, double* t, double tout, int itol, const double* rtol, const double* atol,
    int itask, int* istate, int iopt, double* rwork, int lrw, int* iwork, int liw, int mf) {
  ++dlsode_calls;
  log_.counting = true;
  __real__ZN3zrb10integrator6dlsodeERNS0_6SolverERKNS0_9OdeSystemEiPdS6_diPKdS8_iPiiS6_iS9_ii(solver, system, neq, y, t, tout, itol, rtol, atol, itask, istate, iopt, rwork, lrw,
      iwork, liw, mf);
}
}  // extern "C"

void* operator new(std::size_t n) {
  if (log_.counting) ++log_.via_new;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// --- the tests --------------------------------------------------------------------

namespace {

// Runs the model in dir with its console sent to a file there.
zrb::driver::ExitStatus run_in_process(const zrb_test::TempDir& dir, zrb::driver::ModelRun* run) {
  zrb_test::InDirectory in(dir);
  const int console = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  zrb::Console out(console);
  const zrb::driver::ExitStatus status = zrb::driver::run_model(run, ".", out);
  log_.counting = false;  // the run has ended
  ::close(console);
  return status;
}

// The counters see what the C library allocates for itself: fopen takes the
// FILE and its buffer from malloc. Without this the test below could pass
// because nothing was counted at all.
TEST(Allocation, TheCounterSeesAllocationsInsideTheCLibrary) {
  const long before = log_.count;
  log_.counting = true;
  std::FILE* f = std::fopen("/dev/null", "w");
  std::fputs("x", f);
  std::fclose(f);
  std::string* s = new std::string(100, 'x');  // operator new, then malloc
  delete s;
  log_.counting = false;
  EXPECT_GE(log_.count - before, 2);
  log_.count = before;
  log_.via_new = 0;
}

TEST(Allocation, NoneFromTheFirstIntegratorCallToTheEndOfTheRun) {
  zrb_test::TempDir dir;
  for (const char* name : {"ZRB_surface_EQ_inputs.dat", "ZRBX.specs", "ZRBXrxns.rates"})
    std::filesystem::copy_file(std::filesystem::path(ZRB_EXAMPLE_DIR) / name, dir.file(name));
  static zrb::driver::ModelRun run;  // large: kept off the test's stack
  log_.count = 0;
  log_.via_new = 0;
  ASSERT_EQ(run_in_process(dir, &run), zrb::driver::ExitStatus::normal_end);
  // The example makes 20000 passes, one dlsode call each, and writes its
  // 20 rows to both result files and the console inside the window.
  ASSERT_EQ(dlsode_calls, 20000);
  EXPECT_EQ(log_.count, 0) << log_.report();
  EXPECT_EQ(log_.via_new, 0);
}

TEST(Allocation, NoneWhileALibraryRunIntegratesAndKeepsItsRows) {
  // The library keeps every row, the console and the messages in memory:
  // room for them is reserved before the first integrator call.
  const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  log_.count = 0;
  log_.via_new = 0;
  dlsode_calls = 0;
  const zrb::Result r = zrb::run(inputs);
  log_.counting = false;
  ASSERT_EQ(dlsode_calls, 20000);
  ASSERT_EQ(r.rows(), 20u);
  EXPECT_EQ(log_.count, 0) << log_.report();
  EXPECT_EQ(log_.via_new, 0);
}

// The fast mode analyses its sparse pattern and makes KLU's factorisation
// objects before the first integrator call; every matrix after that is a
// refactorisation in place.
TEST(Allocation, NoneWhileAFastLibraryRunIntegrates) {
  const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  zrb::RunOptions options;
  options.fast = true;
  log_.count = 0;
  log_.via_new = 0;
  dlsode_calls = 0;
  const zrb::Result r = zrb::run(inputs, options);
  log_.counting = false;
  ASSERT_EQ(dlsode_calls, 20000);
  ASSERT_EQ(r.counters.mode, "fast");
  EXPECT_EQ(log_.count, 0) << log_.report();
  EXPECT_EQ(log_.via_new, 0);
}

// A run that recovers from the integrator's failures keeps its restart
// records in place: restarting allocates nothing either. The example at
// 154 C is restarted once in the exact mode; at 190 C with a methane
// exchange pre-factor of 1 cm2/s on 60 times to 1e10 s the fast mode is.
TEST(Allocation, NoneWhileARunRestartsTheIntegrator) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, zrb::SettingValue>> settings;
    bool fast;
    int times;
    int sensitivity_threads;  // 0: none
  };
  const Case cases[] = {
      {"exact, 154 C", {{"temperature", 154.0}}, false, 0, 0},
      {"fast, 190 C", {{"temperature", 190.0}, {"exchange-prefactor", 1.0}}, true, 60, 0},
      // Each sensitivity thread restarts its copy of the integration.
      {"exact, 154 C, sensitivities on 2 threads", {{"temperature", 154.0}}, false, 0, 2},
  };
  for (const Case& c : cases) {
    const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR).with_settings(c.settings);
    zrb::RunOptions options;
    options.recover = true;
    options.fast = c.fast;
    if (c.sensitivity_threads > 0) {
      options.sensitivities.enabled = true;
      options.sensitivities.threads = c.sensitivity_threads;
      for (int j = 1; j <= 16; ++j) options.sensitivities.parameters.push_back(j * 50);
    }
    for (int k = 0; k < c.times; ++k) options.output_times.push_back(std::pow(10.0, 10.0 * k / (c.times - 1)));
    log_.count = 0;
    log_.via_new = 0;
    dlsode_calls = 0;
    const zrb::Result r = zrb::run(inputs, options);
    log_.counting = false;
    ASSERT_EQ(r.counters.restarts, 1) << c.what;
    EXPECT_EQ(log_.count, 0) << c.what << "\n" << log_.report();
    EXPECT_EQ(log_.via_new, 0) << c.what;
    if (c.sensitivity_threads > 0) {
      ASSERT_EQ(r.sensitivities.threads, c.sensitivity_threads) << c.what;
    }
  }
}

// A closed vessel integrates other generated functions (its own right-hand
// side, Jacobian, column groups and LU), in either mode, with nothing made
// while integrating.
TEST(Allocation, NoneWhileAClosedLibraryRunIntegrates) {
  const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  for (bool fast : {false, true}) {
    zrb::RunOptions options;
    options.closed = true;
    options.fast = fast;
    log_.count = 0;
    log_.via_new = 0;
    dlsode_calls = 0;
    const zrb::Result r = zrb::run(inputs, options);
    log_.counting = false;
    ASSERT_EQ(dlsode_calls, 20000) << fast;
    ASSERT_TRUE(r.closed);
    EXPECT_EQ(log_.count, 0) << fast << "\n" << log_.report();
    EXPECT_EQ(log_.via_new, 0) << fast;
  }
}

// The step polynomials of a dense output have room for
// DenseOutput::RESERVED_STEPS steps before the first integrator call, far
// more than the example takes.
TEST(Allocation, NoneWhileALibraryRunKeepsItsStepPolynomials) {
  const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  zrb::RunOptions options;
  for (int i = 1; i <= zrb::NSPECIES; ++i) options.dense_species.push_back(i);
  log_.count = 0;
  log_.via_new = 0;
  dlsode_calls = 0;
  const zrb::Result r = zrb::run(inputs, options);
  log_.counting = false;
  ASSERT_EQ(dlsode_calls, 20000);
  ASSERT_EQ(r.dense.steps(), static_cast<std::size_t>(r.counters.steps));
  EXPECT_EQ(log_.count, 0) << log_.report();
  EXPECT_EQ(log_.via_new, 0);
}

}  // namespace

namespace {

// With forward sensitivities on two threads (each integrating the state):
// the vectors, their rows and the threads are made before the first
// integrator call; the threads wait at a gate until the run integrates.
TEST(Allocation, NoneWhileARunWithSensitivitiesIntegrates) {
  const zrb::Inputs inputs = zrb::Inputs::from_dir(ZRB_EXAMPLE_DIR);
  for (bool fast : {false, true}) {
    zrb::RunOptions options;
    options.fast = fast;
    options.sensitivities.enabled = true;
    options.sensitivities.threads = 2;
    for (int j = 1; j <= 40; ++j) options.sensitivities.parameters.push_back(j * 20);
    log_.count = 0;
    log_.via_new = 0;
    dlsode_calls = 0;
    const zrb::Result r = zrb::run(inputs, options);
    log_.counting = false;
    ASSERT_EQ(dlsode_calls, 40000) << fast;  // the two threads' 20000 calls each
    ASSERT_EQ(r.sensitivities.threads, 2) << fast;
    EXPECT_EQ(log_.count, 0) << fast << "\n" << log_.report();
    EXPECT_EQ(log_.via_new, 0) << fast;
  }
}

}  // namespace
