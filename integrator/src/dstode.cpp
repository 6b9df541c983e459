// The step core.
//
// The history array z holds, in column j, h^(j-1)/(j-1)! times the (j-1)-th
// derivative of the solution at TCUR. A step of size h:
//  - predicts z(TCUR + h) = A z, A the Pascal triangle matrix (the Taylor
//    series shifted by one step);
//  - solves the corrector equation for the correction e that makes column 2
//    consistent with f at the new point, G(e) = h f(y0 + l1 e) - (z2 + e) = 0,
//    by functional iteration or by the chord method with P = I - h l1 J;
//  - accepts the step when the local error estimate ||e|| / TSTTAB(2, q) is at
//    most 1 and adds l e to z;
//  - estimates the step ratios that would give a unit error at orders q - 1,
//    q and q + 1 and, every few steps, changes the order and rescales z by
//    powers of the ratio.
// A failed corrector or error test retracts the prediction and retries with
// a smaller step inside the same call.
//
// Forward sensitivities (sensitivities.h), when the problem has them,
// follow every change of the history array: they are corrected once the
// state's step is accepted (or inside every attempt, with their errors in
// the test, when asked), and rescaled, raised and restarted with it.
#include "integrator/src/dstode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "integrator/src/dcfode.h"
#include "integrator/dls001.h"
#include "integrator/src/dprepj.h"
#include "integrator/src/dsolsy.h"
#include "integrator/src/dvnorm.h"
#include "integrator/src/elementwise.h"
#include "integrator/sensitivities.h"

namespace zrb::integrator {

namespace {

constexpr double kHminMargin = 1.00001;  // |H| at most HMIN x this counts as at HMIN
constexpr double kRatioMin = 1.1;        // smaller enlargements are not made
constexpr double kFirstRhmax = 10000.0;  // growth allowed at the first change of a problem
constexpr double kLaterRhmax = 10.0;     // growth allowed after every later change
constexpr double kFailureRhmax = 2.0;    // growth allowed after any failure
constexpr double kRatecvStart = 0.7;     // convergence-rate estimate with a fresh matrix

// Where the call goes next.
enum class Next {
  ResetCoefficients,  // load l for NORDER, then continue by ICONT
  CheckOutsideH,      // H changed from outside since the last call?
  FloorAtHmin,        // keep the new step at least HMIN, then rescale
  Rescale,            // rescale the history array by HRAT
  Predict,            // attempt the step
  Finish,             // success: scale CORSUM to the local error, return
  Return,             // return
};

class StepCall {
 public:
  explicit StepCall(const Workspace& w)
      : w_(w), s_(*w.s), n_(w.s->NEQCUR), sens_(w.sens),
        sens_tested_(w.sens != nullptr && w.sens->in_error_test) {}

  void run() {
    s_.KRESULT = 0;
    s_.JFRESH = 0;
    s_.IERSOL = 0;
    s_.IERJAC = 0;
    s_.ICONV = 0;
    tprev_ = s_.TCUR;
    ncfail_ = 0;
    if (sens_tested_) sens_->set_weights();
    Next next = entry();
    for (;;) {
      switch (next) {
        case Next::ResetCoefficients:
          next = reset_coefficients();
          break;
        case Next::CheckOutsideH:
          next = check_outside_h();
          break;
        case Next::FloorAtHmin:
          hrat_ = std::max(hrat_, s_.HMIN / std::fabs(s_.H));
          next = rescale();
          break;
        case Next::Rescale:
          next = rescale();
          break;
        case Next::Predict:
          next = attempt();
          break;
        case Next::Finish: {
          const double tq = s_.tsttab(2, s_.NORDLAST);
          elementwise(n_, w_.corsum.p, [tq](auto e) { return e / tq; }, w_.corsum.p);
          [[fallthrough]];
        }
        case Next::Return:
          s_.HPREV = s_.H;
          s_.JMODE = 1;
          return;
      }
    }
  }

