"""A model value that is NaN (no methane formed, a run that ended before
the time, an unresolved value) is a failed point of the fit, never a
match: chi-square of NaN is no agreement."""

import math

import numpy as np
import pytest

from zrb_surface.analysis._fit_search import Objective
from zrb_surface.analysis._fit_parameters import parse_vary
from zrb_surface.io._samples import sample_list

SAMPLE = {"sample": "s", "d13C": -0.5, "sigma_d13C": 0.2, "D_13CH3D": 0.8, "sigma_D_13CH3D": 0.3}
TRUTH = np.array([-0.5, -250.0, 0.8, 2.0])  # NAMES order: d13C, dD, D_13CH3D, D_12CH2D2


class Curve:
    """A run's values against time: the truth at t_best, worse away from it,
    NaN where `unresolved(t)`."""

    def __init__(self, unresolved, t_best=1e5):
        self.step_end = np.geomspace(1e3, 1e7, 40)
        self.end = 1e7
        self.unresolved, self.t_best = unresolved, t_best

    def values(self, times):
        t = np.atleast_1d(np.asarray(times, dtype=float))
        off = np.log(t / self.t_best)[:, None] * np.array([1.0, 10.0, 1.0, 1.0])
        out = TRUTH + off
        out[self.unresolved(t)] = np.nan
        return out


def objective():
    (sample,) = sample_list(SAMPLE)
    return Objective(None, sample, parse_vary({"temperature": (100, 300)}), (), (1e3, 1e7))


@pytest.mark.parametrize("unresolved, expected", [
    (lambda t: np.zeros(len(t), bool), (0.0, 1e5)),          # all resolved: the truth
    (lambda t: np.ones(len(t), bool), (math.inf, None)),      # nothing resolved: a failed point
    (lambda t: t < 3e5, (None, 3e5)),                         # the best time unresolved: not a match there
    (lambda t: (t > 5e4) & (t < 2e5), (None, None)),          # a NaN hole around the truth
], ids=["resolved", "all NaN", "NaN before 3e5 s", "NaN around the best"])
def test_nan_model_values_are_never_a_match(unresolved, expected):
    chi2, t = objective()._best_time(Curve(unresolved))
    want_chi2, want_t = expected
    if want_chi2 == math.inf:
        assert chi2 == math.inf and math.isnan(t)
        return
    assert math.isfinite(chi2) and not unresolved(np.array([t]))[0]
    if want_chi2 is not None:
        assert chi2 == pytest.approx(want_chi2, abs=1e-6) and t == pytest.approx(want_t, rel=1e-3)
    else:
        assert chi2 > 1e-3  # the truth is where the model is unresolved: no perfect agreement elsewhere
    if want_t is not None and want_chi2 is None:
        assert t >= want_t
