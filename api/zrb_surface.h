// The model as a library: inputs read from a directory or built in memory,
// the rate stage as its own call, and runs that return their results in
// memory, one at a time or side by side on several threads.
//
//   zrb::Inputs inputs = zrb::Inputs::from_dir("examples/default");
//   zrb::Inputs hot = inputs.with_settings({{"temperature", 300.0}, {"switch-7", 1}});
//   zrb::RateTable rates = zrb::compute_rates(hot);
//   rates.K(45) *= 2;                                 // edit a coefficient
//   zrb::Result r = zrb::run(hot, zrb::RunOptions{}, &rates);
//   r.times.back(), r.isotope(r.rows() - 1).D_13CH3D
//
// The program ZRB_surface_EQ is run_program(".") of this library. A run
// through the library computes exactly what the program computes: the same
// coefficients, the same integrator steps, the same digits; it writes files
// only when asked and never prints to the process's descriptors. Nothing
// here ends the process: failures are values (try_run) or exceptions
// carrying the program's messages (run).
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "driver/exit_status.h"
#include "driver/integrator_restarts.h"
#include "driver/isotope_results.h"
#include "driver/rate_report.h"
#include "driver/reaction_file.h"
#include "driver/run_settings.h"
#include "driver/species_table.h"
#include "network/expanded_network.h"
#include "network/model_state.h"
#include "network/reaction_steps.h"

// The network as data (network/expanded_network.h, network/reaction_steps.h):
// zrb::expanded::species(i) and reaction(j) give compositions, phases,
// reactants and products; zrb::network::step(s) and reaction_step(j) the 15
// chemical steps, each reaction's isotope variant and its 13C mirror.

namespace zrb {

// ------------------------------------------------------------------ errors

// An input that the program would refuse: the text is the program's
// message (file, line or record, field), one console line per line.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file the run was asked to write could not be created or written.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------------ settings

// A setting's value: an integer, a real or a text. A text is read by the
// rules of the run-inputs file, so "1.5D-03" is a real and "7" an integer.
using SettingValue = std::variant<long long, double, std::string>;

enum class SettingKind { integer, real, text };

// The 23 settings in the order of the run-inputs file, by the names the
// tools use (pass-count, time-step, atol, rtol, temperature, ...,
// switch-1 .. switch-7).
struct SettingInfo {
  int number;          // line of the run-inputs file, 1..23
  const char* name;    // "temperature"
  const char* label;   // as the program's messages call it: "run temperature"
  SettingKind kind;
  const char* unit;
  const char* meaning;
};
const std::vector<SettingInfo>& setting_table();
// The setting of that name; InputError naming the valid names if none.
const SettingInfo& setting_named(const std::string& name);

// ------------------------------------------------------------------ inputs

// One species record: name (up to 8 characters), initial abundance as read
// (the HD and 13CO sources are seeded from H2 and CO at the run's start,
// whatever the record says), mass in atomic mass units.
struct SpeciesRecord {
  std::string name;
  double abundance = 0;
  double mass_amu = 0;
};

// One reaction record: the names as written (reactant 1, reactant 2,
// product 1, product 2, up to 8 characters each) and the activation
// energy/kB in kelvin. Reactions are bound to the network by position.
struct ReactionInput {
  std::string R1, R2, P1, P2;
  double G = 0;
};

// The three inputs of a run, as the program reads them. Immutable and
// cheap to copy: the with_ functions return new Inputs sharing the rest.
class Inputs {
 public:
  // The three files of a directory (the run-inputs file, the species file
  // it names, relative to the directory unless absolute, and the reaction
  // file). InputError with the program's message at the first fault.
  static Inputs from_dir(const std::string& dir);
  // The same from the three texts in memory; `name` stands for the
  // directory in the messages.
  static Inputs from_texts(const std::string& run_inputs, const std::string& species,
                           const std::string& reactions, const std::string& name = "<memory>");
  // Built from values: the 23 settings by name (every one must be given),
  // 124 species records and 892 reaction records in the network's order.
  static Inputs from_records(const std::vector<std::pair<std::string, SettingValue>>& settings,
                             const std::vector<SpeciesRecord>& species,
                             const std::vector<ReactionInput>& reactions);

  // A copy with some settings replaced (names as in setting_table). A value
  // that the run-inputs file could not hold, or a run temperature at or
  // below absolute zero, is an InputError.
  Inputs with_settings(const std::vector<std::pair<std::string, SettingValue>>& values) const;

