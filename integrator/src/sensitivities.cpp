/*
 * Carries the parameter derivatives of the solution along with the state's integration, borrowing
 * its step size, order, coefficients and usually its factored matrix. Vectors travel in blocks of
 * W lanes, element i of lane r at i W + r; a block holds its history columns and the work vectors
 * s, x, e and ewt. After set_initial and start, a step runs either through predict, correct,
 * error_norm and update as separate calls, or through staggered_step, which takes each block
 * through all of it. The correction e links the stages: correct builds it, the norms measure it,
 * update adds it to the history. system.prepare has to precede the system.rhs calls made at its
 * point.
 */
#include "integrator/sensitivities.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "integrator/src/dense_block_solve.h"
#include "integrator/src/elementwise.h"
#include "integrator/sparse_lu.h"
#include "integrator/src/workspace.h"

namespace zrb::integrator {

namespace {

// Must be even, because block_norms takes the lanes in pairs.
constexpr int W = Sensitivities::kBlock;
constexpr double kRatecvFloor = 0.2;  // the rate estimate falls at most fivefold per iteration
// Chord iterations of a vector corrected after the state's step is taken.
constexpr int kStaggeredIterations = 6;

// Per lane r: sum over i of (v[i W + r] w[i W + r])^2 in index order, then
// sqrt(sum / n): the weighted RMS norm of each vector of a block.
void block_norms(int n, const double* v, const double* w, double* norm) {
  // Unused lanes of a partly filled last block are summed too; callers read only the lanes in use.
  DoublePair sum[W / 2] = {};
  for (int i = 0; i < n; ++i) {
    const double* vi = v + static_cast<std::ptrdiff_t>(i) * W;
    const double* wi = w + static_cast<std::ptrdiff_t>(i) * W;
    for (int k = 0; k < W / 2; ++k) {
      const DoublePair p = load_pair(vi + 2 * k) * load_pair(wi + 2 * k);
      sum[k] = sum[k] + p * p;
    }
  }
  for (int k = 0; k < W / 2; ++k) {
    norm[2 * k] = std::sqrt(sum[k][0] / n);
    norm[2 * k + 1] = std::sqrt(sum[k][1] / n);
  }
}

}  // namespace

// The block count rounds up: with W = 8, 10 vectors would make (10 + 7) / 8 = 2 blocks. The
// arguments are checked before the allocation, since a negative n has already become a huge
// lane_n_.
Sensitivities::Sensitivities(int n, int count, int maxord)
    : n_(n), count_(count), maxord_(maxord), columns_(maxord + 1),
      blocks_((count + W - 1) / W), lane_n_(static_cast<std::size_t>(n) * W),
      block_size_((static_cast<std::size_t>(maxord) + 1 + 4) * lane_n_) {
  if (n < 1 || count < 1 || maxord < 1 || maxord > 12)
    throw std::invalid_argument(
        "sensitivities need at least one equation and one parameter, and an order 1 to 12");
  data_.assign(block_size_ * static_cast<std::size_t>(blocks_), 0.0);
  dense_ = std::make_unique<DenseBlockFactors>(n);
}

Sensitivities::~Sensitivities() = default;

// W for every block but perhaps the last: with W = 8 and 10 vectors, block 1 has min(8, 10 - 8) =
// 2.
int Sensitivities::lanes_in(int b) const { return std::min(W, count_ - b * W); }

// Writes history column 1 only, so it has to come before start, which evaluates the derivative
// from that column.
void Sensitivities::set_initial(int r, const double* s0) {
  if (r < 0 || r >= count_) throw std::out_of_range("no sensitivity vector of that number");
  double* z1 = column(r / W, 1);
  for (int i = 0; i < n_; ++i) z1[static_cast<std::size_t>(i) * W + r % W] = s0[i];
}

// Leaves h f(s) - (z2 + e) in x, which is zero once e solves the corrector equation. The caller
// must first have set s = z1 + l1 e; x holds f on the way.
void Sensitivities::residual(int b, double h) {
  system.rhs(system.context, b * W, lanes_in(b), W, s(b), x(b));
  elementwise(static_cast<int>(lane_n_), x(b),
              [h](auto f, auto z2, auto e) { return h * f - (z2 + e); }, x(b), column(b, 2),
              e(b));
}

// Replaces x by the solution of P x = residual, with the factors the state's corrector already
// has.
void Sensitivities::solve(const Workspace& w, int b) {
  if (w.sparse_matrix()) {
    w.kernels->sparse->solve_block(x(b), W, simd);
    return;
  }
  // The state's factors in the form of the block solve, once per matrix.
  if (dense_of_matrix_ != w.s->NJEVAL) {
    // Reloaded only when NJEVAL has moved, so all blocks solved with one matrix share one load.
    dense_->load(Mat{w.wmat.at(kWmatHeader + 1), n_}, IVec{w.iwmat.at(kIwmatPivotOffset + 1)});
    dense_of_matrix_ = w.s->NJEVAL;
  }
  dense_->solve(w.kernels->simd, x(b));
}

// Fills columns 1 and 2, which is all that order 1 needs; column 2 holds h0 times the derivative.
void Sensitivities::start(const Workspace& w, double t, const double* y, double h0) {
  if (w.s->ITERKIND != 1 && w.s->ITERKIND != 2)
    throw std::invalid_argument(
        "forward sensitivities need a full iteration matrix (method flags ending in 1 or 2)");
  // Written as negations so that a NaN tolerance is refused too. A positive atol keeps the weight
  // of a zero element finite.
  if (!(atol > 0.0) || !(rtol >= 0.0))
    throw std::invalid_argument("the sensitivities' atol must be positive and rtol not negative");
  if (w.s->MAXORD > maxord_)
    throw std::invalid_argument("the sensitivities' histories are made for a lower order");
  counters_ = SensitivityCounters{};
  // Matches no evaluation count, so the first dense solve loads the factors.
  dense_of_matrix_ = -1;
  system.prepare(system.context, t, y);
  for (int b = 0; b < blocks_; ++b) {
    system.rhs(system.context, b * W, lanes_in(b), W, column(b, 1), column(b, 2));
    double* z2 = column(b, 2);
    elementwise(static_cast<int>(lane_n_), z2, [h0](auto f) { return f * h0; }, z2);
  }
}

// Stores reciprocals, so the norms multiply instead of dividing. With rtol 1e-3, atol 1e-6 and z =
// 2 the weight is 1 / 0.002001, about 499.8.
void Sensitivities::set_weights(int b) {
  const double rt = rtol, at = atol;
  elementwise(static_cast<int>(lane_n_), ewt(b),
              [rt, at](auto z) { return 1.0 / (rt * magnitude(z) + at); }, column(b, 1));
}

void Sensitivities::set_weights() {
  for (int b = 0; b < blocks_; ++b) set_weights(b);
}

namespace {

// z := A z on columns 1..q + 1 of a block, element by element (two at a
// time): for jb = 1..q, for j = q + 1 - jb..q, z_j += z_(j+1), the order of
// the state's sweeps, with the element's columns held in registers.
template <int Q>
void predict_elements(std::size_t count, std::size_t stride, double* z) {
  // No element's sums depend on another element, so finishing one pair before the next gives the
  // same bits as sweeping whole columns. For Q = 2, columns (1, 2, 3) become (1, 5, 3), then (6,
  // 5, 3), then (6, 8, 3): the value and scaled derivative one step ahead.
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    DoublePair c[Q + 1];
#pragma GCC unroll 13
    for (int j = 0; j <= Q; ++j) c[j] = load_pair(z + j * stride + i);
#pragma GCC unroll 12
    for (int jb = 1; jb <= Q; ++jb)
#pragma GCC unroll 12
      for (int j = Q - jb; j < Q; ++j) c[j] = c[j] + c[j + 1];
#pragma GCC unroll 13
    for (int j = 0; j <= Q; ++j) store_pair(z + j * stride + i, c[j]);
  }
  // Takes an odd last element; n W is even for an even W, so predict leaves nothing here.
  for (; i < count; ++i)
    for (int jb = 1; jb <= Q; ++jb)
      for (int j = Q - jb; j < Q; ++j) z[j * stride + i] = z[j * stride + i] + z[(j + 1) * stride + i];
}

}  // namespace

