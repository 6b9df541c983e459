// One run in process: the program's stages on inputs in memory, the
// results kept in memory, files only when asked.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <stdexcept>

#include "api/boundary.h"
#include "api/coefficient_check.h"
#include "api/input_data.h"
#include "api/run_object.h"
#include "api/sensitivity_threads.h"
#include "driver/abundance_results.h"
#include "driver/banner.h"
#include "driver/run_lock.h"
#include "support/available_memory.h"
#include "support/error_text.h"
#include "support/file_open.h"
#include "support/paths.h"

namespace zrb {

namespace {

// Throws on the first bad option it meets. try_run calls this before it makes or opens anything,
// so a refused run leaves no files, lock or threads behind. The later code relies on it:
// expected_rows divides by every, and species and parameter numbers are passed on as they stand.
void check_options(const RunOptions& options) {
  if (!process_simd_choice().error.empty())
    throw std::invalid_argument(process_simd_choice().error);
  if (options.every < 1)
    throw std::invalid_argument("every must be at least 1 (a row every `every` integrator calls)");
  if (options.max_steps < 1)
    throw std::invalid_argument("max_steps must be at least 1 (steps per integrator call)");
  // Starting below zero lets a first time of 0 pass the strict comparison: {0, 10} is accepted,
  // while {0, 0} fails at its second entry.
  double previous = -1.0;
  for (double t : options.output_times) {
    // The negated comparison also refuses NaN, for which every ordered comparison is false. Plus
    // infinity passes it, so isfinite is needed as well.
    if (!(t >= 0.0) || !std::isfinite(t))
      throw std::invalid_argument("output times must be finite and not negative");
    if (!(t > previous))
      throw std::invalid_argument("output times must increase strictly");
    previous = t;
  }
  for (int i : options.dense_species)
    if (i < 1 || i > NSPECIES)
      throw std::invalid_argument("dense species are numbered 1 to 124, not " + std::to_string(i));
  if (options.sensitivities.enabled) {
    std::set<int> seen;
    for (int p : options.sensitivities.parameters) {
      if (!driver::is_parameter(p))
        throw std::invalid_argument("sensitivity parameter " + std::to_string(p) +
                                    ": the parameters are ln K of reactions 1..892 and of the "
                                    "removal, 902");
      // insert reports false in its second member when the number is already in the set, so a
      // repeated parameter is found in the pass that checks the range.
      if (!seen.insert(p).second)
        throw std::invalid_argument("sensitivity parameter " + std::to_string(p) +
                                    " is given twice");
    }
    if (options.sensitivities.threads < 0)
      throw std::invalid_argument("sensitivity threads must be 0 (one per processor) or more");
    // This stands inside the enabled branch, so a closed run is refused only when it also asks for
    // sensitivities.
    if (options.closed)
      throw std::invalid_argument("sensitivities are solved for the open system only: run a closed "
                                  "vessel without them");
  }
}

// The last console line of a run that stopped at a file: the message.
std::string last_line(const std::string& console) {
  // After the loop below, end is one past the last character that is not a line feed, so trailing
  // empty lines are not taken for the message.
  std::size_t end = console.size();
  while (end > 0 && console[end - 1] == '\n') --end;
  // The search runs backwards from the line's last character and finds the line feed before it.
  // For " A\n B\n", end is 5, the line feed found is at 2, start becomes 3 and the piece " B" is
  // returned as "B". With no earlier line feed the line starts at 0.
  std::size_t start = console.rfind('\n', end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  std::string line = console.substr(start, end - start);
  // Only one blank goes, the one in column 1; further indentation belongs to the message and
  // stays.
  if (!line.empty() && line[0] == ' ') line.erase(0, 1);
  return line;
}

// Room for the console and the rows of a run that makes no relaxation, so
// that nothing is allocated while integrating.
std::size_t expected_rows(const driver::RunSettings& s, const RunOptions& options) {
  // Explicit output times take precedence, with one row each, and every then plays no part in the
  // count.
  if (!options.output_times.empty()) return options.output_times.size();
  // The division drops an incomplete interval: 2500 passes with every = 1000 give 2 + 1 = 3 rows.
  // A pass count below 1 gives no rows, and testing it first keeps a negative count from becoming
  // a huge unsigned number.
  return s.pass_count < 1 ? 0 : static_cast<std::size_t>(s.pass_count / options.every) + 1;
}

// The result of a run that needs more memory than there is is refused
// before the run starts, naming its size (a run of ten million output
// times integrates for minutes and then could not keep its rows).
void check_result_size(const Inputs& inputs, const RunOptions& options) {
  const ResultSize size = result_size(inputs, options);
  if (fits_in_memory(size.bytes)) return;
  // Read only once the size has been refused, for the message alone; the decision was made by
  // fits_in_memory, so the two readings may differ slightly.
  const double available = static_cast<double>(available_memory());
  const std::string asked =
      options.output_times.empty()
          ? std::to_string(size.rows) + " rows (a row every " + std::to_string(options.every) + " of " +
                std::to_string(settings_of(inputs).pass_count) + " passes)"
          : std::to_string(size.rows) + " rows (one per output time)";
  throw MemoryError("The run asks for " + asked + ": its result needs " + byte_size_text(size.bytes) + " (" +
                    byte_size_text(size.bytes / static_cast<double>(size.rows)) + " a row), more than the " +
                    byte_size_text(available) +
                    " this process can still allocate; ask for fewer rows (fewer output times, or a larger "
                    "`every` on the pass grid), or run the time span in pieces");
}

// RunOptions::stop_requested as the integration stage asks it.
bool stop_requested_of(void* options) {
  // The pointer is the options' address that try_run stores as the stop check's context. try_run
  // installs this function only when stop_requested is set, so the call here needs no test of its
  // own.
  return static_cast<const RunOptions*>(options)->stop_requested();
}

// The rate stage of a library run: the caller's rates, or the program's
// rate loop on the records; the report when asked. False after the
// console message when the report could not be written.
bool rate_stage(const Inputs& inputs, const RateTable* rates, const RunOptions& options,
                driver::ModelRun& run, Console& console) {
  // A null stream means that no report is wanted; the steps below test it before they write or
  // close.
  std::FILE* out = nullptr;
  char report_path[PATH_CAPACITY];
  join_path(options.directory.c_str(), driver::RATE_REPORT_FILE, report_path, sizeof report_path);
  // Only the setting all asks for the rate report. Other settings that write files still take the
  // lock in try_run and get their result files from the integration stage.
  if (options.files == FilesToWrite::all) {
    out = open_output_stream(report_path);
    if (out == nullptr) {
      char msg[PATH_CAPACITY + 128];
      std::snprintf(msg, sizeof msg, "Could not create the rate report %s: %s", report_path,
                    ErrorText(errno).c_str());
      // The message has to be the last thing put on the console before returning false, because
      // try_run builds its OutputError from the last console line.
      FreeLine().text(msg).emit(console);
      return false;
    }
  }
  driver::print_opening_rate_file(console);
  driver::RateReport report(out, report_path, console);
  driver::RateReport* to_report = out != nullptr ? &report : nullptr;
  bool ok = true;
  if (rates == nullptr) {
    // Fills both run.K and run.details, as the branch for the caller's rates does by hand, so
    // later stages need not know where the rates came from.
    ok = driver::compute_rates(inputs.data().reactions, to_report, driver::rate_inputs(run), run.K, &run.details);
  } else {
    // Reactions are numbered from 1 and K.element from 0, hence j - 1. The loop ends at the first
    // failed write and leaves later coefficients unfilled; that is acceptable because try_run
    // throws on false and never integrates with them.
    for (int j = 1; j <= NREACTIONS && ok; ++j) {
      const ReactionRate& r = rates->reaction(j);
      run.details(j) = driver_values(r.values);
      run.K.element[j - 1] = r.values.K;
      if (to_report != nullptr)
        ok = to_report->write_reaction_line(driver_record(r.record)) && to_report->write_values(run.details(j));
    }
    // The removal coefficient has its own place outside the range of the reaction loop, so it must
    // be copied separately.
    run.K.element[K_REMOVAL - 1] = rates->removal;
  }
  if (out != nullptr) {
    // Cleared so that a close that fails without setting errno is reported as "close failed" and
    // not with the reason of some earlier call.
    errno = 0;
    // fclose stands first so that the stream is closed in either case. Buffered text may reach the
    // disk only here, so a full disk can show up at this point. When a write has already failed,
    // ok is false and no second message is added.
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

// Can be called without try_run, so it checks every itself before expected_rows divides by it.
// Nothing is allocated; the figures are an estimate for the caller and for check_result_size.
ResultSize result_size(const Inputs& inputs, const RunOptions& options) {
  if (options.every < 1)
    throw std::invalid_argument("every must be at least 1 (a row every `every` integrator calls)");
  ResultSize size;
  size.rows = expected_rows(settings_of(inputs), options);
  // Per row: the time, the state, the isotope values, the console's isotope
  // row with its line feed, and with flux totals their integrals.
  const double console_row = driver::ISOTOPE_ROW_LENGTH + 1;
  // The 1.0 is the time: with 124 species, time and state take 8 x 125 = 1000 bytes, to which the
  // isotope values and the console row are added.
  double row = sizeof(double) * (1.0 + NSPECIES) + sizeof(IsotopeValues) + console_row;
  if (options.flux_totals) row += sizeof(double) * static_cast<double>(Result::FLUX_TOTALS);
  // The products are formed in double, so an enormous row count gives a large size where a size_t
  // product could wrap round to a small one and pass the memory check.
  const double rows = static_cast<double>(size.rows);
  size.bytes = rows * row;
  size.console_bytes = rows * console_row;
  return size;
}

// Bad options, too little memory and file errors are thrown; an integration that fails or is
// interrupted is returned in the result's status with the rows kept so far, and run() turns that
// into an exception. The order matters: room is reserved first, then the lock is taken, the rates
// are formed and checked, the sensitivity threads are made, and only then does the integration
// start.
Result try_run(const Inputs& inputs, const RunOptions& options, const RateTable* rates) {
  check_options(options);
  check_result_size(inputs, options);
  Result result;
  const driver::RunSettings& settings = settings_of(inputs);
  const std::size_t rows = expected_rows(settings, options);
  // A restart adds the failed step's message (about 300 characters) and its
  // own line; a restarted problem may add ten T + H = T warnings.
  const std::size_t restart_text = options.recover ? MAX_RESTARTS * 3072 : 0;
  result.console.reserve(24576 + rows * (driver::ISOTOPE_ROW_LENGTH + 1) + restart_text);
  result.messages.reserve(4096 + restart_text);
  if (options.recover) result.restarts.reserve(MAX_RESTARTS);
  // Writes into result.console through a pointer, as the integrator does into result.messages
  // below, so result must stay where it is until the run is over.
  Console console(&result.console);

  auto run = make_run(inputs);
  run->integrator.solver.messages.text = &result.messages;
  run->integrator.method.fast = options.fast;
  run->integrator.method.closed = options.closed;
  result.closed = options.closed;
  for (int i = 1; i <= NSPECIES; ++i) result.species_names[static_cast<std::size_t>(i - 1)] = inputs.species(i).name;

  // A run that writes files holds its directory as the program does, so
  // that two writers never interleave their rows there.
  std::unique_ptr<driver::RunLock> lock;
  // The lock lives to the end of this function and is released on an exception too, so it covers
  // both the rate report and the rows written while integrating.
  if (options.files != FilesToWrite::none) {
    lock = std::make_unique<driver::RunLock>(options.directory.c_str());
    if (lock->held_elsewhere()) throw OutputError(driver::RunLock::refusal_text());
  }

  driver::print_banner(console);
  FreeLine().text("Opening spec file:").text(settings.species_file, driver::SPECIES_FILE_NAME_LENGTH).emit(console);
  driver::print_species_echo(run->species, run->Y, console);
  if (!rate_stage(inputs, rates, options, *run, console)) throw OutputError(last_line(result.console));
  // Needs the finished run->K, so it follows the rate stage; it comes before the result files and
  // the sensitivity threads, so nothing is integrated with refused coefficients.
  check_coefficients(run->K, inputs, rates != nullptr);

  char abundance_path[PATH_CAPACITY];
  char isotope_path[PATH_CAPACITY];
  join_path(options.directory.c_str(), driver::ABUNDANCE_FILE, abundance_path, sizeof abundance_path);
  join_path(options.directory.c_str(), driver::ISOTOPE_FILE, isotope_path, sizeof isotope_path);
  const driver::ResultFiles files{abundance_path, isotope_path};
  driver::OutputSchedule schedule;
  schedule.every = options.every;
  schedule.max_steps = options.max_steps;
  schedule.recover = options.recover;
  if (!options.output_times.empty()) {
    // The schedule points into the caller's vector without copying it, so options must stay
    // unchanged until the integration has ended, in the helper threads as well.
    schedule.times = options.output_times.data();
    schedule.time_count = static_cast<int>(options.output_times.size());
  }
  driver::StopCheck stop;
  if (options.stop_requested) {
    stop.requested = stop_requested_of;
    // The context is an untyped non-const pointer, hence the const_cast; stop_requested_of casts
    // it back to const and changes nothing.
    stop.context = const_cast<RunOptions*>(&options);
    schedule.stop = &stop;
  }
  driver::OutputRows kept;
  kept.reserve(rows);
  driver::StageOutputs outputs;
  // Null here keeps the stage from writing files; the rows go to kept either way.
  outputs.files = options.files == FilesToWrite::none ? nullptr : &files;
  outputs.rows = &kept;
  std::unique_ptr<driver::FluxIntegrals> integrals;
  if (options.flux_totals) {
    integrals = std::make_unique<driver::FluxIntegrals>();
    integrals->rows.reserve(rows * driver::FluxIntegrals::COUNT);
    outputs.integrals = integrals.get();
  }
  driver::DenseOutput dense;
  if (!options.dense_species.empty()) {
    dense.species = options.dense_species;
    dense.reserve(driver::DenseOutput::RESERVED_STEPS);
    outputs.dense = &dense;
  }
  // The isotope rows cross to the library's type after the run, into room
  // made now: nothing is allocated from the first integrator call on.
  result.isotopes.reserve(rows);
  std::unique_ptr<SensitivityThreads> sensitivities;
  if (options.sensitivities.enabled) {
    // Everything made before any thread integrates (they run side by side).
    driver::prepare_integration(run->integrator);
    // Copies the run as it stands, so it must come after the rate stage and after
    // prepare_integration. The schedule is copied too, but each helper gets its own stop check in
    // place of the caller's.
    sensitivities = std::make_unique<SensitivityThreads>(*run, options.sensitivities, schedule, rows);
    outputs.sensitivities = sensitivities->own();
    result.sensitivities.parameters = sensitivities->parameters();
    // Opens the gate only now, when the helpers are complete; they then integrate alongside the
    // run's own stage below.
    sensitivities->start();
  }
  // Taken before the stage receives run->Y, so that it holds the starting abundances whatever the
  // integration does to them.
  std::copy(run->Y.y, run->Y.y + NSPECIES, result.initial_state.begin());
  const driver::ExitStatus status = integration_stage(settings, run->species, run->alpha, run->K, run->Y,
                                                      run->integrator, schedule, outputs, &run->outcome, console);
  result.status = public_status(status);
  // Throwing here destroys sensitivities, whose destructor tells the helper threads to stop and
  // waits for them.
  if (result.status == ExitStatus::file_error) throw OutputError(last_line(result.console));
  // Must come before kept.times is moved into the result below, because its size is the row count
  // that every range is checked against.
  if (sensitivities != nullptr)
    sensitivities->finish(kept.times.size(), status, &result.sensitivities);

  const driver::IntegrationOutcome& out = run->outcome;
  result.istate = out.istate;
  const driver::IntegrationMethod& method = run->integrator.method;
  result.counters = Counters{out.steps,     out.f_evals,
                             out.jacobians, out.relaxations,
                             out.calls,     simd_path_name(method.simd),
                             method.mode_name()};
  result.counters.restarts = out.restarts.count;
  result.counters.rhs_calls = out.rhs_calls;
  for (int k = 0; k < out.restarts.count; ++k) result.restarts.push_back(public_record(out.restarts.records[k]));
  result.final_rtol = out.rtol;
  result.times = std::move(kept.times);
  result.states = std::move(kept.states);
  for (const driver::IsotopeValues& v : kept.isotopes) result.isotopes.push_back(public_values(v));
  if (!dense.species.empty()) {
    result.dense.species = std::move(dense.species);
    result.dense.step_end = std::move(dense.step_end);
    result.dense.step_size = std::move(dense.step_size);
    result.dense.scale = std::move(dense.scale);
    result.dense.order = std::move(dense.order);
    result.dense.history = std::move(dense.history);
  }
  if (integrals != nullptr) result.flux_totals = std::move(integrals->rows);
  // Coefficients are stored from index 0, so reaction 1 is in place 0 and the removal follows the
  // last reaction, at index NREACTIONS.
  for (int j = 1; j <= NREACTIONS; ++j) result.coefficients[static_cast<std::size_t>(j - 1)] = run->K.element[j - 1];
  result.coefficients[NREACTIONS] = run->K.element[K_REMOVAL - 1];
  return result;
}

// Used by run() to put the integrator's own words into its exception; empty input gives empty
// text.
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
    // The test start < last keeps an all-blank line from stepping past its end, which would make
    // the length below wrap round. " step failed   " becomes "step failed"; an all-blank line
    // becomes an empty one.
    std::size_t first = start < last && messages[start] == ' ' ? start + 1 : start;
    // The separator goes before a line and only when text already has something, so the result
    // neither begins nor ends with a line feed added for the first line.
    if (!text.empty()) text += '\n';
    text.append(messages, first, last - first);
    // When the last line has no line feed, end is the size of the text and start moves one past
    // it, which ends the loop.
    start = end + 1;
  }
  return text;
}

// The throwing form of try_run. Both exceptions take over the whole result, so a caller that
// catches one can still read the rows kept before the stop.
Result run(const Inputs& inputs, const RunOptions& options, const RateTable* rates) {
  Result r = try_run(inputs, options, rates);
  // Tested before ok(), so a requested stop is raised as Interrupted and never described as an
  // integrator failure.
  if (r.interrupted()) throw Interrupted(std::move(r));
  if (!r.ok()) {
    // The text is composed from r before r is moved into the exception.
    std::string what = integrator_message_text(r.messages);
    if (what.empty()) what = "the integrator failed";
    what = "The integration failed with ISTATE " + std::to_string(r.istate) + ":\n" + what;
    throw IntegrationError(what, std::move(r));
  }
  return r;
}

}  // namespace zrb
