"""Sensitivities to rate coefficients: by reaction, by step, by a step's D or 13C variants.

The parameter is ln K of one reaction (by="reaction") or of a group of
reactions scaled together: every variant of a chemical step (by="step"),
its D-bearing variants (by="kie") or its 13C variants (by="carbon"). Its
runs multiply the members' K by exp(+-step) (by exp(+-2 step) for the
check); its per_100K_barrier comes from d ln K / d barrier of the rate
stage for a reaction (a sum over the coefficients that follow its barrier)
and from a pair of runs with the group's barriers moved by +-step x T for
a group. zrb_surface.analysis._sensitivity says what each entry means.
"""

from __future__ import annotations

import math
import operator

import numpy as np

from ..model import _barrier_derivatives as _barriers
from ..model._network import network, steps
from ..model._observables import LOGARITHMIC
from ..model._rates import REMOVAL
from ._sensitivity_engine import Parameter, as_list, difference, scaled
from ._sensitivity_forward import barrier_sum, members_sum

COEFFICIENT = "coefficient"  # the kind of these parameters


class _Coefficients:
    """What reactions and groups share: K scaled by exp(+-step), the check at twice the step."""

    value_units = "per mil per e-fold of K; d ln(output) / d ln K for N(CH4), rate_CH4"
    integer_keys = False

    def difference_jobs(self, p, ctx):
        """The pair of runs of the central difference at the step (none without members)."""
        jobs = []
        if p.members:
            jobs += [((p.key, "+"), ("K", scaled(ctx.K, p.members, math.exp(ctx.step)))),
                     ((p.key, "-"), ("K", scaled(ctx.K, p.members, math.exp(-ctx.step))))]
        return jobs

    def difference_width(self, p, ctx):
        return 2 * ctx.step

    def jobs(self, p, ctx):
        return self.difference_jobs(p, ctx)

    def entries(self, e, ctx):
        p = e.p
        if p.members:
            d = difference(*e.pair("+", "-"), 2 * ctx.step)
            e.values["value"] = d if d is not None else e.values["value"]
        else:
            e.values["value"] = np.zeros_like(e.values["value"])

    def checkable(self, p):
        return bool(p.members)

    def check_jobs(self, p, ctx):
        return [((p.key, "+2"), ("K", scaled(ctx.K, p.members, math.exp(2 * ctx.step)))),
                ((p.key, "-2"), ("K", scaled(ctx.K, p.members, math.exp(-2 * ctx.step))))]

    def check_width(self, p, ctx):
        return 4 * ctx.step

    def unit(self, p, o):
        return "d ln(output) / d ln K" if o in LOGARITHMIC else "per mil per e-fold of K"

    def finish(self, params, values, ctx):
        pass


def _reaction_label(net, j):
    """"CH3 + D \u2192 CH3Da (12C, reaction 46)": the variant's reaction and carbon."""
    parts = [part.strip() for part in net.at[j, "variant"].split(";")]
    carbon = parts[0].split(",")[0]
    return f"{parts[-1].replace('->', chr(0x2192))} ({carbon}, reaction {j})"


def _reaction_number(j):
    try:
        j = operator.index(j)
    except TypeError:
        raise ValueError(f"by='reaction' takes reaction numbers 1..892, not {j!r}") from None
    if not 1 <= j <= 892:
        raise ValueError(f"reaction {j} does not exist: the reactions are 1..892")
    return j


