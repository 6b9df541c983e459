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
