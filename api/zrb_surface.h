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
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "network/expanded_network.h"
#include "network/network_size.h"
#include "network/reaction_steps.h"

// The network as data (network/expanded_network.h, network/reaction_steps.h):
// zrb::expanded::species(i) and reaction(j) give compositions, phases,
// reactants and products; zrb::network::step(s) and reaction_step(j) the 15
// chemical steps, each reaction's isotope variant and its 13C mirror.

namespace zrb {

// The library's own types are defined here; the driver keeps its own
// (zrb::driver) and the library converts at its boundary (api/boundary.h).
// Only the network's size and its description as data come from below.

// How a run ended: the program's exit status, one code per way.
enum class ExitStatus : int {
  normal_end = 0,          // "DONE..."
  integrator_failure = 1,  // the solver gave up; the console says why
  file_error = 2,          // an input or output file could not be opened, read, created
                           // or written (or ZRB_SIMD names a path the processor lacks)
  interrupted = 130,       // a library run stopped from outside (RunOptions::stop_requested)
};
inline int exit_code(ExitStatus s) { return static_cast<int>(s); }

// A species name as the files hold it: 8 characters, blank padded.
using SpeciesName = std::array<char, 8>;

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

// A request whose memory cannot fit (the result of a run asking for
// millions of rows, the work arrays of a large problem): refused before
// anything is allocated; the text says how much it needs and how much there
// is (support/available_memory.h).
class MemoryError : public std::runtime_error {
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
  // of the program's SEEDING_D_H and SEEDING_13C_12C. The isotope values of a
  // run stay against these seeded ratios, as the program defines them.
  // InputError unless both are finite and positive.
  Inputs with_source(double D_H, double C13_C12) const;
  double source_D_H() const;
  double source_13C_12C() const;

