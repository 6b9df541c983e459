"""Sensitivities to the numeric model settings.

The parameter is a setting (temperature, fixed-rate-factor, fixed-rate,
exchange-prefactor, removal, barrier-1..3, barrier-width, width-factor),
moved by +-step x its value (the temperature by +-step x T / 10 with T in
K, a barrier increment by +-step x T kelvin). value is per unit of the
setting, normalised per e-fold of it (value x setting; x the absolute
temperature for the temperature; NaN for a barrier increment at 0), and
per_100K_barrier the barrier increments' value per 100 K. The run-control
settings (pass-count, time-step, atol, rtol) are left out: they place the
output times and set the tolerances that the analysis itself fixes.
"""

from __future__ import annotations

import math

import numpy as np

from ..errors import InputError
from ..model._observables import LOGARITHMIC
from ..model._settings import setting, setting_name
from ._sensitivity_engine import COEFFICIENT_NUMBERS, Parameter, as_list, difference
from ._sensitivity_forward import coefficient_sum, column

SETTINGS = ("temperature", "fixed-rate-factor", "fixed-rate", "exchange-prefactor", "removal",
            "barrier-1", "barrier-2", "barrier-3", "barrier-width", "width-factor")
BARRIER_SETTINGS = ("barrier-1", "barrier-2", "barrier-3")


def numeric_setting_name(w):
    """The setting called w (either spelling), if it is one followed here; InputError otherwise."""
    name = setting_name(w)  # either spelling; InputError listing the settings for another name
    if name not in SETTINGS:
        raise InputError(f"{w!r} is not a numeric model setting followed here; "
                         f"the settings are: {', '.join(SETTINGS)}")
    return name


class Settings:
    """by="setting"."""

    value_units = ("per mil per unit of the setting (per K for the temperature); "
                   "d ln(output) per unit for N(CH4), rate_CH4")
    integer_keys = False

    def parameters(self, ctx, wanted):
        names = SETTINGS if wanted is None else [numeric_setting_name(w) for w in as_list(wanted)]
        out = []
        for n in names:
            info = setting(n)
            v = float(ctx.inputs.settings[n.replace("-", "_")])
            if n == "temperature":
                delta, scale = ctx.step * ctx.T / 10.0, ctx.T
            elif n in BARRIER_SETTINGS:
                delta, scale = ctx.step * ctx.T, v if v != 0 else math.nan
            elif v == 0:
                raise ValueError(f"setting {n} is 0, so a relative step is 0: give it a value to "
                                 "differentiate against, or leave it out of parameters")
            else:
                delta, scale = ctx.step * abs(v), v
            unit = f", {info.unit}" if info.unit else ""
            out.append(Parameter(n, f"{n} ({info.label}{unit})", "setting", name=n, value=v,
                                 delta=delta, scale=scale))
        return out

    @staticmethod
    def _jobs(p, ctx, multiple, roles):
        python = p.name.replace("-", "_")
        return [((p.key, roles[0]), ("inputs", ctx.tight.with_settings(**{python: p.value + multiple * p.delta}))),
                ((p.key, roles[1]), ("inputs", ctx.tight.with_settings(**{python: p.value - multiple * p.delta})))]

    def difference_jobs(self, p, ctx):
        """The pair of runs of the central difference at the step."""
        return self._jobs(p, ctx, 1.0, ("+", "-"))

    def difference_width(self, p, ctx):
        return 2 * p.delta

    def jobs(self, p, ctx):
        return self.difference_jobs(p, ctx)

    def forward_coefficients(self, p, ctx):
        """The coefficients whose K moves with the setting."""
        weights = ctx.per_setting[p.name]
        return {i for i in COEFFICIENT_NUMBERS if weights[column(i)] != 0.0}

    def forward(self, p, fw, ctx):
        """(value, per_100K_barrier) from the forward run: sum over i of S(i) x
        d ln K(i) / d setting (the library's rate stage); per 100 K for a barrier
        increment."""
        weights = ctx.per_setting[p.name]
        value = coefficient_sum(fw, [(i, weights[column(i)]) for i in COEFFICIENT_NUMBERS
                                     if weights[column(i)] != 0.0])
        if value is None:
            value = np.zeros(fw.values.shape[:2])
        return value, (100.0 * value if p.name in BARRIER_SETTINGS else None)

    def entries(self, e, ctx):
        p = e.p
        d = difference(*e.pair("+", "-"), 2 * p.delta)
        if d is not None:
            e.values["value"] = d
            e.values["normalised"] = d * p.scale
            if p.name in BARRIER_SETTINGS:
                e.values["per_100K_barrier"] = 100.0 * d

    def checkable(self, p):
        return True

    def check_jobs(self, p, ctx):
        return self._jobs(p, ctx, 2.0, ("+2", "-2"))

    def check_width(self, p, ctx):
        return 4 * p.delta

    def unit(self, p, o):
        unit = setting(p.name).unit or f"unit of {p.name}"
        if unit == "deg C":
            unit = "K"
        return f"d ln(output) per {unit}" if o in LOGARITHMIC else f"per mil per {unit}"

    def finish(self, params, values, ctx):
        pass