void Sensitivities::predict(int b, int norder) {
  double* const z = column(b, 1);
  switch (norder) {
    case 1: return predict_elements<1>(lane_n_, lane_n_, z);
    case 2: return predict_elements<2>(lane_n_, lane_n_, z);
    case 3: return predict_elements<3>(lane_n_, lane_n_, z);
    case 4: return predict_elements<4>(lane_n_, lane_n_, z);
    case 5: return predict_elements<5>(lane_n_, lane_n_, z);
    default: break;
  }
  // Orders above 5 take the same sums column by column.
  const int count = static_cast<int>(lane_n_);
  for (int jb = 1; jb <= norder; ++jb)
    for (int j = norder - jb + 1; j <= norder; ++j)
      elementwise(count, column(b, j), [](auto a, auto c) { return a + c; }, column(b, j),
                  column(b, j + 1));
}

void Sensitivities::predict(int norder) {
  for (int b = 0; b < blocks_; ++b) predict(b, norder);
}

// Undoes predict, up to rounding, when a step is to be taken again: (6, 8, 3) goes back through
// (6, 5, 3) and (1, 5, 3) to (1, 2, 3).
void Sensitivities::retract(int norder) {
  const int count = static_cast<int>(lane_n_);
  for (int b = 0; b < blocks_; ++b)
    for (int jb = 1; jb <= norder; ++jb)
      for (int j = norder - jb + 1; j <= norder; ++j)
        elementwise(count, column(b, j), [](auto a, auto c) { return a - c; }, column(b, j),
                    column(b, j + 1));
}

