"""The Delta-Delta plane figure: drawn from a run, a mixing curve and a combinatorial line."""

import numpy as np

import zrb_surface as zs


def test_the_plane_greys_unresolved_rows_and_saves(example, tmp_path):
    import zrb_surface.plot as zp
    times = np.geomspace(1.0, 1e6, 12)
    r = zs.run(example.with_settings(temperature=150.0), output_times=times, detection_floor=1e12)
    resolved = r.isotopes["resolved"].to_numpy()
    assert resolved[-1] and not resolved[0]  # methane grows through the floor
    a = {"dD": -300.0, "d13C": -60.0, "D_13CH3D": 3.0, "D_12CH2D2": 10.0}
    b = {"dD": -100.0, "d13C": -30.0, "D_13CH3D": 5.0, "D_12CH2D2": 15.0}
    fig = zp.clumped_plane(r, mixing=(a, b), combinatorial_dD=-150.0, path=str(tmp_path / "plane.png"))
    ax = fig.axes[0]
    assert "CH$_3$D" in ax.get_xlabel() and "CH$_2$D$_2$" in ax.get_ylabel()  # 13CH3D on x
    grey = [line for line in ax.get_lines() if line.get_label().startswith("below the detection floor")]
    assert len(grey) == 1 and len(grey[0].get_xdata()) == int((~resolved).sum())
    assert (tmp_path / "plane.png").stat().st_size > 10000
