"""Apparent clumped-isotope temperatures: the model's equilibrium curves inverted, with errors.

    zrb_surface.apparent_temperature(D_13CH3D=2.03, D_12CH2D2=4.32)
    # {'T_13CH3D': 249.9..., 'T_12CH2D2': 250.0..., ...}
    zrb_surface.apparent_temperature(D_13CH3D=2.03, D_12CH2D2=4.32,
                                     sigma_D_13CH3D=0.2, sigma_D_12CH2D2=0.8, rho=0.3)
    # ... T_13CH3D_low68, T_13CH3D_high68, ..., equilibrium_chi2, equilibrium_p, concordant
    result.apparent                         # every output row of a run (no errors)
    result.apparent_temperatures(sigma_D_13CH3D=0.2, sigma_D_12CH2D2=0.8)

T(Delta 13CH3D) and T(Delta 12CH2D2) are the temperatures in C at which
the model's own equilibrium value (zrb_surface.equilibrium) equals the
given Delta. Both curves fall monotonically on -50 to 1000 C, so each
value in the curve's range there has one temperature, found by bisection
to the last bits of a double; a value outside it gets NaN and a note
saying on which side it lies (above the -50 C value: colder than the
range, or no equilibrium at all for 13CH3D, whose curve peaks near
-62 C; below the 1000 C value: hotter than the range, or anti-clumped).

Intervals. With a 1-sigma error of a value, its 68 % and 95 % intervals
are the temperatures of value +- 1 sigma and +- 2 sigma (the 68.3 % and
95.4 % of a normal error, as the fit's delta chi-square 1 and 4). The
curve is monotonic, so such an interval covers the true temperature
exactly when the value lies within 1 (2) sigma of the truth's curve value:
at the stated rate. Where the curve flattens (Delta 12CH2D2 above a few
hundred C) the interval is wide and asymmetric. An end beyond the curve's
range is open: -50 (colder than -50 C is not excluded) or 1000 (hotter
than 1000 C is not excluded). An interval wholly outside the range is NaN.

The equilibrium test. Whether a sample of both clumped values lies on the
equilibrium curve is a question of its distance from the curve in units
of its errors: equilibrium_chi2 is the smallest chi-square of the sample
against a point of the curve, r^T C^-1 r with r the sample minus the
curve at T and C the covariance of the two values (sigma_D_13CH3D,
sigma_D_12CH2D2 and their correlation rho), minimised over T on -50 to
1000 C (equilibrium_T is that T). Two values and one free temperature:
the chi-square has 1 degree of freedom, and equilibrium_p = P(chi2_1 >=
equilibrium_chi2). concordant is equilibrium_p >= 0.05: the sample is
consistent with an equilibrium at its 95 % level. The earlier rule (a
1 per mil gap in Delta 12CH2D2) is gone: where the 12CH2D2 curve is
flat, a gap of 1 per mil spans a hundred degrees and more (402 and 353 C
at 300 C), while at low temperature it is a small fraction of the curve's
steep run. Without both errors there is no test: equilibrium_chi2 and
equilibrium_p are NaN and concordant is None. concordance_gap, Delta
12CH2D2 minus the curve's value at T(Delta 13CH3D), is kept as a
description of where the sample lies.

Conventions. convention="log" takes (and compares) the values in the
1000 ln(R/R*) convention (zrb_surface.convert_delta): the curve is taken
in the same convention, so the temperatures are the same as for the
values converted to the model's linear convention.
"""

from __future__ import annotations

import math
from typing import Any, Dict, Optional, Tuple, Union

import numpy as np
import pandas as pd

from ._conventions import as_linear, check_convention, from_linear
from ._equilibrium import INVERSION_RANGE_C, equilibrium

_KEYS = {"13CH3D": "D_13CH3D", "12CH2D2": "D_12CH2D2"}
_BISECTIONS = 80  # 1050 C halved 80 times is below one ulp of any temperature here
# Widths of the intervals in sigma: 68.3 % and 95.4 % of a normal error.
LEVELS = {"68": 1.0, "95": 2.0}
# concordant: the equilibrium test's p-value at least this.
CONCORDANCE_P = 0.05
# The equilibrium test's grid of temperatures (C), refined by golden sections.
_GRID = np.linspace(INVERSION_RANGE_C[0], INVERSION_RANGE_C[1], 2101)
_GOLDEN_STEPS = 60
_INV_PHI = (math.sqrt(5.0) - 1.0) / 2.0