// Column j carries a factor h^(j-1), so a new step size multiplies it by hrat^(j-1): halving h
// scales column 2 by 0.5 and column 3 by 0.25. Column 1 is unchanged.
void Sensitivities::rescale(int ncoef, double hrat) {
  const int count = static_cast<int>(lane_n_);
  for (int b = 0; b < blocks_; ++b) {
    double r = 1.0;
    for (int j = 2; j <= ncoef; ++j) {
      r = r * hrat;
      elementwise(count, column(b, j), [r](auto z) { return z * r; }, column(b, j));
    }
  }
}

bool Sensitivities::correct(const Workspace& w) {
  system.prepare(system.context, w.s->TCUR, w.y.p);
  bool factored = false;
  bool converged = true;
  // The call stands left of &&, so later blocks are still corrected after one has failed.
  for (int b = 0; b < blocks_; ++b) converged = correct(w, b, false, &factored) && converged;
  return converged;
}

// Runs once the state's own step is settled, since prepare takes y at TCUR as final. The result of
// correct is not used: a vector still unconverged is counted and keeps its last iterate.
void Sensitivities::staggered_step(const Workspace& w) {
  system.prepare(system.context, w.s->TCUR, w.y.p);
  bool factored = false;
  // Block by block, so that a block's history stays in the cache from its
  // prediction to its update.
  for (int b = 0; b < blocks_; ++b) {
    // Before predict, so that the weights come from the last completed step and not from the
    // prediction.
    set_weights(b);
    predict(b, w.s->NORDER);
    correct(w, b, true, &factored);
    update(b, *w.s);
  }
}

