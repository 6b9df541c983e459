// The driver: checks the inputs, lays out the work arrays, starts a problem
// (first derivative, error weights, first step size), calls the step core
// once per step, decides when to stop, interpolates the output and reports
// every problem through the message writer.
#include "integrator/dlsode.h"

#include <cmath>
#include <cstdlib>

#include "integrator/src/dewset.h"
#include "integrator/dintdy.h"
#include "integrator/dls001.h"
#include "integrator/src/dstode.h"
#include "integrator/src/dumach.h"
#include "integrator/src/dvnorm.h"
#include "integrator/src/messages.h"
#include "integrator/sensitivities.h"
#include "integrator/work_layout.h"
#include "integrator/solver.h"
#include "integrator/src/workspace.h"

namespace zrb::integrator {

namespace {

// A work-array length for IWORK(17) or IWORK(18): -1 when no int holds it.
int reported_length(WorkIndex length) {
  return length <= WORK_INT_MAX ? static_cast<int>(length) : -1;
}

constexpr int MORD[2] = {12, 5};  // highest order of Adams (METHOD 1) and BDF (2)
constexpr int MXSTP0 = 500;       // default steps per call
constexpr int MXHNL0 = 10;        // default T + H = T warnings per problem
constexpr int kMxcfail = 10;      // corrector failures allowed in one step
constexpr double kRclim = 0.3;    // drift of H*ELJAC that forces a new matrix
constexpr int kMxcorr = 3;        // corrector iterations per attempt
constexpr int kMstjac = 20;       // steps between matrix formations

// ISTATE values on return.
constexpr int kNothingDone = 1;
constexpr int kSuccess = 2;
constexpr int kTooManySteps = -1;
constexpr int kTooMuchAccuracy = -2;
constexpr int kIllegalInput = -3;
constexpr int kErrorTestFailures = -4;
constexpr int kCorrectorFailures = -5;
constexpr int kZeroWeight = -6;

class DriverCall {
 public:
  DriverCall(Solver& solver, const OdeSystem& system, int neq, double* y, double* t,
             double tout, int itol, const double* rtol, const double* atol, int itask,
             int* istate, int iopt, double* rwork, int lrw, int* iwork, int liw, int mf)
      : s_(solver.state), messages_(solver.messages), observer_(solver.observer),
        kernels_(solver.kernels), skip_tout_interpolation_(solver.skip_tout_interpolation),
        sensitivities_(solver.sensitivities), rhs_calls_(solver.rhs_calls),
        system_(system), neq_(neq), y_(y), t_(t),
        tout_(tout), itol_(itol), rtol_(rtol), atol_(atol), itask_(itask), istate_(istate),
        iopt_(iopt), rwork_{rwork}, lrw_(lrw), iwork_{iwork}, liw_(liw), mf_(mf) {}

  void run() {
    Dls001& s = s_;
    messages_.fatal = false;
    const int istate = *istate_;
    if (istate < 1 || istate > 3) {
      say(1, "DLSODE-  ISTATE (=I1) illegal", 1, istate);
      if (istate < 0) {
        // Called again after a failure without looking at ISTATE: the caller
        // is looping, so stop rather than fail the same way for ever.
        xerrwd(messages_, "DLSODE-  Run aborted.. apparent infinite loop", 303, kLevelFatal, 0, 0,
               0, 0, 0.0, 0.0);
      }
      return illegal();
    }
    if (itask_ < 1 || itask_ > 5) {
      say(2, "DLSODE-  ITASK (=I1) illegal", 1, itask_);
      return illegal();
    }
    if (istate == 1) {
      s.INITDONE = 0;
      if (tout_ == *t_) {
        *istate_ = kNothingDone;
        return;
      }
    } else if (s.INITDONE == 0) {
      say(3, "DLSODE-  ISTATE .GT. 1 but DLSODE not initialized");
      return illegal();
    }
    if (istate != 2) {
      if (!check_inputs(istate)) return illegal();
    }
    bind_workspace();
    if (istate == 1) {
      if (!start_problem()) return illegal();
      return step_loop(true);
    }
    if (istate == 3) restart();
    continuation();
  }

 private:
  // --- input checks and layout (ISTATE 1 and 3) -----------------------------

