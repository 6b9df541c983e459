"""Forward sensitivities of one run: result.sensitivities.

    r = zrb_surface.run(inputs, sensitivities=True)      # all 893 coefficients
    s = r.sensitivities
    s.frame                                # time, output, parameter, value, unit
    s.frame.query("output == 'D_13CH3D' and time == time.max()")
    s.values                               # numpy array (rows, 11 outputs, parameters)
    s.value("D_13CH3D", 46)                # one output and parameter at every row
    zrb_surface.run(inputs, sensitivities={"parameters": [1, 46, 902], "threads": 4})

What they are
-------------
The derivatives of the outputs of zrb_surface.model._observables (the ten columns
of the isotope file and rate_CH4, methane desorption minus readsorption)
with respect to ln K of the rate coefficients K(1..892) and of the removal
K(902), at every output row of the run. For the nine per mil values a
value is d value / d ln K, per mil per e-fold of K; for N(CH4) and
rate_CH4 it is d ln output / d ln K (NaN where the output is not
positive): the units of zrb_surface.sensitivity. With a source set
(Inputs.with_source) the delta values are against the standards, as
result.isotopes reports them.

How they are computed
---------------------
Not by differences of runs: the integrator solves the sensitivity equations
s' = J s + df/d ln K beside the state, on the state's own steps, with the
network's analytic Jacobian (the staggered direct method; the C++ library's
integrator/sensitivities.h), and the outputs' derivatives follow from s by
the chain rule at every row. The run's state, files and console are those of
the same run without sensitivities, to the bit, unless in_error_test was
asked. The parameters are split over threads (the GIL released); every
thread integrates the state itself, so the results are the same bits
whatever the thread count.

Options (run(sensitivities={...})): parameters (K numbers, default all
893), threads (default one per processor), in_error_test (the vectors'
errors join the step-size control: more accurate, but the state's steps
then differ from a plain run's), keep_states (also keep dY/d ln K of every
species, s.states and s.states_frame: rows x parameters x 124 values).
"""

import numpy as np
import pandas as pd

from ._observables import LOGARITHMIC
from ._source import VPDB_13C_12C, VSMOW_D_H
from ._quantities import C_COLUMNS, D_COLUMNS



def unit(output):
    """The unit of an output's sensitivity to ln K."""
    return "d ln(output) / d ln K" if output in LOGARITHMIC else "per mil per e-fold of K"


def request(sensitivities):
    """run()'s sensitivities argument as the core takes it: None, or a dict."""
    if sensitivities is None or sensitivities is False:
        return None
    if sensitivities is True:
        return {}
    if isinstance(sensitivities, dict):
        allowed = {"parameters", "threads", "in_error_test", "keep_states"}
        bad = sorted(set(sensitivities) - allowed)
        if bad:
            raise ValueError(f"sensitivities takes {', '.join(sorted(allowed))}, not {bad[0]!r}")
        out = dict(sensitivities)
        if out.get("parameters") is not None:
            out["parameters"] = [int(j) for j in out["parameters"]]
        return out
    raise TypeError("sensitivities must be True, False or a dict of options "
                    "(parameters, threads, in_error_test, keep_states)")


class ForwardSensitivities:
    """The forward sensitivities of one run (see the module's text)."""

    def __init__(self, raw, result):
        self.parameters = np.asarray(raw["parameters"], dtype=int)
        self.outputs = tuple(raw["output_names"])
        self.times = np.asarray(result.times)
        values = np.array(raw["outputs"], dtype=float)
        states = raw["states"]
        inputs = result.inputs
        if inputs is not None and inputs.source["set"]:
            # d delta against the standard = d delta against the seeded ratio x R / R_standard.
            Rd = result.states[:, 4] / result.states[:, 3]
            Rc = result.states[:, 110] / result.states[:, 109]
            for names, scale in ((D_COLUMNS, Rd / VSMOW_D_H), (C_COLUMNS, Rc / VPDB_13C_12C)):
                for name in names:
                    values[:, self.outputs.index(name), :] *= scale[:, None]
        self.values = values
        self.states = None if states is None else np.asarray(states)
        self._species = list(result.species_names)
        self.counters = {"iterations": raw["iterations"], "unconverged": raw["unconverged"],
                         "direct": raw["direct"], "threads": raw["threads"]}

    def value(self, output, parameter):
        """d output / d ln K(parameter) at every row, a numpy array."""
        if output not in self.outputs:
            raise ValueError(f"no output named {output!r}; the outputs are: {', '.join(self.outputs)}")
        where = np.nonzero(self.parameters == int(parameter))[0]
        if where.size == 0:
            raise ValueError(f"K({parameter}) is not among this run's sensitivity parameters")
        return self.values[:, self.outputs.index(output), where[0]]

    @property
    def frame(self):
        """A long DataFrame: time (s), output, parameter (K number), value, unit."""
        rows, outputs, count = self.values.shape
        return pd.DataFrame({
            "time": np.repeat(self.times, outputs * count),
            "output": np.tile(np.repeat(np.array(self.outputs, dtype=object), count), rows),
            "parameter": np.tile(self.parameters, rows * outputs),
            "value": self.values.ravel(),
            "unit": np.tile(np.repeat(np.array([unit(o) for o in self.outputs], dtype=object), count), rows),
        })

    @property
    def states_frame(self):
        """With keep_states: time (s), species (name), parameter, value (dY / d ln K,
        in the species' abundance units)."""
        if self.states is None:
            raise ValueError("the run kept no state sensitivities: run with "
                             "sensitivities={'keep_states': True}")
        rows, count, species = self.states.shape
        return pd.DataFrame({
            "time": np.repeat(self.times, count * species),
            "species": np.tile(np.array(self._species, dtype=object), rows * count),
            "parameter": np.tile(np.repeat(self.parameters, species), rows),
            "value": self.states.ravel(),
        })

    def __repr__(self):
        return (f"<ForwardSensitivities {len(self.parameters)} parameters x {len(self.outputs)} "
                f"outputs at {len(self.times)} times>")