def _invert(values, key):
    """Temperatures in C where the (linear) curve `key` equals values; NaN outside, and notes."""
    low_c, high_c = INVERSION_RANGE_C
    target = np.asarray(values, dtype=float)
    top = float(equilibrium(low_c)[key])      # the curve's largest value in range
    bottom = float(equilibrium(high_c)[key])  # and its smallest
    inside = (target <= top) & (target >= bottom)
    lo = np.full(target.shape, low_c)
    hi = np.full(target.shape, high_c)
    for _ in range(_BISECTIONS):
        mid = 0.5 * (lo + hi)
        above = equilibrium(mid)[key] > target  # curve above the value: the value is hotter
        lo = np.where(above, mid, lo)
        hi = np.where(above, hi, mid)
    # The end that lies closer to the value, so that the ends of the range invert exactly.
    lo_gap = np.abs(equilibrium(lo)[key] - target)
    hi_gap = np.abs(equilibrium(hi)[key] - target)
    t = np.where(lo_gap <= hi_gap, lo, hi)
    t = np.where(inside, t, np.nan)
    notes = np.full(target.shape, "", dtype=object)
    name = key.replace("D_", "Delta ")
    notes[np.isnan(target)] = f"no {name} value"
    notes[target > top] = (f"{name} above the curve's {top:.4f} per mil at {low_c:g} C: "
                           f"colder than the range or beyond equilibrium")
    notes[target < bottom] = (f"{name} below the curve's {bottom:.4f} per mil at {high_c:g} C: "
                              f"hotter than the range or anti-clumped")
    return t, notes


def _erfc(x):
    return np.array([math.erfc(v) for v in np.ravel(x)], dtype=float).reshape(np.shape(x))


def _chi2_on_curve(t, d13, d22, w11, w12, w22, convention):
    """chi-square of samples (d13, d22) against the curve at temperatures t, weights W = C^-1."""
    e = equilibrium(t, convention)
    r13 = d13 - e["D_13CH3D"]
    r22 = d22 - e["D_12CH2D2"]
    return w11 * r13 * r13 + 2.0 * w12 * r13 * r22 + w22 * r22 * r22


def equilibrium_test(d13, d22, s13, s22, rho, convention="linear"):
    """(chi2, p, T) of samples against the nearest point of the curve (arrays of equal shape).

    The minimum over -50 to 1000 C: the grid's best point, then golden
    sections in the cells on either side of it.
    """
    d13, d22, s13, s22, rho = (np.asarray(v, dtype=float) for v in (d13, d22, s13, s22, rho))
    det = 1.0 - rho * rho
    w11 = 1.0 / (s13 * s13 * det)
    w22 = 1.0 / (s22 * s22 * det)
    w12 = -rho / (s13 * s22 * det)
    grid = equilibrium(_GRID, convention)
    r13 = d13[..., None] - grid["D_13CH3D"]
    r22 = d22[..., None] - grid["D_12CH2D2"]
    on_grid = w11[..., None] * r13 * r13 + 2.0 * w12[..., None] * r13 * r22 + w22[..., None] * r22 * r22
    best = np.argmin(np.where(np.isnan(on_grid), np.inf, on_grid), axis=-1)
    a = _GRID[np.maximum(best - 1, 0)]
    b = _GRID[np.minimum(best + 1, len(_GRID) - 1)]
    for _ in range(_GOLDEN_STEPS):
        c = b - _INV_PHI * (b - a)
        d = a + _INV_PHI * (b - a)
        fc = _chi2_on_curve(c, d13, d22, w11, w12, w22, convention)
        fd = _chi2_on_curve(d, d13, d22, w11, w12, w22, convention)
        left = fc <= fd
        b = np.where(left, d, b)
        a = np.where(left, a, c)
    t = 0.5 * (a + b)
    chi2 = _chi2_on_curve(t, d13, d22, w11, w12, w22, convention)
    valid = np.isfinite(chi2) & (s13 > 0) & (s22 > 0) & (np.abs(rho) < 1.0)
    chi2 = np.where(valid, chi2, np.nan)
    p = np.where(valid, _erfc(np.sqrt(np.where(valid, chi2, 0.0) / 2.0)), np.nan)  # chi-square, 1 dof
    return chi2, p, np.where(valid, t, np.nan)


