"""run(sensitivities=...) and result.sensitivities; _core.rate_derivatives.

The values themselves are checked against central differences in the C++
suite (tests/api/sensitivities_test.cpp); here the Python side: the frame,
the units, the source-set rescaling, the options, and one value of each
kind against a pair of runs.
"""

import math

import numpy as np
import pytest

import zrb_surface as zs
from zrb_surface import _core
from zrb_surface.model import _barrier_derivatives as barrier_derivatives
from zrb_surface.model._observables import OUTPUTS, observables

SHORT = dict(output_times=[1.0e4, 1.0e5], max_steps=100000)


@pytest.fixture(scope="module")
def short_run(example):
    return zs.run(example, sensitivities={"parameters": [1, 46, 351, 902], "threads": 2}, **SHORT)


def test_the_frame_is_long_with_words_and_units(short_run):
    s = short_run.sensitivities
    assert s.values.shape == (2, len(OUTPUTS), 4)
    f = s.frame
    assert list(f.columns) == ["time", "output", "parameter", "value", "unit"]
    assert len(f) == 2 * len(OUTPUTS) * 4
    assert set(f["output"]) == set(OUTPUTS)
    assert f.loc[f.output == "N(CH4)", "unit"].unique().tolist() == ["d ln(output) / d ln K"]
    assert f.loc[f.output == "D_13CH3D", "unit"].unique().tolist() == ["per mil per e-fold of K"]
    one = f[(f.output == "D_13CH3D") & (f.parameter == 351)]["value"].to_numpy()
    np.testing.assert_array_equal(one, s.value("D_13CH3D", 351))
    assert s.counters["threads"] == 1  # four vectors are one block


def test_the_run_itself_is_that_of_a_run_without_them(example, short_run):
    plain = zs.run(example, **SHORT)
    np.testing.assert_array_equal(plain.states, short_run.states)
    assert plain.console == short_run.console
    assert plain.sensitivities is None


def _difference(inputs, j, output, h=0.01):
    """Central difference of one output in ln K(j), tolerances tightened 1000 x."""
    s = inputs.settings
    tight = inputs.with_settings(rtol=s["rtol"] / 1000, atol=s["atol"] / 1000)
    K = barrier_derivatives.coefficients(tight)
    k = 892 if j == 902 else j - 1
    table = zs.rates(tight)
    values = []
    for sign in (1, -1):
        c = K.copy()
        c[k] *= math.exp(sign * h)
        t = table.copy()
        t["K"] = c
        v = observables(zs.run(tight, rates=t, **SHORT))[:, OUTPUTS.index(output)]
        values.append(np.log(v) if output in ("N(CH4)", "rate_CH4") else v)
    return (values[0] - values[1]) / (2 * h)


@pytest.mark.parametrize("output,j", [("D_13CH3D", 351), ("rate_CH4", 902), ("dD_CH3", 46)])
def test_a_value_agrees_with_a_pair_of_runs(example, short_run, output, j):
    expected = _difference(example, j, output)
    got = short_run.sensitivities.value(output, j)
    np.testing.assert_allclose(got, expected, rtol=0.01, atol=1e-4)


def test_against_standards_with_a_source_set(example):
    # With a source set the deltas are against VSMOW and VPDB, rescaled
    # row by row; their derivatives are rescaled with them.
    src = example.with_source(dD=-150, d13C=-40)
    r = zs.run(src, sensitivities={"parameters": [46]}, **SHORT)
    expected = _difference(src, 46, "dD_CH3")
    np.testing.assert_allclose(r.sensitivities.value("dD_CH3", 46), expected, rtol=0.01, atol=1e-4)


def test_options_are_checked(example):
    with pytest.raises(ValueError, match="sensitivities takes"):
        zs.run(example, sensitivities={"paramters": [1]}, **SHORT)
    with pytest.raises(ValueError, match="902"):
        zs.run(example, sensitivities={"parameters": [893]}, **SHORT)
    with pytest.raises(TypeError):
        zs.run(example, sensitivities="all", **SHORT)
    with pytest.raises(ValueError, match="keep_states"):
        zs.run(example, sensitivities={"parameters": [1]}, **SHORT).sensitivities.states_frame


def test_state_sensitivities_when_kept(example):
    r = zs.run(example, sensitivities={"parameters": [1, 902], "keep_states": True}, **SHORT)
    f = r.sensitivities.states_frame
    assert list(f.columns) == ["time", "species", "parameter", "value"]
    assert len(f) == 2 * 2 * 124
    # The sources are held fixed: no parameter moves them (beyond the
    # rounding of the solves with the factored iteration matrix).
    largest = f["value"].abs().max()
    assert (f.loc[f.species == r.species_names[3], "value"].abs() <= 1e-12 * largest).all()


def test_rate_derivatives_agree_with_the_rate_stage_differences(example):
    d = _core.rate_derivatives(example._core)
    got = {}
    for c, j, v in zip(d["barrier_coefficient"], d["barrier_reaction"], d["barrier_value"]):
        got.setdefault(int(j), {})[int(c)] = v
    reactions = [1, 25, 46, 115, 351, 475]
    expected = barrier_derivatives.lnk_per_barrier(example, [[j] for j in reactions], shift=1.0)
    for j, e in zip(reactions, expected):
        e = {k: v for k, v in e.items() if k != 902}
        assert set(got.get(j, {})) == set(e)
        for k in e:
            assert got[j][k] == pytest.approx(e[k], rel=1e-8)
    assert list(d["settings"])[:2] == ["temperature", "fixed-rate-factor"]
    assert d["per_setting"].shape == (10, 893)
    # ln K(902) = ln(removal): d/d removal = 1/removal.
    removal = example.settings["removal"]
    assert d["per_setting"][4, 892] == pytest.approx(1.0 / removal, rel=1e-7)
