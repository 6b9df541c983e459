// The whole bundled example (20000 passes), in each mode: in this process
// through zrb::driver::run_model, and as its own process (the executable, with
// start-up and dynamic loading; --fast for the fast mode).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>

#include "bench_run_dir.h"
#include "example_state.h"
#include "driver/model_run.h"

// POSIX leaves this declaration to the program; posix_spawn gets it below so that the child
// inherits this process's environment.
extern char** environ;

namespace {

void run_in_process(benchmark::State& state, bool fast) {
  zrb_bench::RunDirectory dir;
  auto run = std::make_unique<zrb::driver::ModelRun>();
  for (auto _ : state) {
    *run = zrb::driver::ModelRun{};
    // Set again on each pass, because the assignment above puts the whole run, method settings
    // included, back to its defaults.
    run->integrator.method.simd = zrb_bench::chosen_path();
    run->integrator.method.fast = fast;
    const zrb::driver::ExitStatus status = dir.run_quietly(run.get());
    if (status != zrb::driver::ExitStatus::normal_end) state.SkipWithError("the run failed");
  }
}
void BM_example_run_in_process(benchmark::State& state) { run_in_process(state, state.range(0) != 0); }
BENCHMARK(BM_example_run_in_process)->ArgName("fast")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", zrb_bench::fastest);

void BM_example_run_process(benchmark::State& state) {
  zrb_bench::RunDirectory dir;
  const bool fast = state.range(0) != 0;
  for (auto _ : state) {
    const int status = dir.with_quiet_stdout([&dir, fast] {
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // The change of directory happens in the child alone, so this process keeps its own working
      // directory.
      posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
      char program[] = ZRB_SURFACE_EQ_PATH;
      char option[] = "--fast";
      // Without fast the second entry is null and ends the argument list early, so the child sees
      // only its program name.
      char* argv[] = {program, fast ? option : nullptr, nullptr};
      pid_t pid = 0;
      // Stays -1 if the spawn fails. The low seven bits of -1 are all set, so WIFEXITED is false
      // and the failure is reported like that of a run that ended badly.
      int raw = -1;
      if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0)
        ::waitpid(pid, &raw, 0);
      posix_spawn_file_actions_destroy(&actions);
      return raw;
    });
    // The exit code means something only after a normal exit, hence the order of the two tests.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the run failed");
  }
}
BENCHMARK(BM_example_run_process)->ArgName("fast")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond)->ComputeStatistics("min", zrb_bench::fastest);

}  // namespace
