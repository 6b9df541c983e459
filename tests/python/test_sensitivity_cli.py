"""zrb-sensitivity and the figures of a sensitivity analysis."""

import importlib
import os
import subprocess

import matplotlib.image
import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from conftest import copy_example

cli = importlib.import_module("zrb_surface.cli.sensitivity")
figures = importlib.import_module("zrb_surface.plot._sensitivity")
ranked = importlib.import_module("zrb_surface.analysis._sensitivity").ranked

LAUNCHER = os.path.join(os.environ.get("PYTHONPATH", "").split(os.pathsep)[0], "bin", "zrb-sensitivity")


@pytest.fixture(scope="module")
def frame(example):
    """Per step, over the two rows of a 2000-pass run."""
    return zs.sensitivity(example.with_settings(pass_count=2000), by="step", times="all",
                          outputs=["D_CH2D2(g)_sto", "N(CH4)"])


def test_the_command_writes_a_ranked_csv_and_the_figures(tmp_path):
    base = tmp_path / "base"
    base.mkdir()
    copy_example(base)
    out = tmp_path / "out"
    status = cli.main([str(base), "--by", "kie", "--times", "all", "--set", "pass-count=2000",
                       "--outputs", "D_CH2D2(g)_sto", "dD_CH4(g)", "--out", str(out), "--top", "6", "--quiet"])
    assert status == 0
    assert sorted(os.listdir(out)) == ["heat_map_D_CH2D2_g_sto.png", "heat_map_dD_CH4_g.png",
                                       "sensitivity_kie.csv", "tornado_D_CH2D2_g_sto.png",
                                       "tornado_dD_CH4_g.png"]
    table = pd.read_csv(out / "sensitivity_kie.csv")
    assert list(table.columns[:5]) == ["output", "rank", "parameter", "label", "time"]
    assert list(dict.fromkeys(table["output"])) == ["D_CH2D2(g)_sto", "dD_CH4(g)"]
    last = table[(table["time"] == table["time"].max()) & (table["output"] == "D_CH2D2(g)_sto")]
    assert last["rank"].tolist() == list(range(1, len(last) + 1))
    assert (np.diff(last["value"].abs()) <= 0).all()
    assert last["parameter"].iloc[0] == "CH3 + H -> CH4"   # the KIE of the last H addition, at 1e5 s
    # The same numbers as the Python frame (ten significant digits in the file).
    direct = zs.sensitivity(zs.Inputs.from_dir(base).with_settings(pass_count=2000), by="kie", times="all",
                            outputs=["D_CH2D2(g)_sto", "dD_CH4(g)"]).table
    merged = table.merge(direct, on=["output", "parameter", "time"], suffixes=("", "_py"))
    assert len(merged) == len(direct)
    np.testing.assert_allclose(merged["value"], merged["value_py"], rtol=1e-9, atol=1e-300)
    image = matplotlib.image.imread(out / "tornado_D_CH2D2_g_sto.png")
    assert image.shape[0] > 300 and image.shape[1] > 1000


def test_final_times_give_no_heat_map_and_say_so(tmp_path, capsys):
    base = tmp_path / "base"
    base.mkdir()
    copy_example(base)
    status = cli.main([str(base), "--by", "switch", "--parameters", "switch-7", "--set", "pass-count=2000",
                       "--outputs", "D_CH2D2(g)_sto", "--out", str(tmp_path / "out")])
    assert status == 0
    assert sorted(os.listdir(tmp_path / "out")) == ["sensitivity_switch.csv", "tornado_D_CH2D2_g_sto.png"]
    out = capsys.readouterr().out
    assert "switch-7 (every CH3-level addition from CH3 + H)" in out
    assert "no heat maps; --times all gives them" in out


@pytest.mark.parametrize("args, message", [
    (["{missing}"], "Could not open"),
    (["{base}", "--set", "temperature"], "--set takes NAME=VALUE"),
    (["{base}", "--set", "temperature=warm"], "must be a real number, found 'warm'"),
    (["{base}", "--parameters", "CH3 + H -> CH4"], "--by reaction takes reaction numbers"),
    (["{base}", "--by", "step", "--parameters", "CH3"], "no step named 'CH3'"),
])
def test_unusable_inputs_exit_with_2_and_a_message(tmp_path, capsys, args, message):
    base = tmp_path / "base"
    base.mkdir()
    copy_example(base)
    argv = [a.format(base=base, missing=tmp_path / "missing") for a in args] + ["--out", str(tmp_path / "o")]
    assert cli.main(argv) == 2
    assert message in capsys.readouterr().err