  // A copy whose isotope sources are seeded with other ratios: HD (species
  // 5 and 6) at D_H x H2 and 13CO (species 111) at C13_C12 x CO, in place
  // of the program's VSMOW_D_H and VPDB_13C_12C. The isotope values of a
  // run stay against these seeded ratios, as the program defines them.
  // InputError unless both are finite and positive.
  Inputs with_source(double D_H, double C13_C12) const;
  double source_D_H() const;
  double source_13C_12C() const;

  // The settings, by number, as the run reads them.
  const RunSettings& settings() const;
  SettingValue setting(const std::string& name) const;

  // Species i (1..124) and reaction j (1..892) as read.
  SpeciesRecord species(int i) const;
  ReactionInput reaction(int j) const;
  // Species i's name as an 8-character, blank-padded name.
  const SpeciesName& species_name(int i) const;

  // The records as they stand (api/input_data.h), and Inputs made from a
  // copy of them (for unpickling, or after editing them by hand).
  struct Data;
  const Data& data() const { return *data_; }
  static Inputs from_data(const Data& data);

 private:
  explicit Inputs(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  std::shared_ptr<const Data> data_;
};

// ------------------------------------------------------------------ rates

// The rate stage's result for every reaction, with the fields of the rate
// report, and the removal coefficient. K may be changed before it is
// handed to run(); the other fields describe how the rate stage got its K.
struct ReactionRate {
  ReactionRecord record;  // the record as read
  ReactionValues values;  // Q1, Q2, QTS, A, kappa, G (as used), K
};

class RateTable {
 public:
  std::array<ReactionRate, NREACTIONS> reactions;
  double removal = 0;  // K(902), first-order removal of gas-phase methane

  // K(j) for j = 1..892, and K(902).
  double& K(int j);
  double K(int j) const;
  const ReactionRate& reaction(int j) const { return reactions[static_cast<std::size_t>(j - 1)]; }
};

// The rate stage of the inputs: all 892 coefficients and K(902).
RateTable compute_rates(const Inputs& inputs);

// ------------------------------------------------------------------ runs

enum class FilesToWrite {
  none,     // nothing (the library's default)
  results,  // ZRB_results.dat and ZRB_isotope_results.dat
  all,      // and the rate report ZRB_rates_ouput.dat
};

struct RunOptions {
  // A row at every `every`-th integrator call of the pass grid (the
  // program's 1000). It changes which passes write a row, not the
  // integration.
  int every = 1000;
  // When not empty, these times (increasing, from 0) replace the pass grid:
  // one integrator call to each, a row exactly there.
  std::vector<double> output_times;
  // Steps one integrator call may take before the run relaxes RTOL tenfold
  // (the program's 500). Tight tolerances on the pass grid need more.
  int max_steps = 500;
  FilesToWrite files = FilesToWrite::none;
  std::string directory = ".";  // where the files go
  // The opt-in fast mode for ensembles: the same integrator and method
  // (BDF) with the analytic Jacobian of the network and a sparse LU (KLU)
  // instead of finite differences and the dense LU; several times faster.
  // Its results differ from the exact mode in the last digits (within the
  // run's tolerances), so they are not the program's; Counters::mode says
  // which mode made a result.
  bool fast = false;
  // Integrate every reaction's rate and each gas methane species' removal
  // from time 0 to every output point (Result::flux_totals), step by step
  // on the integrator's own solution. It does not change the integration;
  // it adds about a third to the run's time.
  bool flux_totals = false;
  // Recover from the integrator's failures on a step (ISTATE -4, repeated
  // error-test failures, and -5, repeated corrector failures): call it
  // again as a new problem (ISTATE 1) from the time and state it returned,
  // with the run's tolerances and a limit of 5000 steps per call for the
  // rest of the run, and go on to the same output times; at most 10
  // restarts, then the run fails as without recovery (at once when the
  // failing problem has not taken a step: it would repeat itself exactly). Rows before the first
  // failure, and every row of a run that never fails, are unchanged.
  // Result::restarts and Counters::restarts say what was done. Off by
  // default, as in the program (whose --recover turns it on), so that
  // RunOptions{} computes the program's run; the Python package turns it
  // on by default.
  bool recover = false;
};

struct Counters {
  int steps = 0;          // integrator steps (IWORK(11))
  int f_evals = 0;        // right-hand-side evaluations (IWORK(12))
  int jacobians = 0;      // iteration matrices formed (IWORK(13))
  int relaxations = 0;    // step-limit returns, each relaxing RTOL tenfold
  long long calls = 0;    // integrator calls
  std::string simd;       // the vector path: "scalar", "sse2" or "avx2" (same bits on every path)
  std::string mode;       // "exact" (the program's digits) or "fast"
  int restarts = 0;       // integrator restarts after ISTATE -4 or -5 (RunOptions::recover)
};

// What a run returns. Row k (0-based) is the k-th output point.
struct Result {
  ExitStatus status = ExitStatus::normal_end;
  int istate = 0;             // the last ISTATE: 2 after a normal end
  Counters counters;
  double final_rtol = 0;      // RTOL after the relaxations
  std::vector<double> times;  // exact output times, s
  std::vector<double> states; // rows x 124 abundances, species order
  std::vector<IsotopeValues> isotopes;
  std::string messages;       // the integrator's messages, those of restarted failures included
  std::string console;        // what the program would have printed
  // The restarts of a run with RunOptions::recover, in order (at most 10):
  // where the integrator gave up (time, s), with which ISTATE (-4 or -5),
  // the step size of its last attempt (s), the output row it was heading
  // for (0-based) and that call's TOUT (s).
  std::vector<RestartRecord> restarts;
  // The coefficients the run integrated: K(1..892), then K(902).
  std::array<double, NREACTIONS + 1> coefficients{};
  // With RunOptions::flux_totals, per row FLUX_TOTALS values: the integral
  // from 0 of the rate of reactions 1..892, then of the removal of species
  // 1..124 (zero outside the gas-phase methane set).
  static constexpr std::size_t FLUX_TOTALS = NREACTIONS + NSPECIES;
  std::vector<double> flux_totals;
  std::array<std::string, NSPECIES> species_names;  // as the species file names them

