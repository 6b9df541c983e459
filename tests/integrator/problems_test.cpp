// Standard stiff and non-stiff problems solved in every method flag, checked
// against reference solutions computed with a different method (scipy's
// Radau IIA, see reference/make_references.py) or exactly.
//
// The global error is measured in units of the error weight the tolerances
// ask for, RTOL |y_ref| + ATOL, maximised over components and output times.
// The integrator controls the local error per step, so the global error may
// exceed 1 by a modest factor; the bounds below are about twice what the
// runs achieve (listed in integrator/README.md), so they catch a real loss
// of accuracy without depending on the last bits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/integrator/problems.h"
#include "tests/integrator/run_problem.h"

#include "tests/integrator/problems_reference.inc"

namespace {

using namespace problems;
namespace ref = reference;

ProblemSetup robertson(int mf) {
  // Robertson with RTOL 1e-8 and per-component ATOL (ITOL 2): y2 is of order
  // 1e-5 down to 1e-13, so it needs its own absolute tolerance.
  ProblemSetup s{robertson_f, robertson_jac, {1.0, 0.0, 0.0}, mf, 2, {1e-8}, {1e-12, 1e-16, 1e-12}};
  s.mxstep = 5000;
  return s;
}

ProblemSetup hires(int mf) {
  ProblemSetup s{hires_f, hires_jac, std::vector<double>(kHiresY0, kHiresY0 + 8), mf, 1, {1e-8},
          {1e-12}};
  s.mxstep = 5000;
  return s;
}

ProblemSetup bruss(int mf) {
  std::vector<double> y0(kBrussN);
  bruss_initial(y0.data());
  const bool banded = mf % 10 == 4 || mf % 10 == 5;
  return ProblemSetup{bruss_f,   mf % 10 == 4 ? bruss_jac_band : bruss_jac_full,
               y0,        mf,
               1,         {1e-8},
               {1e-10},   banded ? kBrussBand : 0,
               banded ? kBrussBand : 0};
}

ProblemSetup kepler(int mf) {
  // Relative and absolute tolerance arrays (ITOL 4).
  std::vector<double> y0(4);
  kepler_initial(y0.data());
  const bool banded = mf % 10 == 4 || mf % 10 == 5;
  return ProblemSetup{kepler_f,
               mf % 10 == 4 ? kepler_jac_band : kepler_jac_full,
               y0,
               mf,
               4,
               {1e-9, 1e-9, 1e-9, 1e-9},
               {1e-9, 1e-9, 1e-9, 1e-9},
               banded ? kKeplerMl : 0,
               banded ? kKeplerMu : 0};
}

struct Case {
  std::string name;
  int mf;
  double bound;  // in tolerances
};

template <int N>
void check(const ProblemSetup& s, const double* t, int nout, const double (*y)[N], double bound,
           const std::string& name) {
  const Outcome o = integrate(s, t, nout);
  ASSERT_EQ(o.istate, 2) << name;
  ASSERT_EQ(static_cast<int>(o.y.size()), nout) << name;
  const double err = error_in_tolerances<N>(s, o, y);
  EXPECT_LE(err, bound) << name << ": steps " << o.nsteps << " f " << o.nfeval << " J "
                        << o.njeval;
  // Recorded for the table in integrator/README.md (--gtest_output=xml).
  ::testing::Test::RecordProperty(name, std::to_string(o.nsteps) + " " + std::to_string(o.nfeval) +
                                            " " + std::to_string(o.njeval) + " " +
                                            std::to_string(err));
}

TEST(StiffProblems, RobertsonToFourTimesTenToTheTen) {
  // Outputs at 0.4 x 10^k, k = 0 .. 11. Dense user Jacobian, dense finite
  // differences. (The diagonal approximation does not suit Robertson's
  // strongly coupled Jacobian and is tested on the problems below.)
  for (const Case& c : {Case{"MF 21", 21, 30.0}, Case{"MF 22", 22, 30.0}})
    check<3>(robertson(c.mf), ref::robertson_t, 12, ref::robertson_y, c.bound,
             "Robertson " + c.name);
}

TEST(StiffProblems, Hires) {
  // Outputs at 321.8122 and 421.8122. BDF with the three dense matrix kinds,
  // and Adams with the chord iteration, which HIRES allows at more steps.
  // The diagonal approximation (MF 23) drops HIRES's strong coupling between
  // species, so the corrector's matrix is poor and the error reaches about
  // 2000 tolerances at 321.8122 (it is back within 2 at 421.8122).
  for (const Case& c : {Case{"MF 21", 21, 40.0}, Case{"MF 22", 22, 40.0},
                        Case{"MF 23", 23, 5000.0}, Case{"MF 11", 11, 120.0},
                        Case{"MF 12", 12, 150.0}})
    check<8>(hires(c.mf), ref::hires_t, 2, ref::hires_y, c.bound, "HIRES " + c.name);
}

TEST(StiffProblems, BrusselatorBanded) {
  // 40 equations with ML = MU = 2 in every matrix kind; the banded runs must
  // repeat the dense ones step for step. The Brusselator oscillates, so its
  // errors are not damped as Robertson's or HIRES's are; the diagonal
  // approximation again ignores the coupling of u and v.
  for (const Case& c : {Case{"MF 21", 21, 80.0}, Case{"MF 22", 22, 80.0},
                        Case{"MF 23", 23, 300.0}, Case{"MF 24", 24, 80.0},
                        Case{"MF 25", 25, 80.0}, Case{"MF 14", 14, 25.0},
                        Case{"MF 15", 15, 25.0}})
    check<kBrussN>(bruss(c.mf), ref::bruss_t, 4, ref::bruss_y, c.bound,
                   "Brusselator " + c.name);
  const Outcome dense = integrate(bruss(21), ref::bruss_t, 4);
  const Outcome band = integrate(bruss(24), ref::bruss_t, 4);
  const Outcome band_fd = integrate(bruss(25), ref::bruss_t, 4);
  EXPECT_EQ(band.nsteps, dense.nsteps);
  EXPECT_EQ(band.njeval, dense.njeval);
  EXPECT_EQ(band_fd.nsteps, dense.nsteps);
  // Each banded difference Jacobian costs ML + MU + 1 = 5 evaluations.
  EXPECT_EQ(band_fd.nfeval - band.nfeval, 5 * band_fd.njeval);
}

TEST(NonStiffProblems, KeplerOrbit) {
  // Eccentricity 0.3, outputs at t = 1, 3 and one period 2 pi, exact
  // reference. Every iteration kind with Adams, and BDF without a matrix.
  // Nothing damps the error of a non-stiff orbit: the local errors of its
  // 150 to 300 steps add up (mostly as a phase error), so after one period
  // the global error is a few hundred tolerances, more for the low-order
  // BDF formulas.
  for (const Case& c : {Case{"MF 10", 10, 800.0}, Case{"MF 11", 11, 800.0},
                        Case{"MF 12", 12, 800.0}, Case{"MF 13", 13, 800.0},
                        Case{"MF 14", 14, 800.0}, Case{"MF 15", 15, 800.0},
                        Case{"MF 20", 20, 2000.0}})
    check<4>(kepler(c.mf), ref::kepler_t, 3, ref::kepler_y, c.bound, "Kepler " + c.name);
}

TEST(StiffProblems, DiagonalJacobianModesAreExactOnDecoupledSystems) {
  // Decoupled relaxations: the diagonal approximation (MF 23) and a band of
  // width 0 (MF 24, 25) are exact, so all reach the exact solution as the
  // full matrix does.
  double touts[4] = {0.5, 1.0, 2.0, 5.0};
  double exact[4][kRelaxN];
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < kRelaxN; ++i) exact[k][i] = relax_exact(i, touts[k]);
  for (int mf : {21, 22, 23, 24, 25}) {
    const ProblemSetup s{relax_f, relax_jac, std::vector<double>(kRelaxN, 0.0), mf, 1, {1e-7}, {1e-9}};
    check<kRelaxN>(s, touts, 4, exact, 20.0, "relaxation MF " + std::to_string(mf));
  }
}