def _given(v):
    return v is not None


ArrayLike = Union[float, np.ndarray, None]


def apparent_temperature(D_13CH3D: ArrayLike = None, D_12CH2D2: ArrayLike = None,
                         sigma_D_13CH3D: ArrayLike = None, sigma_D_12CH2D2: ArrayLike = None,
                         rho: Union[float, np.ndarray] = 0.0, *, convention: str = "linear") -> Dict[str, Any]:
    """Apparent temperatures in C of clumped values, with intervals and an equilibrium test.

    Parameters
    ----------
    D_13CH3D, D_12CH2D2 : float or array, optional
        Delta 13CH3D and Delta 12CH2D2 in per mil (numbers or arrays of one
        shape); either may be left out.
    sigma_D_13CH3D, sigma_D_12CH2D2 : float or array, optional
        Their 1-sigma errors in per mil: each gives its thermometer's
        intervals; both (with both values) give the equilibrium test.
    rho : float or array
        The correlation of the two values' errors (-1 < rho < 1; default 0).
    convention : {"linear", "log"}
        The convention of the values and errors given: "linear" 1000 (R/R* - 1),
        the model's (default), or "log" 1000 ln(R/R*); the curve is taken in it.

    Returns
    -------
    dict
        T_13CH3D, T_12CH2D2: temperatures in C (NaN outside the curve on -50
        to 1000 C, or not given); note_13CH3D, note_12CH2D2 (why a
        temperature is NaN; empty otherwise). With a sigma: T_X_low68,
        T_X_high68, T_X_low95, T_X_high95 for that thermometer (open ends
        -50 and 1000; NaN without a sigma). With both values:
        concordance_gap (Delta 12CH2D2 minus the curve at T(Delta 13CH3D),
        per mil), and equilibrium_chi2 (1 degree of freedom), equilibrium_p,
        equilibrium_T (C, the curve's nearest point) and concordant
        (equilibrium_p >= 0.05), which need both sigmas (NaN and None
        without them). Numbers for numbers, arrays for arrays.

    Raises
    ------
    ValueError
        Neither value given; a sigma that is not positive; |rho| >= 1.
    InputError
        An unknown convention.

    Examples
    --------
    >>> import zrb_surface as zs
    >>> e = zs.equilibrium(300.0)
    >>> a = zs.apparent_temperature(e["D_13CH3D"], e["D_12CH2D2"], 0.2, 0.5)
    >>> a["T_12CH2D2_low68"] < 300.0 < a["T_12CH2D2_high68"], a["concordant"]
    (True, True)
    """
    check_convention(convention)
    if D_13CH3D is None and D_12CH2D2 is None:
        raise ValueError("give D_13CH3D, D_12CH2D2 or both (per mil)")
    for name, s in (("sigma_D_13CH3D", sigma_D_13CH3D), ("sigma_D_12CH2D2", sigma_D_12CH2D2)):
        if _given(s) and not np.all(np.asarray(s, dtype=float) > 0):
            raise ValueError(f"{name} must be a positive 1-sigma error in per mil, not {s!r}")
    if not np.all(np.abs(np.asarray(rho, dtype=float)) < 1.0):
        raise ValueError(f"rho must lie between -1 and 1, not {rho!r}")
    given = (D_13CH3D, D_12CH2D2, sigma_D_13CH3D, sigma_D_12CH2D2, rho)
    scalar = all(v is None or np.ndim(v) == 0 for v in given)
    shape = np.broadcast_shapes(*(np.shape(v) for v in given if v is not None))
    as_out = (lambda v: float(np.ravel(v)[0])) if scalar else (lambda v: v)
    as_notes = (lambda v: np.ravel(v)[0]) if scalar else (lambda v: v)
    nan = np.full(shape or (1,), np.nan)
    out = {}
    values = {}
    for label, value, sigma in (("13CH3D", D_13CH3D, sigma_D_13CH3D), ("12CH2D2", D_12CH2D2, sigma_D_12CH2D2)):
        key = _KEYS[label]
        if value is None:
            out[f"T_{label}"], out[f"note_{label}"] = as_out(nan), f"no Delta {label} value"
            for level in LEVELS:
                out[f"T_{label}_low{level}"] = out[f"T_{label}_high{level}"] = as_out(nan)
            continue
        given_value = np.broadcast_to(np.asarray(value, dtype=float), shape or (1,))
        values[label] = given_value
        t, notes = _invert(as_linear(given_value, convention), key)
        out[f"T_{label}"], out[f"note_{label}"] = as_out(t), as_notes(notes)
        if sigma is None:
            for level in LEVELS:
                out[f"T_{label}_low{level}"] = out[f"T_{label}_high{level}"] = as_out(nan)
            continue
        s = np.broadcast_to(np.asarray(sigma, dtype=float), given_value.shape)
        # The ends of value +- z sigma in the convention given, each inverted on the curve.
        for level, z in LEVELS.items():
            upper = as_linear(given_value + z * s, convention)
            lower = as_linear(given_value - z * s, convention)
            low, high = _ends(upper, lower, key)
            out[f"T_{label}_low{level}"], out[f"T_{label}_high{level}"] = as_out(low), as_out(high)
    if D_13CH3D is not None and D_12CH2D2 is not None:
        t13 = np.atleast_1d(out["T_13CH3D"])
        expected = equilibrium(np.where(np.isnan(t13), 0.0, t13), convention)["D_12CH2D2"]
        out["concordance_gap"] = as_out(np.where(np.isnan(t13), np.nan, values["12CH2D2"] - expected))
        if sigma_D_13CH3D is not None and sigma_D_12CH2D2 is not None:
            b = (lambda v: np.broadcast_to(np.asarray(v, dtype=float), shape or (1,)))
            chi2, p, t_eq = equilibrium_test(values["13CH3D"], values["12CH2D2"], b(sigma_D_13CH3D),
                                             b(sigma_D_12CH2D2), b(rho), convention)
            out["equilibrium_chi2"], out["equilibrium_p"], out["equilibrium_T"] = as_out(chi2), as_out(p), \
                as_out(t_eq)
            ok = p >= CONCORDANCE_P
            out["concordant"] = bool(ok[0]) if scalar else ok
        else:
            out["equilibrium_chi2"] = out["equilibrium_p"] = out["equilibrium_T"] = as_out(nan)
            out["concordant"] = None
    return out