  bool check_inputs(int istate) {
    Dls001& s = s_;
    const int neq = neq_;
    if (neq < 1) {
      say(4, "DLSODE-  NEQ (=I1) .LT. 1", 1, neq);
      return false;
    }
    if (istate == 3 && neq > s.NEQCUR) {
      say(5, "DLSODE-  ISTATE = 3 and NEQ increased (I1 to I2)", 2, s.NEQCUR, neq);
      return false;
    }
    s.NEQCUR = neq;
    if (itol_ < 1 || itol_ > 4) {
      say(6, "DLSODE-  ITOL (=I1) illegal", 1, itol_);
      return false;
    }
    if (iopt_ < 0 || iopt_ > 1) {
      say(7, "DLSODE-  IOPT (=I1) illegal", 1, iopt_);
      return false;
    }
    s.METHOD = mf_ / 10;
    s.ITERKIND = mf_ - 10 * s.METHOD;
    if (s.METHOD < 1 || s.METHOD > 2 || s.ITERKIND < 0 || s.ITERKIND > 5) {
      say(8, "DLSODE-  MF (=I1) illegal", 1, mf_);
      return false;
    }
    int ml = 0;
    int mu = 0;
    if (s.ITERKIND >= 4) {
      ml = iwork_(iw::ML);
      mu = iwork_(iw::MU);
      if (ml < 0 || ml >= neq) {
        say(9, "DLSODE-  ML (=I1) illegal.. .LT.0 or .GE.NEQ (=I2)", 2, ml, neq);
        return false;
      }
      if (mu < 0 || mu >= neq) {
        say(10, "DLSODE-  MU (=I1) illegal.. .LT.0 or .GE.NEQ (=I2)", 2, mu, neq);
        return false;
      }
    }
    if (!read_optional_inputs(istate)) return false;

    // Work-array layout.
    s.LOCHIS = LOCHIS;
    if (istate == 1) s.NYROW = s.NEQCUR;
    const WorkLayout layout = work_layout(s.NEQCUR, s.NYROW, s.MAXORD, s.ITERKIND, ml, mu);
    if (layout.fits_int()) {
      s.LOCWMT = static_cast<int>(layout.LOCWMT);
      s.LOCEWT = static_cast<int>(layout.LOCEWT);
      s.LOCFSV = static_cast<int>(layout.LOCFSV);
      s.LOCCOR = static_cast<int>(layout.LOCCOR);
      s.LOCIWM = static_cast<int>(layout.LOCIWM);
    }
    // The needed lengths are reported even when the arrays are too short;
    // an IWORK too short to hold the report itself is not written past. A
    // length beyond an int is reported as -1 there, and as a real in the
    // message: no LRW or LIW can hold it, so the problem cannot be solved
    // through this contract.
    if (liw_ >= iw::LENRW) iwork_(iw::LENRW) = reported_length(layout.LENRW);
    if (liw_ >= iw::LENIW) iwork_(iw::LENIW) = reported_length(layout.LENIW);
    if (layout.LENRW > lrw_) {
      if (layout.LENRW <= WORK_INT_MAX)
        say(17, "DLSODE-  RWORK length needed, LENRW (=I1), exceeds LRW (=I2)", 2,
            static_cast<int>(layout.LENRW), lrw_);
      else
        say(17, "DLSODE-  RWORK length needed, LENRW (=R1), exceeds LRW (=I1)", 1, lrw_, 0, 1,
            static_cast<double>(layout.LENRW));
      return false;
    }
    // LENIW = 20 + N is below LENRW, so it fits an int here.
    if (layout.LENIW > liw_) {
      say(18, "DLSODE-  IWORK length needed, LENIW (=I1), exceeds LIW (=I2)", 2,
          static_cast<int>(layout.LENIW), liw_);
      return false;
    }

    // Tolerances: the first negative one is reported.
    const bool rtol_array = itol_ >= 3;
    const bool atol_array = itol_ == 2 || itol_ == 4;
    for (int i = 1; i <= s.NEQCUR; ++i) {
      const double rtoli = rtol_array ? rtol_[i - 1] : rtol_[0];
      const double atoli = atol_array ? atol_[i - 1] : atol_[0];
      if (rtoli < 0.0) {
        say(19, "DLSODE-  RTOL(I1) is R1 .LT. 0.0", 1, i, 0, 1, rtoli);
        return false;
      }
      if (atoli < 0.0) {
        say(20, "DLSODE-  ATOL(I1) is R1 .LT. 0.0", 1, i, 0, 1, atoli);
        return false;
      }
    }
    return true;
  }

