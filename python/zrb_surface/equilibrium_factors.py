"""Clumped-isotope equilibrium of methane, as the model's rate stage has it.

    from zrb_surface import equilibrium_factors
    a = equilibrium_factors.alphas(250.0)     # run temperature in degrees C
    a.alpha_13CH3D, a.alpha_CH2D2         # 1.0020274883437785, 1.0043168256245978
    a.Delta_13CH3D, a.Delta_CH2D2         # per mil: 1000 x (alpha - 1)

The two equilibrium factors are sixth-order polynomials in x = 1/T (T in
kelvin = run temperature + 273.15), summed from the constant term upwards
with each power formed as x**n, the order the model uses, so the values
here are the model's to the last bit. Against the stochastic distribution
the equilibrium clumped values are Delta = 1000 x (alpha - 1) per mil.
"""

from collections import namedtuple

KELVIN_OFFSET = 273.15

# Coefficients of x^0 .. x^6.
CH2D2_COEFFICIENTS = (1.0, 0.183798, -785.483, 1056280.0, 93730700.0, -89194800000.0,
                      9901730000000.0)
C13H3D_COEFFICIENTS = (1.0, 0.0355502, -433.038, 1270210.0, -594804000.0, 119663000000.0,
                       -9072300000000.0)

Equilibrium = namedtuple("Equilibrium", "temperature_C alpha_13CH3D alpha_CH2D2 Delta_13CH3D Delta_CH2D2")


def _polynomial(coefficients, x):
    total = coefficients[0]
    for n in range(1, 7):
        total = total + coefficients[n] * x ** n
    return total


def alphas(temperature_C):
    """The equilibrium factors and clumped values at a temperature in deg C."""
    x = 1 / (temperature_C + KELVIN_OFFSET)
    a13 = _polynomial(C13H3D_COEFFICIENTS, x)
    a22 = _polynomial(CH2D2_COEFFICIENTS, x)
    return Equilibrium(temperature_C, a13, a22, 1000.0 * (a13 - 1.0), 1000.0 * (a22 - 1.0))


def curve(first_C=0.0, last_C=1000.0, points=501):
    """Equilibrium values at evenly spaced temperatures from first_C to last_C."""
    step = (last_C - first_C) / (points - 1)
    return [alphas(first_C + k * step) for k in range(points)]
