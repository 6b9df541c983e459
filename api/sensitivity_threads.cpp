/*
 * Integrates one copy of the run for each range of sensitivity parameters but the first, which the
 * run's own integration carries, and joins the ranges' columns into one result. The constructor
 * makes the copies and starts their threads, which spin on gate_ until start() opens it; finish()
 * joins them, compares each status and row count with the run's, and gathers the values. start()
 * must come before finish(): a gate still at 0 is closed by stop(), and the threads then return
 * without integrating. Destruction abandons and joins whatever is still running.
 */
#include "api/sensitivity_threads.h"

#include <algorithm>
#include <stdexcept>

#include "driver/isotope_results.h"

namespace zrb {

// The order must be the driver's own order of outputs, since finish() copies them by index; the
// assertion below compares only the number.
const char* const SensitivityResult::OUTPUT_NAMES[SensitivityResult::OUTPUTS] = {
    "dD_CH",    "dD_CH2",         "dD_CH3",   "dD_CH4(g)", "d13C_CH2", "d13_CH3",
    "d13_CH4(g)", "D_CH2D2(g)_sto", "D_13CH3D", "N(CH4)",    "rate_CH4"};
static_assert(SensitivityResult::OUTPUTS == driver::NOUTPUTS, "the outputs of output_derivatives.h");

// Held by pointer, so the address the thread keeps stays valid while helpers_ grows. Each helper
// has its own console and message text, so threads never write to a shared string.
struct SensitivityThreads::Helper {
  std::unique_ptr<driver::ModelRun> run;
  std::unique_ptr<driver::RunSensitivities> sensitivities;
  std::string console, messages;
  driver::OutputSchedule schedule;
  driver::ExitStatus status = driver::ExitStatus::normal_end;
  std::exception_ptr error;
  std::thread thread;
};

SensitivityThreads::SensitivityThreads(const driver::ModelRun& run, const SensitivityRequest& request,
                                       const driver::OutputSchedule& schedule,
                                       std::size_t expected_rows)
    : parameters_(request.parameters.empty() ? driver::all_parameters() : request.parameters),
      keep_states_(request.keep_states) {
  const int block = integrator::Sensitivities::kBlock;
  const std::size_t count = parameters_.size();
  // Rounded up, so a partly filled last block counts: 10 parameters in blocks of 4 would give 13 /
  // 4 = 3 blocks.
  const std::size_t blocks = (count + block - 1) / block;
  std::size_t threads = request.threads > 0 ? static_cast<std::size_t>(request.threads)
                                            : std::max(1u, std::thread::hardware_concurrency());
  // Every vector shapes the steps in the error test: one thread then.
  if (request.in_error_test) threads = 1;
  // More threads than blocks would leave some with an empty range. With those 3 blocks and 2
  // threads, first_ becomes 0, 4, 10: the last bound, 12, is cut to the count.
  threads = std::max<std::size_t>(1, std::min(threads, blocks));
  for (std::size_t t = 0; t <= threads; ++t)
    first_.push_back(std::min(count, (t * blocks / threads) * block));

  stop_check_.requested = abandoned_of;
  stop_check_.context = this;
  const driver::IntegrationMethod& method = run.integrator.method;
  auto range = [&](std::size_t t) {
    return std::vector<int>(parameters_.begin() + static_cast<std::ptrdiff_t>(first_[t]),
                            parameters_.begin() + static_cast<std::ptrdiff_t>(first_[t + 1]));
  };
  own_ = std::make_unique<driver::RunSensitivities>(run.K, range(0), method.simd, request.in_error_test,
                                            keep_states_, expected_rows);
  outputs_.reserve(expected_rows * driver::NOUTPUTS * count);
  if (keep_states_) states_.reserve(expected_rows * count * NSPECIES);

  for (std::size_t t = 1; t < threads; ++t) {
    auto h = std::make_unique<Helper>();
    h->run = std::make_unique<driver::ModelRun>(run);
    driver::prepare_integration(h->run->integrator);
    h->sensitivities = std::make_unique<driver::RunSensitivities>(
        h->run->K, range(t), method.simd, request.in_error_test, keep_states_, expected_rows);
    // As the run's own: restarts add their messages and lines.
    const std::size_t restart_text = schedule.recover ? MAX_RESTARTS * 3072 : 0;
    h->console.reserve(24576 + expected_rows * (driver::ISOTOPE_ROW_LENGTH + 1) + restart_text);
    h->messages.reserve(4096 + restart_text);
    h->run->integrator.solver.messages.text = &h->messages;
    h->schedule = schedule;
    h->schedule.stop = &stop_check_;
    Helper* helper = h.get();
    h->thread = std::thread([this, helper] {
      while (gate_.load(std::memory_order_acquire) == 0) std::this_thread::yield();
      // A gate value of 2 means the run was given up before start(). The acquire load pairs with
      // the release store in start().
      if (gate_.load(std::memory_order_acquire) != 1) return;
      // An exception leaving a thread's function would end the process, so it is kept and raised
      // again by finish() on the caller's thread.
      try {
        driver::ModelRun& r = *helper->run;
        Console console(&helper->console);
        driver::StageOutputs outputs;
        outputs.sensitivities = helper->sensitivities.get();
        helper->status = driver::integration_stage(r.settings, r.species, r.alpha, r.K, r.Y, r.integrator,
                                           helper->schedule, outputs, &r.outcome, console);
      } catch (...) {
        helper->error = std::current_exception();
      }
    });
    helpers_.push_back(std::move(h));
  }
}

SensitivityThreads::~SensitivityThreads() { abandon(); }

bool SensitivityThreads::abandoned_of(void* threads) {
  return static_cast<const SensitivityThreads*>(threads)->abandoned_.load(std::memory_order_relaxed);
}

void SensitivityThreads::abandon() {
  // Relaxed order is enough, as the flag guards no other data; the join in stop() is what makes a
  // helper's results visible.
  abandoned_.store(true, std::memory_order_relaxed);
  stop();
}

void SensitivityThreads::start() { gate_.store(1, std::memory_order_release); }

void SensitivityThreads::stop() {
  int waiting = 0;
  // Changes the gate only if it is still 0. After start() it is 1, the exchange fails, and the
  // helpers run to their end or to the abandoned flag. A second call finds nothing joinable and
  // does no harm.
  gate_.compare_exchange_strong(waiting, 2);
  for (auto& h : helpers_)
    if (h->thread.joinable()) h->thread.join();
}

void SensitivityThreads::finish(std::size_t rows, driver::ExitStatus status, SensitivityResult* out) {
  if (status == driver::ExitStatus::interrupted) {
    abandon();
    *out = SensitivityResult{};
    return;
  }
  stop();
  for (auto& h : helpers_) {
    // The exception is looked at before the status, because a helper that threw still has its
    // initial status, normal_end.
    if (h->error) std::rethrow_exception(h->error);
    if (h->status != status)
      throw std::logic_error("a sensitivity thread's integration ended otherwise than the run's");
  }
  const std::size_t count = parameters_.size();
  // Allocates nothing: the room was reserved when the threads were made.
  outputs_.assign(rows * driver::NOUTPUTS * count, 0.0);
  if (keep_states_) states_.assign(rows * count * NSPECIES, 0.0);
  SensitivityResult& r = *out;
  r.iterations = r.unconverged = r.direct = 0;
  for (std::size_t t = 0; t + 1 < first_.size(); ++t) {
    const driver::RunSensitivities& s = t == 0 ? *own_ : *helpers_[t - 1]->sensitivities;
    const std::size_t first = first_[t];
    const std::size_t width = first_[t + 1] - first;
    // Checked before copying, since the loops below read rows x width values per output from this
    // range.
    if (s.rows.outputs.size() != rows * driver::NOUTPUTS * width)
      throw std::logic_error("a sensitivity thread kept another number of rows than the run");
    // Each range stores its rows width wide, while the result is count wide. With ranges 0, 4, 10,
    // the second range's output 1 of row 0 is read from 1 x 6 = 6 and written to 1 x 10 + 4 = 14.
    for (std::size_t k = 0; k < rows; ++k)
      for (int o = 0; o < driver::NOUTPUTS; ++o)
        std::copy_n(s.rows.outputs.data() + (k * driver::NOUTPUTS + static_cast<std::size_t>(o)) * width,
                    width, outputs_.data() + (k * driver::NOUTPUTS + static_cast<std::size_t>(o)) * count + first);
    if (keep_states_)
      for (std::size_t k = 0; k < rows; ++k)
        std::copy_n(s.rows.states.data() + k * width * NSPECIES, width * NSPECIES,
                    states_.data() + (k * count + first) * NSPECIES);
    r.iterations += s.counters().iterations;
    r.unconverged += s.counters().unconverged;
    r.direct += s.counters().direct;
  }
  // The gathered rows are moved out, not copied, so finish() is meant to be called once.
  r.outputs = std::move(outputs_);
  r.states = std::move(states_);
  r.threads = static_cast<int>(first_.size() - 1);
}

}  // namespace zrb
