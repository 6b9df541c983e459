"""Clumped-isotope equilibrium of methane, as the model's rate stage has it.

    zrb_surface.equilibrium(250.0)
    # {'D_13CH3D': 2.0274883437785..., 'D_12CH2D2': 4.3168256245978...}   per mil

The rate stage scales the clumped-isotope exchange reactions by two
equilibrium factors alpha(13CH3D/CH4) and alpha(CH2D2/CH4): sixth-order
polynomials in x = 1/T (T in kelvin = temperature in C + 273.15), summed
from the constant term upwards with each power formed as pow(x, n). The
values here are the library's own (zrb_surface._core.equilibrium_alphas
evaluates the rate stage's polynomials), so they are the model's to the
last bit. The
equilibrium clumped values against the stochastic distribution are
Delta = 1000 x (alpha - 1) per mil. The polynomials reproduce the
path-integral equilibrium values published for methane (Webb and Miller
2014; Eldridge et al. 2019) over the temperatures of natural gases.

Both curves fall monotonically from -50 C to 1000 C (the 13CH3D curve has
its maximum near -62 C), the range on which zrb_surface.model._apparent inverts
them.
"""

from __future__ import annotations

from typing import Any, Dict, Tuple, Union

from collections import namedtuple

import numpy as np
import pandas as pd

from .. import _core
from ..errors import InputError
from ._conventions import from_linear

# 0 degrees C in kelvin, the library's.
ZERO_CELSIUS_K = _core.ZERO_CELSIUS_K

# The range on which both curves are monotonic and are inverted, in C.
INVERSION_RANGE_C = (-50.0, 1000.0)


def alphas(temperature_c: Union[float, np.ndarray]) -> Tuple[Any, Any]:
    """(alpha_13CH3D, alpha_CH2D2) at temperatures in C (a number or an array).

    The rate stage's factors, from the library: a number gives floats, an
    array arrays of its shape.
    """
    t = np.asarray(temperature_c, dtype=float)
    cold = t <= -ZERO_CELSIUS_K  # NaN stays NaN; at or below absolute zero is no temperature
    if np.any(cold):
        first = float(t[cold].flat[0]) if t.ndim else float(t)
        raise InputError(f"the equilibrium needs a temperature above absolute zero (-{ZERO_CELSIUS_K:g} C), "
                         f"not {first:g} C: give the temperature in degrees Celsius")
    a13, a22 = _core.equilibrium_alphas(t)
    if t.ndim == 0:
        return float(a13), float(a22)
    return a13, a22


def equilibrium(temperature_c: Union[float, np.ndarray], convention: str = "linear") -> Dict[str, Any]:
    """The model's equilibrium clumped values at temperatures in C.

    Returns a dict with D_13CH3D and D_12CH2D2, per mil against the
    stochastic distribution: 1000 x (alpha - 1) of the rate stage. A number
    gives numbers, an array gives arrays.

    Parameters
    ----------
    temperature_c : float or numpy.ndarray
        Temperatures, C.
    convention : {"linear", "log"}
        "linear" (default): 1000 (alpha - 1) per mil, the model's Delta;
        "log": 1000 ln(1 + linear/1000), the same equilibrium as
        1000 ln(R/R*) (zrb_surface.convert_delta).

    Returns
    -------
    dict
        D_13CH3D and D_12CH2D2, per mil against the stochastic distribution:
        1000 x (alpha - 1) of the rate stage, or its log in `convention`. A number
        gives numbers, an array arrays.

    Raises
    ------
    InputError
        An unknown convention.

    Examples
    --------
    >>> zrb_surface.equilibrium(250.0)["D_12CH2D2"]
    4.3168256245978...
    >>> e = zrb_surface.equilibrium(0.0)
    >>> round(e["D_12CH2D2"] - zrb_surface.equilibrium(0.0, convention="log")["D_12CH2D2"], 2)
    0.28
    """
    a13, a22 = alphas(temperature_c)
    linear = {"D_13CH3D": 1000.0 * (a13 - 1.0), "D_12CH2D2": 1000.0 * (a22 - 1.0)}
    return {k: from_linear(v, convention) for k, v in linear.items()}


def curve(first_c=INVERSION_RANGE_C[0], last_c=INVERSION_RANGE_C[1], points=501, convention="linear"):
    """The curve as a DataFrame: temperature_C, D_13CH3D, D_12CH2D2 (per mil, in `convention`)."""
    t = np.linspace(first_c, last_c, points)
    values = equilibrium(t, convention)
    return pd.DataFrame({"temperature_C": t, "D_13CH3D": values["D_13CH3D"],
                         "D_12CH2D2": values["D_12CH2D2"]})


# The factors and clumped values at one temperature, for figures and tables.
Equilibrium = namedtuple("Equilibrium", "temperature_C alpha_13CH3D alpha_CH2D2 Delta_13CH3D Delta_CH2D2")


def factors(temperature_c):
    """The equilibrium factors and clumped values (per mil) at one temperature in C."""
    a13, a22 = alphas(float(temperature_c))
    return Equilibrium(temperature_c, a13, a22, 1000.0 * (a13 - 1.0), 1000.0 * (a22 - 1.0))


def factor_curve(first_c=0.0, last_c=1000.0, points=501):
    """factors() at evenly spaced temperatures from first_c to last_c (C)."""
    step = (last_c - first_c) / (points - 1)
    return [factors(first_c + k * step) for k in range(points)]
