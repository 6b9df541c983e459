"""One vocabulary: every function and command that takes a quantity or a
setting accepts its canonical name and every alias (a setting with - or _),
and refuses an unknown name with an InputError that lists the names.

The names come from the tables themselves (zs.quantities(),
zs.settings_table()), so a name added there is tested everywhere here.
"""

import matplotlib

matplotlib.use("Agg")

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
import zrb_surface.plot as zplot
from zrb_surface.analysis._fit_parameters import parse_vary
from zrb_surface.analysis._sensitivity_settings import numeric_setting_name as _setting_name
from zrb_surface.cli import fit as fit_command
from zrb_surface.cli import sensitivity as sensitivity_command
from zrb_surface.cli import sweep as sweep_command
from zrb_surface.cli._options import setting_values
from zrb_surface.io._samples import sample_list
from zrb_surface.model._observables import OUTPUTS, output_columns

from conftest import EXAMPLE

QUANTITIES = zs.quantities()
# (canonical name, one of its accepted names), every accepted name of every quantity.
ALIASES = [(name, alias) for name, row in QUANTITIES.iterrows()
           for alias in dict.fromkeys((name, row["column"], row["csv_column"]) + row["aliases"])]
MEASURED_ALIASES = [(n, a) for n, a in ALIASES if QUANTITIES.loc[n, "measured"]]
SETTINGS = zs.settings_table()
SPELLINGS = [(name, spelling) for name in SETTINGS.index for spelling in dict.fromkeys((name, name.replace("-", "_")))]
UNKNOWN_QUANTITY, UNKNOWN_SETTING = "D_13CH2D2", "exchange_prefacter"


@pytest.fixture(scope="module")
def short(example):
    return example.with_settings(pass_count=2000)


def refuses_the_quantity(error):
    text = str(error.value)
    return (isinstance(error.value, zs.InputError) and f"no quantity named {UNKNOWN_QUANTITY!r}" in text
            and all(name in text for name in ("D_12CH2D2", "D_CH2D2(g)_sto", "D_13CH3D")))


def refuses_the_setting(error):
    text = str(error.value)
    return (isinstance(error.value, zs.InputError) and f"no setting named {UNKNOWN_SETTING!r}" in text
            and all(name in text for name in SETTINGS.index))


# ------------------------------------------------------------------ the tables

def test_every_name_of_a_quantity_is_one_quantity():
    names = [alias for _, alias in ALIASES]
    assert len(names) == len(set(names)), "a name stands for two quantities"
    assert list(QUANTITIES.index[:10]) == ["dD_CH", "dD_CH2", "dD_CH3", "dD", "d13C_CH2", "d13C_CH3", "d13C",
                                           "D_12CH2D2", "D_13CH3D", "N_CH4"]
    assert set(QUANTITIES.index) >= {"dD", "d13C", "D_13CH3D", "D_12CH2D2", "N_CH4", "rate_CH4"}
    # The results' columns are the isotope file's, and the CSV's those of zrb-csv.
    assert tuple(QUANTITIES["column"][:10]) == zs.model._quantities.ISOTOPE_COLUMNS
    assert tuple(QUANTITIES["csv_column"][:10]) == zs.io.ISOTOPE_COLUMNS[1:]


@pytest.mark.parametrize("name, alias", ALIASES)
def test_quantity_accepts_every_name(name, alias):
    assert zs.quantity(alias).name == name
    assert zs.quantity(f"  {alias} ").name == name


@pytest.mark.parametrize("name, spelling", SPELLINGS)
def test_setting_accepts_either_spelling(name, spelling):
    assert zs.setting(spelling).name == name


def test_unknown_names_are_input_errors_listing_the_names():
    with pytest.raises(zs.InputError) as e:
        zs.quantity(UNKNOWN_QUANTITY)
    assert refuses_the_quantity(e)
    with pytest.raises(ValueError) as e:  # an InputError is a ValueError
        zs.setting(UNKNOWN_SETTING)
    assert refuses_the_setting(e)


# ------------------------------------------------------------------ quantities, function by function

@pytest.mark.parametrize("name, alias", [(n, a) for n, a in ALIASES if n in {zs.quantity(o).name for o in OUTPUTS}])
def test_sensitivity_outputs_take_every_name(name, alias):
    # The resolver sensitivity() and zrb-sensitivity --outputs use.
    assert output_columns([alias]) == [zs.quantity(name).column]


