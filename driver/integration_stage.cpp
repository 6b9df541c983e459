#include "driver/integration_stage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "driver/abundance_results.h"
#include "driver/run_sensitivities.h"
#include "integrator/work_layout.h"
#include "network/iteration_matrix_lu.h"
#include "network/jacobian_groups.h"
#include "network/odes1.h"
#include "network/rate_jacobian.h"
#include "support/error_text.h"
#include "support/fields.h"
#include "support/paths.h"

namespace zrb::driver {
namespace {

ExitStatus results_file_error(const char* path, int error, Console& console) {
  char what[PATH_CAPACITY + 2];
  std::snprintf(what, sizeof what, "%s:", path);
  FreeLine()
      .text("Could not create or write the results file")
      .text(what)
      .text(ErrorText(error).c_str())
      .emit(console);
  return ExitStatus::file_error;
}

void print_run_summary(const RunSettings& settings, const EquilibriumFactors& alpha,
                       const IntegrationMethod& method, Console& console) {
  FreeLine().text("Set accuracy...").emit(console);
  if (method.fast) {
    FreeLine()
        .text("Fast mode: analytic Jacobian and sparse LU; the results differ from the exact")
        .emit(console);
    FreeLine().text("mode (no option) in their last digits.").emit(console);
  }
  if (method.closed) {
    FreeLine()
        .text("Closed system: the H2, HD and CO sources (species 4, 5, 6, 110, 111) are")
        .emit(console);
    FreeLine().text("consumed by their reactions; deltas against the initial source ratios.").emit(console);
  }
  FreeLine().text("Temperature = ").real(settings.run_temperature).text("C").emit(console);
  print_equilibrium_factors(alpha, console);
  FreeLine().text("Time step = ").real(settings.time_step).emit(console);
  console.line(isotope_header());
}

// An empty line, then " No. steps =", ",  No. f-s =", ",  No. J-s =" with
// IWORK(11), IWORK(12), IWORK(13) in 5 columns each (summed over the
// problems of a restarted run).
void print_counters(const IntegrationOutcome& out, Console& console) {
  console.line("");
  char line[64];
  char* p = line;
  p = put_text(p, " No. steps =", 12, 12);
  p = put_int(p, out.steps, 5);
  p = put_text(p, ",  No. f-s =", 12, 12);
  p = put_int(p, out.f_evals, 5);
  p = put_text(p, ",  No. J-s =", 12, 12);
  p = put_int(p, out.jacobians, 5);
  console.line(line, static_cast<std::size_t>(p - line));
}

// Three empty lines and " Error halt.. ISTATE =" with ISTATE in 3 columns.
void print_error_halt(int istate, Console& console) {
  for (int i = 0; i < 3; ++i) console.line("");
  char line[32];
  char* p = put_text(line, " Error halt.. ISTATE =", 22, 22);
  p = put_int(p, istate, 3);
  console.line(line, static_cast<std::size_t>(p - line));
}

// What the model adds to the integrator's own diagnostic when a call fails
// for good.
void print_failure(int istate, Console& console) {
  if (istate == -3) {
    FreeLine().text("DLSODE detected an infinite loop and quit (rvn)...").emit(console);
  } else if (istate == -5) {
    FreeLine().text("DLSODE: Repeated convergence failures (perhaps bad").emit(console);
    FreeLine().text("        Jacobian supplied or wrong choice of MF or").emit(console);
    FreeLine().text("        tolerances) (rvn).").emit(console);
  }
}

void rate_equations_of(void* K, double /*t*/, const double* y, double* ydot) {
  rate_equations(static_cast<const RateBlock*>(K)->element, y, ydot);
}

void rate_equations_x2_of(void* K, double /*t*/, const double* y, double* ydot) {
  rate_equations_x2(static_cast<const RateBlock*>(K)->element, y, ydot);
}

void rate_equations_x4_of(void* K, double /*t*/, const double* y, double* ydot) {
  rate_equations_x4(static_cast<const RateBlock*>(K)->element, y, ydot);
}

void rate_jacobian_of(void* K, double /*t*/, const double* y, double* values) {
  rate_jacobian(static_cast<const RateBlock*>(K)->element, y, values);
}

// The closed vessel's.
void closed_rate_equations_of(void* K, double /*t*/, const double* y, double* ydot) {
  closed::rate_equations(static_cast<const RateBlock*>(K)->element, y, ydot);
}

void closed_rate_equations_x2_of(void* K, double /*t*/, const double* y, double* ydot) {
  closed::rate_equations_x2(static_cast<const RateBlock*>(K)->element, y, ydot);
}

void closed_rate_equations_x4_of(void* K, double /*t*/, const double* y, double* ydot) {
  closed::rate_equations_x4(static_cast<const RateBlock*>(K)->element, y, ydot);
}

void closed_rate_jacobian_of(void* K, double /*t*/, const double* y, double* values) {
  closed::rate_jacobian(static_cast<const RateBlock*>(K)->element, y, values);
}

// One output point: the rows of the files (abundances, then isotopes), the
// isotope row on the console, the row in memory. False after the message
// when a file could not be written. The deltas are against the reference
// ratios when given (a closed run's initial ones), else against Y's own.
bool output_point(double time, const SpeciesVector& Y, const StageOutputs& outputs,
                  const IntegratorWork& work, const SourceRatios* reference, Console& console) {
  const ResultFiles* files = outputs.files;
  OutputRows* rows = outputs.rows;
  const IsotopeValues v = reference != nullptr ? isotope_values(Y, *reference) : isotope_values(Y);
  int isotope_error = 0;
  if (files != nullptr) {
    if (!write_abundance_row(files->abundance_path, time, Y)) {
      results_file_error(files->abundance_path, errno, console);
      return false;
    }
    if (!write_isotope_row(files->isotope_path, time, v)) isotope_error = errno;
  }
  char line[ISOTOPE_ROW_LENGTH];
  format_isotope_row(time, v, line);
  console.line(line, sizeof line);
  if (isotope_error != 0) {
    results_file_error(files->isotope_path, isotope_error, console);
    return false;
  }
  if (rows != nullptr) {
    rows->times.push_back(time);
    rows->states.insert(rows->states.end(), Y.y, Y.y + NSPECIES);
    rows->isotopes.push_back(v);
  }
  if (outputs.integrals != nullptr)
    outputs.integrals->record(time, work.solver, work.rwork + (integrator::LOCHIS - 1));
  if (outputs.sensitivities != nullptr) outputs.sensitivities->record(time, Y, work.solver);
  return true;
}

// Asks a StopCheck at most once per its interval: between integrator calls
// (stop_now), and between the steps of a call as the solver's step observer,
// in front of any observer already attached (which it still calls), leaving
// the call by throwing Requested. The observer is given back at the end.
class StopWatch {
 public:
  struct Requested {};

