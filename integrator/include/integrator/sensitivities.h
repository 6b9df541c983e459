// Forward sensitivities of a problem's solution to its parameters, solved
// beside the state on the state's own steps.
//
// For y' = f(t, y, p), the sensitivity s_r = dy/dp_r of parameter r obeys
// the linear equation
//     s_r' = J(t, y) s_r + df/dp_r(t, y),    J = df/dy,
// which the integrator solves with the state's method, order and step
// sizes (the staggered direct method). Each vector keeps a Nordsieck
// history of its own, predicted, rescaled, raised, lowered and restarted
// exactly as the state's history is. On a step of size h and order q,
// once the state's corrector has converged to y_n, each vector is
// corrected by the chord iteration on the same factored iteration matrix
// P = I - h l1 J_P as the state (J_P: the finite-difference or analytic
// Jacobian P was formed from, possibly some steps old):
//     e_0 = 0,  x_m = P^-1 [ h (J(y_n) (z1 + l1 e_m) + df/dp(y_n)) - (z2 + e_m) ],
//     e_(m+1) = e_m + x_m,
// with z1, z2 the predicted history columns and J(y_n) the problem's own
// (analytic) Jacobian at the corrected state. The equation is linear, so
// the fixed point is the exact BDF solution of the sensitivity equation
// with J(y_n); P only sets how fast the iteration gets there (a P from a
// finite-difference or an old Jacobian converges a little more slowly, it
// does not change the answer beyond the convergence test). The test is
// the state's: ||x_m|| min(1, 1.5 rate) / (TSTTAB(2, q) CONVK) <= 1 in the
// vector's own weights 1 / (rtol |s_i| + atol), the rate starting from the
// state's current estimate RATECV.
//
// By default the sensitivities stay out of the error test: they are
// corrected after the state's step has passed it, so the state takes
// exactly the steps, and has exactly the digits, of a run without them. A
// vector whose chord iteration does not converge within six iterations
// (twice the state's limit: its step is taken, and the iteration is linear,
// contracting at the state's rate) or diverges is then solved directly with a fresh matrix
// I - h l1 J(y_n), when the problem offers its Jacobian on a sparse
// pattern (`direct`); otherwise it keeps its last iterate and is counted
// as unconverged. With `in_error_test` the vectors are corrected inside
// every attempt, their local errors join the state's in the error test and
// the order selection (the largest of the state's and every vector's
// weighted norm), and a vector that does not converge fails the attempt
// as the state's corrector would: the state's steps then depend on the
// sensitivities.
//
// The vectors are stored and processed in blocks of kBlock side by side
// (element i of vector r of a block at [i * kBlock + r]). Every operation
// on a vector is the same whatever the block it lies in, the other
// vectors of the block and the vector path, so a vector's bits do not
// depend on how the parameters are split over blocks or threads.
//
// Method flags ending in 1 or 2 only (a full iteration matrix, dense or
// sparse). The object allocates when it is made; nothing while integrating.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "integrator/dls001.h"
#include "support/simd_path.h"

namespace zrb::integrator {

class DenseBlockFactors;
class SparseLu;
struct Workspace;

// The sensitivity equations of a problem's `count` parameters.
struct SensitivitySystem {
  void* context = nullptr;
  // J(t, y) and df/dp(t, y) for the products that follow, at the state y
  // whose sensitivities are about to be started or corrected.
  void (*prepare)(void* context, double t, const double* y) = nullptr;
  // out = J s + df/dp for a block of vectors: element i (from 0) of vector
  // first + r (r from 0) at s[i * width + r] and out[i * width + r]. Lanes
  // r >= count are padding (s is 0 there): J s only, no df/dp.
  void (*rhs)(void* context, int first, int count, int width, const double* s,
              double* out) = nullptr;
  // Optional, for the direct correction: J at the prepared state on the
  // pattern of Sensitivities::direct, in its order.
  void (*jacobian)(void* context, double* values) = nullptr;
};

struct SensitivityCounters {
  long long iterations = 0;   // chord iterations, summed over the vectors
  long long unconverged = 0;  // corrections that did not converge by the chord iteration
  long long direct = 0;       // ... of them solved directly with a fresh matrix
};

class Sensitivities {
 public:
  static constexpr int kBlock = 8;

  // n equations, `count` parameters, histories for orders up to maxord.
  // All initial sensitivities are zero until set_initial.
  Sensitivities(int n, int count, int maxord = 5);
  ~Sensitivities();
  Sensitivities(const Sensitivities&) = delete;
  Sensitivities& operator=(const Sensitivities&) = delete;

  int n() const { return n_; }
  int count() const { return count_; }

