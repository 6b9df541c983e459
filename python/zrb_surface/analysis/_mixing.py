"""Mixtures of two methanes and the combinatorial effect, from isotopologue abundances.

    a = {"dD": -300.0, "d13C": -60.0, "D_13CH3D": 3.0, "D_12CH2D2": 10.0}
    b = {"dD": -100.0, "d13C": -30.0, "D_13CH3D": 5.0, "D_12CH2D2": 15.0}
    zrb_surface.mix(a, b, [0.25, 0.5, 0.75])      # one row per fraction of b
    zrb_surface.mixing_curve(a, b)               # 101 fractions, for figures
    zrb_surface.combinatorial([-100.0, -400.0], [0.75, 0.25])
    # {'D_12CH2D2': -8.264..., 'D_13CH3D': 0.0, 'dD': -175.0}

Mixing is linear in the abundances of the isotopologues, not in delta or
Delta: each methane becomes the fractions of its molecules that are each
isotopologue (12C and 13C with 0 to 4 D, spread at random over the four
positions, with 13CH3D and 12CH2D2 raised by their Delta), the fractions
are mixed in the proportion of molecules, and the mixture's values are
formed back as the model forms them (zrb_surface.convert_delta says so):

    dD       = 1000 ([12CH3D] / (4 [12CH4]) / VSMOW - 1)
    d13C     = 1000 ([13CH4] / [12CH4] / VPDB - 1)
    D_13CH3D = 1000 ([13CH3D][12CH4] / ([12CH3D][13CH4]) - 1)
    D_12CH2D2 = 1000 ([12CH2D2][12CH4] / (0.375 [12CH3D]^2) - 1)

so that the end-members come back as they were given, and a mixture of
methanes of different dD lies above the straight line between them in
Delta 12CH2D2 (a mixing curve in the Delta-Delta plane).

The combinatorial effect: methane whose four hydrogen positions draw from
pools of different D/H, `weights` being the fraction of the positions each
pool supplies, each position at random within its pool, holds 12CH3D /
12CH4 = sum_k R_k and 12CH2D2 / 12CH4 = sum_{k<l} R_k R_l over positions
k of D/H R_k; with m = sum_i w_i R_i and s = sum_i w_i R_i^2 over the
pools, these are 4 m and 8 m^2 - 2 s, so that

    D_12CH2D2 = 1000 ((8 m^2 - 2 s) / (6 m^2) - 1) = -(1000/3) (s/m^2 - 1) <= 0,

zero only for pools of one D/H; the carbon is independent of the hydrogen,
so D_13CH3D stays 0. This is the deficit of methane at random within each
pool, before any equilibration or kinetic effect.
"""

from __future__ import annotations

from math import comb
from typing import Dict, Mapping, Sequence

import numpy as np
import pandas as pd

from .. import _core
from ..model._conventions import as_linear, check_convention, from_linear
from ..model._quantities import quantity

VSMOW_D_H = _core.VSMOW_D_H
VPDB_13C_12C = _core.VPDB_13C_12C
MIXED = ("dD", "d13C", "D_13CH3D", "D_12CH2D2")
# Rows of the abundance arrays: 12C then 13C, each with 0..4 D atoms.
_CH4, _CH3D, _CH2D2 = 0, 1, 2
_13C = 5


def _methane(values: Mapping[str, float], convention: str) -> Dict[str, float]:
    """{dD, d13C, D_13CH3D, D_12CH2D2} of a methane given under any accepted names."""
    out = {}
    for name, value in values.items():
        out[quantity(name).name] = float(value)
    missing = [q for q in MIXED if q not in out]
    if missing:
        raise ValueError(f"a methane needs dD, d13C, D_13CH3D and D_12CH2D2 (per mil); missing: "
                         f"{', '.join(missing)}")
    for q in ("D_13CH3D", "D_12CH2D2"):
        out[q] = float(as_linear(out[q], convention))
    return out


