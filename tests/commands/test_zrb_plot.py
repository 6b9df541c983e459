"""zrb-plot: the figures are written as valid images, and the equilibrium
values it draws are the model's own."""

import os
import struct
import subprocess
import xml.etree.ElementTree as ET

import pytest

from zrb_surface.model._equilibrium import factors as equilibrium_factors
from zrb_surface.io import _results_files as zrb_results
from conftest import run_model, run_tool, write_inputs

FIGURES = ("isotope_deltas", "clumped_vs_time", "clumped_trajectory")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def png_size(path):
    """(width, height) from the IHDR chunk, which must come first."""
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == PNG_SIGNATURE, path
    assert head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


def test_png_and_svg_figures_are_written(small_run, tmp_path):
    result = run_tool("zrb-plot", small_run, "--svg", "--out", tmp_path)
    # console.txt is there and agrees: no warning.
    assert result.stderr == ""
    for stem in FIGURES:
        width, height = png_size(tmp_path / f"{stem}.png")
        assert width > 400 and height > 300
        root = ET.parse(tmp_path / f"{stem}.svg").getroot()
        assert root.tag == "{http://www.w3.org/2000/svg}svg"
        assert len(list(root.iter())) > 100  # axes, lines, text: not an empty canvas
    assert sorted(os.listdir(tmp_path)) == sorted(f"{s}.{e}" for s in FIGURES for e in ("png", "svg"))


def test_png_only_by_default_next_to_the_run(small_run):
    # Also with a log time axis; matplotlib's own PNG reader decodes every
    # figure to an RGBA image that is not one flat colour.
    import matplotlib.image
    run_tool("zrb-plot", small_run, "--time-axis", "log")
    for stem in FIGURES:
        assert png_size(small_run / f"{stem}.png")[0] > 0
        assert not (small_run / f"{stem}.svg").exists()
        pixels = matplotlib.image.imread(small_run / f"{stem}.png")
        assert pixels.ndim == 3 and pixels.std() > 0.05


def test_rows_below_the_detection_floor_are_grey(small_run, tmp_path):
    # The small run's gas 12CH4 grows over its three rows (from 7.5e12 per cm^3): a floor
    # halfway between the first and the last leaves the first row(s) unresolved; the
    # default floor, 100 x ATOL = 0.01 per cm^3, none.
    from zrb_surface.io import _results_files as results
    from zrb_surface.plot._runs import unresolved_rows
    table = results.read_isotope_results(small_run / zrb_results.ISOTOPE_FILE)
    methane = table.column("N_CH4")
    floor = 0.5 * (methane[0] + methane[-1])
    resolved = unresolved_rows(table, floor)
    assert resolved == [n >= floor for n in methane] and not all(resolved) and any(resolved)
    result = run_tool("zrb-plot", small_run, "--out", tmp_path, "--detection-floor", repr(floor))
    assert f"{resolved.count(False)} of 3 rows have gas methane below the detection floor" in result.stderr
    for stem in FIGURES:
        assert png_size(tmp_path / f"{stem}.png")[0] > 400
    assert run_tool("zrb-plot", small_run, "--out", tmp_path).stderr == ""


@pytest.mark.parametrize("celsius", ["25.0", "250.0", "1.5D2"])
def test_equilibrium_factors_match_the_models_console(model, tmp_path, celsius):
    # A run without passes still prints both factors: the Python polynomials
    # give the same doubles as the model's rate stage (printed to 17 digits).
    write_inputs(tmp_path, pass_count=0, temperature=celsius)
    assert run_model(model, tmp_path) == 0
    console = zrb_results.read_console(tmp_path / "console.txt")
    eq = equilibrium_factors(float(celsius.replace("D", "E")))
    assert float(console.alpha["13CH3D"]) == eq.alpha_13CH3D
    assert float(console.alpha["CH2D2"]) == eq.alpha_CH2D2


def test_equilibrium_values_at_documented_temperatures():
    # The factors listed for 0, 25, 100 and 300 deg C in the model's own
    # tests (tests/driver/equilibrium_factors_test.cpp), to 6 decimals.
    for celsius, a13, a22 in ((0, 1.006657, 1.023993), (25, 1.005777, 1.019734),
                              (100, 1.003933, 1.011354), (300, 1.001657, 1.003246)):
        eq = equilibrium_factors(celsius)
        assert abs(eq.alpha_13CH3D - a13) < 5e-7 and abs(eq.alpha_CH2D2 - a22) < 5e-7
        # Delta = 1000 x (alpha - 1) per mil.
        assert eq.Delta_13CH3D == 1000.0 * (eq.alpha_13CH3D - 1.0)
    assert equilibrium_factors(25).alpha_13CH3D == 1.0057770632156788  # bit-exact there


def test_a_console_that_disagrees_is_reported(small_run, tmp_path):
    text = (small_run / "console.txt").read_text()
    eq = equilibrium_factors(250.0)
    assert repr(eq.alpha_CH2D2) in text
    doctored = tmp_path / "console.txt"
    doctored.write_text(text.replace(repr(eq.alpha_CH2D2), "1.0045"))
    result = run_tool("zrb-plot", small_run, "--out", tmp_path, "--console", doctored)
    assert "Alpha_EQ CH2D2/CH4 = 1.0045 differs" in result.stderr
    # 1.0045 is off by 1.8e-4, more than half a unit of its last digit; the
    # value rounded to six decimals is within half a unit: no warning.
    doctored.write_text(text.replace(repr(eq.alpha_CH2D2), f"{eq.alpha_CH2D2:.6f}"))
    result = run_tool("zrb-plot", small_run, "--out", tmp_path, "--console", doctored)
    assert result.stderr == ""