  std::size_t rows() const { return times.size(); }
  // Abundance of species i (1..124) at row k.
  double abundance(std::size_t k, int i) const { return states[k * NSPECIES + (i - 1)]; }
  const IsotopeValues& isotope(std::size_t k) const { return isotopes[k]; }
  bool ok() const { return status == ExitStatus::normal_end; }
};

// The integrator gave up (ISTATE below 0 other than -1, or -3 for illegal
// input such as a negative tolerance). Carries the run's result so far.
class IntegrationError : public std::runtime_error {
 public:
  IntegrationError(const std::string& what, Result result)
      : std::runtime_error(what), result_(std::make_shared<Result>(std::move(result))) {}
  int istate() const { return result_->istate; }
  const Result& result() const { return *result_; }

 private:
  std::shared_ptr<const Result> result_;
};

// One run of the inputs, with the rates of the rate stage or the caller's.
// Failures of the integration are in the result (status, istate,
// messages); OutputError when a file could not be written. The vector
// path is the widest the processor has, or the one ZRB_SIMD names;
// std::invalid_argument when ZRB_SIMD names none this processor can run.
Result try_run(const Inputs& inputs, const RunOptions& options = {},
               const RateTable* rates = nullptr);
// The same, but an integration that fails is an IntegrationError.
Result run(const Inputs& inputs, const RunOptions& options = {}, const RateTable* rates = nullptr);

// The integrator's messages as plain lines: without the blank of column 1
// and the blanks that pad each line to 80 characters.
std::string integrator_message_text(const std::string& messages);

// Several runs side by side.
struct RunCase {
  Inputs inputs;
  RunOptions options;
  std::shared_ptr<const RateTable> rates;  // may be null
};
struct CaseOutcome {
  Result result;
  std::string error;  // an input or output error of the case, if any
};
// Runs the cases on `threads` threads (0: one per processor), each case in
// its own run object; the outcomes come back in the order of the cases and
// are bit for bit those of the same runs one at a time.
std::vector<CaseOutcome> run_many(const std::vector<RunCase>& cases, int threads = 0);

// ------------------------------------------------------------------ program

// The program ZRB_surface_EQ in the directory dir: banner, inputs, rate
// stage with its report, integration with both result files, the console
// on standard output. Returns the process exit status. With `fast`, the
// fast mode (RunOptions::fast; its digits are not the exact mode's, and the
// console says so). With `recover`, the integrator is restarted after ISTATE
// -4 and -5 (RunOptions::recover; the console says so at each restart). It
// is the process's main: it also sets what only a main may (SIGXFSZ
// ignored).
int run_program(const std::string& dir = ".", bool fast = false, bool recover = false);

}  // namespace zrb
