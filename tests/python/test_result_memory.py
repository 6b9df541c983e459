"""What a kept Result holds, and what it gives back unchanged: the species
names as one shared tuple, the console kept compressed, the isotope values
and the coefficients of the inputs' own rate stage recomputed by the run's
own code (bench/memory_per_case.py measures what this saves)."""

import pickle

import numpy as np

import zrb_surface as zs
from zrb_surface import _core

SHORT = dict(output_times=[1.0e4, 1.0e5])


def test_a_result_gives_back_what_the_run_made(example):
    raw = _core.run(example._core, None, SHORT["output_times"], 1000, "none", ".", False)
    r = zs.run(example, **SHORT)
    assert r.console == raw["console"]
    np.testing.assert_array_equal(r.isotope_values, raw["isotopes"])
    assert r.isotope_values.tobytes() == raw["isotopes"].tobytes()
    # The coefficients the run integrated: its inputs' rate stage.
    with_rates = zs.run(example, rates=zs.rates(example), **SHORT)
    assert r.coefficients.tobytes() == with_rates.coefficients.tobytes()
    assert r == with_rates


def test_results_share_their_species_names(example):
    a = zs.run(example, **SHORT)
    b = zs.run(example.with_settings(temperature=260), **SHORT)
    assert a.species_names is b.species_names
    assert list(a.abundances.columns[1:]) == example.species_names


def test_a_result_pickles(example):
    r = zs.run(example.with_settings(temperature=270), **SHORT)
    back = pickle.loads(pickle.dumps(r))
    assert back == r
    assert back.console == r.console