def isotopologue_fractions(values: Mapping[str, float], convention: str = "linear") -> np.ndarray:
    """The fractions of a methane's molecules (10: 12C then 13C, each with 0..4 D).

    Parameters
    ----------
    values : mapping
        dD (VSMOW), d13C (VPDB), D_13CH3D, D_12CH2D2, per mil.
    convention : {"linear", "log"}
        The convention of the Delta values.

    Returns
    -------
    numpy.ndarray
        Ten fractions summing to 1.
    """
    m = _methane(values, convention)
    r_d = (1.0 + m["dD"] / 1000.0) * VSMOW_D_H
    r_13 = (1.0 + m["d13C"] / 1000.0) * VPDB_13C_12C
    per_12c = np.array([comb(4, n) * r_d ** n for n in range(5)])  # against 12CH4, at random
    x = np.concatenate([per_12c, r_13 * per_12c])
    x[_13C + _CH3D] *= 1.0 + m["D_13CH3D"] / 1000.0
    x[_CH2D2] *= 1.0 + m["D_12CH2D2"] / 1000.0
    return x / np.sum(x)


def values_of(fractions: np.ndarray, convention: str = "linear") -> Dict[str, np.ndarray]:
    """dD, d13C, D_13CH3D, D_12CH2D2 (per mil) of isotopologue fractions (..., 10)."""
    x = np.asarray(fractions, dtype=float)
    ch4, ch3d, ch2d2 = x[..., _CH4], x[..., _CH3D], x[..., _CH2D2]
    c13h4, c13h3d = x[..., _13C + _CH4], x[..., _13C + _CH3D]
    d13 = 1000.0 * (c13h3d * ch4 / (ch3d * c13h4) - 1.0)
    d12 = 1000.0 * (ch2d2 * ch4 / (0.375 * ch3d * ch3d) - 1.0)
    return {"dD": 1000.0 * (ch3d / (4.0 * ch4) / VSMOW_D_H - 1.0),
            "d13C": 1000.0 * (c13h4 / ch4 / VPDB_13C_12C - 1.0),
            "D_13CH3D": from_linear(d13, convention), "D_12CH2D2": from_linear(d12, convention)}


def mix(a: Mapping[str, float], b: Mapping[str, float], fractions: Sequence[float], *,
        convention: str = "linear") -> pd.DataFrame:
    """The isotope values of mixtures of two methanes.

    Parameters
    ----------
    a, b : mapping
        The two methanes: dD (per mil VSMOW), d13C (per mil VPDB), D_13CH3D and
        D_12CH2D2 (per mil), under any of their accepted names (zrb_surface.quantities()).
    fractions : sequence of float
        Fractions of b in the mixture, 0 to 1, counted in molecules of methane.
    convention : {"linear", "log"}
        The convention of the Delta values given and returned.

    Returns
    -------
    pandas.DataFrame
        One row per fraction: fraction_b, dD, d13C, D_13CH3D, D_12CH2D2 (per mil).

    Raises
    ------
    ValueError
        A methane without one of the four values, or a fraction outside 0 to 1.
    InputError
        An unknown name of a value, or an unknown convention.

    Examples
    --------
    >>> import zrb_surface as zs
    >>> a = {"dD": -300.0, "d13C": -60.0, "D_13CH3D": 3.0, "D_12CH2D2": 10.0}
    >>> b = {"dD": -100.0, "d13C": -30.0, "D_13CH3D": 5.0, "D_12CH2D2": 15.0}
    >>> m = zs.mix(a, b, [0.0, 0.5, 1.0])
    >>> bool(m["D_12CH2D2"][1] > 12.5)
    True
    """
    check_convention(convention)
    f = np.asarray(fractions, dtype=float).reshape(-1)
    if np.any(~np.isfinite(f)) or np.any(f < 0.0) or np.any(f > 1.0):
        raise ValueError("fractions of b must lie between 0 and 1")
    xa, xb = isotopologue_fractions(a, convention), isotopologue_fractions(b, convention)
    mixed = (1.0 - f)[:, None] * xa + f[:, None] * xb
    # The end-members exactly as given, not through a sum with a zero weight.
    mixed[f == 0.0] = xa
    mixed[f == 1.0] = xb
    values = values_of(mixed, convention)
    return pd.DataFrame({"fraction_b": f, **{q: values[q] for q in MIXED}})