  // A setting by name (setting_table), as the run reads it.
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

// A record of the reaction file as read, every field of it (the rate
// report echoes them all).
struct ReactionRecord {
  int number;             // copied to the report only
  SpeciesName R1, R2;     // reactants
  SpeciesName third;      // not used
  SpeciesName P1, P2;     // products
  char short_field[2][4];  // not used
  double coefficient1;    // not used
  double coefficient2;    // not used
  double G;               // activation energy/kB, K
};

// What the rate stage made of a reaction: the fields of the rate report.
struct ReactionValues {
  double Q1;     // partition function of reactant 1 (or product 1)
  double Q2;     // partition function of reactant 2 (or product 2)
  double QTS;    // partition function of the transition state, per cm^2
  double A;      // pre-exponential factor
  double kappa;  // tunnelling correction
  double G;      // activation energy/kB after the increments, K
  double K;      // final rate coefficient
};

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

// The rate stage's clumped-isotope equilibrium factors {alpha(13CH3D/CH4),
// alpha(CH2D2/CH4)} at a run temperature in C (converted to kelvin as a run
// converts its own).
std::pair<double, double> equilibrium_alphas(double temperature_C);

// How the rate stage's coefficients follow its inputs, for sensitivities
// through the chain rule (d output / d x = sum over i of
// d output / d ln K(i) x d ln K(i) / d x).
struct RateDerivatives {
  // d ln K(coefficient) / d G(reaction), per kelvin: G is the activation
  // energy/kB of the reaction's record (what a barrier shift moves). Outside
  // the tunnelling ranges -1/T; inside them d ln kappa / dG is added,
  // analytically; a coefficient that a rule copies or divides from another
  // reaction follows that reaction's barrier (K(431) follows reaction 1's),
  // one that a rule fixes (the fixed rates, the zeros) follows none, and a
  // zero coefficient has no entry. The non-zero entries, by reaction, then
  // by coefficient (1..892; none for 902).
  struct BarrierEntry {
    int coefficient;
    int reaction;
    double value;
  };
  std::vector<BarrierEntry> per_barrier;
  // d ln K(i) / d setting for the named settings, per unit of the setting
  // (per K for the temperature, whose unit is deg C), by a central
  // difference of the rate stage alone (every rule and the tunnelling
  // included); per_setting[s x 893 + i] for K(1..892), then K(902) at i = 892;
  // 0 for a coefficient that is 0 or does not move. steps[s]: the step the
  // setting was moved by each way (its unit).
  std::vector<std::string> settings;
  std::vector<double> per_setting;
  std::vector<double> steps;
};
// The numeric settings the rate stage reads: temperature,
// fixed-rate-factor, fixed-rate, exchange-prefactor, removal, barrier-1..3,
// barrier-width, width-factor.
const std::vector<std::string>& rate_stage_settings();
// The derivatives for those settings (or the named ones; InputError for a
// setting that is not numeric or not read by the rate stage, or is 0 where
// a relative step is needed).
RateDerivatives rate_derivatives(const Inputs& inputs);
RateDerivatives rate_derivatives(const Inputs& inputs, const std::vector<std::string>& settings);

// ------------------------------------------------------------------ runs

// The ten values of an isotope row (the isotope file's columns after the
// time): seven delta values, per mil against the reference ratios D/H =
// Y(5)/Y(4) and 13C/12C = Y(111)/Y(110) (the seeded source ratios), the two
// clumped-isotope values of gas methane, per mil against a stochastic
// distribution, and the abundance of gas CH4.
struct IsotopeValues {
  double dD_CH;        // surface CD over surface CH
  double dD_CH2;       // surface CHD (first entry) over CH2
  double dD_CH3;       // surface CH2D (second entry) over CH3
  double dD_CH4g;      // every deuterated 12C gas methane over gas CH4
  double d13C_CH2;     // surface 13CH2 over CH2
  double d13C_CH3;     // surface 13CH3 over CH3
  double d13C_CH4g;    // gas 13CH4 over gas CH4
  double D_CH2D2;      // clumped CH2D2 against the stochastic 0.375
  double D_13CH3D;     // clumped 13CH3D against the stochastic 1
  double N_CH4;        // gas CH4 abundance
};
// The values of the abundances y (124, species order) as a run forms its
// rows: against y's own source ratios (an open run, whose sources are
// held), or against given ones (a closed run's are its initial state's).
IsotopeValues isotope_values(const double* y);
IsotopeValues isotope_values(const double* y, double D_H, double C13_C12);

// The H2, HD and CO sources at a row against the state at time 0.
struct SourceValues {
  double conversion_CO;  // 1 - (Y(110) + Y(111)) / (Y0(110) + Y0(111))
  double conversion_H2;  // 1 - (Y(4) + Y(5) + Y(6)) / (Y0(4) + Y0(5) + Y0(6)), in molecules
  double D_H;            // (Y(5) + Y(6)) / (2 Y(4)): the reference ratio while the HD entries agree
  double C13_C12;        // Y(111) / Y(110)
};
// y and initial: 124 abundances each, the row's and those at time 0.
SourceValues source_values(const double* y, const double* initial);

// The solution of chosen species at any time inside a run, as the
// integrator represents it: after every step, for each species, the
// Nordsieck history z_j = h^j y^(j) / j! (j = 0..q) about the step's end
// TCUR, so that y(t) = sum_j z_j s^j with s = (t - TCUR) / h on the step
// [TCUR - HU, TCUR]. At an output time this is the very polynomial the
// row was interpolated from.
struct DenseOutput {
  // Nordsieck columns per species and step: order 5 at most (BDF); columns
  // beyond a step's order are zero.
  static constexpr int COLUMNS = 6;

  std::vector<int> species;       // 1..124, in the caller's order
  std::vector<double> step_end;   // TCUR after each step, s
  std::vector<double> step_size;  // HU, the step just taken: it covers [TCUR - HU, TCUR]
  std::vector<double> scale;      // H, the step size the history is scaled by
  std::vector<int> order;         // q, the order of the history
  // COLUMNS x species.size() per step: column j of every species, then j + 1.
  std::vector<double> history;

