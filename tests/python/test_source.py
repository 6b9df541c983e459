"""Source composition: with_source, settings read back, deltas against the standards."""

import pickle

import numpy as np
import pytest

import zrb_surface as zs
from zrb_surface.model import _source as source

TIMES = np.geomspace(1e3, 1e7, 12)


@pytest.fixture(scope="module")
def default_run(example):
    return zs.run(example, output_times=TIMES)


def test_the_default_is_the_programs_seeding(example, default_run):
    assert example.with_source() == example
    s = example.source
    assert (s["D_H"], s["C13_C12"], s["set"]) == (0.000155576, 0.01123720034956932, False)
    # 1000 x (1.55576e-4 / 155.76e-6 - 1) = 1000 x (-184/155760) = -1.18130...
    assert s["dD"] == pytest.approx(-1.1813045711, abs=1e-9)
    # 0.01123720034956932 / 0.0112372 - 1 = 3.1108e-8
    assert s["d13C"] == pytest.approx(3.1108e-5, abs=1e-8)
    r = zs.run(example.with_source(), output_times=TIMES)
    assert r == default_run
    assert r.isotopes.equals(default_run.isotopes)
    # And without a source set the deltas are the program's, against the seeding.
    assert np.array_equal(default_run.isotopes.iloc[:, 1:-1].to_numpy(dtype=float), default_run.isotope_values)


def test_settings_read_back_and_sources_pickle(example):
    hot = example.with_settings(temperature=300.0).with_source(dD=-150.0, d13C=-40.0)
    assert hot.settings["temperature"] == 300.0
    assert hot.source["dD"] == pytest.approx(-150.0, abs=1e-12)
    assert hot.source["d13C"] == pytest.approx(-40.0, abs=1e-12)
    assert hot.source["D_H"] == 155.76e-6 * (1 + -150.0 / 1000)
    back = pickle.loads(pickle.dumps(hot))
    assert back == hot and back.source == hot.source
    # One element set, the other keeps the program's ratio.
    c_only = example.with_source(d13C=-40.0)
    assert c_only.source["D_H"] == 0.000155576 and c_only.source["set"]
    with pytest.raises(zs.InputError, match="finite and positive"):
        example.with_source(dD=-1000.0)


@pytest.mark.parametrize("dD, d13C, tol_D, tol_C", [
    (-100.0, None, 0.05, 0.001),   # the hydrogen source alone
    (200.0, None, 0.05, 0.001),
    (None, -40.0, 0.5, 0.001),     # the CO source: dD moves by about 13C/12C x the shift
    (-250.0, -60.0, 1.0, 0.001),
])
def test_a_shifted_source_shifts_methane_as_expected(example, default_run, dD, d13C, tol_D, tol_C):
    # At trace D and 13C the methane deltas move with their source:
    # 1 + delta' = (1 + delta)(1 + source')/(1 + source), all against the
    # standards. The clumped values do not depend on the source.
    shifted = example.with_source(dD=dD, d13C=d13C)
    r = zs.run(shifted, output_times=TIMES)
    base = source.against_standards(default_run.isotopes, default_run.states)
    s0, s1 = example.source, shifted.source
    for c, key, tol in (("dD_CH4(g)", "dD", tol_D), ("d13_CH4(g)", "d13C", tol_C)):
        expected = 1000 * ((1 + base[c] / 1000) * (1 + s1[key] / 1000) / (1 + s0[key] / 1000) - 1)
        assert np.max(np.abs(r.isotopes[c] - expected)) < tol, c
    for c in ("D_13CH3D", "D_CH2D2(g)_sto"):
        assert np.max(np.abs(r.isotopes[c] - default_run.isotopes[c])) < 0.01


def test_deltas_are_reported_against_the_standards(example):
    # dD = 0 and d13C = 0 sources: the methane deltas against VSMOW/VPDB
    # equal the program's deltas against its (then standard) seeding, row by row
    # rescaled by R_seeded / R_standard = 1 exactly.
    r = zs.run(example.with_source(dD=0.0, d13C=0.0), output_times=TIMES)
    raw = r.isotope_values
    Rd = r.states[:, 4] / r.states[:, 3]
    assert np.max(np.abs(Rd / 155.76e-6 - 1)) < 1e-8  # the integrator lets the source drift a little
    assert np.max(np.abs(r.isotopes["dD_CH4(g)"].to_numpy() - raw[:, 3])) < 1e-5
    # A source at dD = +1000 per mil: the program's value against the source
    # is near the same, the reported one is 1 + d = 2 (1 + d_src) larger.
    big = zs.run(example.with_source(dD=1000.0), output_times=TIMES)
    reported, program = big.isotopes["dD_CH4(g)"].to_numpy(), big.isotope_values[:, 3]
    assert np.allclose(1000 + reported, 2 * (1000 + program), rtol=1e-8, atol=0)
