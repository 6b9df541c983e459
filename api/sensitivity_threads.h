// A run's forward sensitivities split over threads: the parameters in
// ranges of whole blocks, the first range carried by the run itself, each
// other by a thread of its own that integrates a copy of the run (after
// its rate stage) with only that range's vectors. The state's arithmetic
// is the same in every copy, so every thread takes the same steps to the
// bit and each vector's result does not depend on the split.
//
// Everything is made, and the threads started, before the first
// integrator call; the threads wait at a gate until start(), so that no
// allocation of theirs falls into the integration.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/zrb_surface.h"
#include "driver/integration_stage.h"
#include "driver/model_run.h"
#include "driver/run_sensitivities.h"

namespace zrb {

class SensitivityThreads {
 public:
  // For `run` after its rate stage, with the run's schedule and the rows
  // it expects.
  SensitivityThreads(const driver::ModelRun& run, const SensitivityRequest& request,
                     const driver::OutputSchedule& schedule, std::size_t expected_rows);
  ~SensitivityThreads();
  SensitivityThreads(const SensitivityThreads&) = delete;
  SensitivityThreads& operator=(const SensitivityThreads&) = delete;

  // The first range, for the run's own integration stage.
  driver::RunSensitivities* own() { return own_.get(); }
  // Lets the threads integrate.
  void start();
  // The parameters of the columns, in order.
  const std::vector<int>& parameters() const { return parameters_; }
  // Waits for the threads and gathers every range into `out`, for a run
  // that kept `rows` rows. A failure of a thread (an exception) is raised
  // here; a thread that ended otherwise than the run is a logic error. An
  // interrupted run keeps no sensitivities: `out` is left empty.
  void finish(std::size_t rows, driver::ExitStatus status, SensitivityResult* out);

 private:
  struct Helper;
  // Waits for the threads to end their integrations.
  void stop();
  // Ends the threads' integrations early, at their next look at the stop
  // check (a run interrupted or given up: its sensitivities are dropped).
  void abandon();
  static bool abandoned_of(void* threads);

  std::vector<int> parameters_;
  std::vector<std::size_t> first_;  // first vector of each range, then the count
  bool keep_states_;
  std::unique_ptr<driver::RunSensitivities> own_;
  std::vector<std::unique_ptr<Helper>> helpers_;
  std::atomic<int> gate_{0};  // 0 wait, 1 integrate, 2 give up
  // The threads' own stop check: they must not answer the run's (an
  // interrupt would stop each at another step); they stop when the run did.
  std::atomic<bool> abandoned_{false};
  driver::StopCheck stop_check_;
  std::vector<double> outputs_, states_;  // the gathered rows, reserved beforehand
};

}  // namespace zrb