  SensitivitySystem system;
  // Error weights 1 / (rtol |s_i| + atol) of every vector, for the
  // convergence test (and the error test). atol must be positive.
  double rtol = 1e-6;
  double atol = 1e-6;
  bool in_error_test = false;
  // A factorisation on the pattern of SensitivitySystem::jacobian, made by
  // the caller, for the direct correction of vectors the chord iteration
  // does not converge (see above). May be null.
  SparseLu* direct = nullptr;
  // The vector path of the kernels (the same bits on every path).
  SimdPath simd = SimdPath::scalar;

  // s(t0) of vector r (from 0): n values. Before the first call.
  void set_initial(int r, const double* s0);

  // s(t) of every vector at t within the last step, as dintdy gives y(t)
  // (Horner on the history): out[r * n + i]. False for a t outside the
  // last step (widened by 100 roundoffs as dintdy), out untouched then.
  bool interpolate(const Dls001& state, double t, double* out) const;
  // The same for the vectors first .. first + count - 1, out[(r - first) * n + i].
  bool interpolate(const Dls001& state, double t, int first, int count, double* out) const;

  const SensitivityCounters& counters() const { return counters_; }

  // --- called by the integrator -----------------------------------------
  // Problem start: column 1 = s(t0), column 2 = h0 s'(t0).
  void start(const Workspace& w, double t, const double* y, double h0);
  // The error weights from column 1, before every step.
  void set_weights();
  // The prediction z := A z on columns 1..q + 1, and its undoing.
  void predict(int norder);
  void retract(int norder);
  // Columns j = 2..ncoef times hrat^(j - 1), the power built as the state's.
  void rescale(int ncoef, double hrat);
  // Outside the error test, after the state's step was accepted at y (w.y):
  // weights, prediction, correction (the direct solve where the chord
  // iteration does not converge) and update of every vector, block by block.
  void staggered_step(const Workspace& w);
  // In the error test: the correction e of every vector at the state's
  // converged y (w.y) on the step being attempted; false when some vector
  // did not converge in the state's iteration limit.
  bool correct(const Workspace& w);
  // max over the vectors of ||e_r|| / tq.
  double error_norm(double tq) const;
  // max over the vectors of ||e_r - z_lmaxq|| / tq (the raise estimate).
  double raise_norm(int lmaxq, double tq);
  // max over the vectors of ||z_ncoef|| / tq (the lowering estimate).
  double column_norm(int ncoef, double tq) const;
  // Column j += l(j) e for j = 1..ncoef.
  void update(const Dls001& state);
  // Column lmaxq = e (kept for the next raise estimate).
  void save_for_raise(int lmaxq);
  // The new top column neword + 1 = e x lq / ncoef, for a raise of the order.
  void raise(int neword, double lq, int ncoef);
  // Order 1 again from a fresh derivative: column 2 = h s'(t) at the state y.
  void restart_at_order_one(const Workspace& w, const double* y, double h);

 private:
  double* block(int b) { return data_.data() + static_cast<std::size_t>(b) * block_size_; }
  const double* block(int b) const {
    return data_.data() + static_cast<std::size_t>(b) * block_size_;
  }
  // Areas of a block, each n x kBlock: history column j (1..maxord + 1),
  // then e, the work vector x, the iterate and the reciprocal weights.
  double* column(int b, int j) { return block(b) + static_cast<std::size_t>(j - 1) * lane_n_; }
  const double* column(int b, int j) const {
    return block(b) + static_cast<std::size_t>(j - 1) * lane_n_;
  }
  double* e(int b) { return column(b, columns_ + 1); }
  const double* e(int b) const { return column(b, columns_ + 1); }
  double* x(int b) { return column(b, columns_ + 2); }
  double* s(int b) { return column(b, columns_ + 3); }
  double* ewt(int b) { return column(b, columns_ + 4); }
  const double* ewt(int b) const { return column(b, columns_ + 4); }
  int lanes_in(int b) const;  // the vectors of block b that are not padding
  void set_weights(int b);
  void predict(int b, int norder);
  void update(int b, const Dls001& state);
  // The correction of block b (J and df/dp prepared): the chord iteration,
  // then, `staggered`, the direct solve of the vectors it left unconverged.
  bool correct(const Workspace& w, int b, bool staggered, bool* factored);
  // x = h (J s + df/dp) - (z2 + e) for the vectors of block b, s its iterate.
  void residual(int b, double h);
  // x = P^-1 x with the state's factored iteration matrix.
  void solve(const Workspace& w, int b);
  bool direct_correction(const Workspace& w, int b, const bool* failed, bool* factored);

  int n_, count_, maxord_, columns_, blocks_;
  std::size_t lane_n_;      // n x kBlock
  std::size_t block_size_;  // (columns_ + 4) x lane_n_
  std::vector<double> data_;
  SensitivityCounters counters_;
  // The state's dense factors for the block solve, and the matrix (the
  // state's Jacobian count NJEVAL) they were taken from.
  std::unique_ptr<DenseBlockFactors> dense_;
  int dense_of_matrix_ = -1;
};

}  // namespace zrb::integrator