  bool read_optional_inputs(int istate) {
    Dls001& s = s_;
    if (iopt_ == 0) {
      s.MAXORD = MORD[s.METHOD - 1];
      s.MXSTEP = MXSTP0;
      s.MXHNIL = MXHNL0;
      if (istate == 1) h0_ = 0.0;
      s.HMAXINV = 0.0;
      s.HMIN = 0.0;
      return true;
    }
    s.MAXORD = iwork_(iw::MAXORD);
    if (s.MAXORD < 0) {
      say(11, "DLSODE-  MAXORD (=I1) .LT. 0", 1, s.MAXORD);
      return false;
    }
    if (s.MAXORD == 0) s.MAXORD = 100;
    if (s.MAXORD > MORD[s.METHOD - 1]) s.MAXORD = MORD[s.METHOD - 1];
    s.MXSTEP = iwork_(iw::MXSTEP);
    if (s.MXSTEP < 0) {
      say(12, "DLSODE-  MXSTEP (=I1) .LT. 0", 1, s.MXSTEP);
      return false;
    }
    if (s.MXSTEP == 0) s.MXSTEP = MXSTP0;
    s.MXHNIL = iwork_(iw::MXHNIL);
    if (s.MXHNIL < 0) {
      say(13, "DLSODE-  MXHNIL (=I1) .LT. 0", 1, s.MXHNIL);
      return false;
    }
    if (s.MXHNIL == 0) s.MXHNIL = MXHNL0;
    if (istate == 1) {
      h0_ = rwork_(rw::H0);
      if ((tout_ - *t_) * h0_ < 0.0) {
        say(14, "DLSODE-  TOUT (=R1) behind T (=R2)", 0, 0, 0, 2, tout_, *t_);
        say(14, "      Integration direction is given by H0 (=R1)", 0, 0, 0, 1, h0_);
        return false;
      }
    }
    const double hmax = rwork_(rw::HMAX);
    if (hmax < 0.0) {
      say(15, "DLSODE-  HMAX (=R1) .LT. 0.0", 0, 0, 0, 1, hmax);
      return false;
    }
    s.HMAXINV = hmax > 0.0 ? 1.0 / hmax : 0.0;
    s.HMIN = rwork_(rw::HMIN);
    if (s.HMIN < 0.0) {
      say(16, "DLSODE-  HMIN (=R1) .LT. 0.0", 0, 0, 0, 1, s.HMIN);
      return false;
    }
    return true;
  }

  void bind_workspace() {
    Dls001& s = s_;
    w_.s = &s;
    w_.messages = &messages_;
    w_.system = &system_;
    w_.kernels = &kernels_;
    w_.sens = sensitivities_;
    w_.rhs_calls = &rhs_calls_;
    w_.y = Vec{y_};
    w_.hist = Mat{rwork_.at(s.LOCHIS), s.NYROW};
    w_.ewt = Vec{rwork_.at(s.LOCEWT)};
    w_.fsave = Vec{rwork_.at(s.LOCFSV)};
    w_.corsum = Vec{rwork_.at(s.LOCCOR)};
    w_.wmat = Vec{rwork_.at(s.LOCWMT)};
    w_.iwmat = IVec{iwork_.at(s.LOCIWM)};
  }

  // --- problem start (ISTATE 1) ----------------------------------------------