  std::size_t steps() const { return step_end.size(); }
  // Species k (0-based in `species`) at t within step n, by Horner's rule
  // as the integrator interpolates.
  double value(std::size_t n, std::size_t k, double t) const;
};


// Forward sensitivities of a run (RunOptions::sensitivities): the
// derivatives of the state, and of the outputs a sensitivity analysis
// follows, with respect to ln K of the rate coefficients, solved beside
// the state on the integrator's own steps (integrator/sensitivities.h), at
// every output row. Outputs (SensitivityResult::OUTPUT_NAMES): the ten
// isotope-file columns and rate_CH4 (methane desorption minus
// readsorption, all isotopologues); d value / d ln K in per mil per e-fold
// of K for the nine per mil values, d ln value / d ln K for N(CH4) and
// rate_CH4. Outside the error test (the default) they leave the run's
// state, files and console exactly as a run without them.
struct SensitivityRequest {
  bool enabled = false;
  // The coefficients: K numbers 1..892 and 902 (the removal), each at most
  // once; empty: all 893 in that order.
  std::vector<int> parameters;
  // Threads (0: one per processor). Each integrates the state itself
  // (the same bits in every thread) and carries a block of the vectors;
  // the results are the same bits whatever the count.
  int threads = 0;
  // The vectors' local errors join the state's in the error test and the
  // order selection: more accurate sensitivities, but the state's steps
  // and digits are then no longer those of a plain run (and one thread).
  bool in_error_test = false;
  // Keep dY/d ln K of every species at every row (rows x parameters x 124
  // doubles: 17.7 MB for all parameters over the example's 20 rows).
  bool keep_states = false;
};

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
  // A run that writes files takes the directory's lock, as the program
  // does (driver/run_lock.h): while another run (the program, or a library
  // run) holds it, the run is refused with an OutputError saying so.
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
  // When set, asked from time to time while the run integrates (between
  // integrator calls and between the steps of a call, at most every 20 ms,
  // on the run's thread): true stops the run within about that time.
  // try_run then returns the rows done with status ExitStatus::interrupted;
  // run() throws Interrupted carrying them. For an interrupt (Python's
  // Ctrl-C) or an ensemble cancelled from another thread (an atomic flag).
  std::function<bool()> stop_requested = nullptr;
  // Species (1..124) whose solution is kept on every integrator step
  // (Result::dense): the integrator's own step polynomials, which give
  // them at any time inside the run to the integration's accuracy. It does
  // not change the integration.
  std::vector<int> dense_species = {};
  // Forward sensitivities (SensitivityRequest), off by default.
  SensitivityRequest sensitivities;
  // A closed vessel instead of the program's open system: the H2, HD and CO
  // sources (species 4, 5, 6, 110, 111) are consumed and formed by their
  // reactions like every other species, from the amounts the species file
  // gives (HD and 13CO seeded from H2 and CO as always); only species 1, the
  // desorption co-reactant, stays held. The isotope values stay against the
  // source ratios of the initial state (the seeded ones), so that a closed
  // run and an open run share their scale; Result::source(k) follows the
  // sources. Either mode; not with sensitivities (std::invalid_argument).
  bool closed = false;
};

// What a run with sensitivities returns. Row k is the k-th output row.
struct SensitivityResult {
  static constexpr int OUTPUTS = 11;
  // "dD_CH" ... "N(CH4)" as the isotope file's header names them, then "rate_CH4".
  static const char* const OUTPUT_NAMES[OUTPUTS];
  std::vector<int> parameters;  // the K numbers of the columns, in order
  // rows x OUTPUTS x parameters: d output o / d ln K(parameter p) at row k
  // at [(k x OUTPUTS + o) x parameters + p]; per mil per e-fold of K, or
  // d ln output / d ln K for N(CH4) and rate_CH4 (NaN where that output is
  // not positive).
  std::vector<double> outputs;
  // With keep_states: rows x parameters x 124, dY(i) / d ln K(p) at
  // [(k x parameters + p) x 124 + i - 1], in the abundances' units.
  std::vector<double> states;
  long long iterations = 0;   // chord iterations of the vectors, summed
  long long unconverged = 0;  // corrections the chord iteration did not converge
  long long direct = 0;       // ... of them solved directly with a fresh matrix
  int threads = 0;            // threads the vectors were split over

