// zrb_surface._core: the library (api/zrb_surface.h) for Python, and a
// safe wrapper of the integrator for right-hand sides written in Python.
//
// The Python package builds its DataFrames from what this module returns
// (numpy arrays, dicts, strings). Runs release the GIL, so threads of the
// package run side by side. Nothing here ends the interpreter or writes to
// its descriptors.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cxxabi.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/input_data.h"
#include "api/zrb_surface.h"
#include "integrator/solver.h"
#include "integrator/work_layout.h"
#include "support/available_memory.h"
#include "network/expanded_network.h"
#include "network/odes1.h"
#include "network/rate_jacobian.h"
#include "network/reaction_steps.h"

namespace py = pybind11;

namespace {

// f() with the GIL released, for work that runs long in C++. Not a scoped
// guard: a thread that takes the GIL back while the interpreter is shutting
// down (Ctrl-C pressed again and again while runs go on in other threads)
// is ended by the interpreter with pthread_exit, whose unwinding may pass
// through ordinary frames but not through a destructor, where it would end
// the whole process ("terminate called without an active exception").
template <class F>
auto without_gil(F&& f) -> decltype(f()) {
  std::optional<decltype(f())> result;
  std::exception_ptr error;
  PyThreadState* saved = PyEval_SaveThread();
  try {
    result.emplace(f());
  } catch (abi::__forced_unwind&) {
    throw;  // the thread is being ended: let it go
  } catch (...) {
    error = std::current_exception();
  }
  PyEval_RestoreThread(saved);
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

// ------------------------------------------------------------------ inputs

zrb::SettingValue setting_value(const std::string& name, const py::handle& value) {
  if (py::isinstance<py::bool_>(value)) return static_cast<long long>(value.cast<bool>());
  if (py::isinstance<py::int_>(value)) {
    try {
      return value.cast<long long>();
    } catch (const py::cast_error&) {
      throw zrb::InputError("Error in setting " + name + ": the integer " +
                            py::str(value).cast<std::string>() + " is out of range");
    }
  }
  if (py::isinstance<py::float_>(value)) return value.cast<double>();
  if (py::isinstance<py::str>(value)) return value.cast<std::string>();
  // numpy scalars and the like: by their Python value.
  if (py::hasattr(value, "item")) return setting_value(name, value.attr("item")());
  throw zrb::InputError("Error in setting " + name + ": give an int, a float or a str, not " +
                        py::str(py::type::of(value).attr("__name__")).cast<std::string>());
}

std::vector<std::pair<std::string, zrb::SettingValue>> setting_values(const py::dict& values) {
  std::vector<std::pair<std::string, zrb::SettingValue>> out;
  for (const auto& item : values) {
    const std::string name = item.first.cast<std::string>();
    out.emplace_back(name, setting_value(name, item.second));
  }
  return out;
}

py::object to_python(const zrb::SettingValue& v) {
  if (const auto* i = std::get_if<long long>(&v)) return py::int_(*i);
  if (const auto* d = std::get_if<double>(&v)) return py::float_(*d);
  return py::str(std::get<std::string>(v));
}

py::dict settings_dict(const zrb::Inputs& in) {
  py::dict d;
  for (const zrb::SettingInfo& s : zrb::setting_table()) d[s.name] = to_python(in.setting(s.name));
  return d;
}

// The inputs as bytes, for pickling (the records are plain data).
py::bytes inputs_state(const zrb::Inputs& in) { return py::bytes(zrb::serialized(in.data())); }

zrb::Inputs inputs_from_state(const py::bytes& state);

// ------------------------------------------------------------------ rates

py::dict rates_dict(const zrb::RateTable& t) {
  const std::size_t n = zrb::NREACTIONS;
  py::array_t<int> number(n);
  py::array_t<double> Q1(n), Q2(n), QTS(n), A(n), kappa(n), G(n), K(n);
  py::list R1, R2, P1, P2;
  auto name = [](const zrb::SpeciesName& s) {
    std::string text(s.data(), s.size());
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  for (std::size_t j = 0; j < n; ++j) {
    const zrb::ReactionRate& r = t.reactions[j];
    number.mutable_at(j) = static_cast<int>(j + 1);
    Q1.mutable_at(j) = r.values.Q1;
    Q2.mutable_at(j) = r.values.Q2;
    QTS.mutable_at(j) = r.values.QTS;
    A.mutable_at(j) = r.values.A;
    kappa.mutable_at(j) = r.values.kappa;
    G.mutable_at(j) = r.values.G;
    K.mutable_at(j) = r.values.K;
    R1.append(name(r.record.R1));
    R2.append(name(r.record.R2));
    P1.append(name(r.record.P1));
    P2.append(name(r.record.P2));
  }
  py::dict d;
  d["reaction"] = number;
  d["R1"] = R1;
  d["R2"] = R2;
  d["P1"] = P1;
  d["P2"] = P2;
  d["Q1"] = Q1;
  d["Q2"] = Q2;
  d["QTS"] = QTS;
  d["A"] = A;
  d["kappa"] = kappa;
  d["G"] = G;
  d["K"] = K;
  d["removal"] = t.removal;
  return d;
}

// ------------------------------------------------------------------ runs

zrb::FilesToWrite files_named(const std::string& files) {
  if (files == "none") return zrb::FilesToWrite::none;
  if (files == "results") return zrb::FilesToWrite::results;
  if (files == "all") return zrb::FilesToWrite::all;
  throw py::value_error("files must be 'none', 'results' or 'all', not '" + files + "'");
}

const char* status_name(zrb::ExitStatus s) {
  switch (s) {
    case zrb::ExitStatus::normal_end: return "normal end";
    case zrb::ExitStatus::integrator_failure: return "integrator failure";
    case zrb::ExitStatus::file_error: return "file error";
    case zrb::ExitStatus::interrupted: return "interrupted";
  }
  return "";
}

// The restarts of a run, one array per field, in order.
py::dict restarts_dict(const std::vector<zrb::RestartRecord>& restarts) {
  const std::size_t n = restarts.size();
  py::array_t<double> time(n), step_size(n), tout(n);
  py::array_t<int> istate(n), row(n);
  for (std::size_t k = 0; k < n; ++k) {
    time.mutable_at(k) = restarts[k].time;
    istate.mutable_at(k) = restarts[k].istate;
    step_size.mutable_at(k) = restarts[k].step_size;
    row.mutable_at(k) = restarts[k].row;
    tout.mutable_at(k) = restarts[k].tout;
  }
  py::dict d;
  d["time"] = time;
  d["istate"] = istate;
  d["step_size"] = step_size;
  d["row"] = row;
  d["tout"] = tout;
  return d;
}

// A numpy array over a vector's memory, which it takes over: the array
// owns the vector through a capsule, so a result of gigabytes becomes
// arrays without a copy of it.
template <class T>
py::array_t<double> owning_array(std::vector<T>&& v, std::vector<py::ssize_t> shape) {
  static_assert(sizeof(T) % sizeof(double) == 0 && alignof(T) == alignof(double), "rows of doubles");
  if (v.empty()) return py::array_t<double>(shape);
  auto* owned = new std::vector<T>(std::move(v));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  std::vector<py::ssize_t> strides(shape.size(), sizeof(double));
  for (std::size_t k = shape.size() - 1; k > 0; --k) strides[k - 1] = strides[k] * shape[k];
  return py::array_t<double>(shape, strides, reinterpret_cast<const double*>(owned->data()), owner);
}

// The sensitivities of a run as arrays: outputs (rows, 11, parameters),
// states (rows, parameters, 124) when kept.
py::object sensitivities_dict(const zrb::SensitivityResult& s, std::size_t rows) {
  if (s.empty()) return py::none();
  const std::size_t p = s.count();
  py::array_t<int> parameters(p);
  std::memcpy(parameters.mutable_data(), s.parameters.data(), sizeof(int) * p);
  py::array_t<double> outputs({rows, static_cast<std::size_t>(zrb::SensitivityResult::OUTPUTS), p});
  std::memcpy(outputs.mutable_data(), s.outputs.data(), sizeof(double) * s.outputs.size());
  py::object states = py::none();
  if (!s.states.empty()) {
    py::array_t<double> st({rows, p, static_cast<std::size_t>(zrb::NSPECIES)});
    std::memcpy(st.mutable_data(), s.states.data(), sizeof(double) * s.states.size());
    states = st;
  }
  py::list names;
  for (const char* name : zrb::SensitivityResult::OUTPUT_NAMES) names.append(name);
  py::dict d;
  d["parameters"] = parameters;
  d["outputs"] = outputs;
  d["states"] = states;
  d["output_names"] = names;
  d["iterations"] = s.iterations;
  d["unconverged"] = s.unconverged;
  d["direct"] = s.direct;
  d["threads"] = s.threads;
  return d;
}

// run()'s sensitivities argument: None, or a dict with any of parameters
// (K numbers, None for all 893), threads, in_error_test, keep_states.
zrb::SensitivityRequest sensitivity_request(const py::object& options) {
  zrb::SensitivityRequest request;
  if (options.is_none()) return request;
  request.enabled = true;
  const py::dict d = options.cast<py::dict>();
  for (const auto& item : d) {
    const std::string key = item.first.cast<std::string>();
    if (key == "parameters") {
      if (!item.second.is_none()) request.parameters = item.second.cast<std::vector<int>>();
    } else if (key == "threads") {
      request.threads = item.second.is_none() ? 0 : item.second.cast<int>();
    } else if (key == "in_error_test") {
      request.in_error_test = item.second.cast<bool>();
    } else if (key == "keep_states") {
      request.keep_states = item.second.cast<bool>();
    } else {
      throw py::value_error("sensitivities takes parameters, threads, in_error_test and "
                            "keep_states, not '" + key + "'");
    }
  }
  return request;
}

// The species names of every result, one Python tuple per set of names:
// results of inputs with the same species file share it.
py::tuple shared_species_names(const std::array<std::string, zrb::NSPECIES>& names) {
  static std::map<std::array<std::string, zrb::NSPECIES>, py::tuple>* tables =
      new std::map<std::array<std::string, zrb::NSPECIES>, py::tuple>();  // kept to the end
  auto it = tables->find(names);
  if (it == tables->end()) it = tables->emplace(names, py::tuple(py::cast(names))).first;
  return it->second;
}

// The result as Python objects. The arrays take over the result's vectors;
// the console and messages are copied into Python strings, and the C++
// texts let go at once, so that the peak is the result and one console.
// With `own_rates` false the run integrated the rate stage of its inputs,
// which the package recomputes when asked rather than keep in every result.
py::dict result_dict(zrb::Result&& r, bool own_rates = true) {
  const auto rows = static_cast<py::ssize_t>(r.rows());
  static_assert(sizeof(zrb::IsotopeValues) == 10 * sizeof(double), "ten isotope values");
  py::dict counters;
  counters["steps"] = r.counters.steps;
  counters["f_evals"] = r.counters.f_evals;
  counters["jacobians"] = r.counters.jacobians;
  counters["relaxations"] = r.counters.relaxations;
  counters["calls"] = r.counters.calls;
  counters["simd"] = r.counters.simd;
  counters["mode"] = r.counters.mode;
  counters["restarts"] = r.counters.restarts;
  counters["rhs_calls"] = r.counters.rhs_calls;
  py::dict d;
  d["times"] = owning_array(std::move(r.times), {rows});
  d["states"] = owning_array(std::move(r.states), {rows, static_cast<py::ssize_t>(zrb::NSPECIES)});
  d["isotopes"] = owning_array(std::move(r.isotopes), {rows, 10});
  d["counters"] = counters;
  d["istate"] = r.istate;
  d["status"] = status_name(r.status);
  d["final_rtol"] = r.final_rtol;
  d["messages"] = py::str(r.messages);
  std::string().swap(r.messages);
  d["console"] = py::str(r.console);
  std::string().swap(r.console);
  d["species_names"] = shared_species_names(r.species_names);
  if (own_rates) {
    py::array_t<double> K(r.coefficients.size());
    std::memcpy(K.mutable_data(), r.coefficients.data(), sizeof(double) * r.coefficients.size());
    d["K"] = K;
  } else {
    d["K"] = py::none();
  }
  d["restarts"] = restarts_dict(r.restarts);
  if (!r.flux_totals.empty()) {
    const auto width = static_cast<py::ssize_t>(zrb::Result::FLUX_TOTALS);
    const auto count = static_cast<py::ssize_t>(r.flux_totals.size()) / width;
    d["flux_totals"] = owning_array(std::move(r.flux_totals), {count, width});
  } else {
    d["flux_totals"] = py::none();
  }
  if (!r.dense.species.empty()) {
    // The step polynomials: per step its end, length, scale and order, and
    // steps x COLUMNS x species Nordsieck entries.
    const zrb::DenseOutput& dense = r.dense;
    const std::size_t n = dense.steps(), m = dense.species.size();
    const std::size_t columns = zrb::DenseOutput::COLUMNS;
    auto vector_of = [n](const std::vector<double>& v) {
      py::array_t<double> a(n);
      if (n) std::memcpy(a.mutable_data(), v.data(), sizeof(double) * n);
      return a;
    };
    py::array_t<int> order(n);
    if (n) std::memcpy(order.mutable_data(), dense.order.data(), sizeof(int) * n);
    py::array_t<double> history({n, columns, m});
    if (n) std::memcpy(history.mutable_data(), dense.history.data(), sizeof(double) * n * columns * m);
    py::dict dd;
    dd["species"] = py::cast(dense.species);
    dd["step_end"] = vector_of(dense.step_end);
    dd["step_size"] = vector_of(dense.step_size);
    dd["scale"] = vector_of(dense.scale);
    dd["order"] = order;
    dd["history"] = history;
    d["dense"] = dd;
  } else {
    d["dense"] = py::none();
  }
  d["sensitivities"] = sensitivities_dict(r.sensitivities, static_cast<std::size_t>(rows));
  d["closed"] = r.closed;
  py::array_t<double> initial(zrb::NSPECIES);
  std::memcpy(initial.mutable_data(), r.initial_state.data(), sizeof(double) * zrb::NSPECIES);
  d["initial_state"] = initial;
  return d;
}

// A stop asked from another thread (an ensemble cancelled): set() stops
// every run it was handed, at its next look (within about 20 ms).
struct StopFlag {
  std::atomic<bool> set{false};
};

// What a run in process looks at to stop: the caller's StopFlag, and, in
// the interpreter's main thread, a pending signal (Ctrl-C): the signal's
// Python handler is run there with the GIL taken for a moment, and the
// exception it raises (KeyboardInterrupt) is kept to be raised when the run
// has returned its rows.
struct RunStop {
  std::shared_ptr<StopFlag> flag;
  bool main_thread = false;
  PyObject* raised = nullptr;  // owned; taken and released with the GIL

  bool requested() {
    if (flag && flag->set.load(std::memory_order_relaxed)) return true;
    if (!main_thread) return false;
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() == 0) return false;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    raised = value;
    return true;
  }
};

bool in_main_thread() {
  const py::object main = py::module_::import("threading").attr("main_thread")();
  return main.attr("ident").cast<unsigned long>() == PyThread_get_thread_ident();
}

py::dict run(const zrb::Inputs& inputs, py::object K, py::object output_times, int every,
             const std::string& files, const std::string& directory, bool fast, bool flux_totals,
             int max_steps, std::shared_ptr<StopFlag> stop_flag, py::object dense_species,
             py::object sensitivities, bool closed, bool recover) {
  zrb::RunOptions options;
  options.recover = recover;
  options.closed = closed;
  if (!dense_species.is_none()) options.dense_species = dense_species.cast<std::vector<int>>();
  options.sensitivities = sensitivity_request(sensitivities);
  options.flux_totals = flux_totals;
  options.max_steps = max_steps;
  options.every = every;
  options.files = files_named(files);
  options.directory = directory;
  options.fast = fast;
  if (!output_times.is_none()) {
    auto t = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(output_times);
    if (!t || t.ndim() != 1) throw py::value_error("output_times must be a one-dimensional sequence of times in s");
    if (t.size() == 0)
      throw py::value_error("output_times is empty: give at least one time in s, or None for the program's pass grid");
    options.output_times.assign(t.data(), t.data() + t.size());
  }
  std::vector<double> values;
  if (!K.is_none()) {
    auto k = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(K);
    if (!k || k.ndim() != 1 || k.size() != zrb::NREACTIONS + 1)
      throw py::value_error("K must hold 893 coefficients: K(1..892), then K(902)");
    values.assign(k.data(), k.data() + k.size());
  }
  // The result and the Python copy of its console must fit, before the run.
  const zrb::ResultSize size = zrb::result_size(inputs, options);
  if (!zrb::fits_in_memory(size.bytes + size.console_bytes))
    throw zrb::MemoryError("The run asks for " + std::to_string(size.rows) + " rows: its result needs " +
                           zrb::byte_size_text(size.bytes + size.console_bytes) + " in Python, more than the " +
                           zrb::byte_size_text(static_cast<double>(zrb::available_memory())) +
                           " this process can still allocate; ask for fewer rows (fewer output times, or a "
                           "larger `every` on the pass grid), or run the time span in pieces");
  RunStop stop;
  stop.flag = std::move(stop_flag);
  stop.main_thread = in_main_thread();
  if (stop.flag || stop.main_thread) options.stop_requested = [&stop] { return stop.requested(); };
  zrb::Result result = without_gil([&] {
    if (values.empty()) return zrb::try_run(inputs, options, nullptr);
    zrb::RateTable table = zrb::compute_rates(inputs);
    for (int j = 1; j <= zrb::NREACTIONS; ++j) table.K(j) = values[static_cast<std::size_t>(j - 1)];
    table.removal = values.back();
    return zrb::try_run(inputs, options, &table);
  });
  const bool stopped = result.interrupted();
  py::dict d = result_dict(std::move(result), !values.empty());
  d["stopped"] = stopped;
  d["raised"] = stop.raised != nullptr ? py::reinterpret_steal<py::object>(stop.raised) : py::none();
  return d;
}

// ------------------------------------------------------------------ integrator

// One problem of the integrator with a right-hand side (and optionally a
// Jacobian) in Python. Work arrays are sized for the problem; messages are
// kept in the problem; an exception raised by a callback stops the solve
// and reaches the caller; the integrator's fatal misuse (calling again
// after a failure without resetting ISTATE) raises instead of ending the
// process.
//
// The y handed to f and jac is a read-only view of the array being
// integrated (the caller's own y: the integrator works in it), and that
// view keeps the array alive: kept beyond the call, it still reads valid
// memory (the array's current values), never the memory of an integrator
// that is gone.
//
// One call at a time: a call from inside the problem's own f or jac, or
// from a second thread while a call runs (f lets other threads run between
// its bytecodes), would work on the same history and matrix and return
// garbage; it is refused.
class Problem {
 public:
  Problem(py::object f, int n, int mf, py::object jac, int ml, int mu)
      : f_(std::move(f)), jac_(std::move(jac)), n_(n), mf_(mf) {
    if (n < 1) throw py::value_error("the problem needs at least one equation");
    const int method = mf / 10, iterkind = mf % 10;
    if (method < 1 || method > 2 || iterkind < 0 || iterkind > 5)
      throw py::value_error("mf must be 10 to 15 (Adams) or 20 to 25 (BDF), not " + std::to_string(mf));
    if ((iterkind == 1 || iterkind == 4) && jac_.is_none())
      throw py::value_error("mf " + std::to_string(mf) + " needs a Jacobian function (jac)");
    if (iterkind >= 4 && (ml < 0 || ml >= n || mu < 0 || mu >= n))
      throw py::value_error("the half-bandwidths ml and mu must be at least 0 and below n = " +
                            std::to_string(n) + ", not ml = " + std::to_string(ml) +
                            ", mu = " + std::to_string(mu));
    const int maxord = method == 1 ? 12 : 5;
    const auto layout = zrb::integrator::work_layout(n, n, maxord, iterkind, ml, mu);
    check_work_size(layout, n, mf, iterkind, ml, mu);
    rwork_.assign(static_cast<std::size_t>(layout.LENRW), 0.0);
    iwork_.assign(static_cast<std::size_t>(layout.LENIW), 0);
    if (iterkind >= 4) {
      iwork_[0] = ml;
      iwork_[1] = mu;
    }
    solver_.messages.text = &messages_;
    solver_.messages.console = &quiet_;  // never the process's descriptors
    system_.context = this;
    system_.rhs = rhs;
    system_.jac = jacobian;
  }

  // One call of the integrator (ITASK 1, or another); returns (t, istate).
  // y is integrated in place: a writeable, C-contiguous float64 array of
  // n values, nothing that would have to be converted (a converted copy
  // would be integrated while the caller's y stayed as it was).
  py::tuple call(py::object y, double t, double tout, py::object rtol, py::object atol, int istate,
                 int itask) {
    if (busy_)
      throw std::runtime_error(
          "this Integrator is already integrating: it was called from its own right-hand side "
          "or Jacobian, or from another thread during a call; use one Integrator per thread (a "
          "right-hand side that integrates needs an Integrator of its own)");
    py::array a = integrated_array(y);
    if (broken_ && istate != 1)
      throw py::value_error(
          "a callback raised an exception during the last call: start the problem again with istate=1");
    auto rt = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(rtol);
    auto at = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(atol);
    if (!rt || !at || (rt.size() != 1 && rt.size() != n_) || (at.size() != 1 && at.size() != n_))
      throw py::value_error("rtol and atol must be numbers or arrays of one value per equation");
    require_finite(rt, "rtol", "a relative tolerance");
    require_finite(at, "atol", "an absolute tolerance");
    if (!std::isfinite(tout))
      throw py::value_error("tout must be a finite time, not " + number_text(tout));
    double* yp = static_cast<double*>(a.mutable_data());
    if (istate == 1) {
      // T and the initial values are read at a start only.
      if (!std::isfinite(t)) throw py::value_error("t must be a finite time, not " + number_text(t));
      for (py::ssize_t i = 0; i < n_; ++i)
        if (!std::isfinite(yp[i]))
          throw py::value_error("the initial y must be finite: y[" + std::to_string(i) + "] is " +
                                number_text(yp[i]));
    }
    struct Busy {
      Problem& p;
      explicit Busy(Problem& q, const py::array& y) : p(q) {
        p.busy_ = true;
        p.integrated_ = y;
        p.integrated_data_ = static_cast<const double*>(y.data());
      }
      ~Busy() {
        p.busy_ = false;
        p.integrated_ = py::object();
        p.integrated_data_ = nullptr;
      }
    } busy(*this, a);
    fatal_ = false;
    broken_ = true;  // until the call returns normally
    zrb::integrator::dlsode(solver_, system_, n_, yp, &t, tout, itol_of(rt, at), rt.data(), at.data(),
                            itask, &istate, 0, rwork_.data(), static_cast<int>(rwork_.size()),
                            iwork_.data(), static_cast<int>(iwork_.size()), mf_);
    broken_ = false;
    if (solver_.messages.fatal) {
      solver_.messages.fatal = false;
      fatal_ = true;
    }
    return py::make_tuple(t, istate);
  }

  bool fatal() const { return fatal_; }
  const std::string& messages() const { return messages_; }
  py::dict counters() const {
    py::dict d;
    d["steps"] = iwork_.size() > 10 ? iwork_[10] : 0;
    d["f_evals"] = iwork_.size() > 11 ? iwork_[11] : 0;
    d["jacobians"] = iwork_.size() > 12 ? iwork_[12] : 0;
    return d;
  }

 private:
  // The work arrays' size against what the integrator's contract can index
  // (LRW and LIW are ints) and against the memory there is, before any of
  // it is allocated.
  static void check_work_size(const zrb::integrator::WorkLayout& layout, int n, int mf, int iterkind,
                              int ml, int mu) {
    const double bytes = static_cast<double>(layout.LENRW) * sizeof(double) +
                         static_cast<double>(layout.LENIW) * sizeof(int);
    const std::string matrix =
        iterkind == 1 || iterkind == 2
            ? "the " + std::to_string(n) + " x " + std::to_string(n) + " iteration matrix"
        : iterkind >= 4 ? "a band of " + std::to_string(2LL * ml + mu + 1) + " rows (2 ml + mu + 1) of " +
                              std::to_string(n) + " columns"
                        : "the history array";
    const std::string what = "A problem of " + std::to_string(n) + " equations with mf " + std::to_string(mf) +
                             " needs work arrays of " + std::to_string(layout.LENRW) + " doubles and " +
                             std::to_string(layout.LENIW) + " integers (" + zrb::byte_size_text(bytes) +
                             "; " + matrix + ")";
    if (!layout.fits_int())
      throw zrb::MemoryError(what + ", more than the integrator can address: its work arrays hold at most "
                                    "2147483647 doubles. Use fewer equations" +
                             (iterkind == 1 || iterkind == 2 ? ", or a banded method (mf 24 or 25) for a banded system"
                                                             : std::string()));
    if (!zrb::fits_in_memory(bytes))
      throw zrb::MemoryError(what + ", more than the " +
                             zrb::byte_size_text(static_cast<double>(zrb::available_memory())) +
                             " this process can still allocate");
  }

  // y as the array the integrator works in, or a TypeError saying what it
  // must be.
  py::array integrated_array(const py::object& y) const {
    const std::string needed = "y must be a writeable, C-contiguous numpy array of " + std::to_string(n_) +
                               " float64 values: the integrator advances it in place (make one with "
                               "numpy.array(y, dtype=float))";
    if (!py::isinstance<py::array>(y))
      throw py::type_error(needed + ", not a " + py::str(py::type::of(y).attr("__name__")).cast<std::string>());
    py::array a = py::reinterpret_borrow<py::array>(y);
    if (!py::isinstance<py::array_t<double>>(a))
      throw py::type_error(needed + ", not an array of " + py::str(a.dtype()).cast<std::string>());
    if (!(a.flags() & py::array::c_style))
      throw py::type_error(needed + ", not a strided view (integrate a contiguous copy, "
                                    "numpy.ascontiguousarray(y), and copy it back)");
    if (!a.writeable()) throw py::type_error(needed + ", not a read-only array");
    if (a.ndim() != 1 || a.shape(0) != n_)
      throw py::value_error("y must be a float array of " + std::to_string(n_) + " values");
    return a;
  }

  template <class Array>
  void require_finite(const Array& v, const char* name, const char* what) const {
    for (py::ssize_t i = 0; i < v.size(); ++i)
      if (!std::isfinite(v.data()[i]))
        throw py::value_error(std::string(name) + " must be finite (" + what + " of 0 or more): " +
                              (v.size() == 1 ? std::string(name) : std::string(name) + "[" + std::to_string(i) + "]") +
                              " is " + number_text(v.data()[i]));
  }

  static std::string number_text(double v) { return py::repr(py::float_(v)).cast<std::string>(); }

  template <class Array>
  static int itol_of(const Array& rt, const Array& at) {
    return 1 + (at.size() > 1 ? 1 : 0) + (rt.size() > 1 ? 2 : 0);
  }

  // The integrator's y as a numpy array the caller's function cannot write,
  // owning a reference to the memory it shows.
  py::array_t<double> read_only(const double* y) {
    const double* data = integrated_data_;
    const bool in_integrated = data != nullptr && y >= data && y + n_ <= data + n_;
    py::object owner = in_integrated ? py::object(integrated_) : py::cast(this, py::return_value_policy::reference);
    py::array_t<double> yv({static_cast<py::ssize_t>(n_)}, {static_cast<py::ssize_t>(sizeof(double))},
                           y, owner);
    py::detail::array_proxy(yv.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return yv;
  }

  static void rhs(void* context, double t, const double* y, double* ydot) {
    auto* p = static_cast<Problem*>(context);
    // The result must have one value per equation.
    py::array_t<double> yv = p->read_only(y);
    py::object out = p->f_(t, yv);
    auto r = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(out);
    if (!r || r.size() != p->n_)
      throw py::value_error("the right-hand side must return " + std::to_string(p->n_) +
                            " values, got " + (r ? std::to_string(r.size()) : std::string("something else")));
    std::memcpy(ydot, r.data(), sizeof(double) * static_cast<std::size_t>(p->n_));
  }

  static void jacobian(void* context, double t, const double* y, int ml, int mu, double* pd,
                       int nrowpd) {
    auto* p = static_cast<Problem*>(context);
    py::array_t<double> yv = p->read_only(y);
    py::object out = p->jac_(t, yv);
    auto J = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(out);
    const int n = p->n_;
    const bool banded = (p->mf_ % 10) == 4;
    if (!banded) {
      // J[i, j] = df(i)/dy(j), an n x n array; stored by columns.
      if (!J || J.ndim() != 2 || J.shape(0) != n || J.shape(1) != n)
        throw py::value_error("the Jacobian must return an array of shape (" + std::to_string(n) +
                              ", " + std::to_string(n) + ")");
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) pd[static_cast<std::size_t>(j) * nrowpd + i] = J.at(i, j);
      return;
    }
    // Banded: J[i - j + mu, j] = df(i)/dy(j), an (ml + mu + 1) x n array.
    if (!J || J.ndim() != 2 || J.shape(0) != ml + mu + 1 || J.shape(1) != n)
      throw py::value_error("the banded Jacobian must return an array of shape (ml + mu + 1, n)");
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < ml + mu + 1; ++k) pd[static_cast<std::size_t>(j) * nrowpd + k] = J.at(k, j);
  }

  py::object f_, jac_;
  int n_, mf_;
  std::vector<double> rwork_;
  std::vector<int> iwork_;
  zrb::integrator::Solver solver_;
  zrb::integrator::OdeSystem system_;
  std::string messages_;
  std::string discarded_;
  zrb::Console quiet_{&discarded_};
  bool fatal_ = false;
  bool broken_ = false;
  // During a call: the array being integrated (the owner of the y views).
  bool busy_ = false;
  py::object integrated_;
  const double* integrated_data_ = nullptr;
};

zrb::Inputs inputs_from_state(const py::bytes& state) {
  try {
    return zrb::Inputs::from_data(zrb::deserialized(state));
  } catch (const std::invalid_argument&) {
    throw py::value_error("the pickled Inputs come from another build of zrb_surface");
  }
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The ZRB_surface model in process (see the zrb_surface package).";

  py::register_exception<zrb::InputError>(m, "InputError", PyExc_ValueError);
  py::register_exception<zrb::OutputError>(m, "OutputError", PyExc_OSError);
  py::register_exception<zrb::MemoryError>(m, "MemoryError", PyExc_MemoryError);

  py::class_<zrb::Inputs>(m, "Inputs")
      .def_static("from_dir", [](const std::string& dir) {
        return without_gil([&] { return zrb::Inputs::from_dir(dir); });
      }, py::arg("path"))
      .def_static("from_texts", &zrb::Inputs::from_texts, py::arg("run_inputs"), py::arg("species"),
                  py::arg("reactions"), py::arg("name") = "<memory>")
      .def("with_settings", [](const zrb::Inputs& in, const py::dict& values) {
        return in.with_settings(setting_values(values));
      })
      .def_property_readonly("settings", &settings_dict)
      .def_property_readonly("species_names", [](const zrb::Inputs& in) {
        std::vector<std::string> names;
        for (int i = 1; i <= zrb::NSPECIES; ++i) names.push_back(in.species(i).name);
        return names;
      })
      .def("species", [](const zrb::Inputs& in, int i) {
        const zrb::SpeciesRecord r = in.species(i);
        return py::make_tuple(r.name, r.abundance, r.mass_amu);
      })
      .def("reaction", [](const zrb::Inputs& in, int j) {
        const zrb::ReactionInput r = in.reaction(j);
        return py::make_tuple(r.R1, r.R2, r.P1, r.P2, r.G);
      })
      .def("with_barrier_shifts", [](const zrb::Inputs& in, const std::map<int, double>& shifts) {
        // The activation energy/kB of each named reaction raised by its
        // shift; the rate stage then recomputes A, the tunnelling and K.
        auto d = std::make_unique<zrb::Inputs::Data>(in.data());
        for (const auto& [j, dG] : shifts) {
          if (j < 1 || j > zrb::NREACTIONS)
            throw zrb::InputError("Barrier shift of reaction " + std::to_string(j) +
                                  ": reactions are numbered 1 to 892");
          if (!std::isfinite(dG))
            throw zrb::InputError("Barrier shift of reaction " + std::to_string(j) +
                                  ": the shift must be a finite number of kelvin");
          d->reactions[j - 1].G = d->reactions[j - 1].G + dG;
        }
        return zrb::Inputs::from_data(*d);
      }, py::arg("shifts"))
      .def("with_source", &zrb::Inputs::with_source, py::arg("D_H"), py::arg("C13_C12"))
      .def_property_readonly("source_ratios", [](const zrb::Inputs& in) {
        return py::make_tuple(in.source_D_H(), in.source_13C_12C());
      })
      .def(py::pickle(&inputs_state, &inputs_from_state));
  // The constants Python uses, defined once in the library.
  m.attr("SEEDING_D_H") = zrb::driver::SEEDING_D_H;
  m.attr("SEEDING_13C_12C") = zrb::driver::SEEDING_13C_12C;
  m.attr("VSMOW_D_H") = zrb::driver::VSMOW_D_H;
  m.attr("VPDB_13C_12C") = zrb::driver::VPDB_13C_12C;
  m.attr("ZERO_CELSIUS_K") = zrb::driver::ZERO_CELSIUS_K;
  m.attr("K_REMOVAL") = zrb::K_REMOVAL;
  // The rate stage's equilibrium factors (alpha_13CH3D, alpha_CH2D2) at
  // temperatures in C, each converted to kelvin as a run converts its own.
  m.def("equilibrium_alphas", [](py::array_t<double, py::array::c_style | py::array::forcecast> celsius) {
    py::array_t<double> a13(celsius.request().shape), a22(celsius.request().shape);
    const double* t = celsius.data();
    double* p13 = a13.mutable_data();
    double* p22 = a22.mutable_data();
    for (py::ssize_t k = 0; k < celsius.size(); ++k) {
      const std::pair<double, double> alpha = zrb::equilibrium_alphas(t[k]);
      p13[k] = alpha.first;
      p22[k] = alpha.second;
    }
    return py::make_tuple(a13, a22);
  }, py::arg("temperature_C"));

  m.def("setting_table", [] {
    py::list rows;
    for (const zrb::SettingInfo& s : zrb::setting_table()) {
      const char* kind = s.kind == zrb::SettingKind::integer ? "int"
                         : s.kind == zrb::SettingKind::real  ? "real"
                                                             : "text";
      rows.append(py::make_tuple(s.number, s.name, s.label, kind, s.unit, s.meaning));
    }
    return rows;
  });

  m.def("rates", [](const zrb::Inputs& in) {
    const zrb::RateTable t = without_gil([&] { return zrb::compute_rates(in); });
    return rates_dict(t);
  }, py::arg("inputs"));

  py::class_<StopFlag, std::shared_ptr<StopFlag>>(m, "StopFlag",
                                                 "Stops the runs it is handed when set (from any thread).")
      .def(py::init<>())
      .def("set", [](StopFlag& f) { f.set = true; })
      .def("clear", [](StopFlag& f) { f.set = false; })
      .def_property_readonly("is_set", [](const StopFlag& f) { return f.set.load(); });
  // d ln K / d barrier (analytic) and d ln K / d setting (central
  // differences of the rate stage), the GIL released.
  m.def("rate_derivatives", [](const zrb::Inputs& in, py::object settings) {
    zrb::RateDerivatives d;
    std::vector<std::string> names = settings.is_none() ? zrb::rate_stage_settings()
                                                        : settings.cast<std::vector<std::string>>();
    d = without_gil([&] { return zrb::rate_derivatives(in, names); });
    const std::size_t n = d.per_barrier.size();
    py::array_t<int> coefficient(n), reaction(n);
    py::array_t<double> value(n);
    for (std::size_t k = 0; k < n; ++k) {
      coefficient.mutable_at(k) = d.per_barrier[k].coefficient;
      reaction.mutable_at(k) = d.per_barrier[k].reaction;
      value.mutable_at(k) = d.per_barrier[k].value;
    }
    py::array_t<double> per_setting({d.settings.size(), static_cast<std::size_t>(zrb::NREACTIONS + 1)});
    if (!d.per_setting.empty())
      std::memcpy(per_setting.mutable_data(), d.per_setting.data(), sizeof(double) * d.per_setting.size());
    py::dict out;
    out["barrier_coefficient"] = coefficient;
    out["barrier_reaction"] = reaction;
    out["barrier_value"] = value;
    out["settings"] = d.settings;
    out["per_setting"] = per_setting;
    out["steps"] = d.steps;
    return out;
  }, py::arg("inputs"), py::arg("settings") = py::none());

  m.def("run", &run, py::arg("inputs"), py::arg("K") = py::none(), py::arg("output_times") = py::none(),
        py::arg("every") = 1000, py::arg("files") = "none", py::arg("directory") = ".",
        py::arg("fast") = false, py::arg("flux_totals") = false, py::arg("max_steps") = 500,
        py::arg("stop") = nullptr, py::arg("dense_species") = py::none(),
        py::arg("sensitivities") = py::none(), py::arg("closed") = false,
        py::arg("recover") = false);
  m.def("result_size", [](const zrb::Inputs& inputs, py::object output_times, int every, bool flux_totals) {
    // The rows and bytes of a run's result (with the Python copy of its
    // console), for refusing a request up front.
    zrb::RunOptions options;
    options.every = every;
    options.flux_totals = flux_totals;
    if (!output_times.is_none()) {
      auto t = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(output_times);
      if (!t) throw py::value_error("output_times must be a sequence of times in s");
      options.output_times.resize(static_cast<std::size_t>(t.size()));
    }
    const zrb::ResultSize size = zrb::result_size(inputs, options);
    py::dict d;
    d["rows"] = size.rows;
    d["bytes"] = size.bytes + size.console_bytes;
    return d;
  }, py::arg("inputs"), py::arg("output_times") = py::none(), py::arg("every") = 1000,
     py::arg("flux_totals") = false);

  m.def("integrator_message_text", &zrb::integrator_message_text);

  // Memory: what this process can still allocate (bytes; the least of the
  // system's available memory, its control group's and its address-space
  // limits), whether a request fits (at once below 256 MiB), and a byte
  // count as a message shows it ("12.2 GB").
  m.def("available_memory", [] { return static_cast<double>(zrb::available_memory()); });
  m.def("fits_in_memory", &zrb::fits_in_memory, py::arg("bytes"));
  m.def("byte_size_text", &zrb::byte_size_text, py::arg("bytes"));

  // The ten isotope values of rows of states (rows x 124), as a run forms
  // its isotope rows: the same bits as the run's own. With `reference`
  // (D/H, 13C/12C), against those ratios, as a closed run forms them
  // (against its initial state's); otherwise against each row's own.
  m.def("isotope_values", [](py::array_t<double, py::array::c_style | py::array::forcecast> states,
                             py::object reference) {
    if (states.ndim() != 2 || states.shape(1) != zrb::NSPECIES)
      throw py::value_error("isotope_values takes rows of 124 abundances");
    std::optional<std::pair<double, double>> ratios;
    if (!reference.is_none()) ratios = reference.cast<std::pair<double, double>>();
    const std::size_t rows = static_cast<std::size_t>(states.shape(0));
    py::array_t<double> out({rows, static_cast<std::size_t>(10)});
    for (std::size_t k = 0; k < rows; ++k) {
      const double* y = states.data() + k * zrb::NSPECIES;
      const zrb::IsotopeValues v =
          ratios ? zrb::isotope_values(y, ratios->first, ratios->second) : zrb::isotope_values(y);
      std::memcpy(out.mutable_data() + k * 10, &v, sizeof v);
    }
    return out;
  }, py::arg("states"), py::arg("reference") = py::none());

  // The sources at rows of states against the initial state (124 each), as
  // zrb::Result::source gives them: rows x (conversion_CO, conversion_H2,
  // D_H, C13_C12).
  m.def("source_values", [](py::array_t<double, py::array::c_style | py::array::forcecast> states,
                            py::array_t<double, py::array::c_style | py::array::forcecast> initial) {
    if (states.ndim() != 2 || states.shape(1) != zrb::NSPECIES || initial.size() != zrb::NSPECIES)
      throw py::value_error("source_values takes rows of 124 abundances and the 124 at time 0");
    const std::size_t rows = static_cast<std::size_t>(states.shape(0));
    py::array_t<double> out({rows, static_cast<std::size_t>(4)});
    static_assert(sizeof(zrb::SourceValues) == 4 * sizeof(double), "four source values");
    for (std::size_t k = 0; k < rows; ++k) {
      const zrb::SourceValues v = zrb::source_values(states.data() + k * zrb::NSPECIES, initial.data());
      std::memcpy(out.mutable_data() + k * 4, &v, sizeof v);
    }
    return out;
  }, py::arg("states"), py::arg("initial"));

  // The right-hand side itself, for checks: YDOT for the 893 coefficients
  // K(1..892), K(902) and one state of 124 abundances; the closed vessel's
  // with closed=True.
  m.def("rate_equations", [](py::array_t<double, py::array::c_style | py::array::forcecast> K,
                             py::array_t<double, py::array::c_style | py::array::forcecast> y,
                             bool closed) {
    if (K.size() != zrb::NREACTIONS + 1 || y.size() != zrb::NSPECIES)
      throw py::value_error("rate_equations takes 893 coefficients (K(1..892), K(902)) and 124 abundances");
    zrb::RateBlock block{};
    std::memcpy(block.element, K.data(), sizeof(double) * zrb::NREACTIONS);
    block.element[zrb::K_REMOVAL - 1] = K.data()[zrb::NREACTIONS];
    py::array_t<double> ydot(zrb::NSPECIES);
    if (closed)
      zrb::closed::rate_equations(block.element, y.data(), ydot.mutable_data());
    else
      zrb::rate_equations(block.element, y.data(), ydot.mutable_data());
    return ydot;
  }, py::arg("K"), py::arg("y"), py::arg("closed") = false);

  // The analytic Jacobian (the fast mode's) at one state: J[i, k] =
  // df(i)/dy(k), a dense 124 x 124 array, zero off the sparse pattern.
  m.def("rate_jacobian", [](py::array_t<double, py::array::c_style | py::array::forcecast> K,
                            py::array_t<double, py::array::c_style | py::array::forcecast> y) {
    if (K.size() != zrb::NREACTIONS + 1 || y.size() != zrb::NSPECIES)
      throw py::value_error("rate_jacobian takes 893 coefficients (K(1..892), K(902)) and 124 abundances");
    zrb::RateBlock block{};
    std::memcpy(block.element, K.data(), sizeof(double) * zrb::NREACTIONS);
    block.element[zrb::K_REMOVAL - 1] = K.data()[zrb::NREACTIONS];
    std::vector<double> values(static_cast<std::size_t>(zrb::rate_jacobian_nonzeros));
    zrb::rate_jacobian(block.element, y.data(), values.data());
    py::array_t<double> J({zrb::NSPECIES, zrb::NSPECIES});
    std::memset(J.mutable_data(), 0, sizeof(double) * zrb::NSPECIES * zrb::NSPECIES);
    for (int k = 0; k < zrb::NSPECIES; ++k)
      for (int at = zrb::rate_jacobian_column_start[k]; at < zrb::rate_jacobian_column_start[k + 1]; ++at)
        J.mutable_at(zrb::rate_jacobian_rows[at], k) = values[static_cast<std::size_t>(at)];
    return J;
  }, py::arg("K"), py::arg("y"));

  // The network as data: species compositions and phases, reactions, steps.
  m.def("network_species", [] {
    py::list rows;
    for (int i = 1; i <= zrb::NSPECIES; ++i) {
      const auto& s = zrb::expanded::species(i);
      const char* phase = s.phase == zrb::expanded::Phase::source    ? "source"
                          : s.phase == zrb::expanded::Phase::surface ? "surface"
                                                                     : "gas";
      rows.append(py::make_tuple(i, s.name, s.formula, phase, s.c12, s.c13, s.h, s.d, s.o,
                                 s.counterpart, s.gas_methane));
    }
    return rows;
  });
  m.def("network_reactions", [] {
    py::list rows;
    for (int j = 1; j <= zrb::NREACTIONS; ++j) {
      const auto& r = zrb::expanded::reaction(j);
      const auto& c = zrb::network::reaction_step(j);
      py::tuple reactants(r.reactant_count), products(r.product_count);
      for (int k = 0; k < r.reactant_count; ++k) reactants[k] = r.reactant[k];
      for (int k = 0; k < r.product_count; ++k) products[k] = r.product[k];
      rows.append(py::make_tuple(j, reactants, products, c.step, c.variant, c.mirror,
                                 c.has_deuterium, c.has_carbon13));
    }
    return rows;
  });
  m.def("network_steps", [] {
    py::list rows;
    for (int s = 1; s <= zrb::network::NSTEPS; ++s) {
      const auto& step = zrb::network::step(s);
      rows.append(py::make_tuple(s, step.name, step.stripped, step.reverse,
                                 std::vector<int>(step.reactions, step.reactions + step.reaction_count)));
    }
    return rows;
  });

  py::class_<Problem>(m, "Problem")
      .def(py::init<py::object, int, int, py::object, int, int>(), py::arg("f"), py::arg("n"),
           py::arg("mf") = 22, py::arg("jac") = py::none(), py::arg("ml") = 0, py::arg("mu") = 0)
      .def("call", &Problem::call, py::arg("y"), py::arg("t"), py::arg("tout"), py::arg("rtol"),
           py::arg("atol"), py::arg("istate"), py::arg("itask") = 1)
      .def_property_readonly("fatal", &Problem::fatal)
      .def_property_readonly("messages", &Problem::messages)
      .def_property_readonly("counters", &Problem::counters);
}