  bool start_problem() {
    Dls001& s = s_;
    const int n = s.NEQCUR;
    s.UROFF = dumach();
    s.TCUR = *t_;
    if (itask_ == 4 || itask_ == 5) {
      tcrit_ = rwork_(rw::TCRIT);
      if ((tcrit_ - tout_) * (tout_ - *t_) < 0.0) {
        say(25, "DLSODE-  ITASK = 4 or 5 and TCRIT (=R1) behind TOUT (=R2)", 0, 0, 0, 2,
            tcrit_, tout_);
        return false;
      }
      if (h0_ != 0.0 && (*t_ + h0_ - tcrit_) * h0_ > 0.0) h0_ = tcrit_ - *t_;
    }
    s.JMODE = 0;
    if (s.ITERKIND > 0) w_.wmat(1) = std::sqrt(s.UROFF);
    s.NHWARN = 0;
    s.NSTEPS = 0;
    s.NJEVAL = 0;
    s.NSTCALL = 0;
    s.NORDLAST = 0;
    s.HU = 0.0;
    s.MXCFAIL = kMxcfail;
    s.RCLIM = kRclim;
    s.MXCORR = kMxcorr;
    s.MSTJAC = kMstjac;
    // Column 2 holds f(T, y) until it is scaled by the first step size.
    rhs_calls_ = 0;
    w_.rhs(*t_, w_.y, w_.hist.col(2));
    s.NFEVAL = 1;
    for (int i = 1; i <= n; ++i) w_.hist(i, 1) = w_.y(i);
    s.NORDER = 1;
    s.H = 1.0;
    dewset(n, itol_, rtol_, atol_, w_.hist.col(1).p, w_.ewt.p);
    for (int i = 1; i <= n; ++i) {
      if (w_.ewt(i) <= 0.0) {
        say(21, "DLSODE-  EWT(I1) is R1 .LE. 0.0", 1, i, 0, 1, w_.ewt(i));
        return false;
      }
      w_.ewt(i) = 1.0 / w_.ewt(i);
    }
    if (h0_ == 0.0 && !choose_first_step()) return false;
    if (std::fabs(h0_) * s.HMAXINV > 1.0) h0_ = h0_ / (std::fabs(h0_) * s.HMAXINV);
    s.H = h0_;
    for (int i = 1; i <= n; ++i) w_.hist(i, 2) = w_.hist(i, 2) * h0_;
    if (w_.sens != nullptr) w_.sens->start(w_, *t_, w_.y.p, h0_);
    return true;
  }

  // First step size: with a tolerance level TLEV and the weighted norm S of
  // y', a step h0 = 1/sqrt(1/(TLEV WSC^2) + TLEV S^2) keeps the second-order
  // term of the first step near the tolerance, never beyond |TOUT - T|.
  bool choose_first_step() {
    const Dls001& s = s_;
    const int n = s.NEQCUR;
    const double dist = std::fabs(tout_ - *t_);
    const double wsc = std::max(std::fabs(*t_), std::fabs(tout_));
    if (dist < 2.0 * s.UROFF * wsc) {
      say(22, "DLSODE-  TOUT (=R1) too close to T(=R2) to start integration", 0, 0, 0, 2,
          tout_, *t_);
      return false;
    }
    double tlev = rtol_[0];
    if (itol_ > 2)
      for (int i = 1; i <= n; ++i) tlev = std::max(tlev, rtol_[i - 1]);
    if (tlev <= 0.0) {
      const bool atol_array = itol_ == 2 || itol_ == 4;
      for (int i = 1; i <= n; ++i) {
        const double atoli = atol_array ? atol_[i - 1] : atol_[0];
        const double ayi = std::fabs(w_.y(i));
        if (ayi != 0.0) tlev = std::max(tlev, atoli / ayi);
      }
    }
    tlev = std::max(tlev, 100.0 * s.UROFF);
    tlev = std::min(tlev, 0.001);
    const double sn = dvnorm(n, w_.hist.col(2).p, w_.ewt.p);
    const double qsum = 1.0 / (tlev * wsc * wsc) + tlev * sn * sn;
    double h0 = 1.0 / std::sqrt(qsum);
    h0 = std::min(h0, dist);
    h0_ = tout_ - *t_ >= 0.0 ? std::fabs(h0) : -std::fabs(h0);
    return true;
  }

  // --- restart after changed inputs (ISTATE 3) --------------------------------

  void restart() {
    Dls001& s = s_;
    const int n = s.NEQCUR;
    s.JMODE = -1;
    // The history column just above the new maximum order lies where the
    // matrix area now starts; the step core needs it to lower the order.
    if (s.NORDER > s.MAXORD)
      for (int i = 1; i <= n; ++i) w_.fsave(i) = rwork_(s.LOCWMT + i - 1);
    if (s.ITERKIND > 0) w_.wmat(1) = std::sqrt(s.UROFF);
    if (n != s.NYROW) {
      const int first = s.LOCHIS + s.NCOEF * s.NYROW;
      const int last = s.LOCHIS + (s.MAXORD + 1) * s.NYROW - 1;
      for (int i = first; i <= last; ++i) rwork_(i) = 0.0;
    }
  }

  // --- continuation (ISTATE 2 and 3) ------------------------------------------

