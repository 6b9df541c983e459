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

import numpy as np

from .. import _core
from ..parallel import processors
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
