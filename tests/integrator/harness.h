// A dlsode call with every argument held by value, so a test states only what
// it changes, plus the expected layout of message lines.
#pragma once

#include <string>
#include <vector>

#include "integrator/dlsode.h"
#include "integrator/solver.h"
#include "support/fields.h"
#include "tests/integrator/capture.h"

namespace harness {

// y' = -y for every component (the count is NEQ, read from *neq).
inline void decay_f(int* neq, double*, double* y, double* yd) {
  for (int i = 0; i < *neq; ++i) yd[i] = -y[i];
}

// y1' = y2, y2' = -y1: y = (cos t, -sin t) from (1, 0).
inline void oscillator_f(int*, double*, double* y, double* yd) {
  yd[0] = y[1];
  yd[1] = -y[0];
}

// C-interface routines as the OdeSystem of a Workspace, for tests that
// call the matrix routines directly: NEQ by address, t as a copy, as the C
// interface calls them.
struct CRoutines {
  dlsode_rhs f = nullptr;
  dlsode_jac jac = nullptr;
  int neq = 0;
  zrb::integrator::OdeSystem system{this, rhs, jacobian};

  CRoutines(dlsode_rhs f_, dlsode_jac jac_, int neq_) : f(f_), jac(jac_), neq(neq_) {}
  CRoutines(const CRoutines&) = delete;

  static void rhs(void* c, double t, const double* y, double* yd) {
    auto* r = static_cast<CRoutines*>(c);
    r->f(&r->neq, &t, const_cast<double*>(y), yd);
  }
  static void jacobian(void* c, double t, const double* y, int ml, int mu, double* pd, int nr) {
    auto* r = static_cast<CRoutines*>(c);
    r->jac(&r->neq, &t, const_cast<double*>(y), &ml, &mu, pd, &nr);
  }
};

struct Call {
  dlsode_rhs f = decay_f;
  dlsode_jac jac = nullptr;
  int neq = 2;
  std::vector<double> y{1.0, 0.5};
  double t = 0.0;
  double tout = 1.0;
  int itol = 1;
  std::vector<double> rtol{1e-6};
  std::vector<double> atol{1e-9};
  int itask = 1;
  int istate = 1;
  int iopt = 0;
  std::vector<double> rwork = std::vector<double>(400, 0.0);
  int lrw = 400;
  std::vector<int> iwork = std::vector<int>(60, 0);
  int liw = 60;
  int mf = 22;

  // RWORK(i) and IWORK(i), numbered from 1.
  double& rw(int i) { return rwork[i - 1]; }
  int& iw(int i) { return iwork[i - 1]; }

  void run() {
    dlsode(f, &neq, y.data(), &t, &tout, &itol, rtol.data(), atol.data(), &itask, &istate,
           &iopt, rwork.data(), &lrw, iwork.data(), &liw, jac, &mf);
  }
  // Runs and returns the lines written to standard output.
  std::vector<std::string> run_captured() {
    return testing_support::lines_of(testing_support::capture_stdout([&] { run(); }));
  }
};

// Expected message lines.
inline std::string text_line(const std::string& text) {
  std::string line = " " + text;
  line.resize(81, ' ');
  return line;
}
inline std::string int_field(long long v) {
  char buf[16];
  return std::string(buf, zrb::put_int(buf, v, 10));
}
inline std::string real_field(double v) {
  char buf[32];
  return std::string(buf, zrb::put_exp(buf, v, 21, 13, 'D'));
}
inline std::string ints_line(int i1) { return "      In above message,  I1 =" + int_field(i1); }
inline std::string ints_line(int i1, int i2) {
  return "      In above message,  I1 =" + int_field(i1) + "   I2 =" + int_field(i2);
}
inline std::string reals_line(double r1) { return "      In above message,  R1 =" + real_field(r1); }
inline std::string reals_line(double r1, double r2) {
  return "      In above,  R1 =" + real_field(r1) + "   R2 =" + real_field(r2);
}

}  // namespace harness