 private:
  // By JMODE: continue, first step of a problem, inputs or H changed.
  Next entry() {
    if (s_.JMODE > 0) return Next::Predict;
    if (s_.JMODE == 0) {
      s_.LMAXQ = s_.MAXORD + 1;
      s_.NORDER = 1;
      s_.NCOEF = 2;
      s_.NWAIT = 2;
      s_.RHMAX = kFirstRhmax;
      s_.RCRAT = 0.0;
      s_.ELJAC = 1.0;
      s_.RATECV = kRatecvStart;
      s_.HPREV = s_.H;
      s_.METHPREV = s_.METHOD;
      s_.NSTJAC = 0;
      s_.JACUPD = s_.ITERKIND;
      icont_ = 3;
      dcfode(s_.METHOD, s_.LCOTAB, s_.TSTTAB);
      return Next::ResetCoefficients;
    }
    if (s_.JMODE == -2) return Next::CheckOutsideH;
    // JMODE -1: ITOL, MF, IOPT, the optional inputs or NEQ may have changed.
    s_.JACUPD = s_.ITERKIND;
    s_.LMAXQ = s_.MAXORD + 1;
    if (s_.NWAIT == 1) s_.NWAIT = 2;
    if (s_.METHOD != s_.METHPREV) {
      dcfode(s_.METHOD, s_.LCOTAB, s_.TSTTAB);
      s_.METHPREV = s_.METHOD;
      if (s_.NORDER <= s_.MAXORD) {
        s_.NWAIT = s_.NCOEF;
        icont_ = 1;
        return Next::ResetCoefficients;
      }
      return lower_to_maxord();
    }
    if (s_.NORDER <= s_.MAXORD) return Next::CheckOutsideH;
    return lower_to_maxord();
  }

  // The maximum order fell below the current order: continue at MAXORD with
  // a step estimated from the column the driver saved in FSAVE.
  Next lower_to_maxord() {
    s_.NORDER = s_.MAXORD;
    s_.NCOEF = s_.LMAXQ;
    load_coefficients();
    const double d = dvnorm(n_, w_.fsave.p, w_.ewt.p) / s_.tsttab(1, s_.NCOEF);
    hrat_ = std::min(1.0 / (1.3 * std::pow(d, 1.0 / s_.NCOEF) + 0.0000013), 1.0);
    iretry_ = 3;
    if (s_.H == s_.HPREV) return Next::FloorAtHmin;
    hrat_ = std::min(hrat_, std::fabs(s_.H / s_.HPREV));
    s_.H = s_.HPREV;
    return Next::Rescale;
  }

  // l(i) of order NORDER, and the quantities that depend on it.
  void load_coefficients() {
    for (int i = 1; i <= s_.NCOEF; ++i) s_.lcoef(i) = s_.lcotab(i, s_.NORDER);
    s_.NQXROW = s_.NORDER * s_.NYROW;
    s_.RCRAT = (s_.RCRAT * s_.lcoef(1)) / s_.ELJAC;
    s_.ELJAC = s_.lcoef(1);
    s_.CONVK = 0.5 / (s_.NORDER + 2);
  }

  Next reset_coefficients() {
    load_coefficients();
    switch (icont_) {
      case 1: return Next::CheckOutsideH;
      case 2: return Next::FloorAtHmin;
      default: return Next::Predict;
    }
  }

  Next check_outside_h() {
    if (s_.H == s_.HPREV) return Next::Predict;
    hrat_ = s_.H / s_.HPREV;
    s_.H = s_.HPREV;
    iretry_ = 3;
    return Next::Rescale;
  }

  // Column j scales with h^(j-1): multiply it by HRAT^(j-1), the power built
  // by repeated multiplication, after capping HRAT by RHMAX and by HMAX.
  Next rescale() {
    hrat_ = std::min(hrat_, s_.RHMAX);
    hrat_ = hrat_ / std::max(1.0, std::fabs(s_.H) * s_.HMAXINV * hrat_);
    double r = 1.0;
    for (int j = 2; j <= s_.NCOEF; ++j) {
      r = r * hrat_;
      double* zj = w_.hist.at(1, j);
      elementwise(n_, zj, [r](auto z) { return z * r; }, zj);
    }
    if (sens_ != nullptr) sens_->rescale(s_.NCOEF, hrat_);
    s_.H = s_.H * hrat_;
    s_.RCRAT = s_.RCRAT * hrat_;
    s_.NWAIT = s_.NCOEF;
    if (iretry_ == 0) {
      s_.RHMAX = kLaterRhmax;
      return Next::Finish;
    }
    return Next::Predict;
  }