def test_sensitivity_with_aliases_is_the_sensitivity_with_the_columns(short):
    by_alias = zs.sensitivity(short, parameters=[45], outputs=["D_12CH2D2", "Delta_13CH3D", "N_CH4"], check=0)
    by_column = zs.sensitivity(short, parameters=[45], outputs=["D_CH2D2(g)_sto", "D_13CH3D", "N(CH4)"], check=0)
    pd.testing.assert_frame_equal(by_alias.table, by_column.table)
    with pytest.raises(zs.InputError) as e:
        zs.sensitivity(short, outputs=["D_12CH2D2", UNKNOWN_QUANTITY])
    assert refuses_the_quantity(e)


@pytest.mark.parametrize("name, alias", MEASURED_ALIASES)
def test_a_sample_column_may_use_every_name(name, alias):
    sample = sample_list(pd.DataFrame({alias: [1.5], f"sigma_{alias}": [0.25]}))[0]
    assert sample.measured == [name]
    assert sample.values[name] == 1.5 and sample.sigmas[name] == 0.25


def test_an_unknown_sample_column_is_refused_with_the_names():
    with pytest.raises(ValueError, match="not a quantity the fit knows") as e:
        sample_list(pd.DataFrame({"D_12CH2D2x": [1.0], "sigma_D_12CH2D2x": [0.1]}))
    assert "D_12CH2D2" in str(e.value) and "Delta_12CH2D2" in str(e.value)


def test_isotopes_named_gives_the_canonical_names(short):
    r = zs.run(short)
    named = r.isotopes_named()
    assert list(named.columns) == ["time"] + list(QUANTITIES.index[:10]) + ["resolved"]
    np.testing.assert_array_equal(named.to_numpy(), r.isotopes.to_numpy())


@pytest.fixture(scope="module")
def ensemble(short):
    return zs.monte_carlo(short, {8: 50.0}, n=2, seed=1, threads=2)


@pytest.mark.parametrize("name, alias", [(n, a) for n, a in ALIASES if n in QUANTITIES.index[:10]])
def test_monte_carlo_trajectories_take_every_name(ensemble, name, alias):
    np.testing.assert_array_equal(ensemble.trajectories(alias), ensemble.trajectories(name))


def test_monte_carlo_and_figures_refuse_an_unknown_quantity(ensemble, short, tmp_path):
    with pytest.raises(zs.InputError) as e:
        ensemble.trajectories(UNKNOWN_QUANTITY)
    assert refuses_the_quantity(e)
    zplot.monte_carlo_bands(ensemble, tmp_path / "bands.png", outputs=("d13_CH4(g)", "dD", "Delta_13CH3D",
                                                                       "D_CH2D2_permil"))
    assert (tmp_path / "bands.png").stat().st_size > 0
    with pytest.raises(zs.InputError) as e:
        zplot.monte_carlo_bands(ensemble, tmp_path / "no.png", outputs=("dD", UNKNOWN_QUANTITY, "d13C", "D_13CH3D"))
    assert refuses_the_quantity(e)


def test_sensitivity_figures_take_every_name_of_their_output(short):
    s = zs.sensitivity(short, parameters=[45, 46], outputs=["D_12CH2D2"], check=0)
    for alias in ("D_12CH2D2", "D_CH2D2(g)_sto", "D_CH2D2_permil", "Delta_12CH2D2"):
        fig = zplot.sensitivity_tornado(s, alias)
        assert "Δ¹²CH₂D₂" in fig.axes[0].get_xlabel()
        matplotlib.pyplot.close(fig)
    with pytest.raises(zs.InputError) as e:
        zplot.sensitivity_tornado(s, UNKNOWN_QUANTITY)
    assert refuses_the_quantity(e)


# ------------------------------------------------------------------ settings, function by function

@pytest.mark.parametrize("name, spelling", SPELLINGS)
def test_settings_of_inputs_and_files_take_either_spelling(example, name, spelling):
    value = example.settings[name.replace("-", "_")]
    if name == "species-file":
        return  # a text: changing it needs another species file
    assert example.with_settings(**{spelling: value}) == example
    run_inputs = zs.RunInputs.read(f"{EXAMPLE}/ZRB_surface_EQ_inputs.dat")
    assert run_inputs.value(spelling) == run_inputs.value(name)
    assert run_inputs.with_values({spelling: run_inputs.value(name)}) == "\n".join(run_inputs.lines)
    assert setting_values([f"{spelling}={value}"]) == {name.replace("-", "_"): str(value)}