  bool empty() const { return parameters.empty(); }
  std::size_t count() const { return parameters.size(); }
  double output(std::size_t k, int o, std::size_t p) const {
    return outputs[(k * OUTPUTS + static_cast<std::size_t>(o)) * parameters.size() + p];
  }
};

// A run restarts the integrator at most this many times (RunOptions::recover).
constexpr int MAX_RESTARTS = 10;

// One restart of a run with RunOptions::recover: where the integrator gave
// up and what the run was doing.
struct RestartRecord {
  double time = 0;       // s: T returned by the failed call (its TCUR); the new problem starts here
  int istate = 0;        // -4 (error test) or -5 (corrector convergence)
  double step_size = 0;  // s: H of the last failed attempt (RWORK(12), as in the message)
  int row = 0;           // the output row (0-based) the failed call was heading for
  double tout = 0;       // s: TOUT of the failed call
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
  // Calls of the right-hand side actually made: a lane-wise call for 2 or
  // 4 states counts once, and the exact mode's finite-difference Jacobian
  // evaluates its 124 columns in 41 groups; f_evals counts one evaluation
  // per column difference, as the method defines it (the console's No. f-s).
  long long rhs_calls = 0;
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
  // With RunOptions::dense_species, the step polynomials of those species
  // from the first step to the last one taken (also the last steps of a
  // run that failed); DenseOutput::value(n, k, t) evaluates them.
  DenseOutput dense;
  // With RunOptions::sensitivities.
  SensitivityResult sensitivities;
  // RunOptions::closed: the sources were consumed (a closed vessel).
  bool closed = false;
  // The abundances at time 0, where the integration started: the species
  // file's, with the HD and 13CO sources seeded.
  std::array<double, NSPECIES> initial_state{};

  std::size_t rows() const { return times.size(); }
  // Abundance of species i (1..124) at row k; std::out_of_range for a
  // species or a row that is not there (species are numbered from 1).
  double abundance(std::size_t k, int i) const {
    if (i < 1 || i > NSPECIES)
      throw std::out_of_range("species are numbered 1 to 124, not " + std::to_string(i));
    if (k >= rows()) throw row_out_of_range(k);
    return states[k * NSPECIES + static_cast<std::size_t>(i - 1)];
  }
  const IsotopeValues& isotope(std::size_t k) const {
    if (k >= rows()) throw row_out_of_range(k);
    return isotopes[k];
  }
  // The sources at row k against initial_state (source_values): the
  // fractions of CO and hydrogen consumed and the isotope ratios left.
  SourceValues source(std::size_t k) const {
    if (k >= rows()) throw row_out_of_range(k);
    return source_values(states.data() + k * NSPECIES, initial_state.data());
  }
  bool ok() const { return status == ExitStatus::normal_end; }
  bool interrupted() const { return status == ExitStatus::interrupted; }

 private:
  std::out_of_range row_out_of_range(std::size_t k) const {
    return std::out_of_range("row " + std::to_string(k) + " of a result of " + std::to_string(rows()) +
                             " rows (numbered from 0)");
  }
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

// A run stopped by RunOptions::stop_requested. Carries the rows done.
class Interrupted : public std::runtime_error {
 public:
  explicit Interrupted(Result result)
      : std::runtime_error("The run was stopped from outside after " + std::to_string(result.rows()) + " rows"),
        result_(std::make_shared<Result>(std::move(result))) {}
  const Result& result() const { return *result_; }

 private:
  std::shared_ptr<const Result> result_;
};

// The memory a run's result will hold (without the rows a relaxation may
// add): its rows, the bytes of its times, states, isotope values, flux
// totals and console, and of the console alone.
struct ResultSize {
  std::size_t rows = 0;
  double bytes = 0;
  double console_bytes = 0;
};
ResultSize result_size(const Inputs& inputs, const RunOptions& options);

// One run of the inputs, with the rates of the rate stage or the caller's.
// Failures of the integration are in the result (status, istate,
// messages); OutputError when a file could not be written or another run
// holds the directory; InputError when a rate coefficient (of the rate
// stage, or of `rates`) is negative or not finite; MemoryError when the
// result cannot fit (result_size against support/available_memory.h),
// before anything is integrated. The vector path is the widest the
// processor has, or the one ZRB_SIMD names; std::invalid_argument when
// ZRB_SIMD names none this processor can run.
Result try_run(const Inputs& inputs, const RunOptions& options = {},
               const RateTable* rates = nullptr);
// The same, but an integration that fails is an IntegrationError, and a
// run stopped from outside is Interrupted.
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
// console says so); with `closed`, a closed vessel (RunOptions::closed; the
// console says so too). With `recover`, the integrator is restarted after
// ISTATE -4 and -5 (RunOptions::recover; the console says so at each
// restart). It is the process's main: it also sets what only a main may
// (SIGXFSZ ignored).
int run_program(const std::string& dir = ".", bool fast = false, bool closed = false,
                bool recover = false);
// The program's --help: what it reads and writes, its options, its exit
// statuses.
std::string program_help();

}  // namespace zrb
