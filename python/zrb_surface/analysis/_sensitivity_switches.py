"""Sensitivities to the rule switches: the effect of turning each on.

The parameter is a switch (switch-1..switch-7); its entry is the run with
the switch at 1 minus the run with it at 0, in per mil, and ln(output at 1
/ output at 0) for N(CH4) and rate_CH4. Not a derivative: whatever the
inputs set the switch to, the entry is the effect of turning it on (the
other switches as given); the run the inputs already make is the base run.
No check at twice the step, and no per_100K_barrier or normalised.
"""

from __future__ import annotations

import numpy as np

from ..errors import InputError
from ..model._observables import LOGARITHMIC
from ..model._settings import setting
from ._sensitivity_engine import Parameter, as_list, difference

SWITCHES = tuple(f"switch-{k}" for k in range(1, 8))


def switch_name(w):
    """switch-k for k, "switch-k" or "switch_k"; InputError for another."""
    name = f"switch-{w}" if isinstance(w, (int, np.integer)) else str(w).replace("_", "-")
    if name not in SWITCHES:
        raise InputError(f"no rule switch {w!r}: give 1..7 or switch-1..switch-7")
    return name


class Switches:
    """by="switch"."""

    value_units = "per mil, switch on minus off; ln(on / off) for N(CH4), rate_CH4"
    integer_keys = False

    def parameters(self, ctx, wanted):
        names = SWITCHES if wanted is None else [switch_name(w) for w in as_list(wanted)]
        return [Parameter(n, f"{n} ({setting(n).meaning[3:]})", "switch", name=n,
                          value=ctx.inputs.settings[n.replace('-', '_')]) for n in names]

    def jobs(self, p, ctx):
        python = p.name.replace("-", "_")
        jobs = []
        for state, role in ((1, "on"), (0, "off")):
            if p.value != state:
                jobs.append(((p.key, role), ("inputs", ctx.tight.with_settings(**{python: state}))))
        return jobs

    def entries(self, e, ctx):
        d = difference(*e.pair("on", "off"), 1.0)
        if d is not None:
            e.values["value"] = d

    def checkable(self, p):
        return False

    def unit(self, p, o):
        return "ln(on / off)" if o in LOGARITHMIC else "per mil, on minus off"

    def finish(self, params, values, ctx):
        pass