  void continuation() {
    Dls001& s = s_;
    s.NSTCALL = s.NSTEPS;
    switch (itask_) {
      case 1:
        if ((s.TCUR - tout_) * s.H >= 0.0) {
          if (!interpolate_checked()) return illegal();
          return success(tout_);
        }
        break;
      case 2:
        break;
      case 3: {
        const double tbk = s.TCUR - s.HU * (1.0 + 100.0 * s.UROFF);
        if ((tbk - tout_) * s.H > 0.0) {
          say(23, "DLSODE-  ITASK = I1 and TOUT (=R1) behind TCUR - HU (= R2)", 1, itask_, 0,
              2, tout_, tbk);
          return illegal();
        }
        if ((s.TCUR - tout_) * s.H >= 0.0) {
          copy_out(s.TCUR);
          return success();
        }
        break;
      }
      case 4:
        tcrit_ = rwork_(rw::TCRIT);
        if (!tcrit_not_behind_tcur()) return illegal();
        if ((tcrit_ - tout_) * s.H < 0.0) {
          say(25, "DLSODE-  ITASK = 4 or 5 and TCRIT (=R1) behind TOUT (=R2)", 0, 0, 0, 2,
              tcrit_, tout_);
          return illegal();
        }
        if ((s.TCUR - tout_) * s.H >= 0.0) {
          if (!interpolate_checked()) return illegal();
          return success(tout_);
        }
        if (approach_tcrit(*istate_ == 2)) return;
        break;
      case 5:
        tcrit_ = rwork_(rw::TCRIT);
        if (!tcrit_not_behind_tcur()) return illegal();
        if (approach_tcrit(*istate_ == 2)) return;
        break;
    }
    step_loop(false);
  }

  bool tcrit_not_behind_tcur() {
    const Dls001& s = s_;
    if ((s.TCUR - tcrit_) * s.H > 0.0) {
      say(24, "DLSODE-  ITASK = 4 OR 5 and TCRIT (=R1) behind TCUR (=R2)", 0, 0, 0, 2, tcrit_,
          s.TCUR);
      return false;
    }
    return true;
  }

  // At TCRIT (within roundoff) returns the solution there; otherwise cuts H
  // so that the next step ends just short of TCRIT (flagging the change of H
  // to the step core when asked). True when the call has returned.
  bool approach_tcrit(bool flag_h_change) {
    Dls001& s = s_;
    if (tcrit_reached()) {
      copy_out(tcrit_);
      success();
      return true;
    }
    if ((s.TCUR + s.H * (1.0 + 4.0 * s.UROFF) - tcrit_) * s.H > 0.0) {
      s.H = (tcrit_ - s.TCUR) * (1.0 - 4.0 * s.UROFF);
      if (flag_h_change) s.JMODE = -2;
    }
    return false;
  }

  bool tcrit_reached() const {
    const Dls001& s = s_;
    return std::fabs(s.TCUR - tcrit_) <= 100.0 * s.UROFF * (std::fabs(s.TCUR) + std::fabs(s.H));
  }

  // --- the step loop ------------------------------------------------------------

