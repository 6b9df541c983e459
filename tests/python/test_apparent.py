"""Equilibrium curves and apparent clumped temperatures."""

import re

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from zrb_surface.model._equilibrium import INVERSION_RANGE_C, alphas


def test_the_curves_are_the_rate_stages_to_the_last_bit(example):
    # The C++ tests pin alpha at 298.15 K (summed from the constant term up).
    a13, a22 = alphas(25.0)
    assert (a13, a22) == (1.0057770632156788, 1.019733582569112)
    # And the program's console prints the factors it uses, in full.
    for t in (-40.0, 0.0, 137.5, 250.0, 980.0):
        console = zs.run(example.with_settings(temperature=t, pass_count=1000)).console
        printed = [float(v) for v in re.findall(r"Alpha_EQ \S+ = (\S+)", console)]
        assert printed == list(alphas(t)), t
        e = zs.equilibrium(t)
        assert e == {"D_13CH3D": 1000.0 * (printed[0] - 1.0), "D_12CH2D2": 1000.0 * (printed[1] - 1.0)}


def test_both_curves_fall_on_the_inversion_range_and_13CH3D_turns_over_below():
    t = np.linspace(*INVERSION_RANGE_C, 105001)
    e = zs.equilibrium(t)
    assert np.all(np.diff(e["D_13CH3D"]) < 0) and np.all(np.diff(e["D_12CH2D2"]) < 0)
    colder = zs.equilibrium(np.linspace(-70.0, -50.0, 201))["D_13CH3D"]
    assert 0 < np.argmax(colder) < 200  # the maximum near -62 C


def test_round_trip_within_a_hundredth_of_a_degree():
    t = np.concatenate([np.linspace(*INVERSION_RANGE_C, 4201), [-50.0, 1000.0, 0.0, 25.0]])
    e = zs.equilibrium(t)
    back = zs.apparent_temperature(D_13CH3D=e["D_13CH3D"], D_12CH2D2=e["D_12CH2D2"])
    assert np.max(np.abs(back["T_13CH3D"] - t)) < 0.01
    assert np.max(np.abs(back["T_12CH2D2"] - t)) < 0.01
    assert back["concordant"] is None  # no errors, no test
    assert np.max(np.abs(back["concordance_gap"])) < 1e-9
    tested = zs.apparent_temperature(e["D_13CH3D"], e["D_12CH2D2"], 0.1, 0.3)
    assert tested["concordant"].all() and np.max(tested["equilibrium_chi2"]) < 1e-12


@pytest.mark.parametrize("D13, D22, T13_nan, T22_nan, note", [
    (9.0, 4.0, True, False, "above the curve"),     # Delta 13CH3D beyond the -50 C value
    (-0.5, 4.0, True, False, "below the curve"),    # anti-clumped
    (2.0, 40.0, False, True, "above the curve"),
    (2.0, 0.1, False, True, "below the curve"),     # hotter than 1000 C
    (float("nan"), 4.0, True, False, "no Delta 13CH3D value"),
])
def test_values_outside_the_curves_are_nan_with_the_reason(D13, D22, T13_nan, T22_nan, note):
    a = zs.apparent_temperature(D_13CH3D=D13, D_12CH2D2=D22)
    assert np.isnan(a["T_13CH3D"]) == T13_nan and np.isnan(a["T_12CH2D2"]) == T22_nan
    assert note in (a["note_13CH3D"] if T13_nan else a["note_12CH2D2"])
    assert (a["note_12CH2D2"] if T13_nan else a["note_13CH3D"]) == ""
    assert a["concordant"] is None


def test_concordance_gap_and_single_values():
    e = zs.equilibrium(150.0)
    for shift in (0.9, 1.1, -0.9, -1.1):
        a = zs.apparent_temperature(e["D_13CH3D"], e["D_12CH2D2"] + shift)
        assert a["concordance_gap"] == pytest.approx(shift, abs=1e-9)
    only = zs.apparent_temperature(D_12CH2D2=e["D_12CH2D2"])
    assert only["T_12CH2D2"] == pytest.approx(150.0, abs=1e-9) and np.isnan(only["T_13CH3D"])
    assert "concordant" not in only
    with pytest.raises(ValueError, match="give D_13CH3D"):
        zs.apparent_temperature()


def test_result_apparent_is_the_inversion_of_each_row(example):
    r = zs.run(example)
    a = r.apparent
    assert list(a.columns[:4]) == ["time", "T_13CH3D", "T_12CH2D2", "concordant"]
    assert a["time"].tolist() == r.times.tolist()
    iso = r.isotopes
    for k in (0, 10, 19):
        one = zs.apparent_temperature(iso["D_13CH3D"][k], iso["D_CH2D2(g)_sto"][k])
        assert np.array_equal(a["T_13CH3D"][k], one["T_13CH3D"], equal_nan=True)
        assert np.array_equal(a["T_12CH2D2"][k], one["T_12CH2D2"], equal_nan=True)
        assert pd.isna(a["concordant"][k]) and one["concordant"] is None
    # The example's early rows are anti-clumped: no temperature, and why.
    assert np.isnan(a["T_13CH3D"][0]) and "anti-clumped" in a["note_13CH3D"][0]


def test_a_run_driven_to_equilibrium_gives_back_its_temperature(example):
    # Fast exchange and a long run: the methane reaches the steady state of
    # formation and removal against exchange. Its offset from equilibrium
    # falls as 1/exchange prefactor, so it is kinetic, not in the Delta
    # definitions (docs/samples.md lists the offsets).
    times = np.geomspace(1e3, 1e10, 8)
    offsets = {}
    for prefactor in (1e3, 1e5):
        r = zs.run(example.with_settings(temperature=150.0, exchange_prefactor=prefactor),
                   output_times=times)
        last = r.apparent_temperatures(sigma_D_13CH3D=0.1, sigma_D_12CH2D2=0.3).iloc[-1]
        offsets[prefactor] = (last["T_13CH3D"] - 150.0, last["T_12CH2D2"] - 150.0)
        assert last["concordant"] and last["equilibrium_p"] > 0.99
    assert 0 < offsets[1e5][0] < 0.001 and 0 < offsets[1e5][1] < 0.001
    assert offsets[1e3][0] / offsets[1e5][0] == pytest.approx(100, rel=0.05)
    assert offsets[1e3][1] / offsets[1e5][1] == pytest.approx(100, rel=0.05)
