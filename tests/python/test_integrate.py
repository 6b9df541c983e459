"""zrb_surface.integrate: the integrator for right-hand sides written in Python."""

import os

import numpy as np
import pytest

import zrb_surface as zs


def robertson(t, y):
    return [-0.04 * y[0] + 1.0e4 * y[1] * y[2],
            0.04 * y[0] - 1.0e4 * y[1] * y[2] - 3.0e7 * y[1] ** 2,
            3.0e7 * y[1] ** 2]


def robertson_jacobian(t, y):
    return [[-0.04, 1.0e4 * y[2], 1.0e4 * y[1]],
            [0.04, -1.0e4 * y[2] - 6.0e7 * y[1], -1.0e4 * y[1]],
            [0.0, 6.0e7 * y[1], 0.0]]


# Robertson's problem at t = 40 and 4e5: scipy's solve_ivp, method Radau,
# rtol 1e-13, atol 1e-20 (tests/python/reference/robertson.py).
ROBERTSON_40 = (7.1582706871940438e-01, 9.1855347645577490e-06, 2.8416374574583003e-01)


@pytest.mark.parametrize("mf, jac", [(21, robertson_jacobian), (22, None)])
def test_robertson_against_a_tight_reference(mf, jac):
    sol = zs.integrate(robertson, [1.0, 0.0, 0.0], [0.0, 0.4, 4.0, 40.0], rtol=1e-8,
                       atol=[1e-12, 1e-16, 1e-12], mf=mf, jac=jac)
    assert sol.istate == 2
    assert sol.t.tolist() == [0.0, 0.4, 4.0, 40.0]
    # Global errors of a few tens of tolerances (the integrator controls the
    # local error of each step).
    for got, want, atol in zip(sol.y[-1], ROBERTSON_40, (1e-12, 1e-16, 1e-12)):
        assert abs(got - want) <= 50 * (1e-8 * abs(want) + atol)
    # Mass is conserved to the tolerance.
    assert abs(sol.y[-1].sum() - 1.0) < 1e-7
    assert sol.counters["jacobians"] > 0 and sol.messages == ""


def test_a_negative_tolerance_raises_with_istate_minus_3():
    with pytest.raises(zs.IntegrationError) as e:
        zs.integrate(robertson, [1.0, 0.0, 0.0], [0.0, 1.0], rtol=-1.0, atol=1e-10)
    assert e.value.istate == -3
    assert "RTOL(I1) is R1 .LT. 0.0" in str(e.value)


def test_an_exception_in_the_right_hand_side_reaches_the_caller():
    calls = []

    def f(t, y):
        calls.append(t)
        if len(calls) == 5:
            raise ZeroDivisionError("inside f")
        return [-y[0]]

    with pytest.raises(ZeroDivisionError, match="inside f"):
        zs.integrate(f, [1.0], [0.0, 10.0], rtol=1e-6, atol=1e-9)
    assert len(calls) == 5
    # A wrong shape is an error too, not a silent stale value.
    with pytest.raises(ValueError, match="must return 2 values"):
        zs.integrate(lambda t, y: [0.0], [1.0, 2.0], [0.0, 1.0], rtol=1e-6, atol=1e-9)


def test_the_fatal_misuse_raises_and_the_interpreter_survives():
    integrator = zs.Integrator(lambda t, y: [-y[0]], 1, mf=10)
    y = np.array([1.0])
    t, istate = integrator.call(y, 0.0, 1.0, 1e-6, -1e-9, 1)
    assert istate == -3
    # Calling again without looking at ISTATE: the integrator's "apparent
    # infinite loop", which ends a C program; here an exception.
    with pytest.raises(zs.IntegrationError, match="Run aborted.. apparent infinite loop"):
        integrator.call(y, t, 1.0, 1e-6, 1e-9, -3)
    # ... and the same Integrator starts afresh.
    t, istate = integrator.call(y, 0.0, 1.0, 1e-6, 1e-9, 1)
    assert istate == 2 and abs(y[0] - np.exp(-1.0)) < 1e-5


def test_messages_are_kept_not_written_to_descriptor_1(capfd):
    # 500 steps are not enough for an oscillator over 1000 periods at this tolerance.
    with pytest.raises(zs.IntegrationError) as e:
        zs.integrate(lambda t, y: [y[1], -y[0]], [1.0, 0.0], [0.0, 6000.0], rtol=1e-10,
                     atol=1e-10, mf=10)
    assert e.value.istate == -1
    assert "MXSTEP (=I1) steps" in e.value.messages
    out, err = capfd.readouterr()
    assert out == "" and err == ""


