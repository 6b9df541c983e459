#!/usr/bin/python3
"""Reference solutions of the integrator's test problems.

Computed with a method unrelated to the integrator under test: scipy's
solve_ivp with the implicit Runge-Kutta method Radau IIA (order 5) at a
tight tolerance, with analytic Jacobians; the Kepler orbit is solved exactly
from Kepler's equation. Each stiff problem is solved twice (rtol 1e-12 and
1e-13) and the largest difference between the two, relative to the
component's scale, is written beside it as the estimated reference error.

Writes problems_reference.inc next to this script. Run with
    /usr/bin/python3 tests/integrator/reference/make_references.py
The test problems must match tests/integrator/problems.h exactly.
"""
import math
import os

import numpy as np
import scipy
from scipy.integrate import solve_ivp

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "problems_reference.inc")


# --- Robertson's chemical kinetics (3 species) --------------------------------
def robertson(t, y):
    return [-0.04 * y[0] + 1.0e4 * y[1] * y[2],
            0.04 * y[0] - 1.0e4 * y[1] * y[2] - 3.0e7 * y[1] ** 2,
            3.0e7 * y[1] ** 2]


def robertson_jac(t, y):
    return [[-0.04, 1.0e4 * y[2], 1.0e4 * y[1]],
            [0.04, -1.0e4 * y[2] - 6.0e7 * y[1], -1.0e4 * y[1]],
            [0.0, 6.0e7 * y[1], 0.0]]


