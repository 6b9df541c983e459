// The integrator's state block: everything that must survive between calls
// of dlsode besides the caller's work arrays. Each problem (solver.h) has
// its own; dls001 is the one of the C interface. One record of 218 doubles
// followed by 37 integers, in a fixed order that dsrcom reproduces element
// by element.
#pragma once

#include <cstddef>
#include <initializer_list>

namespace zrb::integrator {

constexpr int kLmaxCoef = 13;   // coefficients l(1)..l(13) of the highest Adams order
constexpr int kMaxOrderAll = 12;  // highest order of any method (Adams)

struct Dls001 {
  // --- step-core area (209 doubles), private to dstode ---
  double CONVK;                           // convergence-test constant 0.5/(NORDER + 2)
  double RATECV;                          // estimated corrector convergence rate
  double LCOEF[kLmaxCoef];                // l(1)..l(NCOEF) of the current order
  double LCOTAB[kMaxOrderAll][kLmaxCoef];  // LCOTAB(i, q) = LCOTAB[q-1][i-1]
  double HPREV;                           // H at the end of the previous dstode call
  double RHMAX;                           // cap on the next step-size enlargement
  double TSTTAB[kMaxOrderAll][3];         // TSTTAB(k, q) = TSTTAB[q-1][k-1]
  // --- shared doubles ---
  double RCLIM;    // relative change of H*ELJAC that forces a new matrix
  double ELJAC;    // l(1) of the current order; P = I - H*ELJAC*J
  double H;        // signed step size to be attempted next
  double HMIN;     // smallest absolute step size
  double HMAXINV;  // 1/HMAX, 0 for no limit
  double HU;       // step size of the last successful step
  double RCRAT;    // H*ELJAC now over H*ELJAC when the matrix was formed
  double TCUR;     // time reached; HIST describes the solution here
  double UROFF;    // unit roundoff
  // --- integers ---
  int INITDONE;  // 1 from the first successful step of a problem on
  int MXSTEP;    // steps allowed per call
  int MXHNIL;    // T + H = T warnings allowed per problem
  int NHWARN;    // T + H = T warnings so far
  int NSTCALL;   // NSTEPS at the start of the current call
  int NYROW;     // rows of HIST: N at the problem start
  // step-core integers, private to dstode
  int NWAIT;     // successful steps before the next size/order change is considered
  int JACUPD;    // > 0: form a new iteration matrix before the next iteration
  int LMAXQ;     // MAXORD + 1
  int METHPREV;  // METHOD the coefficient tables were built for
  int NQXROW;    // NORDER * NYROW, history elements the prediction updates
  int NSTJAC;    // NSTEPS when the matrix was last formed
  // shared integers
  int ICONV;     // corrector failure of the last attempt: 0, 1 (retried), 2 (step cut)
  int IERJAC;    // 1: iteration matrix singular
  int IERSOL;    // 1: linear solve failed recoverably
  int JFRESH;    // 1: Jacobian formed during the current step attempt
  int JMODE;     // dstode entry: 0 first step, 1 continue, -1 inputs changed, -2 H changed
  int KRESULT;   // dstode outcome: 0 success, -1 error test, -2 corrector
  int NCOEF;     // NORDER + 1, HIST columns in use
  int LOCHIS, LOCEWT, LOCCOR, LOCFSV, LOCWMT, LOCIWM;  // first elements of the work areas
  int METHOD;    // 1 Adams, 2 BDF
  int ITERKIND;  // 0 to 5
  int MAXORD;    // maximum order
  int MXCORR;    // corrector iterations per attempt
  int MSTJAC;    // steps after which the matrix is formed again
  int MXCFAIL;   // corrector failures allowed in one step
  int NEQCUR;    // N, equations of the current problem
  int NORDER;    // current order
  int NSTEPS;    // steps taken
  int NFEVAL;    // right-hand-side evaluations
  int NJEVAL;    // Jacobian evaluations
  int NORDLAST;  // order of the last successful step

  // LCOTAB(i, q) and TSTTAB(k, q), numbered from 1 as in the formulas.
  double& lcotab(int i, int q) { return LCOTAB[q - 1][i - 1]; }
  double& tsttab(int k, int q) { return TSTTAB[q - 1][k - 1]; }
  double& lcoef(int i) { return LCOEF[i - 1]; }
};

constexpr int kDls001Reals = 218;
constexpr int kDls001Ints = 37;
constexpr int kStepCoreReals = 209;

static_assert(offsetof(Dls001, RCLIM) == kStepCoreReals * sizeof(double),
              "step-core area is 209 doubles");
static_assert(offsetof(Dls001, INITDONE) == kDls001Reals * sizeof(double),
              "218 doubles precede the integers");
static_assert(offsetof(Dls001, NORDLAST) ==
                  kDls001Reals * sizeof(double) + (kDls001Ints - 1) * sizeof(int),
              "37 integers");

// The state block of the process-wide problem behind the C interface
// (solver.h); every other problem has its own in its Solver.
extern Dls001& dls001;

// Visits the doubles of the block, then its integers, each in block order
// (arrays column by column). This is the order dsrcom saves and restores.
template <class Block, class RealFn, class IntFn>
void for_each_element(Block& b, RealFn&& real, IntFn&& integer) {
  real(b.CONVK);
  real(b.RATECV);
  for (auto& v : b.LCOEF) real(v);
  for (auto& column : b.LCOTAB)
    for (auto& v : column) real(v);
  real(b.HPREV);
  real(b.RHMAX);
  for (auto& column : b.TSTTAB)
    for (auto& v : column) real(v);
  for (auto* p : {&b.RCLIM, &b.ELJAC, &b.H, &b.HMIN, &b.HMAXINV, &b.HU, &b.RCRAT,
                  &b.TCUR, &b.UROFF})
    real(*p);
  for (auto* p : {&b.INITDONE, &b.MXSTEP, &b.MXHNIL, &b.NHWARN, &b.NSTCALL, &b.NYROW,
                  &b.NWAIT, &b.JACUPD, &b.LMAXQ, &b.METHPREV, &b.NQXROW, &b.NSTJAC,
                  &b.ICONV, &b.IERJAC, &b.IERSOL, &b.JFRESH, &b.JMODE, &b.KRESULT,
                  &b.NCOEF, &b.LOCHIS, &b.LOCEWT, &b.LOCCOR, &b.LOCFSV, &b.LOCWMT,
                  &b.LOCIWM, &b.METHOD, &b.ITERKIND, &b.MAXORD, &b.MXCORR, &b.MSTJAC,
                  &b.MXCFAIL, &b.NEQCUR, &b.NORDER, &b.NSTEPS, &b.NFEVAL, &b.NJEVAL,
                  &b.NORDLAST})
    integer(*p);
}

}  // namespace zrb::integrator
