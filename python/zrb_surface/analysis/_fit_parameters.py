"""What a fit may vary: settings, the source composition, step barriers.

    params = parse_vary({"temperature": (100, 300), "exchange_prefactor": (1e-4, 1e-1),
                         "switch_7": (0, 1), "dD": (-300, -100), "step_8": (-300, 300)})

A real setting, a source delta (dD, d13C, per mil) or a step barrier shift
(step_N or the step's name, K on every reaction of the step) varies
continuously between its limits; an integer setting (the switches) takes
every integer from low to high as a set of values, as does any name given
a list of values (a list is always a set of values, a tuple always a
range): the fit profiles such a parameter over its values and never gives
it a value in between. A continuous parameter is searched on a log scale
when both limits are positive and span a factor of 100 or more (exchange
prefactors), on a linear scale otherwise; (low, high, "log") or (low,
high, "lin") decides. Time is not among them: fit() takes vary["time"] as
the range of its continuous time.
"""

import math

import numpy as np

from ..model._barriers import step_name, step_number, step_shifts
from ..errors import InputError
from ..model._rates import rates
from ..model._settings import SETTINGS, setting

SOURCE_NAMES = ("dD", "d13C")
# The most values a parameter on a grid may take: each is profiled by runs of its own.
MAX_GRID_VALUES = 1000
# Settings a fit cannot vary: the output grid is the fit's, the text names a file.
_NOT_VARIED = {"pass-count", "unused", "time-step", "species-file"}


class Parameter:
    """One varied quantity: its name, kind, range and the scale it is searched on."""

    def __init__(self, name, kind, low, high, log=False, values=None, label=None):
        self.name = name            # the key in fit.best and fit.intervals
        self.kind = kind            # "setting", "source" or "step"
        self.low, self.high = float(low), float(high)
        self.log = log
        self.values = values        # the grid, for a parameter on a grid; None if continuous
        self.label = label or name  # in words, for figures and reports
        self.integer = False        # an integer setting (on its grid)

    @property
    def on_grid(self):
        return self.values is not None

    def value(self, u):
        """The value at u in [0, 1] across the range."""
        if self.log:
            return math.exp(math.log(self.low) + u * (math.log(self.high) - math.log(self.low)))
        return self.low + u * (self.high - self.low)

    def unit(self, value):
        """The position of value in [0, 1] across the range."""
        if self.log:
            return (math.log(value) - math.log(self.low)) / (math.log(self.high) - math.log(self.low))
        return (value - self.low) / (self.high - self.low)

    def __repr__(self):
        if self.on_grid:
            return f"<Parameter {self.name} on {list(self.values)}>"
        return f"<Parameter {self.name} {self.low:g}..{self.high:g}{' log' if self.log else ''}>"


def _range(name, spec):
    if isinstance(spec, (list, tuple)) and len(spec) in (2, 3) and not isinstance(spec[0], (list, tuple)):
        low, high = float(spec[0]), float(spec[1])
        scale = spec[2] if len(spec) == 3 else None
        if scale not in (None, "log", "lin"):
            raise ValueError(f"{name}: the scale is 'log' or 'lin', not {scale!r}")
        if not (math.isfinite(low) and math.isfinite(high) and low < high):
            raise ValueError(f"{name}: give the range as (low, high) with low < high, not {spec!r}")
        if scale == "log" and low <= 0:
            raise ValueError(f"{name}: a log scale needs a positive low limit")
        log = scale == "log" or (scale is None and low > 0 and high / low >= 100)
        return low, high, log
    raise ValueError(f"{name}: give (low, high), (low, high, 'log'|'lin') or a list of values on a grid")


