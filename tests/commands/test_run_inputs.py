"""Finding and replacing values in a run-inputs file the way the model reads it."""

import pytest

from zrb_surface.model import _settings as zrb_settings
from zrb_surface.io._run_inputs import RunInputs, RunInputsError

# A hand-written file in the forms the model accepts: blank lines before a
# value, a value ended by a comma or a slash, a D exponent, a tab after a
# value, a quoted species file name with a doubled quote, no comment at all.
HAND_WRITTEN = "\n".join([
    "3000   pass-count",
    "",
    "   ",
    "1000,unused",
    "50.0/time-step",
    "1.0E-04\tatol",
    "1.0D-06        rtol",
    "2.5D2          temperature in C",
    "1.0E-06",
    "1.0E+01        fixed-rate",
    "'my ''odd'' specs'   species file",
    "1.0E-03", "1.0E-05", "0.0", "0.0", "0.0", "1.0E-10", "1.0",
    "0", "0", "0", "0", "0", "0",
    "1              switch-7",
    "",
])


def test_values_are_found_as_the_model_reads_them():
    inputs = RunInputs(HAND_WRITTEN)
    assert inputs.value("pass-count") == "3000"
    assert inputs.value("unused") == "1000"
    assert inputs.value("time-step") == "50.0"
    assert inputs.value("atol") == "1.0E-04"
    assert inputs.real("rtol") == 1.0e-06
    assert inputs.real("temperature") == 250.0  # 2.5D2
    assert inputs.value("species-file") == "my 'odd' specs"
    assert inputs.value("switch-7") == "1"
    assert inputs.line_number("switch-7") == 25  # 23 values and two blank lines


def test_replacing_keeps_every_other_character():
    inputs = RunInputs(HAND_WRITTEN)
    new = inputs.with_values({"temperature": "150", "unused": "7", "time-step": "1.0E+02",
                              "atol": "1e-3", "species-file": "ZRBX.specs", "switch-7": "0"})
    old_lines, new_lines = HAND_WRITTEN.split("\n"), new.split("\n")
    changed = {k for k, (a, b) in enumerate(zip(old_lines, new_lines)) if a != b}
    assert changed == {3, 4, 5, 7, 10, 24}
    assert new_lines[7] == "150            temperature in C"  # comment keeps its column
    assert new_lines[3] == "7,unused"                        # the comma stays
    assert new_lines[4] == "1.0E+02/time-step"
    assert new_lines[5] == "1e-3\tatol"
    assert new_lines[10] == "ZRBX.specs           species file"
    assert new_lines[24] == "0              switch-7"
    reread = RunInputs(new)
    assert reread.real("temperature") == 150.0 and reread.value("species-file") == "ZRBX.specs"


def test_a_longer_value_keeps_one_blank_before_its_comment():
    inputs = RunInputs(HAND_WRITTEN)
    line = inputs.with_values({"pass-count": "123456789"}).split("\n")[0]
    assert line == "123456789 pass-count"


def test_values_that_the_model_could_not_read_are_refused():
    inputs = RunInputs(HAND_WRITTEN)
    for name, value in (("pass-count", "2.5"), ("temperature", "hot"), ("species-file", "a b"),
                        ("switch-1", "1 0")):
        with pytest.raises(ValueError):
            inputs.with_values({name: value})


def test_a_short_file_is_refused():
    text = "\n".join(HAND_WRITTEN.split("\n")[:20])
    with pytest.raises(RunInputsError, match="ends before setting"):
        RunInputs(text)


def test_every_setting_is_found_in_the_bundled_example():
    import os
    from conftest import ROOT
    inputs = RunInputs.read(os.path.join(ROOT, "examples", "default", "ZRB_surface_EQ_inputs.dat"))
    assert [inputs.line_number(n) for n in zrb_settings.NAMES] == list(range(1, 24))
    assert inputs.real("temperature") == 250.0


def test_the_model_reads_the_same_values(model, tmp_path):
    # The hand-written file, with no passes, run by the model: its console
    # echoes the species file name, the temperature and the time step that
    # this module found.
    from conftest import run_model, write_inputs
    write_inputs(tmp_path)
    inputs = RunInputs(HAND_WRITTEN)
    (tmp_path / inputs.value("species-file")[:20]).write_bytes((tmp_path / "ZRBX.specs").read_bytes())
    (tmp_path / "ZRB_surface_EQ_inputs.dat").write_text(inputs.with_values({"pass-count": "0"}))
    assert run_model(model, tmp_path) == 0
    console = (tmp_path / "console.txt").read_text()
    assert "Opening spec file: my 'odd' specs" in console
    assert " Temperature = 250.0 C" in console
    assert " Time step = 50.0" in console


@pytest.mark.parametrize("make, line", [
    pytest.param(lambda p: p.symlink_to("/dev/zero"), 1, id="a link to /dev/zero"),
    pytest.param(lambda p: p.write_bytes(
        ("\n".join(HAND_WRITTEN.split("\n")[:2]) + "\n" + "x" * 1048577 + "\n").encode()),
        3, id="line 3 one byte over the limit"),
])
def test_a_line_longer_than_the_models_limit_is_refused(tmp_path, make, line):
    path = tmp_path / "ZRB_surface_EQ_inputs.dat"
    make(path)
    message = f"line {line}: the line does not end within 1048576 characters"
    with pytest.raises(RunInputsError, match=message):
        RunInputs.read(path)


def test_a_line_at_the_limit_and_bytes_that_are_not_utf8_are_kept(tmp_path):
    # The model takes both; a rewrite keeps every byte of the other lines.
    lines = HAND_WRITTEN.encode().split(b"\n")
    lines[0] = lines[0] + b" \xff\xfe \xb5s"
    lines[1] = b" " * 1048576
    path = tmp_path / "ZRB_surface_EQ_inputs.dat"
    path.write_bytes(b"\n".join(lines))
    inputs = RunInputs.read(path)
    text = inputs.with_values({"temperature": "150"})
    new = text.encode("utf-8", "surrogateescape").split(b"\n")
    assert new[0] == lines[0] and new[1] == lines[1]
    assert new[7].startswith(b"150 ")