// Iterates e := e + P^-1 (h f(s) - z2 - e) with s = z1 + l1 e, each lane with its own convergence
// test. True means that every vector converged or was finished by direct_correction.
bool Sensitivities::correct(const Workspace& w, int b, bool staggered, bool* factored) {
  const Dls001& st = *w.s;
  const double h = st.H;
  const double l1 = st.LCOEF[0];
  const double limit = st.TSTTAB[st.NORDER - 1][1] * st.CONVK;
  const int count = static_cast<int>(lane_n_);
  // Outside the error test a vector may take more chord iterations than
  // the state's corrector (its step is taken already, and the iteration
  // is linear); inside it, the state's limit.
  const int iterations = staggered ? std::max(st.MXCORR, kStaggeredIterations) : st.MXCORR;
  double* const eb = e(b);
  double* const xb = x(b);
  double* const sb = s(b);
  const double* const z1 = column(b, 1);
  std::memset(eb, 0, sizeof(double) * lane_n_);
  std::memcpy(sb, z1, sizeof(double) * lane_n_);
  bool active[W], failed[W];
  double rate[W], dcorr[W], dcorrp[W] = {};
  const int lanes = lanes_in(b);
  // Lanes beyond the block's vectors start inactive, so they can neither hold up the loop nor
  // count as failures. The rate estimate starts from the state's.
  for (int r = 0; r < W; ++r) {
    active[r] = r < lanes;
    failed[r] = false;
    rate[r] = st.RATECV;
  }
  for (int m = 0;; ++m) {
    residual(b, h);
    solve(w, b);
    block_norms(n_, xb, ewt(b), dcorr);
    // A lane that has stopped keeps its e, so its result does not depend on how long its
    // neighbours iterate. The correction is added before the test, so the one that passes is
    // included.
    bool all_active = true;
    for (int r = 0; r < W; ++r) all_active = all_active && active[r];
    if (all_active) {
      elementwise(count, eb, [](auto a, auto c) { return a + c; }, eb, xb);
    } else {
      for (int i = 0; i < n_; ++i)
        for (int r = 0; r < W; ++r)
          if (active[r]) eb[i * W + r] = eb[i * W + r] + xb[i * W + r];
    }
    bool any_active = false;
    for (int r = 0; r < W; ++r) {
      if (!active[r]) continue;
      ++counters_.iterations;
      // The first pass has no earlier correction to compare with. Later, with rate 0.7 and
      // corrections 0.1 then 0.01, the rate becomes max(0.14, 0.1) = 0.14; for a limit of 0.005,
      // crat is 0.01 * 0.21 / 0.005 = 0.42 and the lane has converged.
      if (m != 0) rate[r] = std::max(kRatecvFloor * rate[r], dcorr[r] / dcorrp[r]);
      const double crat = dcorr[r] * std::min(1.0, 1.5 * rate[r]) / limit;
      if (crat <= 1.0) {
        active[r] = false;
      } else if (m + 1 == iterations || (m + 1 >= 2 && dcorr[r] > 2.0 * dcorrp[r])) {
        // Gives up at the last allowed pass, or from the second on when the correction has more
        // than doubled. A NaN correction satisfies neither norm comparison and fails at the last
        // pass.
        active[r] = false;
        failed[r] = true;
      } else {
        any_active = true;
      }
      dcorrp[r] = dcorr[r];
    }
    // Leaves s one correction behind e, which is why direct_correction forms s again.
    if (!any_active) break;
    elementwise(count, sb, [l1](auto z, auto c) { return z + l1 * c; }, z1, eb);
  }
  bool any_failed = false;
  for (int r = 0; r < W; ++r) any_failed = any_failed || failed[r];
  if (!any_failed) return true;
  // Counted before the direct solve, so a vector it finishes appears in both unconverged and
  // direct.
  for (int r = 0; r < W; ++r) counters_.unconverged += failed[r] ? 1 : 0;
  return staggered && direct_correction(w, b, failed, factored);
}