def _ends(upper, lower, key):
    """Temperatures (C) of the interval between the linear values lower and upper: open ends at
    -50 and 1000 where they leave the curve's range, NaN where the interval lies wholly outside."""
    low_c, high_c = INVERSION_RANGE_C
    top = float(equilibrium(low_c)[key])
    bottom = float(equilibrium(high_c)[key])
    outside = (lower > top) | (upper < bottom) | np.isnan(upper) | np.isnan(lower)
    t_low = _invert(np.clip(upper, bottom, top), key)[0]   # the colder end: the curves fall with T
    t_high = _invert(np.clip(lower, bottom, top), key)[0]
    t_low = np.where(upper >= top, low_c, t_low)      # open: colder than the range not excluded
    t_high = np.where(lower <= bottom, high_c, t_high)  # open: hotter than the range not excluded
    return np.where(outside, np.nan, t_low), np.where(outside, np.nan, t_high)


# The apparent-temperature columns the CSV files and the sweep tables add to
# a row of isotope values: the temperatures, their intervals (given errors)
# and the equilibrium test.
ROW_COLUMNS = ("T_13CH3D_C", "T_12CH2D2_C",
               "T_13CH3D_low68_C", "T_13CH3D_high68_C", "T_13CH3D_low95_C", "T_13CH3D_high95_C",
               "T_12CH2D2_low68_C", "T_12CH2D2_high68_C", "T_12CH2D2_low95_C", "T_12CH2D2_high95_C",
               "equilibrium_chi2", "equilibrium_p", "concordant")
