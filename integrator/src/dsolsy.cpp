/*
 * Solves P x = b in place, x holding b on entry, with the factors dprepj left in wmat and iwmat;
 * dprepj must have run first under the same ITERKIND. The diagonal mode also rescales its stored
 * reciprocals whenever H * ELJAC has changed.
 */
#include "integrator/src/dsolsy.h"

#include "integrator/src/banded_lu.h"
#include "integrator/src/dense_lu.h"
#include "integrator/dls001.h"
#include "integrator/sparse_lu.h"

namespace zrb::integrator {

void dsolsy(const Workspace& w, Vec x) {
  Dls001& s = *w.s;
  const int n = s.NEQCUR;
  s.IERSOL = 0;
  IVec pivots{w.iwmat.at(kIwmatPivotOffset + 1)};
  switch (s.ITERKIND) {
    case 1:
    case 2: {
      if (w.sparse_matrix()) return w.kernels->sparse->solve(x.p);
      const Mat p{w.wmat.at(kWmatHeader + 1), n};
      const Kernels& k = *w.kernels;
      if (k.own_blas)
        dgesl(k.simd, p, n, pivots, x, 0);
      else
        dgesl(p, n, pivots, x, 0);
      return;
    }
    case 3: {
      // The diagonal d(i) approximates 1/P(i, i) at the stored H*ELJAC. For a
      // new value hel, P(i, i) = 1 - (hel/hel_old) (1 - 1/d(i)).
      const double hel = s.H * s.ELJAC;
      const double hel_old = w.wmat(2);
      w.wmat(2) = hel;
      if (hel != hel_old) {
        const double r = hel / hel_old;
        for (int i = 1; i <= n; ++i) {
          // With d = 0.5, P is 2; doubling hel gives r = 2 and di = 1 - 2 (1 - 2) = 3. Entries
          // dprepj set to 1 stay 1.
          const double di = 1.0 - r * (1.0 - 1.0 / w.wmat(i + kWmatHeader));
          // A zero has no reciprocal: IERSOL reports it, with x still untouched.
          if (di == 0.0) {
            s.IERSOL = 1;
            return;
          }
          w.wmat(i + kWmatHeader) = 1.0 / di;
        }
      }
      for (int i = 1; i <= n; ++i) x(i) = w.wmat(i + kWmatHeader) * x(i);
      return;
    }
    case 4:
    case 5: {
      const int ml = w.iwmat(1);
      const int mu = w.iwmat(2);
      // Must equal the leading dimension dprepj stored the band with, ml fill-in rows included: ml
      // = 1, mu = 2 gives 5.
      const int lda = 2 * ml + mu + 1;
      dgbsl(Mat{w.wmat.at(kWmatHeader + 1), lda}, n, ml, mu, pivots, x, 0);
      return;
    }
    default:
      return;
  }
}

}  // namespace zrb::integrator
