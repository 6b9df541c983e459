// One run in process: the program's stages on inputs in memory, the
// results kept in memory, files only when asked.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "api/input_data.h"
#include "api/run_object.h"
#include "driver/abundance_results.h"
#include "driver/banner.h"
#include "support/error_text.h"
#include "support/paths.h"

namespace zrb {

namespace {

void check_options(const RunOptions& options) {
  if (!process_simd_choice().error.empty())
    throw std::invalid_argument(process_simd_choice().error);
  if (options.every < 1)
    throw std::invalid_argument("every must be at least 1 (a row every `every` integrator calls)");
  if (options.max_steps < 1)
    throw std::invalid_argument("max_steps must be at least 1 (steps per integrator call)");
  double previous = -1.0;
  for (double t : options.output_times) {
    if (!(t >= 0.0) || !std::isfinite(t))
      throw std::invalid_argument("output times must be finite and not negative");
    if (!(t > previous))
      throw std::invalid_argument("output times must increase strictly");
    previous = t;
  }
}

// The last console line of a run that stopped at a file: the message.
std::string last_line(const std::string& console) {
  std::size_t end = console.size();
  while (end > 0 && console[end - 1] == '\n') --end;
  std::size_t start = console.rfind('\n', end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = console.substr(start, end - start);
  if (!line.empty() && line[0] == ' ') line.erase(0, 1);
  return line;
}

// Room for the console and the rows of a run that makes no relaxation, so
// that nothing is allocated while integrating.
std::size_t expected_rows(const RunSettings& s, const RunOptions& options) {
  if (!options.output_times.empty()) return options.output_times.size();
  return s.pass_count < 1 ? 0 : static_cast<std::size_t>(s.pass_count / options.every) + 1;
}

// The rate stage of a library run: the caller's rates, or the program's
// rate loop on the records; the report when asked. False after the
// console message when the report could not be written.
bool rate_stage(const Inputs& inputs, const RateTable* rates, const RunOptions& options,
                ModelRun& run, Console& console) {
  std::FILE* out = nullptr;
  char report_path[PATH_CAPACITY];
  join_path(options.directory.c_str(), RATE_REPORT_FILE, report_path, sizeof report_path);
  if (options.files == FilesToWrite::all) {
    out = std::fopen(report_path, "w");
    if (out == nullptr) {
      char msg[PATH_CAPACITY + 128];
      std::snprintf(msg, sizeof msg, "Could not create the rate report %s: %s", report_path,
                    ErrorText(errno).c_str());
      FreeLine().text(msg).emit(console);
      return false;
    }
  }
  print_opening_rate_file(console);
  RateReport report(out, report_path, console);
  RateReport* to_report = out != nullptr ? &report : nullptr;
  bool ok = true;
  if (rates == nullptr) {
    ok = compute_rates(inputs.data().reactions, to_report, rate_inputs(run), run.K, &run.details);
  } else {
    for (int j = 1; j <= NREACTIONS && ok; ++j) {
      const ReactionRate& r = rates->reaction(j);
      run.details(j) = r.values;
      run.K.element[j - 1] = r.values.K;
      if (to_report != nullptr)
        ok = to_report->write_reaction_line(r.record) && to_report->write_values(r.values);
    }
    run.K.element[K_REMOVAL - 1] = rates->removal;
  }
  if (out != nullptr) {
    errno = 0;
    if (std::fclose(out) != 0 && ok) {
      char msg[PATH_CAPACITY + 128];
      std::snprintf(msg, sizeof msg, "Could not write the rate report %s: %s", report_path,
                    errno != 0 ? ErrorText(errno).c_str() : "close failed");
      FreeLine().text(msg).emit(console);
      ok = false;
    }
  }
  return ok;
}

}  // namespace

Result try_run(const Inputs& inputs, const RunOptions& options, const RateTable* rates) {
  check_options(options);
  Result result;
  const RunSettings& settings = inputs.settings();
  const std::size_t rows = expected_rows(settings, options);
  // A restart adds the failed step's message (about 300 characters) and its
  // own line; a restarted problem may add ten T + H = T warnings.
  const std::size_t restart_text = options.recover ? MAX_RESTARTS * 3072 : 0;
  result.console.reserve(24576 + rows * (ISOTOPE_ROW_LENGTH + 1) + restart_text);
  result.messages.reserve(4096 + restart_text);
  if (options.recover) result.restarts.reserve(MAX_RESTARTS);
  Console console(&result.console);

  auto run = make_run(inputs);
  run->integrator.solver.messages.text = &result.messages;
  run->integrator.method.fast = options.fast;
  for (int i = 1; i <= NSPECIES; ++i) result.species_names[static_cast<std::size_t>(i - 1)] = inputs.species(i).name;

  print_banner(console);
  FreeLine().text("Opening spec file:").text(settings.species_file, SPECIES_FILE_NAME_LENGTH).emit(console);
  print_species_echo(run->species, run->Y, console);
  if (!rate_stage(inputs, rates, options, *run, console)) throw OutputError(last_line(result.console));

  char abundance_path[PATH_CAPACITY];
  char isotope_path[PATH_CAPACITY];
  join_path(options.directory.c_str(), ABUNDANCE_FILE, abundance_path, sizeof abundance_path);
  join_path(options.directory.c_str(), ISOTOPE_FILE, isotope_path, sizeof isotope_path);
  const ResultFiles files{abundance_path, isotope_path};
  OutputSchedule schedule;
  schedule.every = options.every;
  schedule.max_steps = options.max_steps;
  schedule.recover = options.recover;
  if (!options.output_times.empty()) {
    schedule.times = options.output_times.data();
    schedule.time_count = static_cast<int>(options.output_times.size());
  }
  OutputRows kept;
  kept.reserve(rows);
  StageOutputs outputs;
  outputs.files = options.files == FilesToWrite::none ? nullptr : &files;
  outputs.rows = &kept;
  std::unique_ptr<FluxIntegrals> integrals;
  if (options.flux_totals) {
    integrals = std::make_unique<FluxIntegrals>();
    integrals->rows.reserve(rows * FluxIntegrals::COUNT);
    outputs.integrals = integrals.get();
  }
  result.status = integration_stage(settings, run->species, run->alpha, run->K, run->Y,
                                    run->integrator, schedule, outputs, &run->outcome, console);
  if (result.status == ExitStatus::file_error) throw OutputError(last_line(result.console));

  const IntegrationOutcome& out = run->outcome;
  result.istate = out.istate;
  const IntegrationMethod& method = run->integrator.method;
  result.counters = Counters{out.steps,     out.f_evals,
                             out.jacobians, out.relaxations,
                             out.calls,     simd_path_name(method.simd),
                             method.mode_name()};
  result.counters.restarts = out.restarts.count;
  result.restarts.assign(out.restarts.records, out.restarts.records + out.restarts.count);
  result.final_rtol = out.rtol;
  result.times = std::move(kept.times);
  result.states = std::move(kept.states);
  result.isotopes = std::move(kept.isotopes);
  if (integrals != nullptr) result.flux_totals = std::move(integrals->rows);
  for (int j = 1; j <= NREACTIONS; ++j) result.coefficients[static_cast<std::size_t>(j - 1)] = run->K.element[j - 1];
  result.coefficients[NREACTIONS] = run->K.element[K_REMOVAL - 1];
  return result;
}

std::string integrator_message_text(const std::string& messages) {
  // The message lines without their column-1 blank and the padding to 80
  // characters.
  std::string text;
  std::size_t start = 0;
  while (start < messages.size()) {
    std::size_t end = messages.find('\n', start);
    if (end == std::string::npos) end = messages.size();
    std::size_t last = end;
    while (last > start && messages[last - 1] == ' ') --last;
    std::size_t first = start < last && messages[start] == ' ' ? start + 1 : start;
    if (!text.empty()) text += '\n';
    text.append(messages, first, last - first);
    start = end + 1;
  }
  return text;
}

Result run(const Inputs& inputs, const RunOptions& options, const RateTable* rates) {
  Result r = try_run(inputs, options, rates);
  if (!r.ok()) {
    std::string what = integrator_message_text(r.messages);
    if (what.empty()) what = "the integrator failed";
    what = "The integration failed with ISTATE " + std::to_string(r.istate) + ":\n" + what;
    throw IntegrationError(what, std::move(r));
  }
  return r;
}

}  // namespace zrb
