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

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "api/input_data.h"
#include "api/zrb_surface.h"
#include "integrator/messages.h"
#include "integrator/solver.h"
#include "integrator/work_layout.h"
#include "network/expanded_network.h"
#include "network/odes1.h"
#include "network/rate_jacobian.h"
#include "network/reaction_steps.h"

namespace py = pybind11;

namespace {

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
py::bytes inputs_state(const zrb::Inputs& in) {
  return py::bytes(reinterpret_cast<const char*>(&in.data()), sizeof(zrb::Inputs::Data));
}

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

py::dict result_dict(zrb::Result&& r) {
  const std::size_t rows = r.rows();
  py::array_t<double> times(rows);
  std::memcpy(times.mutable_data(), r.times.data(), sizeof(double) * rows);
  py::array_t<double> states({rows, static_cast<std::size_t>(zrb::NSPECIES)});
  std::memcpy(states.mutable_data(), r.states.data(), sizeof(double) * r.states.size());
  static_assert(sizeof(zrb::IsotopeValues) == 10 * sizeof(double), "ten isotope values");
  py::array_t<double> isotopes({rows, static_cast<std::size_t>(10)});
  std::memcpy(isotopes.mutable_data(), r.isotopes.data(), sizeof(double) * 10 * rows);
  py::dict counters;
  counters["steps"] = r.counters.steps;
  counters["f_evals"] = r.counters.f_evals;
  counters["jacobians"] = r.counters.jacobians;
  counters["relaxations"] = r.counters.relaxations;
  counters["calls"] = r.counters.calls;
  counters["simd"] = r.counters.simd;
  counters["mode"] = r.counters.mode;
  counters["restarts"] = r.counters.restarts;
  py::dict d;
  d["times"] = times;
  d["states"] = states;
  d["isotopes"] = isotopes;
  d["counters"] = counters;
  d["istate"] = r.istate;
  d["status"] = status_name(r.status);
  d["final_rtol"] = r.final_rtol;
  d["messages"] = py::str(r.messages);
  d["console"] = py::str(r.console);
  d["species_names"] = py::cast(std::vector<std::string>(r.species_names.begin(), r.species_names.end()));
  py::array_t<double> K(r.coefficients.size());
  std::memcpy(K.mutable_data(), r.coefficients.data(), sizeof(double) * r.coefficients.size());
  d["K"] = K;
  d["restarts"] = restarts_dict(r.restarts);
  if (!r.flux_totals.empty()) {
    const std::size_t width = zrb::Result::FLUX_TOTALS;
    py::array_t<double> totals({r.flux_totals.size() / width, width});
    std::memcpy(totals.mutable_data(), r.flux_totals.data(), sizeof(double) * r.flux_totals.size());
    d["flux_totals"] = totals;
  } else {
    d["flux_totals"] = py::none();
  }
  return d;
}

py::dict run(const zrb::Inputs& inputs, py::object K, py::object output_times, int every,
             const std::string& files, const std::string& directory, bool fast, bool flux_totals,
             int max_steps, bool recover) {
  zrb::RunOptions options;
  options.recover = recover;
  options.flux_totals = flux_totals;
  options.max_steps = max_steps;
  options.every = every;
  options.files = files_named(files);
  options.directory = directory;
  options.fast = fast;
  if (!output_times.is_none()) {
    auto t = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(output_times);
    if (!t || t.ndim() != 1) throw py::value_error("output_times must be a one-dimensional sequence of times in s");
    options.output_times.assign(t.data(), t.data() + t.size());
  }
  std::unique_ptr<zrb::RateTable> table;
  if (!K.is_none()) {
    auto k = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(K);
    if (!k || k.ndim() != 1 || k.size() != zrb::NREACTIONS + 1)
      throw py::value_error("K must hold 893 coefficients: K(1..892), then K(902)");
    std::vector<double> values(k.data(), k.data() + k.size());
    zrb::Result result;
    {
      py::gil_scoped_release release;
      table = std::make_unique<zrb::RateTable>(zrb::compute_rates(inputs));
      for (int j = 1; j <= zrb::NREACTIONS; ++j) table->K(j) = values[static_cast<std::size_t>(j - 1)];
      table->removal = values.back();
      result = zrb::try_run(inputs, options, table.get());
    }
    return result_dict(std::move(result));
  }
  zrb::Result result;
  {
    py::gil_scoped_release release;
    result = zrb::try_run(inputs, options, nullptr);
  }
  return result_dict(std::move(result));
}

// ------------------------------------------------------------------ integrator

// One problem of the integrator with a right-hand side (and optionally a
// Jacobian) in Python. Work arrays are sized for the problem; messages are
// kept in the problem; an exception raised by a callback stops the solve
// and reaches the caller; the integrator's fatal misuse (calling again
// after a failure without resetting ISTATE) raises instead of ending the
// process.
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
    const int maxord = method == 1 ? 12 : 5;
    const auto layout = zrb::integrator::work_layout(n, n, maxord, iterkind, ml, mu);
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
  py::tuple call(py::array_t<double, py::array::c_style> y, double t, double tout, py::object rtol,
                 py::object atol, int istate, int itask) {
    if (y.ndim() != 1 || y.shape(0) != n_)
      throw py::value_error("y must be a float array of " + std::to_string(n_) + " values");
    if (broken_ && istate != 1)
      throw py::value_error(
          "a callback raised an exception during the last call: start the problem again with istate=1");
    auto rt = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(rtol);
    auto at = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(atol);
    if (!rt || !at || (rt.size() != 1 && rt.size() != n_) || (at.size() != 1 && at.size() != n_))
      throw py::value_error("rtol and atol must be numbers or arrays of one value per equation");
    const int itol = 1 + (at.size() > 1 ? 1 : 0) + (rt.size() > 1 ? 2 : 0);
    double* yp = y.mutable_data();
    fatal_ = false;
    broken_ = true;  // until the call returns normally
    zrb::integrator::dlsode(solver_, system_, n_, yp, &t, tout, itol, rt.data(), at.data(), itask,
                            &istate, 0, rwork_.data(), static_cast<int>(rwork_.size()),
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
  // The integrator's y as a numpy array the caller's function cannot write.
  py::array_t<double> read_only(const double* y) const {
    py::array_t<double> yv({static_cast<py::ssize_t>(n_)}, {static_cast<py::ssize_t>(sizeof(double))},
                           y, py::none());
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
        for (int i = 0; i < n; ++i) pd[j * nrowpd + i] = J.at(i, j);
      return;
    }
    // Banded: J[i - j + mu, j] = df(i)/dy(j), an (ml + mu + 1) x n array.
    if (!J || J.ndim() != 2 || J.shape(0) != ml + mu + 1 || J.shape(1) != n)
      throw py::value_error("the banded Jacobian must return an array of shape (ml + mu + 1, n)");
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < ml + mu + 1; ++k) pd[j * nrowpd + k] = J.at(k, j);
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
};

zrb::Inputs inputs_from_state(const py::bytes& state) {
  const std::string bytes = state;
  if (bytes.size() != sizeof(zrb::Inputs::Data))
    throw py::value_error("the pickled Inputs come from another build of zrb_surface");
  zrb::Inputs::Data d;
  std::memcpy(&d, bytes.data(), sizeof d);
  return zrb::Inputs::from_data(d);
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The ZRB_surface model in process (see the zrb_surface package).";

  py::register_exception<zrb::InputError>(m, "InputError", PyExc_ValueError);
  py::register_exception<zrb::OutputError>(m, "OutputError", PyExc_OSError);

  py::class_<zrb::Inputs>(m, "Inputs")
      .def_static("from_dir", [](const std::string& dir) {
        py::gil_scoped_release release;
        return zrb::Inputs::from_dir(dir);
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
  m.attr("VSMOW_D_H") = zrb::VSMOW_D_H;
  m.attr("VPDB_13C_12C") = zrb::VPDB_13C_12C;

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
    zrb::RateTable t;
    {
      py::gil_scoped_release release;
      t = zrb::compute_rates(in);
    }
    return rates_dict(t);
  }, py::arg("inputs"));

  m.def("run", &run, py::arg("inputs"), py::arg("K") = py::none(), py::arg("output_times") = py::none(),
        py::arg("every") = 1000, py::arg("files") = "none", py::arg("directory") = ".",
        py::arg("fast") = false, py::arg("flux_totals") = false, py::arg("max_steps") = 500,
        py::arg("recover") = false);

  m.def("integrator_message_text", &zrb::integrator_message_text);

  // The right-hand side itself, for checks: YDOT for the 893 coefficients
  // K(1..892), K(902) and one state of 124 abundances.
  m.def("rate_equations", [](py::array_t<double, py::array::c_style | py::array::forcecast> K,
                             py::array_t<double, py::array::c_style | py::array::forcecast> y) {
    if (K.size() != zrb::NREACTIONS + 1 || y.size() != zrb::NSPECIES)
      throw py::value_error("rate_equations takes 893 coefficients (K(1..892), K(902)) and 124 abundances");
    zrb::RateBlock block{};
    std::memcpy(block.element, K.data(), sizeof(double) * zrb::NREACTIONS);
    block.element[zrb::K_REMOVAL - 1] = K.data()[zrb::NREACTIONS];
    py::array_t<double> ydot(zrb::NSPECIES);
    zrb::rate_equations(block.element, y.data(), ydot.mutable_data());
    return ydot;
  }, py::arg("K"), py::arg("y"));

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

  // The ten values of the isotope file for states given row by row
  // (rows x 124 abundances): the program's isotope_values on each.
  m.def("isotope_values", [](py::array_t<double, py::array::c_style | py::array::forcecast> states) {
    if (states.ndim() != 2 || states.shape(1) != zrb::NSPECIES)
      throw py::value_error("isotope_values takes states as rows of 124 abundances");
    const std::size_t rows = static_cast<std::size_t>(states.shape(0));
    py::array_t<double> values({rows, static_cast<std::size_t>(10)});
    for (std::size_t k = 0; k < rows; ++k) {
      zrb::SpeciesVector y;
      std::memcpy(y.y, states.data() + k * zrb::NSPECIES, sizeof(double) * zrb::NSPECIES);
      const zrb::IsotopeValues v = zrb::isotope_values(y);
      std::memcpy(values.mutable_data() + k * 10, &v, sizeof v);
    }
    return values;
  }, py::arg("states"));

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