@pytest.mark.parametrize("option, value", [("--by", "species"), ("--method", "adjoint")])
def test_a_bad_choice_is_a_usage_error(tmp_path, capsys, option, value):
    with pytest.raises(SystemExit) as e:
        cli.main([str(tmp_path), option, value])
    assert e.value.code == 2
    assert f"invalid choice: '{value}'" in capsys.readouterr().err


def test_the_method_option_chooses_how_the_entries_are_taken(tmp_path, capsys):
    base = tmp_path / "base"
    base.mkdir()
    copy_example(base)
    tables = {}
    for method in (None, "forward", "differences"):
        out = tmp_path / f"out-{method}"
        argv = [str(base), "--parameters", "45", "352", "13", "--set", "pass-count=2000",
                "--outputs", "D_CH2D2(g)_sto", "N(CH4)", "--out", str(out), "--quiet"]
        assert cli.main(argv + ([] if method is None else ["--method", method])) == 0
        tables[method] = pd.read_csv(out / "sensitivity_reaction.csv")
    # Forward is the default; both methods write the same columns and rows.
    pd.testing.assert_frame_equal(tables[None], tables["forward"])
    forward, differences = tables["forward"], tables["differences"]
    assert list(forward.columns) == list(differences.columns)
    assert forward[["output", "parameter", "unit"]].equals(differences[["output", "parameter", "unit"]])
    # Each fills its own check; the values agree (1 % and the noise of the differences).
    assert forward["value_difference"].notna().all() and forward["value_2h"].isna().all()
    assert differences["value_2h"].notna().all() and differences["value_difference"].isna().all()
    np.testing.assert_allclose(forward["value"], differences["value"], rtol=1e-2, atol=1e-4)
    assert not forward["flagged"].any()
    # The direct call gives what the file holds (ten significant digits).
    direct = zs.sensitivity(zs.Inputs.from_dir(base).with_settings(pass_count=2000), parameters=[45, 352, 13],
                            outputs=["D_CH2D2(g)_sto", "N(CH4)"]).table
    merged = forward.merge(direct, on=["output", "parameter", "time"], suffixes=("", "_py"))
    np.testing.assert_allclose(merged["value"], merged["value_py"], rtol=1e-9, atol=1e-300)


def test_the_launcher_runs_the_command(tmp_path):
    if not os.access(LAUNCHER, os.X_OK):
        pytest.skip(f"no launcher at {LAUNCHER}")
    done = subprocess.run([LAUNCHER, "--help"], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and "--by {reaction,step,kie,carbon,switch,setting}" in done.stdout


def test_ranked_orders_by_the_last_time(frame):
    table = ranked(frame)
    for output, rows in table.groupby("output", sort=False):
        last = rows[rows["time"] == rows["time"].max()]
        assert (np.diff(last["value"].abs().to_numpy()) <= 0).all()
        assert sorted(last["rank"]) == list(range(1, len(last) + 1))
        # Every time of a parameter shares its rank.
        assert rows.groupby("parameter")["rank"].nunique().max() == 1
    assert list(dict.fromkeys(table["output"])) == ["D_CH2D2(g)_sto", "N(CH4)"]


def test_the_figures_name_their_entries_and_units(frame):
    fig = figures.tornado(frame, "D_CH2D2(g)_sto", top=5)
    ax = fig.axes[0]
    labels = [t.get_text() for t in ax.get_yticklabels()]
    top = frame.table[frame.table.time == frame.table.time.max()]
    top = top[top.output == "D_CH2D2(g)_sto"].sort_values("value", key=abs, ascending=False).head(5)
    assert labels == [figures._wrap(label) for label in top["label"][::-1]]
    assert "\u0394\u00b9\u00b2CH\u2082D\u2082 of gas methane: change in per mil per e-fold of K" == ax.get_xlabel()
    assert "99,951 s" in ax.get_title()
    assert [p.get_width() for p in ax.patches] == pytest.approx(top["value"][::-1].tolist())
    figures.plt.close(fig)

    fig = figures.heat_map(frame, "N(CH4)", top=4, column="per_100K_barrier")
    assert fig.axes[0].get_xlabel() == "time (s)"
    assert "degree of rate control" not in fig.axes[1].get_ylabel()
    assert "ln(output) per 100 K of barrier" in fig.axes[1].get_ylabel().replace("\n", " ")
    figures.plt.close(fig)
    fig = figures.tornado(frame, "N(CH4)")
    assert "degree of rate control" in fig.axes[0].get_xlabel()
    figures.plt.close(fig)
    with pytest.raises(ValueError, match="no entries for output 'dD_CH'"):
        figures.tornado(frame, "dD_CH")
    with pytest.raises(ValueError, match="column must be one of value, per_100K_barrier"):
        figures.tornado(frame, "N(CH4)", column="normalised")