def check_ranges(inputs, parameters):
    """Refuses, before any run, a range that reaches values the inputs cannot take.

    Each parameter is set at its low and its high end (the others as in the
    inputs); an end the settings refuse (a temperature below absolute zero,
    a negative pre-factor) is an InputError naming the parameter, its range
    and why, so that the range can be narrowed.
    """
    for p in parameters:
        for end in (p.low, p.high):
            try:
                at_end = configure(inputs, [p], [end])
                k = rates(at_end)["K"].to_numpy()
            except (InputError, ValueError) as e:
                raise InputError(f"cannot vary {p.name} over {p.low:g}..{p.high:g}: at {end:g} the inputs are "
                                 f"refused ({e}); narrow the range to values the setting accepts") from None
            bad = ~(np.isfinite(k) & (k >= 0))
            if bad.any():
                raise InputError(f"cannot vary {p.name} over {p.low:g}..{p.high:g}: at {end:g} {int(bad.sum())} "
                                 "rate coefficients are negative or not finite, which no run accepts; narrow "
                                 "the range to values that keep every K finite and at least 0")


def parse_vary(vary):
    """Parameters from {name: (low, high[, scale]) or [values]}; errors say what to change."""
    if not vary:
        raise ValueError("vary at least one setting, e.g. vary={'temperature': (100, 300)}")
    out = []
    for name, spec in vary.items():
        grid = [float(v) for v in spec] if isinstance(spec, list) else None
        if grid is not None and not grid:
            raise ValueError(f"{name}: the list of grid values is empty")
        if name in SOURCE_NAMES:
            kind, key, label = "source", name, {"dD": "dD of the H2 source (per mil VSMOW)",
                                                 "d13C": "d13C of the CO source (per mil VPDB)"}[name]
            integer = False
        else:
            try:
                number = step_number(name) if (name.startswith("step") or " " in name) else None
            except KeyError:
                number = None
            if number is not None:
                kind, key, integer = "step", f"step_{number}", False
                label = f"barrier shift of step {number}, {step_name(number)} (K)"
            else:
                try:
                    s = setting(name)
                except InputError:
                    raise InputError(f"cannot vary {name!r}: give a setting ({', '.join(x.name for x in SETTINGS if x.name not in _NOT_VARIED)}), "
                                   f"dD or d13C of the source, or a step as step_N") from None
                if s.name in _NOT_VARIED:
                    raise ValueError(f"cannot vary {s.name}: the fit sets the output times itself")
                kind, key = "setting", s.name.replace("-", "_")
                integer = s.kind == "int"
                label = f"{s.name} ({s.unit})" if s.unit else s.name
        if grid is None and integer:
            low, high = int(spec[0]), int(spec[1])
            if low > high:
                raise ValueError(f"{name}: give the range as (low, high) with low <= high")
            if high - low + 1 > MAX_GRID_VALUES:
                raise ValueError(f"{name}: the range {low}..{high} holds {high - low + 1} values, more than the "
                                 f"{MAX_GRID_VALUES} a fit profiles one by one; give a narrower range")
            grid = list(range(low, high + 1))
        if grid is not None and len(grid) > MAX_GRID_VALUES:
            raise ValueError(f"{name}: a grid of {len(grid)} values is more than the {MAX_GRID_VALUES} a fit "
                             "profiles one by one; give fewer values")
        if grid is not None:
            values = tuple(int(v) for v in grid) if integer else tuple(grid)
            p = Parameter(key, kind, min(values), max(values), values=values, label=label)
            p.integer = integer
            out.append(p)
        else:
            low, high, log = _range(name, spec)
            out.append(Parameter(key, kind, low, high, log=log, label=label))
    names = [p.name for p in out]
    if len(set(names)) != len(names):
        raise ValueError(f"a parameter is named twice in vary: {names}")
    return out


def configure(inputs, parameters, values):
    """The inputs with every parameter at its value (values in the order of parameters)."""
    settings, source, shifts = {}, {}, {}
    for p, v in zip(parameters, values):
        if p.kind == "setting":
            settings[p.name] = int(round(v)) if p.integer else float(v)
        elif p.kind == "source":
            source[p.name] = float(v)
        else:
            shifts[int(p.name.split("_")[1])] = float(v)
    out = inputs
    if settings:
        out = out.with_settings(**settings)
    if source:
        out = out.with_source(**source)
    if shifts:
        out = out.with_barrier_shifts(step_shifts(shifts))
    return out
