"""zrb-fit on the command line, and the figures of fits and Monte Carlo ensembles."""

import os

import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from conftest import EXAMPLE
from zrb_surface.plot import _samples as figures_samples
from zrb_surface.cli.fit import main

SAMPLES = """sample,d13C,sigma_d13C,dD,sigma2_dD,D_13CH3D,sigma_D_13CH3D,D_CH2D2(g)_sto,sigma_D_CH2D2(g)_sto,rho_D_13CH3D_D_12CH2D2
near 200 C,-0.5,0.2,-250,4,0.8,0.3,2.0,1.0,0.5
clumped only,,,,,0.8,0.3,2.0,1.0,
"""


def test_the_command_writes_tables_figures_and_the_report(tmp_path, capsys):
    samples = tmp_path / "samples.csv"
    samples.write_text(SAMPLES)
    out = tmp_path / "fit"
    status = main([str(samples), EXAMPLE, "--vary", "temperature=150:250", "--vary", "time=1e4:1e7",
                   "--out", str(out), "--progress"])
    assert status == 0
    captured = capsys.readouterr()
    report = captured.out
    assert "Sample near 200 C" in report and "Sample clumped only" in report
    assert "sigma2_dD = 4 (2 sigma) read as 1 sigma = 2 per mil" in report
    assert "run" in captured.err  # the progress bar
    table = pd.read_csv(out / "fit_results.csv")
    assert table["sample"].tolist() == ["near 200 C", "clumped only"]
    assert table["dof"].tolist() == [4 - 1 - 1, 2 - 1 - 1]
    for column in ("temperature", "temperature_low68", "temperature_high95", "temperature_constrained",
                   "time", "chi2", "p_value", "explains", "failed_runs", "restarted_runs"):
        assert column in table.columns
    failed = pd.read_csv(out / "fit_failed.csv")
    assert list(failed.columns) == ["temperature", "istate", "time_of_failure"]
    intervals = pd.read_csv(out / "fit_intervals.csv")
    assert set(intervals["parameter"]) == {"temperature", "time"}
    for stem in ("fit_near_200_C", "fit_clumped_only"):
        for kind in ("clumped", "bulk", "profiles"):
            assert os.path.getsize(out / f"{stem}_{kind}.png") > 10000


@pytest.mark.parametrize("args, message", [
    (["--vary", "temperature=300:100"], "low < high"),
    (["--vary", "nosuch=1:2"], "cannot vary 'nosuch'"),
    (["--vary", "temperature=100:300", "--vary", "time=1e7:1e3"], "0 < t_low < t_high"),
])
def test_unusable_input_is_status_2_with_a_message(tmp_path, capsys, args, message):
    samples = tmp_path / "samples.csv"
    samples.write_text(SAMPLES)
    assert main([str(samples), EXAMPLE, "--out", str(tmp_path)] + args) == 2
    assert message in capsys.readouterr().err


def test_a_misnamed_column_is_status_2_naming_the_accepted_ones(tmp_path, capsys):
    samples = tmp_path / "samples.csv"
    samples.write_text(SAMPLES.replace("D_CH2D2(g)_sto,sigma_D_CH2D2(g)_sto", "D12,sigma_D12"))
    assert main([str(samples), EXAMPLE, "--vary", "temperature=150:250", "--out", str(tmp_path)]) == 2
    err = capsys.readouterr().err
    assert "column 'D12' of the samples is not a quantity" in err and "D_12CH2D2" in err
    assert main([str(samples), EXAMPLE, "--vary", "temperature=150:250", "--ignore", "D12", "--ignore",
                 "sigma_D12", "--no-progress", "--no-figures", "--out", str(tmp_path)]) == 0


def test_missing_files_are_status_2(tmp_path, capsys):
    assert main([str(tmp_path / "none.csv"), EXAMPLE, "--vary", "temperature=1:2"]) == 2
    assert "cannot read the samples file" in capsys.readouterr().err
    (tmp_path / "s.csv").write_text(SAMPLES)
    assert main([str(tmp_path / "s.csv"), str(tmp_path), "--vary", "temperature=1:2"]) == 2
    assert "the base inputs" in capsys.readouterr().err


def test_monte_carlo_figures_render(tmp_path, example):
    mc = zs.monte_carlo(example, {8: 150.0, 14: 300.0}, n=12, seed=1,
                        output_times=np.geomspace(1e3, 1e6, 12))
    for draw in (figures_samples.bands, figures_samples.cloud):
        path = tmp_path / f"{draw.__name__}.png"
        draw(mc, str(path))
        assert os.path.getsize(path) > 10000