# --- HIRES: high irradiance responses of photomorphogenesis (8 species) -------
def hires(t, y):
    f = np.empty(8)
    f[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007
    f[1] = 1.71 * y[0] - 8.75 * y[1]
    f[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4]
    f[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3]
    f[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6]
    f[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6]
    f[6] = 280.0 * y[5] * y[7] - 1.81 * y[6]
    f[7] = -280.0 * y[5] * y[7] + 1.81 * y[6]
    return f


def hires_jac(t, y):
    j = np.zeros((8, 8))
    j[0, 0], j[0, 1], j[0, 2] = -1.71, 0.43, 8.32
    j[1, 0], j[1, 1] = 1.71, -8.75
    j[2, 2], j[2, 3], j[2, 4] = -10.03, 0.43, 0.035
    j[3, 1], j[3, 2], j[3, 3] = 8.32, 1.71, -1.12
    j[4, 4], j[4, 5], j[4, 6] = -1.745, 0.43, 0.43
    j[5, 3], j[5, 4], j[5, 5], j[5, 6], j[5, 7] = 0.69, 1.71, -280.0 * y[7] - 0.43, 0.69, -280.0 * y[5]
    j[6, 5], j[6, 6], j[6, 7] = 280.0 * y[7], -1.81, 280.0 * y[5]
    j[7, 5], j[7, 6], j[7, 7] = -280.0 * y[7], 1.81, -280.0 * y[5]
    return j


# --- 1-D Brusselator reaction-diffusion, interleaved (u1, v1, u2, v2, ...) ----
BRUSS_GRID = 20
BRUSS_ALPHA = 0.02
BRUSS_N = 2 * BRUSS_GRID


def bruss(t, y):
    c = BRUSS_ALPHA * (BRUSS_GRID + 1) ** 2
    u, v = y[0::2], y[1::2]
    ul = np.concatenate(([1.0], u[:-1]))
    ur = np.concatenate((u[1:], [1.0]))
    vl = np.concatenate(([3.0], v[:-1]))
    vr = np.concatenate((v[1:], [3.0]))
    f = np.empty(BRUSS_N)
    f[0::2] = 1.0 + u * u * v - 4.0 * u + c * (ul - 2.0 * u + ur)
    f[1::2] = 3.0 * u - u * u * v + c * (vl - 2.0 * v + vr)
    return f


def bruss_jac(t, y):
    c = BRUSS_ALPHA * (BRUSS_GRID + 1) ** 2
    j = np.zeros((BRUSS_N, BRUSS_N))
    for k in range(BRUSS_GRID):
        iu, iv = 2 * k, 2 * k + 1
        u, v = y[iu], y[iv]
        j[iu, iu] = 2.0 * u * v - 4.0 - 2.0 * c
        j[iu, iv] = u * u
        j[iv, iu] = 3.0 - 2.0 * u * v
        j[iv, iv] = -u * u - 2.0 * c
        if k > 0:
            j[iu, iu - 2] = c
            j[iv, iv - 2] = c
        if k < BRUSS_GRID - 1:
            j[iu, iu + 2] = c
            j[iv, iv + 2] = c
    return j


def bruss_initial():
    y = np.empty(BRUSS_N)
    for k in range(BRUSS_GRID):
        x = (k + 1) / (BRUSS_GRID + 1)
        y[2 * k] = 1.0 + math.sin(2.0 * math.pi * x)
        y[2 * k + 1] = 3.0
    return y


# --- Kepler orbit of eccentricity 0.3, exact ----------------------------------
KEPLER_E = 0.3


def kepler_exact(t):
    e = KEPLER_E
    big_e = t
    for _ in range(100):
        step = (big_e - e * math.sin(big_e) - t) / (1.0 - e * math.cos(big_e))
        big_e -= step
        if abs(step) < 1e-17:
            break
    s, c = math.sin(big_e), math.cos(big_e)
    root = math.sqrt(1.0 - e * e)
    d = 1.0 - e * c
    return [c - e, root * s, -s / d, root * c / d]


def solve(fun, jac, y0, times, rtol, atol):
    sol = solve_ivp(fun, (0.0, times[-1]), y0, method="Radau", t_eval=times,
                    rtol=rtol, atol=atol, jac=jac)
    assert sol.success, sol.message
    return sol.y.T


def stiff_reference(fun, jac, y0, times, atol):
    fine = solve(fun, jac, y0, times, 1e-13, atol)
    coarse = solve(fun, jac, y0, times, 1e-12, atol)
    scale = np.maximum(np.abs(fine), atol)
    return fine, float(np.max(np.abs(fine - coarse) / scale))


def c_array(name, rows):
    lines = [f"constexpr double {name}[{len(rows)}][{len(rows[0])}] = {{"]
    for row in rows:
        lines.append("    {" + ", ".join(repr(float(v)) for v in row) + "},")
    lines.append("};")
    return "\n".join(lines)


def c_times(name, times):
    return f"constexpr double {name}[{len(times)}] = {{" + ", ".join(repr(float(t)) for t in times) + "};"


def main():
    out = ["// Generated by tests/integrator/reference/make_references.py; do not edit.",
           f"// scipy {scipy.__version__} solve_ivp(method=\"Radau\") with rtol 1e-13 and the",
           "// absolute tolerances shown, analytic Jacobians; est. error = largest difference",
           "// to an rtol 1e-12 solution relative to max(|y|, atol). Kepler: exact.",
           "namespace reference {", ""]

    rob_t = [0.4 * 10.0 ** k for k in range(12)]
    rob, err = stiff_reference(robertson, robertson_jac, [1.0, 0.0, 0.0], rob_t,
                               np.array([1e-16, 1e-22, 1e-16]))
    out += [f"// Robertson, atol (1e-16, 1e-22, 1e-16), est. error {err:.1e}",
            c_times("robertson_t", rob_t), c_array("robertson_y", rob), ""]

    hires_t = [321.8122, 421.8122]
    y0 = [1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0057]
    hi, err = stiff_reference(hires, hires_jac, y0, hires_t, np.full(8, 1e-18))
    out += [f"// HIRES, atol 1e-18, est. error {err:.1e}",
            c_times("hires_t", hires_t), c_array("hires_y", hi), ""]

    bruss_t = [2.5, 5.0, 7.5, 10.0]
    br, err = stiff_reference(bruss, bruss_jac, bruss_initial(), bruss_t, np.full(BRUSS_N, 1e-16))
    out += [f"// Brusselator, {BRUSS_GRID} grid points, alpha {BRUSS_ALPHA}, atol 1e-16, est. error {err:.1e}",
            c_times("bruss_t", bruss_t), c_array("bruss_y", br), ""]

    kep_t = [1.0, 3.0, 2.0 * math.pi]  # within the first orbit, then one period
    out += [f"// Kepler orbit, eccentricity {KEPLER_E}, exact from Kepler's equation",
            c_times("kepler_t", kep_t), c_array("kepler_y", [kepler_exact(t) for t in kep_t]), ""]

    out += ["}  // namespace reference", ""]
    with open(OUT, "w") as fh:
        fh.write("\n".join(out))
    print("wrote", OUT)


if __name__ == "__main__":
    main()