class Reactions(_Coefficients):
    """by="reaction": K(j) of one reaction scaled; per_100K_barrier from d ln K / d G."""

    integer_keys = True

    def parameters(self, ctx, wanted):
        net = network(ctx.inputs)
        numbers = list(range(1, 893))
        if wanted is not None:
            numbers = list(dict.fromkeys(_reaction_number(j) for j in as_list(wanted)))
        params = [Parameter(j, _reaction_label(net, j), COEFFICIENT, [j] if ctx.K[j - 1] != 0 else [])
                  for j in numbers]
        return self._with_barrier_derivatives(params, ctx, net)

    def _with_barrier_derivatives(self, params, ctx, net):
        """Attach d ln K / d G (the library's, ctx.per_barrier) to every reaction
        parameter, and, for the differences method, add (hidden) the reactions whose
        K follows a requested reaction's barrier."""
        columns = [dict(ctx.per_barrier.get(p.key, {})) for p in params]
        for p, column in zip(params, columns):
            p.lnk_per_barrier = column
        if ctx.method == "forward":
            return params  # every coefficient's column is in the one forward run
        have = {p.key for p in params}
        extra = sorted({i for c in columns for i in c if i not in have and i != REMOVAL})
        for i in extra:
            params.append(Parameter(i, _reaction_label(net, i), COEFFICIENT, [i] if ctx.K[i - 1] != 0 else [],
                                    hidden=True))
        return params

    def forward_coefficients(self, p, ctx):
        """The coefficients whose columns the entry needs: K(j) and those that follow G(j)."""
        return set(p.members) | {i for i in (p.lnk_per_barrier or {}) if i != REMOVAL}

    def forward(self, p, fw, ctx):
        """(value, per_100K_barrier) from the forward run: K(j)'s column; 100 x
        sum of S(i) x d ln K(i) / d G(j) (None where the barrier enters no K)."""
        value = members_sum(fw, p.members)
        return value, barrier_sum(fw, {p.key: p.lnk_per_barrier or {}}, [p.key])

    def finish(self, params, values, ctx):
        """per_100K_barrier of each reaction: 100 x sum of value(i) x d ln K(i)/d G(j)."""
        by_key = {p.key: values[p.key]["value"] for p in params}
        for p in params:
            column = {i: d for i, d in (p.lnk_per_barrier or {}).items() if i != REMOVAL}
            if not column:
                continue
            total = np.zeros_like(by_key[p.key])
            for i in sorted(column):
                total = total + by_key[i] * column[i]
            values[p.key]["per_100K_barrier"] = 100.0 * total


class Groups(_Coefficients):
    """by="step", "kie" or "carbon": the reactions of a step (or its D or 13C variants) together."""

    # The network column a group's members must carry, and its label.
    _MEMBERS = {"step": (None, "{}"), "kie": ("carries_D", "D-bearing variants of {}"),
                "carbon": ("carries_13C", "13C variants of {}")}

    def __init__(self, by):
        self.by = by
        if by == "step":
            self.value_units = "per mil per e-fold of K; degree of rate control for N(CH4), rate_CH4"

    def parameters(self, ctx, wanted):
        net = network()
        names = list(steps()["name"])
        if wanted is not None:
            wanted = [str(w) for w in as_list(wanted)]
            bad = [w for w in wanted if w not in names]
            if bad:
                raise ValueError(f"no step named {bad[0]!r}; the steps are: {'; '.join(names)}")
            names = [n for n in names if n in wanted]
        carries, label = self._MEMBERS[self.by]
        out = []
        for name in names:
            rows = net[net["step"] == name]
            if carries is not None:
                rows = rows[rows[carries]]
            if rows.empty:
                continue
            members = [j for j in rows.index if ctx.K[j - 1] != 0]
            p = Parameter(name, label.format(name), COEFFICIENT, members)
            p.barrier_members = tuple(rows.index)
            out.append(p)
        return out

    def forward_coefficients(self, p, ctx):
        """The coefficients whose columns the entry needs: the members and those that
        follow the barrier members."""
        return set(p.members) | {i for m in p.barrier_members for i in ctx.per_barrier.get(m, {})
                                 if i != REMOVAL}

    def forward(self, p, fw, ctx):
        """(value, per_100K_barrier) from the forward run: the sum of the members'
        columns; 100 x the sum over the barrier members' d ln K / d G pairs."""
        return members_sum(fw, p.members), barrier_sum(fw, ctx.per_barrier, p.barrier_members)

    def jobs(self, p, ctx):
        jobs = super().jobs(p, ctx)
        if p.barrier_members:
            up = _barriers.shifted_coefficients(ctx.tight, p.barrier_members, ctx.barrier_step)
            down = _barriers.shifted_coefficients(ctx.tight, p.barrier_members, -ctx.barrier_step)
            if not np.array_equal(up, down):
                jobs += [((p.key, "b+"), ("K", up)), ((p.key, "b-"), ("K", down))]
        return jobs

    def entries(self, e, ctx):
        super().entries(e, ctx)
        if (e.p.key, "b+") in e.done:
            d = difference(*e.pair("b+", "b-"), 2 * ctx.barrier_step)
            if d is not None:
                e.values["per_100K_barrier"] = 100.0 * d
