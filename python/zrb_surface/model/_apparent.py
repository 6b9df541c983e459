"""Apparent clumped-isotope temperatures: the model's equilibrium curves inverted.

    zrb_surface.apparent_temperature(D_13CH3D=2.03, D_12CH2D2=4.32)
    # {'T_13CH3D': 249.9..., 'T_12CH2D2': 250.0..., 'concordant': True, ...}
    result.apparent          # the same for every output row of a run

T(Delta 13CH3D) and T(Delta 12CH2D2) are the temperatures in C at which
the model's own equilibrium value (zrb_surface.equilibrium) equals the
given Delta. Both curves fall monotonically on -50 to 1000 C, so each
value in the curve's range there has one temperature, found by bisection
to the last bits of a double; a value outside it gets NaN and a note
saying on which side it lies (above the -50 C value: colder than the
range, or no equilibrium at all for 13CH3D, whose curve peaks near
-62 C; below the 1000 C value: hotter than the range, or anti-clumped).

Concordance: both temperatures exist and Delta 12CH2D2 lies within
`tolerance` per mil (default 1) of the 12CH2D2 curve's value at
T(Delta 13CH3D), the test of whether the two thermometers agree on one
equilibrium.
"""

from __future__ import annotations

from typing import Any, Dict, Union

import numpy as np
import pandas as pd

from ._equilibrium import INVERSION_RANGE_C, equilibrium

CONCORDANCE_TOLERANCE = 1.0  # per mil of Delta 12CH2D2
_KEYS = {"13CH3D": "D_13CH3D", "12CH2D2": "D_12CH2D2"}
_BISECTIONS = 80  # 1050 C halved 80 times is below one ulp of any temperature here


def _invert(values, key):
    """Temperatures in C where the curve `key` equals values; NaN outside, and notes."""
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


def _concordance(T_13CH3D, D_12CH2D2, tolerance):
    expected = equilibrium(np.where(np.isnan(T_13CH3D), 0.0, T_13CH3D))["D_12CH2D2"]
    gap = np.where(np.isnan(T_13CH3D), np.nan, np.asarray(D_12CH2D2, dtype=float) - expected)
    return gap, np.abs(gap) <= tolerance  # NaN compares False


def apparent_temperature(D_13CH3D: Union[float, np.ndarray, None] = None, D_12CH2D2: Union[float, np.ndarray, None] = None,
                         tolerance: float = CONCORDANCE_TOLERANCE) -> Dict[str, Any]:
    """Apparent temperatures in C of clumped values in per mil (numbers or arrays).

    Returns a dict: T_13CH3D and T_12CH2D2 (NaN where the value lies outside
    the curve on -50 to 1000 C, or was not given), note_13CH3D and
    note_12CH2D2 (why a temperature is NaN; empty otherwise), and, when
    both values are given, concordant and concordance_gap (Delta 12CH2D2
    minus the curve's value at T(Delta 13CH3D), per mil).

    Parameters
    ----------
    D_13CH3D, D_12CH2D2 : float or numpy.ndarray, optional
        Clumped values, per mil.
    tolerance : float
        The gap in Delta 12CH2D2 (per mil) within which the two thermometers agree.

    Returns
    -------
    dict
        T_13CH3D and T_12CH2D2 (C; NaN outside the curves on -50 to 1000 C, or not
        given), note_13CH3D and note_12CH2D2 (why a temperature is NaN), and with
        both values concordant and concordance_gap (per mil).

    Examples
    --------
    >>> zrb_surface.apparent_temperature(D_13CH3D=2.03, D_12CH2D2=4.32)["T_13CH3D"]
    """
    if D_13CH3D is None and D_12CH2D2 is None:
        raise ValueError("give D_13CH3D, D_12CH2D2 or both (per mil)")
    scalar = all(v is None or np.ndim(v) == 0 for v in (D_13CH3D, D_12CH2D2))
    out = {}
    for label, value in (("13CH3D", D_13CH3D), ("12CH2D2", D_12CH2D2)):
        if value is None:
            out[f"T_{label}"], out[f"note_{label}"] = np.nan, f"no Delta {label} value"
            continue
        t, notes = _invert(np.atleast_1d(np.asarray(value, dtype=float)), _KEYS[label])
        out[f"T_{label}"], out[f"note_{label}"] = (float(t[0]), notes[0]) if scalar else (t, notes)
    if D_13CH3D is not None and D_12CH2D2 is not None:
        gap, ok = _concordance(np.atleast_1d(out["T_13CH3D"]), np.atleast_1d(D_12CH2D2), tolerance)
        out["concordance_gap"] = float(gap[0]) if scalar else gap
        out["concordant"] = bool(ok[0]) if scalar else ok
    return out


# The apparent-temperature columns the CSV files and the sweep tables add to
# a row of isotope values.
ROW_COLUMNS = ("T_13CH3D_C", "T_12CH2D2_C", "concordant")


def row_values(D_13CH3D, D_12CH2D2, tolerance=CONCORDANCE_TOLERANCE):
    """(T_13CH3D, T_12CH2D2, concordant) for one row, in C; None for a value
    that is missing or lies outside its curve."""
    if D_13CH3D is None or D_12CH2D2 is None:
        return None, None, None
    a = apparent_temperature(D_13CH3D, D_12CH2D2, tolerance)
    as_value = (lambda t: None if np.isnan(t) else t)
    return as_value(a["T_13CH3D"]), as_value(a["T_12CH2D2"]), bool(a["concordant"])


def apparent_table(isotopes, tolerance=CONCORDANCE_TOLERANCE):
    """Apparent temperatures of every row of a run's isotope values.

    isotopes   a Result or its .isotopes DataFrame (time, D_13CH3D,
               D_CH2D2(g)_sto, ...)
    Returns a DataFrame: time (s), T_13CH3D and T_12CH2D2 (C, NaN outside
    the curves), concordant, concordance_gap (per mil), note_13CH3D,
    note_12CH2D2.
    """
    frame = isotopes.isotopes if hasattr(isotopes, "isotopes") else isotopes
    a = apparent_temperature(frame["D_13CH3D"].to_numpy(), frame["D_CH2D2(g)_sto"].to_numpy(),
                             tolerance)
    return pd.DataFrame({"time": frame["time"].to_numpy(), "T_13CH3D": a["T_13CH3D"],
                         "T_12CH2D2": a["T_12CH2D2"], "concordant": a["concordant"],
                         "concordance_gap": a["concordance_gap"],
                         "note_13CH3D": a["note_13CH3D"], "note_12CH2D2": a["note_12CH2D2"]})
