/* The stiff integrator's public interface, callable from C, C++, Fortran
 * (through bind(C) interfaces) and Python (ctypes).
 *
 * dlsode solves dy/dt = f(t, y) for NEQ first-order equations with
 * variable-order, variable-step backward differentiation formulas (orders 1
 * to 5, for stiff systems) or implicit Adams formulas (orders 1 to 12, for
 * non-stiff ones), both in Nordsieck history form, with a chord (modified
 * Newton) or a functional corrector iteration.
 *
 * Conventions of this interface:
 *  - Every argument is passed by address, the way Fortran passes it, so a
 *    Fortran program binds it with plain `bind(C)` dummies without VALUE
 *    (the two procedure arguments are `type(c_funptr), value`).
 *  - Arrays are numbered from 1 in the documentation below; in C,
 *    RWORK(i) is rwork[i - 1]. Matrices are stored column by column.
 *  - Integers are 32-bit (`int`), reals are IEEE doubles.
 *  - Nothing is allocated: every vector and the iteration matrix live in the
 *    caller's RWORK and IWORK. The integration state that survives between
 *    calls lives there and in one process-wide state block, so one problem
 *    is integrated at a time (save and restore it with dsrcom to switch).
 *  - Messages go to the message unit: unit 6 (the default) is standard
 *    output; xsetun may name another positive unit, which is taken as a POSIX
 *    file descriptor (1 standard output, 2 standard error, or a descriptor
 *    the caller opened and keeps open). Each message line is one write(2).
 */
#ifndef ZRB_INTEGRATOR_DLSODE_H
#define ZRB_INTEGRATOR_DLSODE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Right-hand side: store f(t, y) in ydot[0..N-1]. neq is the caller's NEQ
 * argument passed through unchanged (it may point to an array whose first
 * element is N and whose further elements carry the caller's own data).
 * Must not change *neq, *t or y. */
typedef void (*dlsode_rhs)(int *neq, double *t, double *y, double *ydot);

/* Jacobian, called only for method flags ending in 1 (full) or 4 (banded).
 * Full: store df(i)/dy(j) at pd[(j-1) * (*nrowpd) + (i-1)], *nrowpd = N; the
 * matrix is cleared before the call. Banded: store df(i)/dy(j) in row
 * i - j + MU + 1 of column j, pd having *nrowpd = 2*ML + MU + 1 rows and the
 * band cleared before the call; *ml and *mu are the half-bandwidths. */
typedef void (*dlsode_jac)(int *neq, double *t, double *y, int *ml, int *mu,
                           double *pd, int *nrowpd);

/* Advances y from T towards TOUT. Arguments, in order:
 *   f        right-hand side
 *   neq      NEQ, number of equations (neq[0]); passed on to f and jac
 *   y        NEQ doubles: initial values (ISTATE 1), solution at T on return
 *   t        T: initial time (ISTATE 1); time of the returned solution
 *   tout     TOUT: next output time
 *   itol     ITOL: 1 scalar RTOL and ATOL, 2 scalar RTOL / array ATOL,
 *            3 array RTOL / scalar ATOL, 4 both arrays
 *   rtol     RTOL, atol: ATOL: relative and absolute tolerances; the error
 *            weight of y(i) is RTOL(i) * |y(i)| + ATOL(i)
 *   itask    ITASK: 1 integrate past TOUT and interpolate at TOUT, 2 one step,
 *            3 stop at the first step at or past TOUT, 4 as 1 but never past
 *            TCRIT = RWORK(1), 5 as 2 but never past TCRIT
 *   istate   ISTATE: on entry 1 start, 2 continue, 3 continue after changed
 *            inputs; on return 1 (TOUT = T at start, nothing done), 2
 *            success, -1 MXSTEP steps taken, -2 too much accuracy asked
 *            (RWORK(14) = tolerance scale factor), -3 illegal input, -4
 *            repeated error-test failures, -5 repeated corrector failures,
 *            -6 an error weight became zero. Calling again with a negative
 *            ISTATE prints a fatal message and ends the process with exit
 *            status 1.
 *   iopt     IOPT: 0 no optional inputs, 1 optional inputs in RWORK/IWORK
 *   rwork    RWORK, lrw: LRW its length; LENRW needed is
 *            20 + (MAXORD + 1) * NEQ + LWM + 3 * NEQ, with LWM 0 (MF x0),
 *            NEQ*NEQ + 2 (x1, x2), NEQ + 2 (x3), (2*ML + MU + 1)*NEQ + 2 (x4, x5)
 *   iwork    IWORK, liw: LIW its length; LENIW is 20 + NEQ (20 for x0, x3)
 *   jac      Jacobian routine (may be NULL unless MF ends in 1 or 4)
 *   mf       MF = 10 * METHOD + ITERKIND: METHOD 1 Adams, 2 BDF; ITERKIND 0
 *            functional, 1 full user Jacobian, 2 full finite-difference
 *            Jacobian, 3 diagonal approximation, 4 banded user Jacobian, 5
 *            banded finite-difference Jacobian
 * Inputs in the work arrays: RWORK(1) TCRIT; IWORK(1), IWORK(2) ML, MU
 * (MF x4, x5). Optional inputs (IOPT 1): RWORK(5) H0, RWORK(6) HMAX,
 * RWORK(7) HMIN, IWORK(5) MAXORD, IWORK(6) MXSTEP, IWORK(7) MXHNIL.
 * Outputs: RWORK(11) HU, RWORK(12) next H, RWORK(13) TCUR, RWORK(14) TOLSF;
 * IWORK(11) steps, IWORK(12) f evaluations, IWORK(13) Jacobian evaluations,
 * IWORK(14) last order, IWORK(15) next order, IWORK(16) component with the
 * largest error (returns -4, -5), IWORK(17) LENRW, IWORK(18) LENIW (each
 * -1 when it exceeds 2147483647, the largest LRW or LIW: such a problem
 * cannot be solved through this interface, and ISTATE is -3). */
void dlsode(dlsode_rhs f, int *neq, double *y, double *t, double *tout,
            int *itol, double *rtol, double *atol, int *itask, int *istate,
            int *iopt, double *rwork, int *lrw, int *iwork, int *liw,
            dlsode_jac jac, int *mf);

/* Derivative of order *k (0 to the current order) of the solution at *t,
 * which must lie within the last step, into dky[0..N-1]. yh is the history
 * array, RWORK(21) onwards (rwork + 20), nyh its row count (the NEQ of the
 * problem start). *iflag: 0 success, -1 illegal *k, -2 illegal *t. */
void dintdy(double *t, int *k, double *yh, int *nyh, double *dky, int *iflag);

/* Saves (*job 1) or restores (*job 2) the process-wide integrator state:
 * 218 doubles in rsav, 37 integers in isav. */
void dsrcom(double *rsav, int *isav, int *job);

/* Message print flag: 1 print (default), 0 suppress; other values ignored.
 * Fatal messages end the process whether printed or not. */
void xsetf(int *mflag);

/* Message unit: 6 standard output (default); any other positive value is a
 * POSIX file descriptor; values of 0 or below are ignored. */
void xsetun(int *lun);

/* Returns the saved message unit (*ipar 1) or print flag (*ipar 2) as it was
 * before the call and, when *iset is non-zero, stores *ivalue in its place.
 * Returns -1 for any other *ipar. */
int ixsav(int *ipar, int *ivalue, int *iset);

#ifdef __cplusplus
}
#endif

#endif /* ZRB_INTEGRATOR_DLSODE_H */
