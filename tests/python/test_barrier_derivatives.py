"""d ln K / d barrier from the rate stage (zrb_surface.barrier_derivatives)."""

import math

import numpy as np
import pytest

import zrb_surface as zs
from zrb_surface.model import _barrier_derivatives as barriers

# The rate stage's constants (driver/physical_constants.h).
M_NUCLEON = 1.66056e-27
PI = 3.14159265358
H = 6.62618e-34
KB = 1.38066e-23


def dlnk_dG_tunnelling(G, T, m, a):
    """d ln K / dG for K = A kappa exp(-G/T), differentiated by hand:
    x = G/T, y = sqrt(2 m kB G) 2 a pi^2 / h (so dy/dG = y / 2G),
    ln kappa = x - ln(y - x) + ln(y e^-x - x e^-y)."""
    x = G / T
    y = math.sqrt(m * 2 * G * KB) * (2 * a * PI * PI) / H
    dx, dy = 1.0 / T, y / (2.0 * G)
    u = y * math.exp(-x) - x * math.exp(-y)
    du = dy * math.exp(-x) - y * dx * math.exp(-x) - dx * math.exp(-y) + x * dy * math.exp(-y)
    return dx - (dy - dx) / (y - x) + du / u - 1.0 / T


def test_outside_the_tunnelling_ranges_a_barrier_moves_ln_k_by_minus_one_over_T(example):
    T = 523.15
    reactions = [2, 5, 13, 121, 300, 580, 891]
    for j, column in zip(reactions, barriers.lnk_per_barrier(example, [[j] for j in reactions])):
        assert list(column) == [j]
        assert column[j] * T == pytest.approx(-1.0, rel=1e-9)


@pytest.mark.parametrize("j, width_factor", [(19, 1.0), (45, 1.0), (46, 1.0), (475, 1.0), (476, 0.8)])
def test_inside_the_tunnelling_ranges_the_correction_follows_the_barrier(example, j, width_factor):
    inputs = example.with_settings(width_factor=width_factor)
    T = inputs.settings["temperature"] + 273.15
    table = zs.rates(inputs)
    reactant_2 = table.loc[j, "reactants"][1]
    m = inputs.species(inputs.species_names.index(reactant_2) + 1)[2] * M_NUCLEON
    a = inputs.settings["barrier_width"] * (width_factor if j > 430 else 1.0)
    expected = dlnk_dG_tunnelling(table.loc[j, "barrier_K"], T, m, a)
    (column,) = barriers.lnk_per_barrier(inputs, [[j]])
    assert column[j] == pytest.approx(expected, rel=1e-7)
    # A correction of about one per cent of 1/T, not nothing.
    assert 0.002 < abs(column[j] * T + 1.0) < 0.05


@pytest.mark.parametrize("settings, j, moved", [
    ({}, 1, [1, 431]),                    # K(431) is a copy of K(1)
    ({}, 431, []),                        # so its own barrier enters no K
    ({}, 351, []),                        # methane desorption: the fixed rate
    ({}, 797, []),                        # a zero entry
    ({"switch_7": 1}, 45, list(range(45, 115))),
    ({"switch_7": 1}, 46, []),
    ({"switch_6": 1}, 25, [25] + list(range(26, 45)) + list(range(456, 475))),
])
def test_the_coefficients_that_follow_a_barrier(example, settings, j, moved):
    (column,) = barriers.lnk_per_barrier(example.with_settings(**settings), [[j]])
    assert sorted(column) == moved


def test_a_group_moves_together(example):
    (column,) = barriers.lnk_per_barrier(example, [[45, 46, 121]])
    single = barriers.lnk_per_barrier(example, [[45], [46], [121]])
    assert sorted(column) == [45, 46, 121]
    for j, alone in zip((45, 46, 121), single):
        assert column[j] == pytest.approx(alone[j], rel=1e-9)
    np.testing.assert_array_equal(barriers.shifted_coefficients(example, [45], 0.0),
                                  barriers.coefficients(example))


@pytest.mark.parametrize("settings", [{}, {"switch_5": 1, "switch_6": 1, "switch_7": 1, "temperature": 350.0}])
def test_the_library_gives_every_reaction_what_the_rate_stage_differences_give(example, settings):
    # per_barrier: one call of the library (analytic) for every reaction;
    # lnk_per_barrier: two rate stages per reaction from Python. Reactions
    # outside and inside the tunnelling ranges, K(431) following reaction 1,
    # the fixed methane desorption (no barrier), and with the switch rules on
    # a reaction whose barrier many coefficients follow.
    inputs = example.with_settings(**settings)
    library = barriers.per_barrier(inputs)
    reactions = [1, 2, 13, 45, 46, 352, 431, 475, 545]
    for j, column in zip(reactions, barriers.lnk_per_barrier(inputs, [[j] for j in reactions], shift=1.0)):
        mine = library.get(j, {})
        assert sorted(mine) == sorted(column), j
        for i, value in column.items():
            assert mine[i] == pytest.approx(value, rel=1e-6), (j, i)


def test_per_setting_is_per_unit_of_each_setting_in_the_order_asked(example):
    d = barriers.per_setting(example, ["removal", "temperature"])
    assert d.shape == (2, 893)
    # The removal coefficient is the setting itself: d ln K(902) / d removal = 1 / removal.
    assert d[0, 892] == pytest.approx(1.0 / example.settings["removal"], rel=1e-6)
    assert np.count_nonzero(d[0]) == 1
    assert d[1, 1] == pytest.approx(barriers.per_setting(example, ["temperature"])[0, 1], rel=0, abs=0)
    with pytest.raises(ValueError, match="removal is 0"):
        barriers.per_setting(example.with_settings(removal=0.0), ["removal"])
