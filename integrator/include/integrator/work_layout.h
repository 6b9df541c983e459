// Names for the caller's work arrays RWORK and IWORK.
//
// Both arrays are a contract with the caller and are numbered from 1: a
// fixed part of 20 elements (inputs, optional inputs and outputs at fixed
// positions) and, in RWORK, a variable part from element 21 holding the
// history array, the iteration matrix and three vectors of length N. This
// header is the one place that knows the positions; the algorithms work on
// the views defined at the end.
#pragma once

namespace zrb::integrator {

// Fixed positions in RWORK.
namespace rw {
constexpr int TCRIT = 1;   // input, ITASK 4 and 5
constexpr int H0 = 5;      // optional input: first step to try
constexpr int HMAX = 6;    // optional input: largest |H|
constexpr int HMIN = 7;    // optional input: smallest |H|
constexpr int HU = 11;     // output: last step size used
constexpr int HNEXT = 12;  // output: step size to be attempted next
constexpr int TCUR = 13;   // output: time reached
constexpr int TOLSF = 14;  // output: tolerance scale factor
}  // namespace rw

// Fixed positions in IWORK.
namespace iw {
constexpr int ML = 1;         // input, banded modes
constexpr int MU = 2;         // input, banded modes
constexpr int MAXORD = 5;     // optional input
constexpr int MXSTEP = 6;     // optional input
constexpr int MXHNIL = 7;     // optional input
constexpr int NSTEPS = 11;    // output
constexpr int NFEVAL = 12;    // output
constexpr int NJEVAL = 13;    // output
constexpr int NORDLAST = 14;  // output
constexpr int NORDNEXT = 15;  // output
constexpr int IERRMAX = 16;   // output, returns -4 and -5
constexpr int LENRW = 17;     // output
constexpr int LENIW = 18;     // output
}  // namespace iw

// The variable part of RWORK starts with the history array.
constexpr int LOCHIS = 21;
// WMAT(1) is sqrt(UROFF), WMAT(2) the H*ELJAC of the diagonal mode; the
// matrix and its factors start at WMAT(3).
constexpr int kWmatHeader = 2;
// IWMAT(1), IWMAT(2) are ML, MU; the pivot of column k is IWMAT(20 + k).
constexpr int kIwmatPivotOffset = 20;

// First elements (1-based) of the areas and the lengths needed, in 64 bits:
// N x N and (2 ML + MU + 1) x N pass the range of an int long before N
// does (N = 46341 dense), and a length that wrapped round would size the
// caller's arrays too small while passing the length check with the same
// wrong number. A layout that does not fit the int positions and lengths
// of the work-array contract (LRW, LIW and the positions in the state
// block are ints) cannot be used: fits_int() says so. A length beyond even
// 64 bits saturates at WORK_LENGTH_BEYOND.
using WorkIndex = long long;
constexpr WorkIndex WORK_LENGTH_BEYOND = 0x7fffffffffffffffLL;
constexpr WorkIndex WORK_INT_MAX = 0x7fffffff;  // the largest LRW or LIW

struct WorkLayout {
  WorkIndex LOCWMT;  // WMAT
  WorkIndex LOCEWT;  // EWT, error weights (their reciprocals while integrating)
  WorkIndex LOCFSV;  // FSAVE, f at the predicted point; scratch
  WorkIndex LOCCOR;  // CORSUM, accumulated correction; local error after a step
  WorkIndex LENRW;
  WorkIndex LOCIWM;  // IWMAT
  WorkIndex LENIW;
  constexpr bool fits_int() const { return LENRW <= WORK_INT_MAX && LENIW <= WORK_INT_MAX; }
};

// a + b and a x b of non-negative lengths, saturating at WORK_LENGTH_BEYOND.
constexpr WorkIndex work_add(WorkIndex a, WorkIndex b) {
  WorkIndex r = 0;
  return __builtin_add_overflow(a, b, &r) ? WORK_LENGTH_BEYOND : r;
}
constexpr WorkIndex work_mul(WorkIndex a, WorkIndex b) {
  WorkIndex r = 0;
  return __builtin_mul_overflow(a, b, &r) ? WORK_LENGTH_BEYOND : r;
}

// Length of WMAT for an iteration kind (ml, mu read only for 4 and 5).
constexpr WorkIndex wmat_length(WorkIndex n, int iterkind, WorkIndex ml, WorkIndex mu) {
  switch (iterkind) {
    case 0: return 0;
    case 1: case 2: return work_add(work_mul(n, n), kWmatHeader);
    case 3: return work_add(n, kWmatHeader);
    default:
      return work_add(work_mul(work_add(work_add(work_mul(2, ml), mu), 1), n), kWmatHeader);
  }
}

constexpr WorkLayout work_layout(WorkIndex n, WorkIndex nyrow, int maxord, int iterkind,
                                 WorkIndex ml, WorkIndex mu) {
  WorkLayout w{};
  w.LOCWMT = work_add(LOCHIS, work_mul(maxord + 1, nyrow));
  w.LOCEWT = work_add(w.LOCWMT, wmat_length(n, iterkind, ml, mu));
  w.LOCFSV = work_add(w.LOCEWT, n);
  w.LOCCOR = work_add(w.LOCFSV, n);
  w.LENRW = work_add(w.LOCCOR, n - 1);
  w.LOCIWM = 1;
  w.LENIW = (iterkind == 0 || iterkind == 3) ? kIwmatPivotOffset : work_add(kIwmatPivotOffset, n);
  return w;
}

// The model's own case: NEQ 124, BDF (MAXORD 5), finite-difference Jacobian.
static_assert(work_layout(124, 124, 5, 2, 0, 0).LOCWMT == 765);
static_assert(work_layout(124, 124, 5, 2, 0, 0).LOCEWT == 16143);
static_assert(work_layout(124, 124, 5, 2, 0, 0).LOCFSV == 16267);
static_assert(work_layout(124, 124, 5, 2, 0, 0).LOCCOR == 16391);
static_assert(work_layout(124, 124, 5, 2, 0, 0).LENRW == 16514);
static_assert(work_layout(124, 124, 5, 2, 0, 0).LENIW == 144);
// 46341 equations, dense: 46341^2 is just beyond an int.
static_assert(work_layout(46340, 46340, 5, 2, 0, 0).LENRW == 2147395600LL + 22 + 9 * 46340LL);
static_assert(work_layout(46340, 46340, 5, 2, 0, 0).fits_int() == false);
static_assert(work_layout(46341, 46341, 5, 2, 0, 0).LENRW == 2147488281LL + 22 + 9 * 46341LL);
static_assert(work_layout(2147483647, 2147483647, 5, 5, 2147483646, 2147483646).LENRW ==
              WORK_LENGTH_BEYOND);

// A vector numbered from 1.
struct Vec {
  double* p;
  double& operator()(int i) const { return p[i - 1]; }
  double* at(int i) const { return p + (i - 1); }
};

// An integer vector numbered from 1.
struct IVec {
  int* p;
  int& operator()(int i) const { return p[i - 1]; }
  int* at(int i) const { return p + (i - 1); }
};

// A matrix numbered from 1, stored column by column with leading dimension ld.
struct Mat {
  double* p;
  int ld;
  double& operator()(int i, int j) const { return p[(j - 1) * ld + (i - 1)]; }
  double* at(int i, int j) const { return p + ((j - 1) * ld + (i - 1)); }
  Vec col(int j) const { return Vec{at(1, j)}; }
};

}  // namespace zrb::integrator