def test_a_run_without_rows_is_reported(model, tmp_path):
    write_inputs(tmp_path, pass_count=500)
    assert run_model(model, tmp_path) == 0
    result = run_tool("zrb-plot", tmp_path, check=False)
    assert result.returncode == 1
    assert "no output rows" in result.stderr


# Where --out goes and what makes writing fail there; the figures are
# written in the order isotope_deltas, clumped_vs_time, clumped_trajectory.
WRITE_FAILURES = [
    # (case, how --out is made, the file the message names, the reason)
    ("out is a file", "file", "", "Not a directory"),
    ("out is under a file", "under file", "", "Not a directory"),
    ("file-size limit", "limit", "isotope_deltas.png", "File too large"),
    ("full disk", "disk", "isotope_deltas.png", "No space left on device"),
    ("disk with room for the first figure only", "room for one", "clumped_vs_time.png",
     "No space left on device"),
    ("read-only file system", "read-only disk", "isotope_deltas.png", "Read-only file system"),
]


@pytest.fixture(scope="module")
def reference_figures(small_run, tmp_path_factory):
    """The figures of the small run as they come out where nothing fails
    (making them also fills matplotlib's caches, which a run under a
    file-size limit then need not write)."""
    reference = tmp_path_factory.mktemp("reference_figures")
    run_tool("zrb-plot", small_run, "--out", reference)
    return reference


@pytest.mark.parametrize("case, where, named, reason", WRITE_FAILURES,
                         ids=[c[0] for c in WRITE_FAILURES])
def test_a_figure_that_cannot_be_written_is_named_and_no_empty_figure_stays(
        small_run, reference_figures, tmp_path, small_disk, case, where, named, reason):
    reference = reference_figures
    sizes = [os.path.getsize(reference / f"{stem}.png") for stem in FIGURES]

    limit = None
    if where == "file":
        out = tmp_path / "out"
        out.write_text("a file\n")
    elif where == "under file":
        (tmp_path / "plain").write_text("a file\n")
        out = tmp_path / "plain" / "out"
    elif where == "limit":
        out, limit = tmp_path / "out", sizes[0] // 2
    elif where == "room for one":
        pages = [(size + 4095) // 4096 for size in sizes]
        out = small_disk(pages[0] + pages[1] - 1)
    else:
        out = small_disk(0, read_only=where == "read-only disk")

    result = run_tool("zrb-plot", small_run, "--out", out, check=False, file_size_limit=limit)
    assert result.returncode == 2
    path = out / named if named else out
    assert result.stderr == f"zrb-plot: {path}: {reason}\n"
    if out.is_dir():
        # Only whole figures, each the same as where nothing failed.
        figures = sorted(n for n in os.listdir(out) if n != "filler")
        expected = ["isotope_deltas.png"] if where == "room for one" else []
        assert figures == expected
        for name in figures:
            assert (out / name).read_bytes() == (reference / name).read_bytes()


@pytest.mark.parametrize("edit, warning", [
    # An integrator failure: the console has the error halt, no DONE.
    (lambda d: d, None),
    (lambda d: (d / "console.txt").write_text(
        (d / "console.txt").read_text().replace(" DONE...", " Error halt.. ISTATE = -5")),
     "the run did not end normally"),
    (lambda d: (d / "console.txt").unlink(), None),
])
def test_a_failed_or_incomplete_run_is_flagged(model, tmp_path, edit, warning):
    run_dir = write_inputs(tmp_path / "run", pass_count=2000)
    assert run_model(model, run_dir) == 0
    edit(run_dir)
    result = run_tool("zrb-plot", run_dir, "--out", tmp_path / "figures")
    if warning is None:
        assert "warning" not in result.stderr
    else:
        assert warning in result.stderr


def test_fewer_rows_than_the_pass_count_asks_for_are_flagged(model, tmp_path):
    run_dir = write_inputs(tmp_path / "run", pass_count=3000)
    assert run_model(model, run_dir) == 0
    path = run_dir / "ZRB_isotope_results.dat"
    lines = path.read_text().splitlines(True)
    path.write_text("".join(lines[:-1]))  # as a run still going, or stopped, leaves it
    (run_dir / "console.txt").unlink()
    result = run_tool("zrb-plot", run_dir, "--out", tmp_path / "figures")
    assert "has 2 rows where the pass count asks for 3" in result.stderr


def test_a_restarted_run_is_said_to_be_one(model, tmp_path):
    # The example at 154 C with --recover: the integrator is restarted once
    # and the run ends normally; the figures say so, without a warning.
    run_dir = write_inputs(tmp_path / "run", temperature=154.0)
    with open(run_dir / "console.txt", "w") as console:
        assert subprocess.run([model, "--recover"], cwd=run_dir, stdout=console, timeout=120).returncode == 0
    result = run_tool("zrb-plot", run_dir, "--out", tmp_path / "figures")
    assert "warning" not in result.stderr
    assert "note: " in result.stderr and "the integrator was restarted once" in result.stderr