def mixing_curve(a: Mapping[str, float], b: Mapping[str, float], points: int = 101, *,
                 convention: str = "linear") -> pd.DataFrame:
    """mix(a, b, fractions) at `points` evenly spaced fractions from 0 to 1, for figures.

    Parameters
    ----------
    a, b : mapping
        The two methanes, as mix takes them.
    points : int
        Fractions of b from 0 to 1 (default 101).
    convention : {"linear", "log"}
        The convention of the Delta values given and returned.

    Returns
    -------
    pandas.DataFrame
        As mix: fraction_b, dD, d13C, D_13CH3D, D_12CH2D2.

    Examples
    --------
    >>> import zrb_surface as zs
    >>> a = {"dD": -300.0, "d13C": -60.0, "D_13CH3D": 3.0, "D_12CH2D2": 10.0}
    >>> b = {"dD": -100.0, "d13C": -30.0, "D_13CH3D": 5.0, "D_12CH2D2": 15.0}
    >>> len(zs.mixing_curve(a, b, points=11))
    11
    """
    return mix(a, b, np.linspace(0.0, 1.0, int(points)), convention=convention)


def combinatorial(dD_pools: Sequence[float], weights: Sequence[float], *,
                  convention: str = "linear") -> Dict[str, float]:
    """The clumped values of methane whose hydrogen positions come from pools of different D/H.

    Parameters
    ----------
    dD_pools : sequence of float
        delta D of each hydrogen pool, per mil VSMOW.
    weights : sequence of float
        The fraction of the four positions each pool supplies (0.75 and 0.25:
        three from one pool, one from the other); positive, summing to 1.
    convention : {"linear", "log"}
        The convention of the Delta values returned.

    Returns
    -------
    dict
        D_12CH2D2 (per mil, <= 0: the combinatorial deficit), D_13CH3D (0: the
        carbon is independent of the hydrogen) and dD of the methane (per mil
        VSMOW, the positions' mean D/H).

    Raises
    ------
    ValueError
        Pools and weights of different lengths, weights not positive or not
        summing to 1.

    Examples
    --------
    >>> import zrb_surface as zs
    >>> zs.combinatorial([-150.0, -150.0], [0.5, 0.5])["D_12CH2D2"]
    0.0
    """
    check_convention(convention)
    pools = np.asarray(dD_pools, dtype=float).reshape(-1)
    w = np.asarray(weights, dtype=float).reshape(-1)
    if len(pools) != len(w) or len(w) == 0:
        raise ValueError(f"give one weight per pool: {len(pools)} pools, {len(w)} weights")
    if np.any(~(w > 0.0)) or abs(float(np.sum(w)) - 1.0) > 1e-9:
        raise ValueError(f"weights are the fractions of the four positions each pool supplies: positive "
                         f"and summing to 1, not {w.tolist()}")
    r = (1.0 + pools / 1000.0) * VSMOW_D_H
    m = float(np.sum(w * r))
    s = float(np.sum(w * r * r))
    # Against 12CH4: 12CH3D = sum_k R_k = 4m, 12CH2D2 = sum_{k<l} R_k R_l = 8 m^2 - 2 s;
    # the 13C isotopologues are these times 13C/12C.
    ch3d, ch2d2 = 4.0 * m, 8.0 * m * m - 2.0 * s
    r_13 = VPDB_13C_12C
    d12 = 1000.0 * (ch2d2 * 1.0 / (0.375 * ch3d * ch3d) - 1.0)
    d13 = 1000.0 * ((r_13 * ch3d) * 1.0 / (ch3d * r_13) - 1.0)
    return {"D_12CH2D2": float(from_linear(d12, convention)), "D_13CH3D": float(from_linear(d13, convention)),
            "dD": 1000.0 * (m / VSMOW_D_H - 1.0)}
