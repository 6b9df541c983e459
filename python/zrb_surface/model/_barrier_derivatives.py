"""How the rate coefficients follow the activation energies: d ln K / d barrier.

    dlnk = zrb_surface.model._barrier_derivatives.lnk_per_barrier(inputs, [[46], [45, 46, 47]])
    dlnk[0]            # {46: -0.0018986...}: d ln K(i) / d G, per K, for every i that moves

The rate stage forms K(j) = A(j) kappa(j) exp(-G(j)/T) and then applies the
isotope rules. So:

- outside the tunnelling ranges (reactions 19-114 and 449-544) a barrier
  change dG changes ln K(j) by exactly -dG/T (T in kelvin);
- inside them the tunnelling correction kappa depends on G as well, and
  d ln K / dG = d ln kappa / dG - 1/T (about 1 % of 1/T off it on the
  bundled example);
- a reaction whose K is replaced by a fixed value (methane desorption and
  readsorption, the zero entries) does not follow its barrier at all;
- a K that a rule copies or divides from another reaction (K(431) from
  K(1) always, the switch rules when their switch is on) follows the barrier
  of that other reaction, not its own.

These derivatives are taken from the rate stage itself by central
differences, G moved by +-shift kelvin, so every rule is accounted for.
"""

from concurrent.futures import ThreadPoolExecutor
from typing import Dict, Sequence

import numpy as np

from .. import _core
from ..parallel import processors
from ._inputs import Inputs
from ._rates import REMOVAL



def coefficients(inputs):
    """K(1..892), then K(902), of the inputs' rate stage, as a numpy array."""
    d = _core.rates(inputs._core)
    return np.append(np.asarray(d["K"], dtype=float), d["removal"])


def shifted_coefficients(inputs, reactions, shift):
    """The coefficients (as coefficients()) with the activation energy/kB of
    every reaction in `reactions` raised by `shift` kelvin (lowered if negative)."""
    return coefficients(inputs.with_barrier_shifts({int(j): shift for j in reactions}))


def lnk_difference(K_plus, K_minus, shift):
    """(ln K_plus - ln K_minus) / (2 shift) per coefficient; 0 where neither moved."""
    same = K_plus == K_minus
    with np.errstate(divide="ignore", invalid="ignore"):
        d = (np.log(K_plus) - np.log(K_minus)) / (2.0 * shift)
    return np.where(same, 0.0, d)


def _numbers():
    return np.append(np.arange(1, 893), REMOVAL)


def lnk_per_barrier(inputs, groups, shift=5.0, threads=None):
    """d ln K(i) / d G for each group of reactions whose barriers move together.

    inputs   an Inputs
    groups   sequences of reaction numbers (1..892); each group's activation
             energies are raised and lowered together by `shift` K
    shift    the barrier step in K (the central difference is exact for the
             exp(-G/T) factor; kappa is smooth over a few kelvin)
    Returns one dict per group: {reaction number: d ln K / d G in 1/K} for
    every coefficient that moves (an empty dict: the barriers enter no K).
    """
    numbers = _numbers()

    def one(group):
        d = lnk_difference(shifted_coefficients(inputs, group, shift),
                           shifted_coefficients(inputs, group, -shift), shift)
        moved = np.nonzero(d)[0]
        return {int(numbers[k]): float(d[k]) for k in moved}

    groups = [list(g) for g in groups]
    if len(groups) < 2:
        return [one(g) for g in groups]
    with ThreadPoolExecutor(max_workers=threads or processors()) as pool:
        return list(pool.map(one, groups))


# ------------------------------------------------------------------ from the library, in one call

def per_barrier(inputs: Inputs) -> Dict[int, Dict[int, float]]:
    """d ln K / d barrier of every reaction, from the library's rate stage in one call.

    The derivatives are analytic (-1/T, plus d ln kappa / d G in the tunnelling
    ranges), propagated through the isotope rules as lnk_per_barrier finds them
    by differences; the work is in C++ with the GIL released.

    Parameters
    ----------
    inputs : Inputs
        The case.

    Returns
    -------
    dict
        {reaction number j: {coefficient number i: d ln K(i) / d G(j), 1/K}}, for
        every reaction whose barrier enters some K (a reaction whose barrier
        enters none is absent).
    """
    d = _core.rate_derivatives(inputs._core, settings=[])
    out = {}
    for i, j, value in zip(d["barrier_coefficient"].tolist(), d["barrier_reaction"].tolist(),
                           d["barrier_value"].tolist()):
        out.setdefault(int(j), {})[int(i)] = float(value)
    return out


def per_setting(inputs: Inputs, settings: Sequence[str]) -> np.ndarray:
    """d ln K / d setting of the rate stage for the named settings, in one call.

    Parameters
    ----------
    inputs : Inputs
        The case.
    settings : sequence of str
        Names of rate-stage settings (hyphen spelling: temperature,
        fixed-rate-factor, fixed-rate, exchange-prefactor, removal, barrier-1..3,
        barrier-width, width-factor).

    Returns
    -------
    numpy.ndarray
        (len(settings), 893): d ln K(i) / d setting per unit of the setting (per K
        for the temperature), columns K(1..892), K(902); central differences of
        the rate stage alone (relative step 1e-4; the temperature and the
        barrier increments by 1e-4 T), in C++.

    Raises
    ------
    ValueError
        A setting that is not of the rate stage, or one at 0 that takes a
        relative step.
    """
    d = _core.rate_derivatives(inputs._core, settings=list(settings))
    return np.asarray(d["per_setting"], dtype=float)