// The vectors the chord iteration left unconverged, solved in one step with
// P = I - h l1 J(y_n) formed and factored afresh: the equation is linear,
// so one correction from the last iterate reaches its solution.
bool Sensitivities::direct_correction(const Workspace& w, int b, const bool* failed,
                                      bool* factored) {
  // Without a factorisation or a Jacobian the failed lanes keep their last iterate.
  if (direct == nullptr || system.jacobian == nullptr) return false;
  const Dls001& st = *w.s;
  // One factorisation serves all later blocks of the step; if it fails, the flag stays false and
  // the next block in need tries again.
  if (!*factored) {
    SparseLu& lu = *direct;
    double* const values = lu.values();
    system.jacobian(system.context, values);
    const double con = -(st.H * st.ELJAC);
    const int count = lu.pattern().nonzeros();
    for (int k = 0; k < count; ++k) values[k] = values[k] * con;
    // The identity is added after the scaling: with con = -0.05, a diagonal entry of -20 becomes
    // 1, then 2.
    for (int j = 0; j < lu.n(); ++j) values[lu.diagonal(j)] = values[lu.diagonal(j)] + 1.0;
    if (!lu.factor()) return false;
    *factored = true;
  }
  const double l1 = st.LCOEF[0];
  elementwise(static_cast<int>(lane_n_), s(b), [l1](auto z, auto c) { return z + l1 * c; },
              column(b, 1), e(b));
  residual(b, st.H);
  direct->solve_block(x(b), W, simd);
  double* const eb = e(b);
  const double* const xb = x(b);
  // Lanes that had converged keep their e, though the block solve covered them too.
  for (int i = 0; i < n_; ++i)
    for (int r = 0; r < W; ++r)
      if (failed[r]) eb[i * W + r] = eb[i * W + r] + xb[i * W + r];
  for (int r = 0; r < W; ++r) counters_.direct += failed[r] ? 1 : 0;
  return true;
}

// The largest norm of a single vector over tq, not an average, so one poor vector is enough to
// exceed the test.
double Sensitivities::error_norm(double tq) const {
  double worst = 0.0;
  double norm[W];
  for (int b = 0; b < blocks_; ++b) {
    block_norms(n_, e(b), ewt(b), norm);
    for (int r = 0; r < lanes_in(b); ++r) worst = std::max(worst, norm[r] / tq);
  }
  return worst;
}

// Measures the change of e since save_for_raise put an earlier one in column lmaxq, so that call
// has to come first. Overwrites x.
double Sensitivities::raise_norm(int lmaxq, double tq) {
  double worst = 0.0;
  double norm[W];
  for (int b = 0; b < blocks_; ++b) {
    elementwise(static_cast<int>(lane_n_), x(b), [](auto a, auto c) { return a - c; }, e(b),
                column(b, lmaxq));
    block_norms(n_, x(b), ewt(b), norm);
    for (int r = 0; r < lanes_in(b); ++r) worst = std::max(worst, norm[r] / tq);
  }
  return worst;
}

double Sensitivities::column_norm(int ncoef, double tq) const {
  double worst = 0.0;
  double norm[W];
  for (int b = 0; b < blocks_; ++b) {
    block_norms(n_, column(b, ncoef), ewt(b), norm);
    for (int r = 0; r < lanes_in(b); ++r) worst = std::max(worst, norm[r] / tq);
  }
  return worst;
}

namespace {

// Column j += l(j) e for j = 1..ncoef, element by element (two at a time),
// e loaded once for all the columns.
template <int C>
void update_elements(std::size_t count, std::size_t stride, const double* lcoef, const double* e,
                     double* z) {
  // Each column gets its own multiple of e and reads no other column, so the order of the columns
  // does not matter.
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const DoublePair ei = load_pair(e + i);
#pragma GCC unroll 13
    for (int j = 0; j < C; ++j) store_pair(z + j * stride + i, load_pair(z + j * stride + i) + lcoef[j] * ei);
  }
  for (; i < count; ++i)
    for (int j = 0; j < C; ++j) z[j * stride + i] = z[j * stride + i] + lcoef[j] * e[i];
}

}  // namespace