  void step_loop(bool first_step_of_problem) {
    Dls001& s = s_;
    const int n = s.NEQCUR;
    bool first = first_step_of_problem;
    for (;;) {
      if (!first) {
        if (s.NSTEPS - s.NSTCALL >= s.MXSTEP) {
          say(201, "DLSODE-  At current T (=R1), MXSTEP (=I1) steps");
          say(201, "      taken on this call before reaching TOUT", 1, s.MXSTEP, 0, 1, s.TCUR);
          return failure(kTooManySteps);
        }
        dewset(n, itol_, rtol_, atol_, w_.hist.col(1).p, w_.ewt.p);
        for (int i = 1; i <= n; ++i) {
          if (w_.ewt(i) <= 0.0) {
            say(202, "DLSODE-  At T (=R1), EWT(I1) has become R2 .LE. 0.", 1, i, 0, 2, s.TCUR,
                w_.ewt(i));
            return failure(kZeroWeight);
          }
          w_.ewt(i) = 1.0 / w_.ewt(i);
        }
      }
      first = false;

      double tolsf = s.UROFF * dvnorm(n, w_.hist.col(1).p, w_.ewt.p);
      if (tolsf > 1.0) {
        tolsf = tolsf * 2.0;
        rwork_(rw::TOLSF) = tolsf;
        if (s.NSTEPS == 0) {
          say(26, "DLSODE-  At start of problem, too much accuracy");
          say(26, "      requested for precision of machine..  See TOLSF (=R1)", 0, 0, 0, 1,
              tolsf);
          return illegal();
        }
        say(203, "DLSODE-  At T (=R1), too much accuracy requested");
        say(203, "      for precision of machine..  see TOLSF (=R2)", 0, 0, 0, 2, s.TCUR, tolsf);
        return failure(kTooMuchAccuracy);
      }

      if (s.TCUR + s.H == s.TCUR) {
        s.NHWARN = s.NHWARN + 1;
        if (s.NHWARN <= s.MXHNIL) {
          say(101, "DLSODE-  Warning..internal T (=R1) and H (=R2) are");
          say(101, "      such that in the machine, T + H = T on the next step");
          say(101, "      (H = step size). Solver will continue anyway", 0, 0, 0, 2, s.TCUR,
              s.H);
          if (s.NHWARN == s.MXHNIL) {
            say(102, "DLSODE-  Above warning has been issued I1 times.");
            say(102, "      It will not be issued again for this problem", 1, s.MXHNIL);
          }
        }
      }

      dstode(w_);

      if (s.KRESULT == -1 || s.KRESULT == -2) {
        if (s.KRESULT == -1) {
          say(204, "DLSODE-  At T(=R1) and step size H(=R2), the error");
          say(204, "      test failed repeatedly or with ABS(H) = HMIN", 0, 0, 0, 2, s.TCUR,
              s.H);
        } else {
          say(205, "DLSODE-  At T (=R1) and step size H (=R2), the");
          say(205, "      corrector convergence failed repeatedly");
          say(205, "      or with ABS(H) = HMIN", 0, 0, 0, 2, s.TCUR, s.H);
        }
        iwork_(iw::IERRMAX) = largest_weighted_error();
        return failure(s.KRESULT == -1 ? kErrorTestFailures : kCorrectorFailures);
      }

      s.INITDONE = 1;
      if (observer_.after_step != nullptr) observer_.after_step(observer_.context, s, w_.hist.p);
      const bool tout_passed = (s.TCUR - tout_) * s.H >= 0.0;
      switch (itask_) {
        case 1:
          if (!tout_passed) continue;
          interpolate_at_tout();
          return success(tout_);
        case 2:
          copy_out(s.TCUR);
          return success();
        case 3:
          if (!tout_passed) continue;
          copy_out(s.TCUR);
          return success();
        case 4:
          if (tout_passed) {
            interpolate_at_tout();
            return success(tout_);
          }
          if (approach_tcrit(true)) return;
          continue;
        default:  // 5
          copy_out(tcrit_reached() ? tcrit_ : s.TCUR);
          return success();
      }
    }
  }

  // Component with the largest |CORSUM(i) / weight(i)|; the first on a tie.
  int largest_weighted_error() const {
    const int n = s_.NEQCUR;
    int imax = 1;
    double big = 0.0;
    for (int i = 1; i <= n; ++i) {
      const double size = std::fabs(w_.corsum(i) * w_.ewt(i));
      if (size > big) {
        big = size;
        imax = i;
      }
    }
    return imax;
  }

  // --- outputs and returns --------------------------------------------------------

  // y at TOUT by interpolation (only the check when the caller skips it).
  int interpolate_at_tout() {
    if (skip_tout_interpolation_) return dintdy_check(s_, messages_, tout_, 0);
    return dintdy(s_, messages_, tout_, 0, w_.hist, w_.y, kernels_.simd);
  }

  // The same; message 27 when TOUT lies outside the last step.
  bool interpolate_checked() {
    if (interpolate_at_tout() != kIntdyOk) {
      say(27, "DLSODE-  Trouble in DINTDY.  ITASK = I1, TOUT = R1", 1, itask_, 0, 1, tout_);
      return false;
    }
    return true;
  }

  void copy_out(double t) {
    for (int i = 1; i <= s_.NEQCUR; ++i) w_.y(i) = w_.hist(i, 1);
    *t_ = t;
  }