  // z := A z (or A^-1 z with sign -1) on the first NORDER + 1 columns, as
  // NORDER sweeps over the flat array, each adding the next column's
  // elements to a growing tail of columns: z(i) = z(i) +- z(i + NYROW) for
  // i = start to end, every element read ahead of where the sweep writes.
  void pascal_sweeps(double sign) {
    double* z = w_.hist.p;
    const int nyrow = s_.NYROW;
    const int end = s_.NQXROW;
    int start = end + 1;
    for (int jb = 1; jb <= s_.NORDER; ++jb) {
      start = start - nyrow;
      double* zs = z + (start - 1);
      const int count = end - start + 1;
      if (sign > 0.0)
        elementwise(count, zs, [](auto a, auto b) { return a + b; }, zs, zs + nyrow);
      else
        elementwise(count, zs, [](auto a, auto b) { return a - b; }, zs, zs + nyrow);
    }
  }

  void retract() {
    s_.TCUR = tprev_;
    pascal_sweeps(-1.0);
    if (sens_tested_) sens_->retract(s_.NORDER);
  }

  // One attempt at the step with the current H and order.
  Next attempt() {
    if (std::fabs(s_.RCRAT - 1.0) > s_.RCLIM) s_.JACUPD = s_.ITERKIND;
    if (s_.NSTEPS >= s_.NSTJAC + s_.MSTJAC) s_.JACUPD = s_.ITERKIND;
    s_.TCUR = s_.TCUR + s_.H;
    pascal_sweeps(1.0);
    if (sens_tested_) sens_->predict(s_.NORDER);
    if (!correct()) return corrector_failure();
    return error_test();
  }

  // Corrector iteration from the prediction; true when it converged.
  bool correct() {
    for (;;) {  // restarts from the prediction with a new matrix
      mits_ = 0;
      std::memcpy(w_.y.p, w_.hist.col(1).p, sizeof(double) * static_cast<std::size_t>(n_));
      w_.rhs(s_.TCUR, w_.y, w_.fsave);
      s_.NFEVAL = s_.NFEVAL + 1;
      if (s_.JACUPD > 0) {
        dprepj(w_, w_.corsum);
        s_.JACUPD = 0;
        s_.RCRAT = 1.0;
        s_.NSTJAC = s_.NSTEPS;
        s_.RATECV = kRatecvStart;
        if (s_.IERJAC != 0) return false;
      }
      for (int i = 1; i <= n_; ++i) w_.corsum(i) = 0.0;
      // With the sensitivities in the error test, theirs is part of the
      // corrector: a vector that does not converge fails it.
      if (iterate() && (!sens_tested_ || sens_->correct(w_))) return true;
      // Not converged. With a matrix formed for this attempt, or with no
      // matrix at all, the step must shrink; an old matrix is renewed first.
      if (s_.ITERKIND == 0 || s_.JFRESH == 1) return false;
      s_.ICONV = 1;
      s_.JACUPD = s_.ITERKIND;
    }
  }

  // Corrector iterations with the current matrix; true when converged.
  bool iterate() {
    for (;;) {
      if (s_.ITERKIND == 0) {
        for (int i = 1; i <= n_; ++i) {
          w_.fsave(i) = s_.H * w_.fsave(i) - w_.hist(i, 2);
          w_.y(i) = w_.fsave(i) - w_.corsum(i);
        }
        dcorr_ = dvnorm(n_, w_.y.p, w_.ewt.p);
        for (int i = 1; i <= n_; ++i) {
          w_.y(i) = w_.hist(i, 1) + s_.lcoef(1) * w_.fsave(i);
          w_.corsum(i) = w_.fsave(i);
        }
      } else {
        // b = H f - (z2 + e); solve P x = b; e = e + x; y = z1 + l1 e.
        const double h = s_.H;
        const double l1 = s_.lcoef(1);
        elementwise(n_, w_.y.p, [h](auto f, auto z2, auto e) { return h * f - (z2 + e); },
                    w_.fsave.p, w_.hist.at(1, 2), w_.corsum.p);
        dsolsy(w_, w_.y);
        if (s_.IERSOL > 0) return false;
        dcorr_ = dvnorm(n_, w_.y.p, w_.ewt.p);
        elementwise(n_, w_.corsum.p, [](auto e, auto x) { return e + x; }, w_.corsum.p,
                    w_.y.p);
        elementwise(n_, w_.y.p, [l1](auto z1, auto e) { return z1 + l1 * e; },
                    w_.hist.at(1, 1), w_.corsum.p);
      }
      if (mits_ != 0) s_.RATECV = std::max(0.2 * s_.RATECV, dcorr_ / dcorrp_);
      const double crat = dcorr_ * std::min(1.0, 1.5 * s_.RATECV) /
                          (s_.tsttab(2, s_.NORDER) * s_.CONVK);
      if (crat <= 1.0) return true;
      mits_ = mits_ + 1;
      if (mits_ == s_.MXCORR) return false;
      if (mits_ >= 2 && dcorr_ > 2.0 * dcorrp_) return false;
      dcorrp_ = dcorr_;
      w_.rhs(s_.TCUR, w_.y, w_.fsave);
      s_.NFEVAL = s_.NFEVAL + 1;
    }
  }

