"""The exact and the fast mode through the compiled core (_core.run), which
the package's run() calls: counters name the mode and the vector path, and
the fast mode stays within the tolerances of the exact mode's abundances."""

import os

import numpy as np

from zrb_surface import _core


def core_run(inputs, fast):
    return _core.run(inputs._core, None, None, 1000, "none", ".", fast)


def test_counters_name_the_mode_and_the_vector_path(example):
    short = example.with_settings(pass_count=2000)
    exact, fast = core_run(short, False), core_run(short, True)
    assert exact["counters"]["mode"] == "exact"
    assert fast["counters"]["mode"] == "fast"
    for raw in (exact, fast):
        assert raw["counters"]["simd"] in ("scalar", "sse2", "avx2")
        if os.environ.get("ZRB_SIMD"):
            assert raw["counters"]["simd"] == os.environ["ZRB_SIMD"]
    # The calls made: the exact mode's Jacobians evaluate 41 column groups
    # instead of 124 columns (f_evals counts the columns); the fast mode's
    # are analytic.
    assert exact["counters"]["rhs_calls"] < exact["counters"]["f_evals"]
    assert fast["counters"]["rhs_calls"] == fast["counters"]["f_evals"]
    assert "Fast mode: analytic Jacobian and sparse LU" in fast["console"]
    assert "Fast mode" not in exact["console"]
    # The same rows, within 100 tolerances.
    assert fast["times"].tolist() == exact["times"].tolist()
    tolerance = short.settings["rtol"] * np.abs(exact["states"]) + short.settings["atol"]
    assert np.all(np.abs(fast["states"] - exact["states"]) <= 100 * tolerance)