# ---------------------------------------------------------------- hostile use
#
# Cases that crashed the interpreter run in a child interpreter, so that a
# regression fails its case instead of ending the test run.

def run_child(code, timeout=120):
    """Runs code in a fresh interpreter with this package; (returncode, stdout + stderr)."""
    import subprocess
    import sys
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ))
    return done.returncode, done.stdout + done.stderr


# The work arrays needed: LENRW = 20 + (MAXORD + 1) n + matrix + 3 n doubles
# (matrix n^2 + 2 for a full Jacobian, (2 ml + mu + 1) n + 2 banded).
@pytest.mark.parametrize("n, mf, ml, mu, lenrw", [
    (46341, 22, 0, 0, 22 + 9 * 46341 + 46341 ** 2),          # just past 2^31 - 1
    (65536, 21, 0, 0, 22 + 9 * 65536 + 65536 ** 2),
    (2 ** 20, 25, 1365, 1365, 22 + 9 * 2 ** 20 + 4096 * 2 ** 20),  # a band of 4096 rows
], ids=["dense 46341", "dense 65536", "band of 4096 rows"])
def test_a_problem_too_large_is_a_memory_error_before_anything_is_allocated(n, mf, ml, mu, lenrw):
    # (Before, the lengths wrapped round in an int: the work arrays were
    # made too small, and the first step wrote past them.)
    code = f"""
import numpy as np
import zrb_surface as zs
try:
    zs.integrate(lambda t, y: -y, np.ones({n}), [0.0, 1e-3], 1e-6, 1e-9, mf={mf},
                 jac=lambda t, y: np.zeros(({ml} + {mu} + 1 if {mf} % 10 == 4 else {n}, {n})), ml={ml}, mu={mu})
except MemoryError as e:
    print("MemoryError:", e)
"""
    status, out = run_child(code)
    assert status == 0, out
    assert f"MemoryError: A problem of {n} equations with mf {mf} needs work arrays of {lenrw} doubles" in out
    assert "at most 2147483647 doubles" in out


def test_a_solution_too_large_for_memory_is_a_memory_error_naming_its_size():
    # 10^6 times of 40000 equations: 320 GB of solution (the work arrays of
    # mf 10 are small).
    with pytest.raises(MemoryError, match=r"the solution at 1000000 times of 40000 equations needs 320 GB"):
        zs.integrate(lambda t, y: -y, np.ones(40000), np.linspace(0.0, 1.0, 10 ** 6), 1e-6, 1e-9, mf=10)


def test_a_y_kept_beyond_the_call_keeps_its_memory():
    # 100000 equations: the view handed to f, read after the integration and
    # its Integrator are gone, still reads the array it showed (the last
    # state reached), not freed memory.
    code = """
import gc
import numpy as np
import zrb_surface as zs
kept = []
def f(t, y):
    kept.append(y)
    return -y
sol = zs.integrate(f, np.ones(100000), [0.0, 1.0], 1e-6, 1e-9, mf=10)
last = sol.y[-1].copy()
del sol
gc.collect()
junk = [np.full(100000, 7.0) for _ in range(20)]  # reuse freed memory, if any
view = kept[-1]
print("writeable", view.flags.writeable)
print("finite", bool(np.isfinite(view).all()), "sum", float(view.sum()))
"""
    status, out = run_child(code)
    assert status == 0, out
    assert "writeable False" in out
    lines = dict(line.split(" ", 1) for line in out.splitlines())
    finite, total = lines["finite"].split(" sum ")
    assert finite == "True" and abs(float(total) - 100000 * np.exp(-1.0)) < 100000 * 1e-4


