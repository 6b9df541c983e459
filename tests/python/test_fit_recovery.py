"""Fits recover what they were given: noise-free samples on three input sets, the intervals' coverage
(a subset of tools/fit_coverage.py), MINOS against the crossings searched side by side."""

import pytest

from zrb_surface.analysis._fit import fit

from conftest import load_tool

recovery = load_tool("fit_recovery")


@pytest.fixture(scope="module")
def input_sets(example_inputs):
    return recovery.input_sets(example_inputs)


# ------------------------------------------------------------------ recovery and coverage

@pytest.mark.parametrize("set_name", ["example", "switches 3, 7 and removal 3e-5", "switches 5, 6 and a source"])
@pytest.mark.parametrize("case", [0, 1], ids=["temperature", "temperature and exchange"])
def test_recovers_noise_free_samples_between_rows_and_off_grid(input_sets, set_name, case):
    truth, t, vary = recovery.CASES[case]
    r = recovery.recover(input_sets[set_name], truth, t, vary)
    assert abs(r["temperature error C"]) <= 0.5, r
    assert abs(r["time error %"]) <= 2.0, r
    assert r["chi2"] < 0.01 and r["explains"], r
    assert all(v for k, v in r.items() if k.endswith("inside 68 %")), r


def test_intervals_cover_the_truth_on_a_subset_of_the_study(example_inputs):
    # tools/fit_coverage.py draws 120 noisy samples; here 12 of the same kind,
    # fitted side by side in the fast mode. Binomial 99 % ranges for 12 draws:
    # 68 % intervals cover 4 to 12 of them, 95 % intervals at least 9.
    study = load_tool("fit_coverage")
    truth = {"temperature": 207.3}
    samples = study.noisy_draws(recovery.made_sample(example_inputs, truth, 3.37e5), 12, seed=5)
    fits = fit(example_inputs, samples, {"temperature": (100.0, 300.0)}, progress=False, fast=True)
    assert [f.name for f in fits] == [f"draw {k}" for k in range(12)]
    for name, (c68, c95) in study.coverage(fits, dict(truth, time=3.37e5)).items():
        assert 4 <= round(12 * c68) <= 12, (name, c68)
        assert round(12 * c95) >= 9, (name, c95)


def test_minos_gives_the_intervals_of_the_held_values_searched_side_by_side(example_inputs):
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    vary = {"temperature": (100.0, 300.0)}
    side_by_side = fit(example_inputs, sample, vary, progress=False, fast=True).intervals
    minos = fit(example_inputs, sample, vary, progress=False, minos=True, fast=True)
    assert "(MINOS)" in minos.report()
    for name in ("temperature", "time"):
        width = side_by_side.loc[name, "high95"] - side_by_side.loc[name, "low95"]
        for key in ("low68", "high68", "low95", "high95"):
            assert abs(minos.intervals.loc[name, key] - side_by_side.loc[name, key]) < 0.03 * width, (name, key)