void Sensitivities::update(int b, const Dls001& state) {
  double* const z = column(b, 1);
  // NCOEF is one more than the order, so these cases match the orders 1 to 5 of predict.
  switch (state.NCOEF) {
    case 2: return update_elements<2>(lane_n_, lane_n_, state.LCOEF, e(b), z);
    case 3: return update_elements<3>(lane_n_, lane_n_, state.LCOEF, e(b), z);
    case 4: return update_elements<4>(lane_n_, lane_n_, state.LCOEF, e(b), z);
    case 5: return update_elements<5>(lane_n_, lane_n_, state.LCOEF, e(b), z);
    case 6: return update_elements<6>(lane_n_, lane_n_, state.LCOEF, e(b), z);
    default: break;
  }
  const int count = static_cast<int>(lane_n_);
  for (int j = 1; j <= state.NCOEF; ++j) {
    const double lj = state.LCOEF[j - 1];
    elementwise(count, column(b, j), [lj](auto zj, auto c) { return zj + lj * c; }, column(b, j),
                e(b));
  }
}

void Sensitivities::update(const Dls001& state) {
  for (int b = 0; b < blocks_; ++b) update(b, state);
}

// Overwrites column lmaxq, which must therefore lie outside the columns the current order uses.
void Sensitivities::save_for_raise(int lmaxq) {
  for (int b = 0; b < blocks_; ++b) std::memcpy(column(b, lmaxq), e(b), sizeof(double) * lane_n_);
}

// Makes the column that a higher order adds, while e still holds the step's correction: e = 0.6,
// lq = 0.5 and ncoef = 3 give 0.1.
void Sensitivities::raise(int neword, double lq, int ncoef) {
  for (int b = 0; b < blocks_; ++b)
    elementwise(static_cast<int>(lane_n_), column(b, neword + 1),
                [lq, ncoef](auto c) { return c * lq / ncoef; }, e(b));
}

// Rebuilds column 2 from column 1 at TCUR and leaves the higher columns stale, so the order must
// drop to one with it. A prediction must have been retracted first.
void Sensitivities::restart_at_order_one(const Workspace& w, const double* y, double h) {
  system.prepare(system.context, w.s->TCUR, y);
  for (int b = 0; b < blocks_; ++b) {
    system.rhs(system.context, b * W, lanes_in(b), W, column(b, 1), column(b, 2));
    double* z2 = column(b, 2);
    elementwise(static_cast<int>(lane_n_), z2, [h](auto f) { return h * f; }, z2);
  }
}

bool Sensitivities::interpolate(const Dls001& state, double t, double* out) const {
  return interpolate(state, t, 0, count_, out);
}

bool Sensitivities::interpolate(const Dls001& state, double t, int first, int count,
                                double* out) const {
  // As dintdy: t within [TCUR - HU, TCUR], widened by 100 roundoffs.
  const double sign = state.HU >= 0.0 ? 1.0 : -1.0;
  const double tbk = state.TCUR - state.HU -
                     100.0 * state.UROFF * sign * (std::fabs(state.TCUR) + std::fabs(state.HU));
  // Positive only when t lies beyond both ends on the same side, whichever way the integration
  // runs. With TCUR = 10 and HU = 2, t = 9 gives about 1 * -1 and passes, while t = 11 gives 3 * 1
  // and is refused. Only the older end is widened.
  if ((t - tbk) * (t - state.TCUR) > 0.0) return false;
  if (first < 0 || count < 0 || first + count > count_)
    throw std::out_of_range("sensitivity vectors outside 0..count - 1");
  // Divided by H, not HU, because the history columns are scaled with the current H.
  const double sv = (t - state.TCUR) / state.H;
  const int q = state.NORDER;
  for (int v = first; v < first + count; ++v) {
    const int b = v / W;
    const int r = v % W;
    double* o = out + static_cast<std::size_t>(v - first) * n_;
    for (int i = 0; i < n_; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * W + r;
      // Horner's rule from the highest column down: columns (1, 2, 3) at sv = -0.5 give 3, then
      // 0.5, then 0.75.
      double d = column(b, q + 1)[at];
      for (int j = q; j >= 1; --j) d = column(b, j)[at] + sv * d;
      o[i] = d;
    }
  }
  return true;
}

}  // namespace zrb::integrator