_ROW_KEYS = ("T_13CH3D", "T_12CH2D2",
             "T_13CH3D_low68", "T_13CH3D_high68", "T_13CH3D_low95", "T_13CH3D_high95",
             "T_12CH2D2_low68", "T_12CH2D2_high68", "T_12CH2D2_low95", "T_12CH2D2_high95",
             "equilibrium_chi2", "equilibrium_p")


class Errors:
    """The 1-sigma errors (per mil) and correlation the tables' thermometers use; all None: none."""

    def __init__(self, sigma_D_13CH3D: Optional[float] = None, sigma_D_12CH2D2: Optional[float] = None,
                 rho: float = 0.0):
        self.sigma_D_13CH3D = sigma_D_13CH3D
        self.sigma_D_12CH2D2 = sigma_D_12CH2D2
        self.rho = rho

    def __repr__(self):
        return (f"Errors(sigma_D_13CH3D={self.sigma_D_13CH3D}, sigma_D_12CH2D2={self.sigma_D_12CH2D2}, "
                f"rho={self.rho})")


NO_ERRORS = Errors()


def row_values(D_13CH3D: Optional[float], D_12CH2D2: Optional[float], errors: Errors = NO_ERRORS) -> Tuple[Any, ...]:
    """The ROW_COLUMNS of one row, in C; None for a value that is missing, lies outside its
    curve or needs an error that was not given."""
    if D_13CH3D is None or D_12CH2D2 is None:
        return (None,) * len(ROW_COLUMNS)
    a = apparent_temperature(D_13CH3D, D_12CH2D2, errors.sigma_D_13CH3D, errors.sigma_D_12CH2D2, errors.rho)
    as_value = (lambda t: None if np.isnan(t) else t)
    return tuple(as_value(a[k]) for k in _ROW_KEYS) + (a["concordant"],)


def apparent_table(isotopes: Any, sigma_D_13CH3D: Optional[float] = None, sigma_D_12CH2D2: Optional[float] = None,
                   rho: float = 0.0, *, convention: str = "linear") -> pd.DataFrame:
    """Apparent temperatures of every row of a run's isotope values.

    Parameters
    ----------
    isotopes : Result or pandas.DataFrame
        A run or its .isotopes (time, D_13CH3D, D_CH2D2(g)_sto, ...), in the
        model's linear convention.
    sigma_D_13CH3D, sigma_D_12CH2D2, rho
        Errors of the values (per mil, 1 sigma) and their correlation, as
        apparent_temperature takes them (in `convention`).
    convention : {"linear", "log"}
        The convention the thermometers compare in (the rows are converted).

    Returns
    -------
    pandas.DataFrame
        time (s), T_13CH3D and T_12CH2D2 (C, NaN outside the curves),
        concordant (a nullable boolean: NA without both sigmas),
        concordance_gap (per mil), note_13CH3D, note_12CH2D2, then the
        intervals T_X_low68 ... T_X_high95 (C), equilibrium_chi2 (1 degree
        of freedom), equilibrium_p and equilibrium_T (C).
    """
    frame = isotopes.isotopes if hasattr(isotopes, "isotopes") else isotopes
    d13 = frame["D_13CH3D"].to_numpy(dtype=float)
    d22 = frame["D_CH2D2(g)_sto"].to_numpy(dtype=float)
    d13, d22 = from_linear(d13, convention), from_linear(d22, convention)
    a = apparent_temperature(d13, d22, sigma_D_13CH3D, sigma_D_12CH2D2, rho, convention=convention)
    concordant = a["concordant"]
    concordant = (pd.array([None] * len(d13), dtype="boolean") if concordant is None
                  else pd.array(np.atleast_1d(concordant), dtype="boolean"))
    table = {"time": frame["time"].to_numpy(), "T_13CH3D": a["T_13CH3D"], "T_12CH2D2": a["T_12CH2D2"],
             "concordant": concordant, "concordance_gap": a["concordance_gap"],
             "note_13CH3D": a["note_13CH3D"], "note_12CH2D2": a["note_12CH2D2"]}
    for k in _ROW_KEYS[2:]:
        table[k] = a[k]
    table["equilibrium_T"] = a["equilibrium_T"]
    return pd.DataFrame(table)
