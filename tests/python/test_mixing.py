"""Mixtures of two methanes and the combinatorial effect, against sums made by hand."""

import numpy as np
import pytest

import zrb_surface as zs

VSMOW, VPDB = 155.76e-6, 0.0112372
A = {"dD": -300.0, "d13C": -60.0, "D_13CH3D": 3.0, "D_12CH2D2": 10.0}
B = {"dD": -100.0, "d13C": -30.0, "D_13CH3D": 5.0, "D_12CH2D2": 15.0}


def by_hand(m):
    """Molecule fractions of 12CH4, 12CH3D, 12CH2D2, 13CH4, 13CH3D from the
    chance of D at a position (p = R/(1+R)) and of 13C at the carbon, the two
    clumped species raised by their Delta, all ten isotopologues summed."""
    rd = (1 + m["dD"] / 1000) * VSMOW
    rc = (1 + m["d13C"] / 1000) * VPDB
    p, q = rd / (1 + rd), rc / (1 + rc)
    h = [(1 - p) ** 4, 4 * p * (1 - p) ** 3, 6 * p * p * (1 - p) ** 2, 4 * p ** 3 * (1 - p), p ** 4]
    f = {("12", n): (1 - q) * h[n] for n in range(5)}
    f.update({("13", n): q * h[n] for n in range(5)})
    f[("13", 1)] *= 1 + m["D_13CH3D"] / 1000
    f[("12", 2)] *= 1 + m["D_12CH2D2"] / 1000
    total = sum(f.values())
    return {k: v / total for k, v in f.items()}


def test_a_50_50_mixture_is_the_isotopologue_sum_by_hand():
    fa, fb = by_hand(A), by_hand(B)
    x = {k: 0.5 * fa[k] + 0.5 * fb[k] for k in fa}
    expected = {
        "dD": 1000 * (x[("12", 1)] / (4 * x[("12", 0)]) / VSMOW - 1),
        "d13C": 1000 * (x[("13", 0)] / x[("12", 0)] / VPDB - 1),
        "D_13CH3D": 1000 * (x[("13", 1)] * x[("12", 0)] / (x[("12", 1)] * x[("13", 0)]) - 1),
        "D_12CH2D2": 1000 * (x[("12", 2)] * x[("12", 0)] / (0.375 * x[("12", 1)] ** 2) - 1),
    }
    got = zs.mix(A, B, [0.5]).iloc[0]
    for q, v in expected.items():
        assert got[q] == pytest.approx(v, abs=1e-9), q
    # Mixing is not linear in Delta: the 200 per mil gap in dD lifts Delta
    # 12CH2D2 above the mean of the two, by about (1/3 + ...)(dD gap)^2 / 4 ~ 8 per mil.
    assert got["D_12CH2D2"] - 12.5 > 5.0
    assert got["dD"] == pytest.approx(-200.0, abs=0.5)


def test_the_end_members_and_a_sample_mixed_with_itself_come_back():
    for m in (A, B, {"dD": 0.0, "d13C": 0.0, "D_13CH3D": 0.0, "D_12CH2D2": 0.0}):
        same = zs.mix(m, m, [0.0, 0.3, 0.5, 1.0])
        for q, v in m.items():
            np.testing.assert_allclose(same[q], v, atol=1e-10, err_msg=q)
    ends = zs.mix(A, B, [0.0, 1.0])
    for q in A:
        assert ends[q][0] == pytest.approx(A[q], abs=1e-10) and ends[q][1] == pytest.approx(B[q], abs=1e-10)
    curve = zs.mixing_curve(A, B, points=11)
    assert len(curve) == 11 and curve["fraction_b"].tolist() == pytest.approx(np.linspace(0, 1, 11).tolist())
    # Under the log convention the same mixture, converted.
    log_a = dict(A, D_13CH3D=zs.convert_delta(3.0, to="log"), D_12CH2D2=zs.convert_delta(10.0, to="log"))
    log_b = dict(B, D_13CH3D=zs.convert_delta(5.0, to="log"), D_12CH2D2=zs.convert_delta(15.0, to="log"))
    both = zs.mix(log_a, log_b, [0.5], convention="log").iloc[0]
    assert zs.convert_delta(both["D_12CH2D2"], to="linear") == pytest.approx(zs.mix(A, B, [0.5])["D_12CH2D2"][0],
                                                                             abs=1e-9)


def test_mix_refuses_what_it_cannot_use():
    with pytest.raises(ValueError, match="missing: D_12CH2D2"):
        zs.mix({"dD": 0, "d13C": 0, "D_13CH3D": 0}, B, [0.5])
    with pytest.raises(ValueError, match="between 0 and 1"):
        zs.mix(A, B, [1.5])
    with pytest.raises(zs.InputError):
        zs.mix(dict(A, D47=1.0), B, [0.5])
    # Aliases of the quantities are accepted.
    aliased = {"dD_CH4(g)": -300.0, "d13_CH4(g)": -60.0, "Delta_13CH3D": 3.0, "D_CH2D2(g)_sto": 10.0}
    assert zs.mix(aliased, B, [0.5]).equals(zs.mix(A, B, [0.5]))


def test_combinatorial_effects():
    # Two pools of one D/H: no effect.
    same = zs.combinatorial([-150.0, -150.0], [0.75, 0.25])
    assert same["D_12CH2D2"] == pytest.approx(0.0, abs=1e-12) and same["D_13CH3D"] == pytest.approx(0.0, abs=1e-12)
    assert zs.combinatorial([-150.0, -150.0], [0.5, 0.5])["D_12CH2D2"] == 0.0
    # Three positions from a pool of R1, one from R2: 12CH3D/12CH4 = 3 R1 + R2,
    # 12CH2D2/12CH4 = 3 R1^2 + 3 R1 R2 (three pairs within the pool, three across).
    r1, r2 = 0.9 * VSMOW, 0.6 * VSMOW
    hand = 1000 * ((3 * r1 * r1 + 3 * r1 * r2) / (0.375 * (3 * r1 + r2) ** 2) - 1)
    c = zs.combinatorial([-100.0, -400.0], [0.75, 0.25])
    assert c["D_12CH2D2"] == pytest.approx(hand, rel=1e-12)
    assert c["D_12CH2D2"] == pytest.approx(-8.26446, abs=1e-5)  # -(1000/3)(0.6975/0.825^2 - 1)
    assert c["D_13CH3D"] == pytest.approx(0.0, abs=1e-12) and c["dD"] == pytest.approx(-175.0, abs=1e-9)
    # Always a deficit, larger as the pools part.
    spreads = [zs.combinatorial([-150.0 + g, -150.0 - g], [0.5, 0.5])["D_12CH2D2"] for g in (10, 50, 100, 200)]
    assert all(np.diff(spreads) < 0) and spreads[0] < 0
    with pytest.raises(ValueError, match="summing to 1"):
        zs.combinatorial([-100.0, -200.0], [0.7, 0.2])
    with pytest.raises(ValueError, match="one weight per pool"):
        zs.combinatorial([-100.0, -200.0], [1.0])