// The exact work of two runs, so that a change of the algorithm (the order
// and step-size strategy, the matrix updates, the finite differences) is
// noticed. Counts as recorded in integrator/README.md.
TEST(PinnedCounts, RobertsonMf22AndHiresMf21) {
  const Outcome rob = integrate(robertson(22), ref::robertson_t, 12);
  EXPECT_EQ(rob.nsteps, 1858);
  EXPECT_EQ(rob.nfeval, 3323);
  EXPECT_EQ(rob.njeval, 275);
  const Outcome hi = integrate(hires(21), ref::hires_t, 2);
  EXPECT_EQ(hi.nsteps, 1054);
  EXPECT_EQ(hi.nfeval, 1365);
  EXPECT_EQ(hi.njeval, 140);
}

TEST(PinnedCounts, RobertsonAtModestTolerances) {
  // Robertson with RTOL 1e-4 and ATOL (1e-6, 1e-10, 1e-6) to 4e10: a
  // setting common in the literature for this problem.
  ProblemSetup s{robertson_f, robertson_jac, {1.0, 0.0, 0.0}, 21, 2, {1e-4}, {1e-6, 1e-10, 1e-6}};
  const Outcome a = integrate(s, ref::robertson_t, 12);
  ASSERT_EQ(a.istate, 2);
  EXPECT_EQ(a.nsteps, 330);
  EXPECT_EQ(a.nfeval, 405);
  EXPECT_EQ(a.njeval, 69);
  s.mf = 22;
  const Outcome b = integrate(s, ref::robertson_t, 12);
  EXPECT_EQ(b.nsteps, 330);
  EXPECT_EQ(b.nfeval, 405 + 3 * 69);  // three evaluations per difference Jacobian
  EXPECT_EQ(b.njeval, 69);
}

}  // namespace