@pytest.mark.parametrize("y, what", [
    (np.ones(3, dtype=int), "not an array of int64"),
    (np.ones(3, dtype=np.float32), "not an array of float32"),
    (np.ones(6)[::2], "not a strided view"),
    ([1.0, 1.0, 1.0], "not a list"),
    (np.ones(3).astype(">f8"), "not an array of >f8"),
    (np.frombuffer(np.ones(3).tobytes()), "not a read-only array"),
], ids=["int", "float32", "strided", "list", "big-endian", "read-only"])
def test_a_y_that_cannot_be_integrated_in_place_is_a_type_error(y, what):
    # Each of these was converted to a hidden copy, integrated, and the
    # caller's y left unchanged with ISTATE 2.
    integrator = zs.Integrator(lambda t, y: -y, 3)
    before = np.array(y, dtype=float).copy()
    with pytest.raises(TypeError, match="y must be a writeable, C-contiguous numpy array of 3 float64") as e:
        integrator.call(y, 0.0, 1.0, 1e-6, 1e-9, 1)
    assert what in str(e.value)
    assert np.array_equal(np.array(y, dtype=float), before)
    # The array it asks for is integrated in place.
    good = np.ones(3)
    assert integrator.call(good, 0.0, 1.0, 1e-6, 1e-9, 1)[1] == 2
    assert np.allclose(good, np.exp(-1.0), rtol=1e-4)


def test_an_integrator_called_from_its_own_right_hand_side_is_refused():
    box = {}

    def f(t, y):
        box["integrator"].call(np.ones(1), 0.0, 1.0, 1e-6, 1e-9, 1)
        return -y

    box["integrator"] = zs.Integrator(f, 1)
    with pytest.raises(RuntimeError, match="already integrating: it was called from its own right-hand side"):
        box["integrator"].call(np.ones(1), 0.0, 1.0, 1e-6, 1e-9, 1)
    # A right-hand side with an Integrator of its own is fine.
    inner = zs.Integrator(lambda t, y: -y, 1)

    def g(t, y):
        assert inner.call(np.ones(1), 0.0, 0.5, 1e-6, 1e-9, 1)[1] == 2
        return -y

    y = np.ones(1)
    assert zs.Integrator(g, 1).call(y, 0.0, 1.0, 1e-6, 1e-9, 1)[1] == 2
    assert abs(y[0] - np.exp(-1.0)) < 1e-4


def test_one_integrator_used_from_several_threads_is_refused_not_garbage():
    import threading
    import time

    def f(t, y):
        time.sleep(0.0005)  # lets the other threads run during the call
        return -y

    integrator = zs.Integrator(f, 2)
    outcomes = []

    def work():
        y = np.ones(2)
        try:
            t, istate = integrator.call(y, 0.0, 1.0, 1e-6, 1e-9, 1)
            outcomes.append(("done", istate, y.copy()))
        except RuntimeError as e:
            outcomes.append(("refused", str(e), None))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for th in threads:
        th.start()
    for th in threads:
        th.join()
    done = [o for o in outcomes if o[0] == "done"]
    refused = [o for o in outcomes if o[0] == "refused"]
    assert len(done) + len(refused) == 4 and refused and done
    assert all("another thread during a call" in o[1] for o in refused)
    for _, istate, y in done:
        assert istate == 2 and np.allclose(y, np.exp(-1.0), rtol=1e-4)


@pytest.mark.parametrize("change, message", [
    ({"times": [0.0, np.nan]}, r"times must hold finite times \(the first is the start\): times\[1\] is nan"),
    ({"times": [np.inf, 1.0]}, r"times\[0\] is inf"),
    ({"y0": [1.0, np.nan]}, r"y0 must hold finite initial values: y0\[1\] is nan"),
    ({"rtol": np.nan}, r"rtol must be finite \(a relative tolerance of 0 or more\): rtol is nan"),
    ({"atol": [1e-9, np.inf]}, r"atol must be finite \(an absolute tolerance of 0 or more\): atol\[1\] is inf"),
], ids=["nan time", "infinite start", "nan y0", "nan rtol", "infinite atol"])
def test_values_that_are_not_finite_say_which_and_what_to_give(change, message):
    # Before, each reached the integrator and came back as a corrector
    # failure (ISTATE -5) or an error-test failure.
    args = {"y0": [1.0, 1.0], "times": [0.0, 1.0], "rtol": 1e-6, "atol": 1e-9}
    args.update(change)
    with pytest.raises(ValueError, match=message):
        zs.integrate(lambda t, y: -y, args["y0"], args["times"], args["rtol"], args["atol"])


@pytest.mark.parametrize("t, tout, message", [
    (np.nan, 1.0, "t must be a finite time, not nan"),
    (0.0, -np.inf, "tout must be a finite time, not -inf"),
])
def test_the_integrators_times_must_be_finite(t, tout, message):
    with pytest.raises(ValueError, match=message):
        zs.Integrator(lambda t, y: -y, 1).call(np.ones(1), t, tout, 1e-6, 1e-9, 1)