def test_every_entry_point_refuses_an_unknown_setting(example, short):
    for attempt in (lambda: example.with_settings(**{UNKNOWN_SETTING: 1.0}),
                    lambda: zs.RunInputs.read(f"{EXAMPLE}/ZRB_surface_EQ_inputs.dat").value(UNKNOWN_SETTING),
                    lambda: setting_values([f"{UNKNOWN_SETTING}=1"]),
                    lambda: _setting_name(UNKNOWN_SETTING),
                    lambda: zs.sensitivity(short, by="setting", parameters=[UNKNOWN_SETTING])):
        with pytest.raises(zs.InputError) as e:
            attempt()
        assert refuses_the_setting(e)
    with pytest.raises(zs.InputError, match=f"cannot vary {UNKNOWN_SETTING!r}"):
        parse_vary({UNKNOWN_SETTING: (1.0, 2.0)})


@pytest.mark.parametrize("spelling", ["exchange-prefactor", "exchange_prefactor"])
def test_analyses_take_either_spelling(spelling):
    assert _setting_name(spelling) == "exchange-prefactor"
    assert [p.name for p in parse_vary({spelling: (1.0, 2.0)})] == ["exchange_prefactor"]


# ------------------------------------------------------------------ the commands

@pytest.mark.parametrize("spelling", ["exchange-prefactor", "exchange_prefactor"])
def test_zrb_sweep_takes_either_spelling(spelling):
    assert sweep_command.parse_grid([f"{spelling}=1e13,2e13"]) == [("exchange-prefactor", ["1e13", "2e13"])]


def test_the_commands_refuse_unknown_names_as_usage_errors(tmp_path, capsys):
    samples = tmp_path / "samples.csv"
    pd.DataFrame({"D_13CH3D": [3.0], "sigma_D_13CH3D": [0.3]}).to_csv(samples, index=False)
    cases = [
        (sweep_command.main, [EXAMPLE, "--set", f"{UNKNOWN_SETTING}=1,2", "--out", str(tmp_path / "sweep")],
         refuses_setting_text := f"no setting named {UNKNOWN_SETTING!r}"),
        (sensitivity_command.main, [EXAMPLE, "--set", f"{UNKNOWN_SETTING}=1", "--out", str(tmp_path / "s")],
         refuses_setting_text),
        (sensitivity_command.main, [EXAMPLE, "--outputs", UNKNOWN_QUANTITY, "--out", str(tmp_path / "s")],
         f"no quantity named {UNKNOWN_QUANTITY!r}"),
        (fit_command.main, [str(samples), EXAMPLE, "--vary", f"{UNKNOWN_SETTING}=1:2", "--out", str(tmp_path)],
         f"cannot vary {UNKNOWN_SETTING!r}"),
    ]
    for main, argv, message in cases:
        assert main(argv) == 2, argv
        err = capsys.readouterr().err
        assert message in err, (argv, err)
        if "no setting named" in message:
            assert all(name in err for name in SETTINGS.index)


def test_zrb_sensitivity_takes_aliases_and_setting_spellings(tmp_path, capsys):
    out = tmp_path / "out"
    assert sensitivity_command.main([EXAMPLE, "--set", "pass_count=2000", "--parameters", "45", "--check", "0",
                                     "--outputs", "Delta_12CH2D2", "N_CH4", "--out", str(out), "--quiet"]) == 0
    table = pd.read_csv(out / "sensitivity_reaction.csv")
    assert list(dict.fromkeys(table["output"])) == ["D_CH2D2(g)_sto", "N(CH4)"]


def test_the_tools_copy_of_the_settings_table_is_the_librarys():
    # tools/make_example_inputs.py runs where the package is not built (the
    # sanitizer builds), so tools/zrb_settings.py keeps a copy of the table:
    # it must say what the library's says.
    import importlib.util
    import pathlib
    spec = importlib.util.spec_from_file_location(
        "zrb_settings", pathlib.Path(__file__).resolve().parents[2] / "tools" / "zrb_settings.py")
    tools = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(tools)
    library = [(s.name, s.kind, s.unit, s.meaning) for s in zs.model._settings.SETTINGS]
    assert [(s.name, s.kind, s.unit, s.meaning) for s in tools.SETTINGS] == library
    for name, text in (("atol", "1.0D-12"), ("pass-count", "20000"), ("species-file", "ZRBX.specs")):
        assert tools.parse_value(name, text) == zs.model._settings.parse_value(name, text)
