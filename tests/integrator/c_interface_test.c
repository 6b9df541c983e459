/* The integrator through its C interface, compiled as C and linked against
 * the shared library libzrb_integrator.so.
 *
 * Problem: y1' = -1000 (y1 - cos t) - sin t, y2' = -y2, y(0) = (1, 1), with the
 * exact solution y1 = cos t (the stiff part decays at once from the start,
 * since it starts on the slow solution) and y2 = exp(-t). Integrated with a
 * user-supplied full Jacobian (MF 21) to t = 1, 2, ..., 5. */
#include <math.h>
#include <stdio.h>

#include "integrator/dlsode.h"

static void rhs(int *neq, double *t, double *y, double *ydot) {
  (void)neq;
  ydot[0] = -1000.0 * (y[0] - cos(*t)) - sin(*t);
  ydot[1] = -y[1];
}

static int jac_calls = 0;

static void jac(int *neq, double *t, double *y, int *ml, int *mu, double *pd, int *nrowpd) {
  (void)neq; (void)t; (void)y; (void)ml; (void)mu;
  ++jac_calls;
  pd[0] = -1000.0;          /* J(1,1) */
  pd[*nrowpd + 1] = -1.0;   /* J(2,2) */
}

static int failures = 0;

static void check(int ok, const char *what) {
  if (!ok) {
    printf("FAILED: %s\n", what);
    ++failures;
  }
}

int main(void) {
  int neq = 2, itol = 1, itask = 1, istate = 1, iopt = 0, mf = 21;
  double y[2] = {1.0, 1.0};
  double t = 0.0, tout = 1.0, rtol = 1e-8, atol = 1e-10;
  /* LENRW = 20 + 6*2 + (4 + 2) + 3*2 = 44, LENIW = 22. */
  double rwork[44];
  int iwork[22];
  int lrw = 44, liw = 22;
  int k;
  for (k = 1; k <= 5; ++k) {
    dlsode(rhs, &neq, y, &t, &tout, &itol, &rtol, &atol, &itask, &istate, &iopt, rwork,
           &lrw, iwork, &liw, jac, &mf);
    check(istate == 2, "ISTATE 2");
    check(t == tout, "T = TOUT");
    check(fabs(y[0] - cos(t)) < 1e-6, "y1 = cos t");
    check(fabs(y[1] - exp(-t)) < 1e-6, "y2 = exp(-t)");
    tout += 1.0;
  }
  check(iwork[16] == 44 && iwork[17] == 22, "LENRW and LENIW reported");
  check(iwork[10] > 0 && iwork[11] > iwork[10] && iwork[12] == jac_calls, "counters");

  /* First derivative at the last output time from the history array. */
  {
    double dky[2];
    int kd = 1, nyh = 2, iflag = -9;
    double at = 5.0;
    dintdy(&at, &kd, rwork + 20, &nyh, dky, &iflag);
    check(iflag == 0, "dintdy flag");
    check(fabs(dky[0] + sin(5.0)) < 1e-4, "y1' = -sin t");
    check(fabs(dky[1] + exp(-5.0)) < 1e-5, "y2' = -exp(-t)");
  }

  /* The state block saved and restored unchanged. */
  {
    double rsav[218], rsav2[218];
    int isav[37], isav2[37];
    int save = 1, restore = 2, i, same = 1;
    dsrcom(rsav, isav, &save);
    dsrcom(rsav, isav, &restore);
    dsrcom(rsav2, isav2, &save);
    for (i = 0; i < 218; ++i) same = same && rsav[i] == rsav2[i];
    for (i = 0; i < 37; ++i) same = same && isav[i] == isav2[i];
    check(same, "dsrcom round trip");
  }

  /* Message unit and flag. */
  {
    int sel = 1, val = 0, no = 0, zero = 0, one = 1;
    check(ixsav(&sel, &val, &no) == 6, "default unit 6");
    xsetf(&zero);
    sel = 2;
    check(ixsav(&sel, &val, &no) == 0, "print flag off");
    xsetf(&one);
  }

  if (failures == 0) printf("C interface: all checks passed\n");
  return failures == 0 ? 0 : 1;
}
