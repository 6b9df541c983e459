#!/usr/bin/python3
"""Reference solution of Robertson's problem for tests/python/test_integrate.py.

    y1' = -0.04 y1 + 1e4 y2 y3
    y2' =  0.04 y1 - 1e4 y2 y3 - 3e7 y2^2
    y3' =  3e7 y2^2,            y(0) = (1, 0, 0)

solved by scipy's solve_ivp with the Radau IIA method at rtol 1e-13 and
atol 1e-20 (an independent method: implicit Runge-Kutta of order 5, not a
BDF). Prints y at t = 40 with 16 significant digits.
"""

import numpy as np
from scipy.integrate import solve_ivp


def f(t, y):
    return [-0.04 * y[0] + 1.0e4 * y[1] * y[2],
            0.04 * y[0] - 1.0e4 * y[1] * y[2] - 3.0e7 * y[1] ** 2,
            3.0e7 * y[1] ** 2]


def jac(t, y):
    return [[-0.04, 1.0e4 * y[2], 1.0e4 * y[1]],
            [0.04, -1.0e4 * y[2] - 6.0e7 * y[1], -1.0e4 * y[1]],
            [0.0, 6.0e7 * y[1], 0.0]]


sol = solve_ivp(f, (0.0, 40.0), [1.0, 0.0, 0.0], method="Radau", rtol=1e-13, atol=1e-20,
                jac=jac, t_eval=[40.0])
print("ROBERTSON_40 = (" + ", ".join(f"{v:.16e}" for v in sol.y[:, -1]) + ")")