  StopWatch(const StopCheck* check, integrator::Solver& solver)
      : check_(check), solver_(solver), previous_(solver.observer) {
    if (check_ == nullptr || check_->requested == nullptr) {
      check_ = nullptr;
      return;
    }
    solver.observer.context = this;
    solver.observer.after_step = after_step;
  }
  ~StopWatch() { solver_.observer = previous_; }
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

  // The clock is read at every 32nd call or step only: a pass that takes no
  // step costs well under a microsecond, and a clock read every time would
  // add a few per cent to a run of 20000 passes. 32 steps of this network
  // take a few milliseconds at most.
  bool stop_now() {
    if (check_ == nullptr) return false;
    if (ticks_++ % 32 != 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return false;
    next_ = now + check_->interval;
    return check_->requested(check_->context);
  }

 private:
  static void after_step(void* context, const integrator::Dls001& state, const double* hist) {
    auto* w = static_cast<StopWatch*>(context);
    if (w->previous_.after_step != nullptr) w->previous_.after_step(w->previous_.context, state, hist);
    if (w->stop_now()) throw Requested{};
  }

  const StopCheck* check_;
  integrator::Solver& solver_;
  integrator::StepObserver previous_;
  std::chrono::steady_clock::time_point next_{};  // the first question is asked at once
  unsigned ticks_ = 0;
};

}  // namespace

IntegratorWork::IntegratorWork(const IntegratorWork& other) { *this = other; }

IntegratorWork& IntegratorWork::operator=(const IntegratorWork& other) {
  if (this == &other) return *this;
  solver = other.solver;
  std::memcpy(rwork, other.rwork, sizeof rwork);
  std::memcpy(iwork, other.iwork, sizeof iwork);
  std::memcpy(lane_scratch, other.lane_scratch, sizeof lane_scratch);
  method = other.method;
  sparse.reset();
  return *this;
}

void prepare_integration(IntegratorWork& work) {
  if (work.method.fast && work.sparse == nullptr)
    work.sparse = network_sparse_lu(work.method.closed);
}

void OutputRows::reserve(std::size_t expected) {
  times.reserve(expected);
  states.reserve(expected * NSPECIES);
  isotopes.reserve(expected);
}

integrator::OdeSystem network_system(const RateBlock& K) {
  integrator::OdeSystem system;
  system.context = const_cast<RateBlock*>(&K);
  system.rhs = rate_equations_of;
  return system;
}

integrator::OdeSystem network_system(const RateBlock& K, const IntegrationMethod& method,
                                     double* lane_scratch) {
  integrator::OdeSystem system = network_system(K);
  const bool closed = method.closed;
  if (closed) system.rhs = closed_rate_equations_of;
  if (lane_scratch != nullptr) {
    if (method.simd == SimdPath::avx2) {
      system.lanes = 4;
      system.rhs_lanes = closed ? closed_rate_equations_x4_of : rate_equations_x4_of;
    } else if (method.simd == SimdPath::sse2) {
      system.lanes = 2;
      system.rhs_lanes = closed ? closed_rate_equations_x2_of : rate_equations_x2_of;
    }
    system.lane_scratch = lane_scratch;
  }
  if (method.fast)
    system.jac_sparse = closed ? closed_rate_jacobian_of : rate_jacobian_of;
  else
    system.column_groups = &network_column_groups(closed);
  return system;
}

const integrator::ColumnGroups& network_column_groups(bool closed) {
  static const integrator::ColumnGroups groups{jacobian_group_count, jacobian_group_start,
                                               jacobian_group_columns, rate_jacobian_column_start,
                                               rate_jacobian_rows};
  static const integrator::ColumnGroups closed_groups{
      closed::jacobian_group_count, closed::jacobian_group_start, closed::jacobian_group_columns,
      closed::rate_jacobian_column_start, closed::rate_jacobian_rows};
  return closed ? closed_groups : groups;
}

std::shared_ptr<integrator::SparseLu> network_sparse_lu(bool closed) {
  return std::make_shared<integrator::SparseLu>(
      network_jacobian_pattern(closed), closed ? &closed::iteration_matrix_lu() : &iteration_matrix_lu());
}

integrator::SparsePattern network_jacobian_pattern(bool closed) {
  if (closed)
    return integrator::SparsePattern{NSPECIES, closed::rate_jacobian_column_start, closed::rate_jacobian_rows};
  return integrator::SparsePattern{NSPECIES, rate_jacobian_column_start, rate_jacobian_rows};
}

ExitStatus integration_stage(const RunSettings& settings, const SpeciesTable& species,
                             const EquilibriumFactors& alpha, const RateBlock& K,
                             SpeciesVector& Y, IntegratorWork& work,
                             const OutputSchedule& schedule, const StageOutputs& outputs,
                             IntegrationOutcome* outcome, Console& console) {
  const ResultFiles* files = outputs.files;
  if (files != nullptr) {
    if (!write_abundance_header(files->abundance_path, species))
      return results_file_error(files->abundance_path, errno, console);
    if (!write_isotope_header(files->isotope_path))
      return results_file_error(files->isotope_path, errno, console);
  }

  integrator::Solver& solver = work.solver;
  solver.messages.console = &console;
  const IntegrationMethod& method = work.method;
  const integrator::OdeSystem system = network_system(K, method, work.lane_scratch);
  // The dense LU on the integrator's own kernels for the run's vector path
  // (the reference BLAS's bits); in the fast mode the sparse LU, analysed
  // here, once per run, before the first integrator call, and let go when
  // the stage ends.
  solver.kernels.own_blas = true;
  solver.kernels.simd = method.simd;
  struct SparseOfTheRun {
    integrator::Kernels& kernels;
    std::shared_ptr<integrator::SparseLu> lu;
    ~SparseOfTheRun() { kernels.sparse = nullptr; }
  } sparse{solver.kernels,
           !method.fast ? nullptr
           : work.sparse != nullptr ? work.sparse : network_sparse_lu(method.closed)};
  solver.kernels.sparse = sparse.lu.get();
  solver.skip_tout_interpolation = false;
  const int mf = method.fast ? FAST_METHOD_FLAG : METHOD_FLAG;
  double t = 0.0;
  int istate = 1;
  const double atol = settings.ATOL;
  double rtol = settings.RTOL;
  const int itol = 1;
  double tout = schedule.times != nullptr ? schedule.times[0] : 1.0;
  const int itask = 1;
  // With no optional inputs the integrator allows 500 steps per call; any
  // other limit is its one optional input (the others left at their
  // defaults, which IOPT 1 with zeros in RWORK and IWORK selects).
  int iopt = schedule.max_steps == DEFAULT_MAX_STEPS ? 0 : 1;
  // With IOPT 0 the integrator takes nothing from its work arrays; they are
  // zeroed only so that the counter line of a run without passes shows 0.
  std::memset(work.rwork, 0, sizeof work.rwork);
  std::memset(work.iwork, 0, sizeof work.iwork);
  if (iopt == 1) work.iwork[integrator::iw::MXSTEP - 1] = schedule.max_steps;

  print_run_summary(settings, alpha, method, console);
  // A closed run's deltas stay against its sources' initial ratios.
  const SourceRatios initial_ratios = source_ratios(Y);
  const SourceRatios* reference = method.closed ? &initial_ratios : nullptr;

  IntegrationOutcome& out = *outcome;
  out = IntegrationOutcome{};
  if (outputs.integrals != nullptr) outputs.integrals->attach(solver, K);
  // A restart begins a new problem, whose counters start from 0: the run's
  // are those of the problems before it plus the current one's.
  int steps_before = 0, f_evals_before = 0, jacobians_before = 0;
  StopWatch watch(schedule.stop, solver);
  bool stopped = false;  // during a call: the rest of it is abandoned
  if (outputs.dense != nullptr) outputs.dense->attach(solver);
  struct SensitivitiesOfTheRun {
    integrator::Solver& solver;
    RunSensitivities* sensitivities;
    ~SensitivitiesOfTheRun() {
      if (sensitivities != nullptr) sensitivities->detach(solver);
    }
  } sensitivities{solver, outputs.sensitivities};
  if (sensitivities.sensitivities != nullptr) sensitivities.sensitivities->attach(solver, rtol, atol);
  auto call = [&] {
    ++out.calls;
    try {
      integrator::dlsode(solver, system, NSPECIES, Y.data(), &t, tout, itol, &rtol, &atol, itask,
                         &istate, iopt, work.rwork, LRW, work.iwork, LIW, mf);
    } catch (const StopWatch::Requested&) {
      // Abandoned between two steps: the counts are the state block's, as
      // the call would have reported them had it returned there.
      stopped = true;
      work.iwork[10] = solver.state.NSTEPS;
      work.iwork[11] = solver.state.NFEVAL;
      work.iwork[12] = solver.state.NJEVAL;
    }
    out.istate = istate;
    out.steps = steps_before + work.iwork[10];
    out.f_evals = f_evals_before + work.iwork[11];
    out.jacobians = jacobians_before + work.iwork[12];
    out.rtol = rtol;
    out.rhs_calls = solver.rhs_calls;
  };
  int rows_written = 0;
  // After ISTATE -4 or -5, in a run that recovers and has restarts left:
  // the restart line, then a new problem from the T and Y the failed call
  // returned, with the run's tolerances and MXSTEP raised for the rest of
  // the run. The caller repeats the call to the same TOUT. A problem that
  // failed before its first step would fail again the same way from the
  // same T and Y, bit for bit: it is not restarted.
  auto restarted_after_failure = [&] {
    if (!schedule.recover || !restartable(istate) || out.restarts.full()) return false;
    if (work.iwork[integrator::iw::NSTEPS - 1] == 0) return false;
    RestartRecord r;
    r.time = t;
    r.istate = istate;
    r.step_size = work.rwork[integrator::rw::HNEXT - 1];
    r.row = rows_written;
    r.tout = tout;
    out.restarts.add(r);
    print_restart(r, out.restarts.count, console);
    steps_before = out.steps;
    f_evals_before = out.f_evals;
    jacobians_before = out.jacobians;
    istate = 1;
    iopt = 1;
    work.rwork[integrator::rw::H0 - 1] = 0.0;    // the first step chosen afresh
    work.rwork[integrator::rw::HMAX - 1] = 0.0;  // no largest step
    work.rwork[integrator::rw::HMIN - 1] = 0.0;  // no smallest step
    work.iwork[integrator::iw::MAXORD - 1] = 0;  // orders up to 5
    work.iwork[integrator::iw::MXSTEP - 1] =
        schedule.max_steps > RESTART_MAX_STEPS ? schedule.max_steps : RESTART_MAX_STEPS;
    work.iwork[integrator::iw::MXHNIL - 1] = 0;  // 10 T + H = T warnings per problem
    // The new problem's counters start from 0 (the integrator sets them on
    // its first return; a return with ISTATE 1 would leave them as they are).
    work.iwork[integrator::iw::NSTEPS - 1] = 0;
    work.iwork[integrator::iw::NFEVAL - 1] = 0;
    work.iwork[integrator::iw::NJEVAL - 1] = 0;
    return true;
  };
  // After a failed call: the error line, then either the relaxation (out of
  // steps before TOUT: RTOL x 10 and another attempt at the same TOUT from
  // where the integrator stopped) or the end of the run.
  auto relaxed_after_failure = [&] {
    print_error_halt(istate, console);
    if (istate != -1) {
      print_failure(istate, console);
      return false;
    }
    FreeLine().text("Fixing resolution...").emit(console);
    istate = 2;
    rtol = rtol * 10.0;
    out.rtol = rtol;
    if (sensitivities.sensitivities != nullptr) sensitivities.sensitivities->set_rtol(rtol);
    ++out.relaxations;
    return true;
  };
  // A call that reaches TOUT, repeated after each restart. ISTATE 1 back
  // from the call of a restarted problem means TOUT was T already: the
  // state is the solution there, and the next call starts the problem.
  // A stop request is looked at before each restarted call as before any
  // other (the restart line is written first).
  auto reached_tout = [&] {
    call();
    while (!stopped && istate < 0 && restarted_after_failure()) {
      if (watch.stop_now()) {
        stopped = true;
        break;
      }
      call();
    }
    return istate >= 0;
  };

  if (schedule.times == nullptr) {
    bool relaxed = true;
    while (relaxed && settings.pass_count >= 1) {  // loop entry, again after a relaxation
      relaxed = false;
      for (long long pass = 1; pass <= settings.pass_count; ++pass) {
        // Y is looked at only at an output point and after the last pass;
        // between them the integrator need not interpolate it at TOUT.
        solver.skip_tout_interpolation =
            (out.calls - out.restarts.count + 1) % schedule.every != 0 && pass != settings.pass_count;
        if (watch.stop_now()) return ExitStatus::interrupted;
        const bool reached = reached_tout();
        if (stopped) return ExitStatus::interrupted;
        if (!reached) {
          if (!relaxed_after_failure()) return ExitStatus::integrator_failure;
          // A full pass count of further passes follows.
          relaxed = true;
          break;
        }
        const double output_time = t;
        if ((out.calls - out.restarts.count) % schedule.every == 0) {
          if (!output_point(output_time, Y, outputs, work, reference, console)) return ExitStatus::file_error;
          ++rows_written;
        }
        tout = tout + settings.time_step;
      }
    }
  } else {
    for (int n = 0; n < schedule.time_count;) {
      tout = schedule.times[n];
      if (watch.stop_now()) return ExitStatus::interrupted;
      const bool reached = reached_tout();
      if (stopped) return ExitStatus::interrupted;
      if (!reached) {
        if (!relaxed_after_failure()) return ExitStatus::integrator_failure;
        continue;  // the same TOUT again
      }
      const double output_time = t;
      if (!output_point(output_time, Y, outputs, work, reference, console)) return ExitStatus::file_error;
      ++rows_written;
      ++n;
    }
  }

  solver.skip_tout_interpolation = false;
  print_counters(out, console);
  FreeLine().text(" ").emit(console);
  FreeLine().text("DONE...").emit(console);
  return ExitStatus::normal_end;
}

}  // namespace zrb::driver
