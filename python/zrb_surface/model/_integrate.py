"""The model's stiff integrator for systems written in Python.

    sol = zrb_surface.integrate(f, y0, times, rtol=1e-6, atol=1e-10)
    sol.t, sol.y          # the times, and y at each (one row per time)
    sol.istate            # 2
    sol.counters          # {'steps': ..., 'f_evals': ..., 'jacobians': ...}
    sol.messages          # the integrator's messages ("" when it had none)

f(t, y) returns dy/dt as a sequence of len(y0) floats; y is a read-only
view of the array being integrated (kept beyond the call, it keeps that
array alive and shows its current values). jac(t, y), for mf 21 (BDF) or 11 (Adams), returns the n x n matrix
df_i/dy_j; for mf 24 or 14 the band, shape (ml + mu + 1, n), row i - j + mu
of column j. Method flags: 10-15 Adams, 20-25 BDF; the last digit is 0
functional iteration, 1 full Jacobian from jac, 2 full by finite
differences, 3 diagonal approximation, 4 banded from jac, 5 banded by
differences. The work arrays are sized for the problem, messages are kept
rather than printed, an exception raised in f or jac stops the solve and
is raised again here, and a failure of the integrator is an
IntegrationError, never the end of the interpreter. A problem whose work
arrays (or solution) cannot fit in memory, or exceed what the integrator's
32-bit work-array lengths can address (a dense problem of 46341 equations
or more), is a MemoryError before anything is allocated.
"""

from __future__ import annotations

from typing import Any, Callable, Optional, Sequence, Tuple

from collections import namedtuple

import numpy as np

from .. import _core
from ..errors import IntegrationError

Solution = namedtuple("Solution", "t y istate counters messages")
Solution.__doc__ = """The solution of integrate().

Attributes
----------
t : numpy.ndarray
    The times.
y : numpy.ndarray
    The values at each time, one row per time.
istate : int
    The integrator's last ISTATE (2 after a normal call).
counters : dict
    steps, f_evals, jacobians, ...
messages : str
    The integrator's messages ("" when it had none).

Examples
--------
>>> sol = zrb_surface.integrate(lambda t, y: [-y[0]], [1.0], [0.0, 1.0], rtol=1e-8, atol=1e-12)
>>> sol.istate
2
"""


class Integrator:
    """One problem of the integrator, advanced one call at a time.

    call(y, t, tout, rtol, atol, istate, itask=1) advances y from t towards
    tout and returns (t, istate), with istate 1 to start, 2 to continue, as
    the integrator's ISTATE. y is changed in place, so it must be a
    writeable, C-contiguous numpy array of n float64 values (anything else
    is a TypeError: a converted copy would be integrated instead). t (at a
    start), tout, rtol and atol must be finite (ValueError). Calling again
    with a negative istate (a failure not looked at) raises IntegrationError
    instead of ending the process.

    One call at a time: calling an Integrator from inside its own f or jac,
    or from a second thread while a call runs, raises RuntimeError (use one
    Integrator per thread).

    Raises MemoryError when the work arrays for n equations with this mf
    cannot fit (see the module's notes).

    Parameters
    ----------
    f : callable
        f(t, y), the right-hand side.
    n : int
        The number of equations.
    mf : int
        The method flag (see integrate).
    jac : callable, optional
        The Jacobian.
    ml, mu : int
        Half-bandwidths of a banded Jacobian.

    Examples
    --------
    >>> import numpy
    >>> solver = zrb_surface.Integrator(lambda t, y: [-y[0]], 1)
    >>> y = numpy.array([1.0])
    >>> t, istate = solver.call(y, 0.0, 1.0, 1e-8, 1e-12, 1)
    """

    def __init__(self, f, n, mf=22, jac=None, ml=0, mu=0):
        self._problem = _core.Problem(f, int(n), int(mf), jac, int(ml), int(mu))
        self.last_messages = ""  # the messages of the latest call

    def call(self, y: np.ndarray, t: float, tout: float, rtol: Any, atol: Any, istate: int,
             itask: int = 1) -> Tuple[float, int]:
        before = len(self._problem.messages)
        t, istate = self._problem.call(y, float(t), float(tout), rtol, atol, int(istate), int(itask))
        self.last_messages = self._problem.messages[before:]
        if self._problem.fatal:
            text = _core.integrator_message_text(self.last_messages)
            raise IntegrationError(f"The integrator refused the call:\n{text}", istate,
                                   self._problem.messages)
        return t, istate

    @property
    def messages(self):
        return self._problem.messages

    @property
    def counters(self):
        return self._problem.counters


