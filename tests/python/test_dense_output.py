"""The step polynomials of a run: gas methane's values between the rows, to the integration's accuracy."""

import pickle

import numpy as np
import pytest

import zrb_surface as zs
from zrb_surface.model._dense_output import METHANE_COLUMNS

ROWS = np.geomspace(1e3, 1e7, 41)


def test_at_the_rows_the_polynomials_give_the_rows_bit_for_bit(example):
    for inputs in (example, example.with_source(dD=-150.0, d13C=-40.0)):
        r = zs.run(inputs, output_times=ROWS, dense_species="methane")
        at = r.methane_at(r.times)
        for column in METHANE_COLUMNS:
            assert np.array_equal(at[column].to_numpy(), r.isotopes[column].to_numpy()), column


def test_between_rows_they_give_what_a_row_there_gives(example):
    r = zs.run(example, output_times=ROWS, dense_species="methane")
    between = np.sqrt(ROWS[20:30] * ROWS[21:31])
    with_rows = zs.run(example, output_times=np.sort(np.concatenate([ROWS, between])))
    expected = with_rows.isotopes.set_index("time").loc[between]
    at = r.methane_at(between)
    for column in METHANE_COLUMNS:
        assert np.array_equal(at[column].to_numpy(), expected[column].to_numpy()), column
    # ... and agree with a run at tolerances 1000 times tighter within a few hundredths
    # of the sigma of any measurement (0.1 per mil for delta 13C).
    tight = zs.run(example.with_settings(rtol=1e-9, atol=1e-7), output_times=between, max_steps=100000)
    for column in ("d13_CH4(g)", "dD_CH4(g)", "D_13CH3D", "D_CH2D2(g)_sto"):
        assert np.abs(at[column].to_numpy() - tight.isotopes[column].to_numpy()).max() < 2e-3, column


def test_a_failed_run_keeps_its_steps_up_to_the_failure(example):
    with pytest.raises(zs.IntegrationError) as e:
        zs.run(example.with_settings(temperature=206.0), output_times=ROWS, dense_species="methane",
               recover=False)
    r = e.value.result
    assert r.dense.end > r.times[-1]  # steps past the last row, up to the failure
    inside = r.methane_at([r.times[-1], r.dense.end, 1.001 * r.dense.end])
    assert np.isfinite(inside["D_13CH3D"].iloc[:2]).all() and np.isnan(inside["D_13CH3D"].iloc[2])


def test_dense_output_pickles_and_is_asked_for(example):
    r = zs.run(example, output_times=ROWS[:5], dense_species=[24, 30])
    back = pickle.loads(pickle.dumps(r))
    assert np.array_equal(back.dense.values(ROWS[:5]), r.dense.values(ROWS[:5]))
    assert np.array_equal(r.dense.species_at(ROWS[:5], [30])[:, 0], r.abundance(30))
    with pytest.raises(ValueError, match="dense_species='methane'"):
        r.methane_at([1e3])
    with pytest.raises(ValueError, match="dense_species='methane'"):
        zs.run(example, output_times=ROWS[:5]).methane_at([1e3])
    with pytest.raises(ValueError, match="1 to 124"):
        zs.run(example, output_times=ROWS[:5], dense_species=[0])


def test_steps_a_restart_integrates_again_are_left_out():
    # Steps of 1 s to t = 5, then a restart from t = 3 with steps of 0.5 s: the first
    # attempt's steps ending after 3 are superseded.
    from zrb_surface.model._dense_output import DenseOutput
    ends = np.array([1.0, 2.0, 3.0, 4.0, 5.0, 3.5, 4.0, 4.5, 5.0, 5.5])
    sizes = np.array([1.0] * 5 + [0.5] * 5)
    history = np.zeros((10, 6, 1))
    history[:, 0, 0] = np.arange(10)  # constant pieces, numbered
    d = DenseOutput({"species": [24], "step_end": ends, "step_size": sizes, "scale": sizes,
                     "order": np.ones(10, dtype=int), "history": history})
    assert list(d.step_end) == [1.0, 2.0, 3.0, 3.5, 4.0, 4.5, 5.0, 5.5]
    assert list(d.values([0.5, 2.9, 3.2, 5.2])[:, 0]) == [0.0, 2.0, 5.0, 9.0]
