"""Barrier shifts of whole chemical steps.

    shifts = zrb_surface.model._barriers.step_shifts({8: 150.0, "methane exchange": -80.0})
    inputs.with_barrier_shifts(shifts)      # every reaction of both steps moved

A step (zrb_surface.steps(): 1..15, by number, by name, or as "step_8")
stands for all its reactions, every isotope variant and 13C mirror; each of
them has its activation energy/kB changed by the same kelvin. Reverse
reactions that the network lists as their own step (methane desorption and
readsorption, for instance) are separate steps and move only when named.
"""

import functools

from ._network import steps


@functools.lru_cache(maxsize=1)
def _step_table():
    table = steps()
    return {int(s): (str(row["name"]), tuple(int(j) for j in row["reactions"]))
            for s, row in table.iterrows()}


def step_number(step):
    """The number (1..15) of a step given by number, name or "step_N"/"step-N"."""
    table = _step_table()
    if isinstance(step, str):
        text = step.strip()
        for prefix in ("step_", "step-"):
            if text.startswith(prefix) and text[len(prefix):].isdigit():
                return step_number(int(text[len(prefix):]))
        for number, (name, _) in table.items():
            if name == text:
                return number
        names = "; ".join(f"{n} {name!r}" for n, (name, _) in table.items())
        raise KeyError(f"no chemical step called {step!r}; the steps are: {names}")
    number = int(step)
    if number not in table:
        raise KeyError(f"no chemical step {step}; steps are numbered 1 to {max(table)}")
    return number


def step_name(step):
    """The name of a step ("CH3 + H -> CH4")."""
    return _step_table()[step_number(step)][0]


def step_reactions(step):
    """The reaction numbers of a step, every isotope variant and mirror."""
    return _step_table()[step_number(step)][1]


def step_shifts(shifts):
    """{reaction: dG} for {step: dG}: each step's shift on every reaction of it, in K."""
    out = {}
    for step, dG in shifts.items():
        for j in step_reactions(step):
            out[j] = out.get(j, 0.0) + float(dG)
    return out
