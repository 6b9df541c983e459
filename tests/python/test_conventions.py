"""The two Delta conventions: 1000 (R/R* - 1), the model's, and 1000 ln(R/R*)."""

import numpy as np
import pytest

import zrb_surface as zs
from zrb_surface.model._equilibrium import INVERSION_RANGE_C

TEMPERATURES = np.linspace(*INVERSION_RANGE_C, 1051)


def test_log_equilibrium_is_the_linear_one_converted_exactly():
    linear = zs.equilibrium(TEMPERATURES)
    log = zs.equilibrium(TEMPERATURES, convention="log")
    for key in ("D_13CH3D", "D_12CH2D2"):
        # 1000 ln(1 + linear/1000), ln(1 + x) formed as log1p(x), to the bit.
        assert np.array_equal(log[key], 1000.0 * np.log1p(linear[key] / 1000.0)), key
    # The figures at 0 C: 0.28 per mil in Delta 12CH2D2, 0.02 in Delta 13CH3D.
    at_zero = {k: zs.equilibrium(0.0)[k] - zs.equilibrium(0.0, convention="log")[k] for k in linear}
    assert at_zero["D_12CH2D2"] == pytest.approx(0.283, abs=0.001)
    assert at_zero["D_13CH3D"] == pytest.approx(0.022, abs=0.001)
    # A number gives a number.
    assert isinstance(zs.equilibrium(25.0, convention="log")["D_13CH3D"], float)


@pytest.mark.parametrize("to, back", [("log", "linear"), ("linear", "log")])
def test_convert_delta_round_trips(to, back):
    values = np.concatenate([np.linspace(-50.0, 300.0, 3501), [0.0, 1e-12, -1e-12, 2.0274883437785]])
    there = zs.convert_delta(values, to=to)
    again = zs.convert_delta(there, to=back)
    # A few units in the last place of the values (or of 1 per mil near 0).
    assert np.max(np.abs(again - values) / np.maximum(np.abs(values), 1e-3)) < 4 * np.finfo(float).eps
    one = zs.convert_delta(10.0, to="log")
    assert isinstance(one, float) and one == pytest.approx(1000.0 * np.log(1.01), rel=1e-15)
    assert zs.convert_delta(one, to="linear") == pytest.approx(10.0, rel=1e-15)


def test_unknown_conventions_name_the_two():
    for call in (lambda: zs.convert_delta(1.0, to="ln"), lambda: zs.equilibrium(10.0, convention="natural"),
                 lambda: zs.apparent_temperature(2.0, 4.0, convention="Log")):
        with pytest.raises(zs.InputError, match="'linear'.*'log'"):
            call()


def test_the_thermometers_read_the_same_temperature_in_either_convention():
    e = zs.equilibrium(np.array([20.0, 150.0, 600.0]))
    log = {k: zs.convert_delta(v, to="log") for k, v in e.items()}
    a = zs.apparent_temperature(e["D_13CH3D"], e["D_12CH2D2"], 0.1, 0.3)
    b = zs.apparent_temperature(log["D_13CH3D"], log["D_12CH2D2"], 0.1, 0.3, convention="log")
    for key in ("T_13CH3D", "T_12CH2D2"):
        np.testing.assert_allclose(b[key], a[key], atol=1e-9)
    # The same sample read as log values by mistake is another temperature.
    wrong = zs.apparent_temperature(e["D_13CH3D"], e["D_12CH2D2"], convention="log")
    assert np.all(wrong["T_12CH2D2"] < a["T_12CH2D2"])


def test_isotopes_named_in_the_log_convention(example):
    r = zs.run(example.with_settings(pass_count=3000))
    linear, log = r.isotopes_named(), r.isotopes_named(convention="log")
    for key in ("D_13CH3D", "D_12CH2D2"):
        assert np.array_equal(log[key].to_numpy(), zs.convert_delta(linear[key].to_numpy(), to="log"))
    untouched = [c for c in linear.columns if c not in ("D_13CH3D", "D_12CH2D2")]
    assert log[untouched].equals(linear[untouched])


def test_sample_tables_in_the_log_convention_are_read_as_the_models():
    from zrb_surface.io._samples import sample_list
    table = {"sample": "S", "D_13CH3D": 3.0, "sigma_D_13CH3D": 0.2, "D_12CH2D2": 10.0, "sigma_D_12CH2D2": 0.5,
             "dD": -200.0, "sigma_dD": 1.0}
    linear, = sample_list(table)
    log, = sample_list(table, convention="log")
    assert linear.values["D_12CH2D2"] == 10.0 and linear.notes == []
    assert log.values["D_12CH2D2"] == zs.convert_delta(10.0, to="linear")
    assert log.sigmas["D_12CH2D2"] == pytest.approx(0.5 * np.exp(0.01), rel=1e-15)
    assert log.values["dD"] == -200.0 and log.sigmas["dD"] == 1.0  # delta values are the same in both
    assert any("1000 ln(R/R*)" in n for n in log.notes)
    with pytest.raises(zs.InputError):
        sample_list(table, convention="ln")