  void store_outputs() {
    const Dls001& s = s_;
    rwork_(rw::HU) = s.HU;
    rwork_(rw::HNEXT) = s.H;
    rwork_(rw::TCUR) = s.TCUR;
    iwork_(iw::NSTEPS) = s.NSTEPS;
    iwork_(iw::NFEVAL) = s.NFEVAL;
    iwork_(iw::NJEVAL) = s.NJEVAL;
    iwork_(iw::NORDLAST) = s.NORDLAST;
    iwork_(iw::NORDNEXT) = s.NORDER;
  }

  // Success with y already set and T = t.
  void success(double t) {
    *t_ = t;
    success();
  }
  void success() {
    *istate_ = kSuccess;
    store_outputs();
  }

  // Failure: the solution at TCUR, with the outputs.
  void failure(int code) {
    copy_out(s_.TCUR);
    store_outputs();
    *istate_ = code;
  }

  void illegal() { *istate_ = kIllegalInput; }

  // One line of a driver message (level 0) with its values.
  void say(int msgnum, const char* text, int nival = 0, int i1 = 0, int i2 = 0, int nrval = 0,
           double r1 = 0.0, double r2 = 0.0) {
    xerrwd(messages_, text, msgnum, kLevelWarning, nival, i1, i2, nrval, r1, r2);
  }

  Dls001& s_;
  MessageUnit& messages_;
  const StepObserver& observer_;
  const Kernels& kernels_;
  const bool skip_tout_interpolation_;
  Sensitivities* const sensitivities_;
  long long& rhs_calls_;
  const OdeSystem& system_;
  const int neq_;
  double* y_;
  double* t_;
  const double tout_;
  const int itol_;
  const double* rtol_;
  const double* atol_;
  const int itask_;
  int* istate_;
  const int iopt_;
  Vec rwork_;
  const int lrw_;
  IVec iwork_;
  const int liw_;
  const int mf_;
  Workspace w_{};
  double h0_ = 0.0;     // first step size (problem start)
  double tcrit_ = 0.0;  // critical time (ITASK 4 and 5)
};

}  // namespace

void dlsode(Solver& solver, const OdeSystem& system, int neq, double* y, double* t,
            double tout, int itol, const double* rtol, const double* atol, int itask,
            int* istate, int iopt, double* rwork, int lrw, int* iwork, int liw, int mf) {
  DriverCall(solver, system, neq, y, t, tout, itol, rtol, atol, itask, istate, iopt, rwork, lrw,
             iwork, liw, mf)
      .run();
}

namespace {

// The C caller's routines, called the way Fortran calls them: every
// argument by address, NEQ as the caller passed it (it may carry the
// caller's data behind N), and t as a copy, so that a routine that breaks
// its contract cannot move the integrator's clock.
struct CallerRoutines {
  dlsode_rhs f;
  dlsode_jac jac;
  int* neq;

  static void rhs(void* context, double t, const double* y, double* ydot) {
    auto* r = static_cast<CallerRoutines*>(context);
    double tt = t;
    r->f(r->neq, &tt, const_cast<double*>(y), ydot);
  }
  static void jacobian(void* context, double t, const double* y, int ml, int mu, double* pd,
                       int nrowpd) {
    auto* r = static_cast<CallerRoutines*>(context);
    double tt = t;
    r->jac(r->neq, &tt, const_cast<double*>(y), &ml, &mu, pd, &nrowpd);
  }
};

}  // namespace

}  // namespace zrb::integrator

extern "C" void dlsode(dlsode_rhs f, int* neq, double* y, double* t, double* tout, int* itol,
                       double* rtol, double* atol, int* itask, int* istate, int* iopt,
                       double* rwork, int* lrw, int* iwork, int* liw, dlsode_jac jac,
                       int* mf) {
  using namespace zrb::integrator;
  CallerRoutines routines{f, jac, neq};
  OdeSystem system;
  system.context = &routines;
  system.rhs = CallerRoutines::rhs;
  system.jac = CallerRoutines::jacobian;
  Solver& solver = process_solver();
  dlsode(solver, system, *neq, y, t, *tout, *itol, rtol, atol, *itask, istate, *iopt, rwork,
         *lrw, iwork, *liw, *mf);
  // A call after a failure with ISTATE left negative: the caller is looping,
  // so the process stops rather than fail the same way for ever. A stop
  // after a fatal message is a failure: the process must not report success
  // to whatever started it.
  if (solver.messages.fatal) std::exit(1);
}
