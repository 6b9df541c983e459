// Runs a test problem through dlsode to a list of output times and measures
// its global error against reference values.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "integrator/dlsode.h"

namespace problems {

struct ProblemSetup {
  dlsode_rhs f;
  dlsode_jac jac;
  std::vector<double> y0;
  int mf;
  int itol;
  std::vector<double> rtol;  // one value, or NEQ values for ITOL 3 and 4
  std::vector<double> atol;  // one value, or NEQ values for ITOL 2 and 4
  int ml = 0;                // half-bandwidths for MF x4 and x5
  int mu = 0;
  int mxstep = 0;            // non-zero: IOPT 1 with this MXSTEP (other options default)
};

struct Outcome {
  int istate = 0;
  std::vector<std::vector<double>> y;  // solution at each output time reached
  int nsteps = 0;                      // IWORK(11)
  int nfeval = 0;                      // IWORK(12)
  int njeval = 0;                      // IWORK(13)
};

inline Outcome integrate(const ProblemSetup& s, const double* touts, int nout) {
  int neq = static_cast<int>(s.y0.size());
  std::vector<double> y = s.y0;
  std::vector<double> rtol = s.rtol;
  std::vector<double> atol = s.atol;
  int lrw = 22 + 16 * neq + std::max(neq * neq, (2 * s.ml + s.mu + 1) * neq);
  int liw = 20 + neq;
  std::vector<double> rwork(lrw, 0.0);
  std::vector<int> iwork(liw, 0);
  iwork[0] = s.ml;
  iwork[1] = s.mu;
  iwork[5] = s.mxstep;
  double t = 0.0;
  int itol = s.itol, itask = 1, istate = 1, iopt = s.mxstep != 0 ? 1 : 0, mf = s.mf;
  Outcome out;
  for (int k = 0; k < nout; ++k) {
    double tout = touts[k];
    dlsode(s.f, &neq, y.data(), &t, &tout, &itol, rtol.data(), atol.data(), &itask, &istate,
           &iopt, rwork.data(), &lrw, iwork.data(), &liw, s.jac, &mf);
    if (istate != 2) break;
    out.y.push_back(y);
  }
  out.istate = istate;
  out.nsteps = iwork[10];
  out.nfeval = iwork[11];
  out.njeval = iwork[12];
  return out;
}

// Largest global error over all outputs and components, in units of the
// error weight RTOL |y_ref| + ATOL that the tolerances ask for.
template <int N>
double error_in_tolerances(const ProblemSetup& s, const Outcome& o, const double (*ref)[N]) {
  double worst = 0.0;
  for (std::size_t k = 0; k < o.y.size(); ++k)
    for (int i = 0; i < N; ++i) {
      const double r = s.rtol.size() > 1 ? s.rtol[i] : s.rtol[0];
      const double a = s.atol.size() > 1 ? s.atol[i] : s.atol[0];
      const double weight = r * std::fabs(ref[k][i]) + a;
      worst = std::max(worst, std::fabs(o.y[k][i] - ref[k][i]) / weight);
    }
  return worst;
}

}  // namespace problems