  Next corrector_failure() {
    s_.ICONV = 2;
    ncfail_ = ncfail_ + 1;
    s_.RHMAX = kFailureRhmax;
    retract();
    if (std::fabs(s_.H) <= s_.HMIN * kHminMargin || ncfail_ == s_.MXCFAIL) {
      s_.KRESULT = -2;
      return Next::Return;
    }
    hrat_ = 0.25;
    s_.JACUPD = s_.ITERKIND;
    iretry_ = 1;
    return Next::FloorAtHmin;
  }

  Next error_test() {
    s_.JFRESH = 0;
    if (mits_ == 0)
      errsm_ = dcorr_ / s_.tsttab(2, s_.NORDER);
    else
      errsm_ = dvnorm(n_, w_.corsum.p, w_.ewt.p) / s_.tsttab(2, s_.NORDER);
    if (sens_tested_) errsm_ = std::max(errsm_, sens_->error_norm(s_.tsttab(2, s_.NORDER)));
    if (errsm_ > 1.0) return error_test_failure();

    // The step is accepted.
    s_.KRESULT = 0;
    iretry_ = 0;
    s_.NSTEPS = s_.NSTEPS + 1;
    s_.HU = s_.H;
    s_.NORDLAST = s_.NORDER;
    for (int j = 1; j <= s_.NCOEF; ++j) {
      const double lj = s_.lcoef(j);
      double* zj = w_.hist.at(1, j);
      elementwise(n_, zj, [lj](auto z, auto e) { return z + lj * e; }, zj, w_.corsum.p);
    }
    if (sens_tested_) {
      sens_->update(s_);
    } else if (sens_ != nullptr) {
      // The staggered correction: at the accepted state y (w_.y), with the
      // matrix the state's corrector used.
      sens_->staggered_step(w_);
    }
    s_.NWAIT = s_.NWAIT - 1;
    if (s_.NWAIT == 0) {
      // Ratio for order q + 1, from the change of the error estimate since
      // the correction saved one step ago.
      rup_ = 0.0;
      if (s_.NCOEF < s_.LMAXQ) {
        for (int i = 1; i <= n_; ++i)
          w_.fsave(i) = w_.corsum(i) - w_.hist(i, s_.LMAXQ);
        double eup = dvnorm(n_, w_.fsave.p, w_.ewt.p) / s_.tsttab(3, s_.NORDER);
        if (sens_tested_) eup = std::max(eup, sens_->raise_norm(s_.LMAXQ, s_.tsttab(3, s_.NORDER)));
        rup_ = 1.0 / (1.4 * std::pow(eup, 1.0 / (s_.NCOEF + 1)) + 0.0000014);
      }
      return select_order_and_step();
    }
    if (s_.NWAIT == 1 && s_.NCOEF < s_.LMAXQ) {
      for (int i = 1; i <= n_; ++i) w_.hist(i, s_.LMAXQ) = w_.corsum(i);
      if (sens_tested_) sens_->save_for_raise(s_.LMAXQ);
    }
    return Next::Finish;
  }

