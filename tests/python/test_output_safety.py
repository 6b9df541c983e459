"""Every file the package writes: a link planted at its name is replaced,
never followed (the file it pointed at is left as it was); on a full disk
the file is whole or absent; names that would collide are made unique.

The full disk is a write failing with ENOSPC when the file is flushed to
the disk (os.fsync), which is where a file system that has run out of room
reports the blocks it could not keep.
"""

import errno
import os
import shutil

import pandas as pd
import pytest

import zrb_surface as zs
from conftest import EXAMPLE, copy_example
from zrb_surface.cli import fit as fit_cli
from zrb_surface.cli import sensitivity as sensitivity_cli
from zrb_surface.io import _output_files as output_files
from zrb_surface.plot import clumped_plane, path_diagram, plot_budgets

VICTIM_TEXT = "a file outside the output directory\n"

SAMPLES = """sample,d13C,sigma_d13C,dD,sigma_dD,D_13CH3D,sigma_D_13CH3D,D_12CH2D2,sigma_D_12CH2D2
a,-0.5,0.2,-250,2,0.8,0.3,2.0,1.0
a,-0.4,0.2,-240,2,0.9,0.3,2.5,1.0
"""


@pytest.fixture(scope="module")
def flux_run():
    return zs.run(zs.Inputs.from_dir(EXAMPLE).with_settings(pass_count=2000), flux_totals=True)


def zrb_fit(out, tmp_path):
    samples = tmp_path / "samples.csv"
    samples.write_text(SAMPLES)
    return fit_cli.main([str(samples), EXAMPLE, "--vary", "temperature=150:250", "--out", str(out),
                         "--no-progress", "--fast"])


def zrb_sensitivity(out, tmp_path):
    base = tmp_path / "base"
    if not base.exists():
        base.mkdir()
        copy_example(base)
    return sensitivity_cli.main([str(base), "--by", "switch", "--parameters", "switch-7", "--set",
                                 "pass-count=2000", "--outputs", "D_CH2D2(g)_sto", "--out", str(out),
                                 "--quiet"])


def diagram(out, tmp_path, flux_run):
    out.mkdir(exist_ok=True)
    path_diagram(flux_run, out / "paths")
    return 0


def budgets_figure(out, tmp_path, flux_run):
    out.mkdir(exist_ok=True)
    plot_budgets(flux_run, out / "budgets.png")
    return 0


def clumped_plane_figure(out, tmp_path, flux_run):
    out.mkdir(exist_ok=True)
    clumped_plane(flux_run, path=out / "plane.png")
    return 0


# (writer, the name a link is planted at, the other files it writes)
WRITERS = [
    ("zrb-fit", lambda out, tmp, run: zrb_fit(out, tmp), "fit_results.csv",
     ["fit_intervals.csv", "fit_failed.csv", "fit_a_clumped.png", "fit_a_2_clumped.png"]),
    ("zrb-fit figure", lambda out, tmp, run: zrb_fit(out, tmp), "fit_a_profiles.png", ["fit_results.csv"]),
    ("zrb-sensitivity", lambda out, tmp, run: zrb_sensitivity(out, tmp), "sensitivity_switch.csv",
     ["tornado_D_CH2D2_g_sto.png"]),
    ("zrb-sensitivity figure", lambda out, tmp, run: zrb_sensitivity(out, tmp), "tornado_D_CH2D2_g_sto.png",
     ["sensitivity_switch.csv"]),
    ("path_diagram dot", diagram, "paths.dot", ["paths.png", "paths.svg"]),
    ("path_diagram png", diagram, "paths.png", ["paths.dot"]),
    ("plot_budgets", budgets_figure, "budgets.png", []),
    ("clumped_plane", clumped_plane_figure, "plane.png", []),
]


@pytest.mark.parametrize("writer, name, others", [w[1:] for w in WRITERS], ids=[w[0] for w in WRITERS])
def test_a_link_at_an_output_name_is_replaced_not_followed(tmp_path, flux_run, writer, name, others):
    if name.startswith("paths") and shutil.which("dot") is None:
        pytest.skip("no Graphviz dot")
    victim = tmp_path / "victim.txt"
    victim.write_text(VICTIM_TEXT)
    out = tmp_path / "out"
    out.mkdir()
    os.symlink(victim, out / name)
    assert writer(out, tmp_path, flux_run) == 0
    assert victim.read_text() == VICTIM_TEXT
    assert not (out / name).is_symlink() and (out / name).stat().st_size > 0
    for other in others:
        assert (out / other).stat().st_size > 0, other
    assert not [p for p in os.listdir(out) if p.endswith(".part")]


def test_two_samples_named_alike_get_figures_of_their_own(tmp_path):
    out = tmp_path / "out"
    assert zrb_fit(out, tmp_path) == 0
    names = sorted(p for p in os.listdir(out) if p.endswith(".png"))
    assert names == ["fit_a_2_bulk.png", "fit_a_2_clumped.png", "fit_a_2_profiles.png",
                     "fit_a_bulk.png", "fit_a_clumped.png", "fit_a_profiles.png"]
    table = pd.read_csv(out / "fit_results.csv")
    assert len(table) == 2


@pytest.mark.parametrize("names, unique", [
    (["a", "b"], ["a", "b"]),
    (["a", "a", "a"], ["a", "a_2", "a_3"]),
    (["a_2", "a", "a"], ["a_2", "a", "a_3"]),
])
def test_unique_names(names, unique):
    assert output_files.unique_names(names) == unique


def full_disk(*args):
    raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))


@pytest.mark.parametrize("writer, name, others", [w[1:] for w in WRITERS if w[0] in
                                                  ("zrb-sensitivity", "path_diagram dot", "plot_budgets")],
                         ids=["zrb-sensitivity", "path_diagram", "plot_budgets"])
def test_on_a_full_disk_no_file_is_left_cut(tmp_path, flux_run, monkeypatch, writer, name, others):
    if name.startswith("paths") and shutil.which("dot") is None:
        pytest.skip("no Graphviz dot")
    out = tmp_path / "out"
    out.mkdir()
    monkeypatch.setattr(output_files.os, "fsync", full_disk)
    try:
        status = writer(out, tmp_path, flux_run)
    except OSError as e:
        assert e.errno == errno.ENOSPC and e.filename and os.path.basename(e.filename) == name
    else:
        assert status == 2  # the command says it could not write
    # Nothing under its name, nothing under a temporary one.
    assert [p for p in os.listdir(out) if not os.path.isdir(out / p)] == []


def test_zrb_fit_on_a_full_disk_writes_none_of_its_tables(tmp_path, monkeypatch, capsys):
    monkeypatch.setattr(output_files.os, "fsync", full_disk)
    out = tmp_path / "out"
    assert zrb_fit(out, tmp_path) == 2
    assert "No space left on device" in capsys.readouterr().err
    assert os.listdir(out) == []
