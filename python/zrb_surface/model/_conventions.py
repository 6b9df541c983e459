"""The two conventions of clumped Delta values, and conversions between them.

    zrb_surface.convert_delta(4.3168, to="log")      # 4.30752...: 1000 ln(1 + 4.3168/1000)
    zrb_surface.equilibrium(250.0, convention="log")
    result.isotopes_named(convention="log")

A clumped value compares the abundance ratio R of a multiply substituted
isotopologue (13CH3D or 12CH2D2, each against 12CH4) with the ratio R* the
methane would have if its isotopes were spread at random (the stochastic
distribution):

linear  Delta = 1000 (R/R* - 1) per mil: what the model computes and
        reports (the default everywhere);
log     Delta = 1000 ln(R/R*) per mil: tabulated by much published work.

They agree to first order and part as Delta grows: log = 1000 ln(1 +
linear/1000), linear = 1000 (exp(log/1000) - 1). At 0 C the model's
equilibrium differs by 0.28 per mil in Delta 12CH2D2 and 0.02 per mil in
Delta 13CH3D between the two.

The stochastic reference is the methane's own: R* is formed from the
methane's ratios of singly substituted isotopologues to 12CH4, 12CH3D/12CH4
= 4 (D/H) and 13CH4/12CH4 = 13C/12C, so that

    Delta 12CH2D2 = 1000 ([12CH2D2][12CH4] / (0.375 [12CH3D]^2) - 1)
    Delta 13CH3D  = 1000 ([13CH3D][12CH4] / ([12CH3D][13CH4]) - 1)

(0.375 = 6/16: six ways to place two D on four positions, against 4^2 for
two single substitutions). For methane whose isotopes are spread at random
these are exactly the bulk D/H and 13C/12C; for clumped methane the two
references differ by terms of order (D/H) x Delta, hundredths of a per mil
at most at natural abundance. Only the Delta values change with the convention; delta values
(dD, d13C) are always 1000 (R/R_standard - 1).
"""

from __future__ import annotations

from typing import Union

import numpy as np

from ..errors import InputError

CONVENTIONS = ("linear", "log")
# The clumped quantities a convention applies to (canonical names).
CLUMPED = ("D_13CH3D", "D_12CH2D2")

ArrayLike = Union[float, np.ndarray]


def check_convention(convention: str) -> str:
    """The convention's name, or InputError naming the two there are."""
    if convention not in CONVENTIONS:
        raise InputError(f"convention must be 'linear' (1000 (R/R* - 1), the model's) or 'log' "
                         f"(1000 ln(R/R*)), not {convention!r}")
    return convention


def to_log(linear: ArrayLike) -> ArrayLike:
    """1000 ln(1 + linear/1000): a linear Delta in the log convention (per mil)."""
    return 1000.0 * np.log1p(np.asarray(linear, dtype=float) / 1000.0)


def to_linear(log: ArrayLike) -> ArrayLike:
    """1000 (exp(log/1000) - 1): a log-convention Delta as the model's linear one (per mil)."""
    return 1000.0 * np.expm1(np.asarray(log, dtype=float) / 1000.0)


def convert_delta(value: ArrayLike, to: str) -> ArrayLike:
    """A clumped Delta value (per mil) converted to the convention `to`.

    Parameters
    ----------
    value : float or array
        Delta values in per mil in the other convention: linear ones
        (1000 (R/R* - 1)) when `to` is "log", log ones (1000 ln(R/R*)) when
        `to` is "linear".
    to : {"log", "linear"}
        The convention wanted.

    Returns
    -------
    float or numpy.ndarray
        1000 ln(1 + value/1000) (to="log") or 1000 (exp(value/1000) - 1)
        (to="linear"); a number for a number, an array for an array.
        log1p and expm1 keep the digits of small values; a round trip
        returns the value within a few units in its last place.

    Raises
    ------
    InputError
        `to` is neither "log" nor "linear".

    Examples
    --------
    >>> import zrb_surface as zs
    >>> round(zs.convert_delta(10.0, to="log"), 6)
    9.950331
    >>> round(zs.convert_delta(zs.convert_delta(10.0, to="log"), to="linear"), 12)
    10.0
    """
    check_convention(to)
    out = to_log(value) if to == "log" else to_linear(value)
    return float(out) if np.ndim(out) == 0 else out


def from_linear(values: ArrayLike, convention: str) -> ArrayLike:
    """The model's linear Delta values in `convention` (unchanged for "linear")."""
    return values if check_convention(convention) == "linear" else to_log(values)


def as_linear(values: ArrayLike, convention: str) -> ArrayLike:
    """Delta values given in `convention` as the model's linear ones (unchanged for "linear")."""
    return values if check_convention(convention) == "linear" else to_linear(values)