def integrate(f: Callable, y0: Sequence[float], times: Sequence[float], rtol: Any, atol: Any, mf: int = 22,
              jac: Optional[Callable] = None, ml: int = 0, mu: int = 0) -> Solution:
    """y at every time of `times` (increasing or decreasing), from y0 at times[0].

    rtol and atol are numbers or arrays of one per equation, finite and not
    negative. Raises IntegrationError (with .istate, and the integrator's
    text) when the integrator fails, ValueError for a time, value or
    tolerance that is not finite, MemoryError when the work arrays or the
    solution (len(times) x len(y0) values) cannot fit, and whatever f or jac
    raise.

    Parameters
    ----------
    f : callable
        f(t, y) returns dy/dt as a sequence of len(y0) floats.
    y0 : sequence of float
        The values at times[0].
    times : sequence of float
        Increasing or decreasing; the solution at each.
    rtol, atol : float or sequence of float
        Relative and absolute tolerances, one or one per equation; finite, not negative.
    mf : int
        The method flag: 10-15 Adams, 20-25 BDF (the module's text says more).
    jac : callable, optional
        jac(t, y), the Jacobian (full, or banded for mf 24 and 14).
    ml, mu : int
        The lower and upper half-bandwidths of a banded Jacobian.

    Returns
    -------
    Solution
        .t (the times), .y (one row per time), .istate, .counters, .messages.

    Raises
    ------
    IntegrationError
        The integrator failed (.istate, and its text).
    ValueError
        A time, value or tolerance that is not finite.
    MemoryError
        Work arrays or a solution that cannot fit.

    Examples
    --------
    >>> sol = zrb_surface.integrate(lambda t, y: [-y[0]], [1.0], [0.0, 1.0], rtol=1e-8, atol=1e-12)
    >>> round(sol.y[-1, 0], 6)
    0.367879
    """
    times = np.asarray(times, dtype=float)
    y = np.array(y0, dtype=float).ravel()
    if times.ndim != 1 or len(times) < 1:
        raise ValueError("times must be a sequence of at least one time")
    _require_finite(times, "times", "finite times (the first is the start)")
    _require_finite(y, "y0", "finite initial values")
    integrator = Integrator(f, len(y), mf, jac, ml, mu)
    _require_room(len(times), len(y))
    out = np.empty((len(times), len(y)))
    out[0] = y
    t = times[0]
    istate = 1
    for k in range(1, len(times)):
        t, istate = integrator.call(y, t, times[k], rtol, atol, istate)
        if istate < 0:
            text = _core.integrator_message_text(integrator.last_messages)
            raise IntegrationError(f"The integration failed with ISTATE {istate} at t = {t}:\n{text}",
                                   istate, integrator.messages)
        out[k] = y
    return Solution(times, out, istate, integrator.counters, integrator.messages)


def _require_finite(values, name, needed):
    bad = np.flatnonzero(~np.isfinite(values))
    if len(bad):
        raise ValueError(f"{name} must hold {needed}: {name}[{bad[0]}] is {values[bad[0]]!r}"
                         + (f" ({len(bad)} values are not finite)" if len(bad) > 1 else ""))


def _require_room(rows, n):
    needed = 8.0 * rows * n
    if not _core.fits_in_memory(needed):
        raise MemoryError(f"the solution at {rows} times of {n} equations needs "
                          f"{_core.byte_size_text(needed)}, more than the "
                          f"{_core.byte_size_text(_core.available_memory())} this process can still allocate; "
                          "ask for fewer times (or integrate in pieces with Integrator.call)")