  Next error_test_failure() {
    s_.KRESULT = s_.KRESULT - 1;
    retract();
    s_.RHMAX = kFailureRhmax;
    if (std::fabs(s_.H) <= s_.HMIN * kHminMargin) {
      s_.KRESULT = -1;
      return Next::Return;
    }
    if (s_.KRESULT == -1 || s_.KRESULT == -2) {
      iretry_ = 2;
      rup_ = 0.0;
      return select_order_and_step();
    }
    // Third and later failures: restart at order 1 from a fresh derivative.
    if (s_.KRESULT == -10) {
      s_.KRESULT = -1;
      return Next::Return;
    }
    hrat_ = std::max(0.1, s_.HMIN / std::fabs(s_.H));
    s_.H = s_.H * hrat_;
    for (int i = 1; i <= n_; ++i) w_.y(i) = w_.hist(i, 1);
    w_.rhs(s_.TCUR, w_.y, w_.fsave);
    s_.NFEVAL = s_.NFEVAL + 1;
    for (int i = 1; i <= n_; ++i) w_.hist(i, 2) = s_.H * w_.fsave(i);
    if (sens_ != nullptr) sens_->restart_at_order_one(w_, w_.y.p, s_.H);
    s_.JACUPD = s_.ITERKIND;
    s_.NWAIT = 5;
    if (s_.NORDER == 1) return Next::Predict;
    s_.NORDER = 1;
    s_.NCOEF = 2;
    icont_ = 3;
    return Next::ResetCoefficients;
  }

  // Step ratios that would give a unit error estimate at orders q (RSAME),
  // q - 1 (RDOWN) and q + 1 (RUP, computed by the caller), and the choice
  // among them.
  Next select_order_and_step() {
    const double rsame = 1.0 / (1.2 * std::pow(errsm_, 1.0 / s_.NCOEF) + 0.0000012);
    double rdown = 0.0;
    if (s_.NORDER > 1) {
      double edown = dvnorm(n_, w_.hist.col(s_.NCOEF).p, w_.ewt.p) / s_.tsttab(1, s_.NORDER);
      if (sens_tested_) edown = std::max(edown, sens_->column_norm(s_.NCOEF, s_.tsttab(1, s_.NORDER)));
      rdown = 1.0 / (1.3 * std::pow(edown, 1.0 / s_.NORDER) + 0.0000013);
    }
    enum class Choice { Keep, Lower, Raise };
    Choice choice;
    if (rsame >= rup_)
      choice = rsame < rdown ? Choice::Lower : Choice::Keep;
    else
      choice = rup_ > rdown ? Choice::Raise : Choice::Lower;

    int neword;
    if (choice == Choice::Raise) {
      neword = s_.NCOEF;
      hrat_ = rup_;
      if (hrat_ < kRatioMin) {
        s_.NWAIT = 3;
        return Next::Finish;
      }
      // The new top column, from the error estimate: l(q+1) e / (q + 1).
      const double lq = s_.lcoef(s_.NCOEF);
      const int ncoef = s_.NCOEF;
      for (int i = 1; i <= n_; ++i) w_.hist(i, neword + 1) = w_.corsum(i) * lq / ncoef;
      if (sens_ != nullptr) sens_->raise(neword, lq, ncoef);
    } else {
      if (choice == Choice::Lower) {
        neword = s_.NORDER - 1;
        hrat_ = rdown;
        if (s_.KRESULT < 0 && hrat_ > 1.0) hrat_ = 1.0;
      } else {
        neword = s_.NORDER;
        hrat_ = rsame;
      }
      if (s_.KRESULT == 0 && hrat_ < kRatioMin) {
        s_.NWAIT = 3;
        return Next::Finish;
      }
      if (s_.KRESULT <= -2) hrat_ = std::min(hrat_, 0.2);
      if (neword == s_.NORDER) return Next::FloorAtHmin;
    }
    s_.NORDER = neword;
    s_.NCOEF = s_.NORDER + 1;
    icont_ = 2;
    return Next::ResetCoefficients;
  }

  const Workspace& w_;
  Dls001& s_;
  const int n_;
  Sensitivities* const sens_;  // null without sensitivities
  const bool sens_tested_;     // ... with them in the error test
  // Values that live for one call.
  double tprev_ = 0.0;   // TCUR at entry
  int ncfail_ = 0;       // corrector failures in this call
  int mits_ = 0;         // corrector iterations in the current attempt
  double dcorr_ = 0.0;   // norm of the latest correction
  double dcorrp_ = 0.0;  // norm of the previous correction
  double errsm_ = 0.0;   // error-test ratio
  double rup_ = 0.0;     // step ratio for raising the order
  double hrat_ = 0.0;    // chosen step ratio
  int iretry_ = 0;       // 0 success, 1 corrector failure, 2 error-test failure, 3 outside change
  int icont_ = 0;        // after the coefficient reset: 1 check H, 2 rescale, 3 predict
};

}  // namespace

void dstode(const Workspace& w) { StepCall(w).run(); }

}  // namespace zrb::integrator
