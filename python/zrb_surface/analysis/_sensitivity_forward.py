"""The forward method's engine: every entry from one run with forward sensitivities.

One run of the inputs with run(sensitivities=...) gives d output / d ln K
of the 11 outputs to the coefficients the entries need (all 893 at most)
at every output row (the
integrator solves the sensitivity equations beside the state, on the
state's own steps; zrb_surface.model._forward_sensitivities). One call of
the library's rate stage gives d ln K / d barrier (analytic) and d ln K /
d setting (central differences of the rate stage alone). Every kind of
parameter but the switches is then a chain rule over these columns:

    reaction j        value = S[:, :, j]
    group g           value = sum over its members j (K(j) != 0) of S[:, :, j]
    setting s         value = sum over i of S[:, :, i] x d ln K(i) / d s
    per 100 K         100 x sum over the pairs (i, m), m among the reactions
                      whose barriers move, of S[:, :, i] x d ln K(i) / d G(m)

(S the forward sensitivities, rows x 11 outputs x coefficients; sums in
index order). The check takes central differences of the same entries by
runs (the engine of the differences method), and an entry is flagged where
the two disagree by more than check_tolerance() allows.
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

from ..model._observables import LOGARITHMIC, OUTPUTS, observables
from ..model._rates import REMOVAL
from ..model._run import run

# An entry is flagged when |forward - central difference| exceeds
# CHECK_RELATIVE x |central difference| + the difference's own noise, taken as
# a number of run tolerances in the output divided by the difference's width
# (see check_tolerance): 10 for the per mil outputs, whose isotopologues' errors
# largely cancel in their ratios, 200 for N(CH4) and rate_CH4, whose error builds
# up over the run (measured on the example at RTOL 1e-8: vanishing entries of the
# differences reach 5e-4 per mil per e-fold and 1.4e-5 in d ln output / d ln K).
CHECK_RELATIVE = 0.01
CHECK_NOISE_TOLERANCES = 10.0
CHECK_NOISE_TOLERANCES_LOG = 200.0

FORWARD_RUN = "forward run"  # its name among the relaxed and restarted runs

_LOG = np.array([o in LOGARITHMIC for o in OUTPUTS])


def column(number):
    """The index of coefficient K(number) in arrays over all 893 coefficients:
    K(1..892), then K(902)."""
    return 892 if number == REMOVAL else number - 1


ALL_COEFFICIENTS = tuple(range(1, 893)) + (REMOVAL,)


@dataclass
class ForwardRun:
    """What the analysis keeps of the forward run: its rows and their sensitivities."""

    times: np.ndarray      # the kept output times, s
    outputs: np.ndarray    # kept rows x 11: the run's outputs
    values: np.ndarray     # kept rows x 11 x coefficients: d output / d ln K (d ln output for N(CH4), rate_CH4)
    index: dict            # {K number: its column in values}
    relaxed: bool          # the integrator relaxed RTOL
    restarted: bool        # the integrator was restarted after a failure
    counters: dict         # the forward sensitivities' counters (iterations, unconverged, direct, threads)

    def column(self, number):
        """S[:, :, K(number)]: rows x 11."""
        return self.values[:, :, self.index[number]]


def forward_run(inputs, output_times, keep, fast, threads, recover, coefficients=None):
    """The run with forward sensitivities to the given coefficients (K numbers;
    default all 893); a ForwardRun.

    A vector's values do not depend on which others are integrated beside it
    (the library's blocks keep each vector's operations its own), so a subset
    gives the same bits as the full set. Raises IntegrationError (from run())
    when the run fails.
    """
    options = {} if threads is None else {"threads": int(threads)}
    wanted = ALL_COEFFICIENTS if coefficients is None else tuple(sorted(set(coefficients))) or (1,)
    if wanted != ALL_COEFFICIENTS:
        options["parameters"] = list(wanted)
    result = run(inputs, output_times=output_times, fast=fast, recover=recover, sensitivities=options)
    if len(result.times) == 0:
        raise ValueError("the run writes no output row (the pass grid writes one every 1000 "
                         "passes): give a pass-count of at least 1000, or times=[...]")
    s = result.sensitivities
    if tuple(s.parameters.tolist()) != wanted or tuple(s.outputs) != OUTPUTS:
        raise RuntimeError("the forward sensitivities are not those asked for (coefficients x the 11 outputs)")
    rows = slice(None) if keep == "all" else slice(-1, None)
    return ForwardRun(times=np.asarray(result.times)[rows], outputs=observables(result)[rows],
                      values=s.values[rows], index={k: n for n, k in enumerate(wanted)},
                      relaxed=result.counters["relaxations"] > 0,
                      restarted=result.counters.get("restarts", 0) > 0, counters=dict(s.counters))


def coefficient_sum(fw, weights):
    """sum over (i, w) of S[:, :, i] x w, in the order given (rows x 11); None if empty."""
    total = None
    for i, w in weights:
        term = fw.column(i) * w
        total = term if total is None else total + term
    return total


def members_sum(fw, members):
    """sum over the members j of S[:, :, j], in index order (rows x 11; zeros if none)."""
    total = np.zeros(fw.values.shape[:2])
    for j in sorted(members):
        total = total + fw.column(j)
    return total


def barrier_sum(fw, per_barrier, reactions):
    """100 x sum over m in reactions, i in per_barrier[m] of S[:, :, i] x d ln K(i) / d G(m):
    per 100 K of the reactions' barriers together; None where no barrier enters a K."""
    pairs = [(i, per_barrier[m][i]) for m in sorted(reactions) if m in per_barrier
             for i in sorted(per_barrier[m]) if i != REMOVAL]
    total = coefficient_sum(fw, pairs)
    return None if total is None else 100.0 * total


def check_tolerance(value_difference, base, rtol, width):
    """How far the forward value may be from a central difference of the same entry.

    CHECK_RELATIVE of |difference| (the difference's truncation error, of order
    step^2, is far below it) plus the difference's own noise: a number of run
    tolerances rtol in the output's own scale (a delta is a ratio
    R_ref (1 + delta/1000), so rtol x (1000 + |delta|) per mil, times
    CHECK_NOISE_TOLERANCES; N(CH4) and rate_CH4 are followed as logarithms,
    so rtol, times CHECK_NOISE_TOLERANCES_LOG), divided by the width of the
    difference (2 step in ln K; 2 x the setting's step per unit).

    value_difference and base are rows x 11 (base the forward run's outputs).
    """
    noise = np.where(_LOG, CHECK_NOISE_TOLERANCES_LOG, CHECK_NOISE_TOLERANCES * (1000.0 + np.abs(base)))
    return CHECK_RELATIVE * np.abs(value_difference) + noise * rtol / width
