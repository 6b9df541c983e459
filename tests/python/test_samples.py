"""Sample tables as labs write them: accepted names, uncertainty kinds, the correlated pair,
labels, CSV and Excel."""


import numpy as np
import pandas as pd
import pytest

import zrb_surface as zs
from zrb_surface.analysis._fit import fit
from zrb_surface.model._quantities import MEASURED as NAMES

from conftest import load_tool

recovery = load_tool("fit_recovery")


# ------------------------------------------------------------------ sample tables

def test_a_correlated_pair_enters_chi_square_through_its_covariance():
    # Pulls x = 1 (Delta 13CH3D: 1.3 against 1.0 +- 0.3) and y = 2 (Delta 12CH2D2:
    # -2.0 against -5.0 +- 1.5): by hand (x^2 - 2 rho x y + y^2)/(1 - rho^2).
    from zrb_surface.io._samples import sample_list
    model = [np.nan, np.nan, 1.3, -2.0]
    base = {"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.3, "D_12CH2D2": -5.0, "sigma_D_12CH2D2": 1.5}
    for rho, expected in ((0.0, 5.0), (0.5, (1 - 2 * 0.5 * 2 + 4) / 0.75), (-0.5, (1 + 2 + 4) / 0.75)):
        s = sample_list(dict(base, rho_D_13CH3D_D_12CH2D2=rho))[0]
        assert s.chi2(model) == pytest.approx(expected, rel=1e-12), rho
    s = sample_list(dict(base, rho_D_13CH3D_D_12CH2D2=0.5, d13C=-30.0, sigma_d13C=0.5))[0]
    assert s.chi2([-29.0, np.nan, 1.3, -2.0]) == pytest.approx(4.0 + 4.0)  # d13C adds its own (1/0.5)^2


def test_uncertainties_of_any_kind_are_read_as_one_sigma_and_said_so(example_inputs):
    from zrb_surface.io._samples import sample_list
    s = sample_list({"d13C": -30.0, "sigma2_d13C": 0.2, "dD": -250.0, "se2_dD": 3.0,
                     "D_CH2D2(g)_sto": 2.0, "sigma_D_CH2D2(g)_sto": 1.5, "sample": "lab 4"})[0]
    assert s.name == "lab 4" and s.measured == ["d13C", "dD", "D_12CH2D2"]
    assert s.sigmas["d13C"] == pytest.approx(0.1) and s.sigmas["dD"] == pytest.approx(1.5)
    assert s.sigmas["D_12CH2D2"] == 1.5
    assert any("sigma2_d13C = 0.2 (2 sigma) read as 1 sigma = 0.1 per mil" in n for n in s.notes)
    assert any("se2_dD = 3 (2 standard errors) read as 1 sigma = 1.5 per mil" in n for n in s.notes)
    sample = recovery.made_sample(example_inputs, {"temperature": 207.3}, 3.37e5)
    sample = sample.rename(columns={"sigma_dD": "sigma2_dD"}).assign(sigma2_dD=2.0, sample="lab run 7")
    f = fit(example_inputs, sample, {"temperature": (150.0, 250.0)}, progress=False)
    assert f.name == "lab run 7" and f.report().startswith("Sample lab run 7:")
    assert f.sigmas["dD"] == 1.0 and "sigma2_dD = 2 (2 sigma) read as 1 sigma = 1 per mil" in f.report()


@pytest.mark.parametrize("columns, match", [
    ({"D12CH2D2": 2.0, "sigma_D12CH2D2": 1.0}, "column 'D12CH2D2' of the samples is not a quantity"),
    ({"D_12CH2D2": 2.0, "err_D_12CH2D2": 1.0}, "column 'err_D_12CH2D2'"),
    ({"D_12CH2D2": 2.0, "sigma_D_12CH2D2": 1.0, "D_CH2D2(g)_sto": 2.0}, "both give D_12CH2D2"),
    ({"D_12CH2D2": 2.0, "sigma_D_12CH2D2": 1.0, "sigma2_D_12CH2D2": 2.0}, "both give the uncertainty"),
    ({"D_13CH3D": 1.0}, "needs a positive sigma_D_13CH3D"),
    ({"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.0}, "needs a positive sigma_D_13CH3D"),
    ({"sigma_dD": 1.0}, "no measured value"),
    ({"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.3, "D_12CH2D2": 2.0, "sigma_D_12CH2D2": 1.0,
      "rho_D_13CH3D_D_12CH2D2": 1.0}, "must lie between -1 and 1"),
])
def test_sample_tables_that_cannot_be_read_say_what_to_change(columns, match):
    from zrb_surface.io._samples import sample_list
    with pytest.raises(ValueError, match=match) as e:
        sample_list(columns)
    if "not a quantity" in match:
        for name in NAMES + ("D_CH2D2(g)_sto", "dD_CH4(g)", "d13_CH4(g)", "sigma2_X", "se2_X",
                             "rho_D_13CH3D_D_12CH2D2"):
            assert name in str(e.value)


def test_labels_are_kept_and_ignore_keeps_a_quantity_like_column(tmp_path):
    from zrb_surface.io._samples import sample_list
    table = {"id": "A-1", "lab": "MIT", "d13C_raw": -31.0, "d13C": -30.0, "sigma_d13C": 0.1}
    with pytest.raises(ValueError, match="d13C_raw"):
        sample_list(table)
    s = sample_list(table, ignore=("d13C_raw",))[0]
    assert s.name == "A-1" and s.labels == {"id": "A-1", "lab": "MIT", "d13C_raw": -31.0}


@pytest.mark.parametrize("suffix", [".csv", ".xlsx"])
def test_read_samples_reads_csv_and_excel_by_the_same_rules(tmp_path, suffix):
    frame = pd.DataFrame({"sample": ["a", "b"], "D_13CH3D": [1.0, 2.0], "sigma_D_13CH3D": [0.3, 0.3],
                          "D_CH2D2(g)_sto": [2.0, np.nan], "sigma2_D_CH2D2(g)_sto": [2.0, np.nan]})
    path = tmp_path / f"samples{suffix}"
    frame.to_csv(path, index=False) if suffix == ".csv" else frame.to_excel(path, index=False)
    read = zs.read_samples(path)
    from zrb_surface.io._samples import sample_list
    a, b = sample_list(read)
    assert (a.name, b.name) == ("a", "b") and a.measured == ["D_13CH3D", "D_12CH2D2"]
    assert b.measured == ["D_13CH3D"] and a.sigmas["D_12CH2D2"] == 1.0
    bad = frame.rename(columns={"D_13CH3D": "D13"})
    bad_path = tmp_path / f"bad{suffix}"
    bad.to_csv(bad_path, index=False) if suffix == ".csv" else bad.to_excel(bad_path, index=False)
    with pytest.raises(ValueError, match="'D13'"):
        zs.read_samples(bad_path)
