"""Commands refusing unusable input or a cluster they cannot reach: a
message that says what to change, the usage status (2) or the failure
status (1), never a traceback."""

import os

import pytest

from conftest import ROOT, model_path, run_model, run_tool, write_inputs

EXAMPLE_DIR = os.path.join(ROOT, "examples", "default")



SAMPLES_TEXT = "sample,d13C,sigma_d13C\na,-0.5,0.2\n"


def binary_samples(tmp):
    path = tmp / "samples.csv"
    path.write_bytes(bytes(range(256)) * 8)
    return path


def text_samples(tmp):
    path = tmp / "samples.csv"
    path.write_text(SAMPLES_TEXT)
    return path


def failed_run_dir(tmp):
    run_dir = write_inputs(tmp / "run", pass_count=2000, rtol=-1)
    run_model(model_path(), run_dir)
    return run_dir


# (case, the command's arguments made in tmp, exit status, words of its message)
COMMAND_MESSAGES = [
    ("zrb-fit on a binary file", lambda tmp: ["zrb-fit", binary_samples(tmp), EXAMPLE_DIR, "--vary",
                                              "temperature=100:300"], 2, ["cannot read", "as a CSV table"]),
    ("zrb-fit with an unreachable scheduler",
     lambda tmp: ["zrb-fit", text_samples(tmp), EXAMPLE_DIR, "--vary", "temperature=100:300", "--scheduler",
                  "tcp://127.0.0.1:9"], 2, ["cannot reach the Dask scheduler at tcp://127.0.0.1:9",
                                            "leave --scheduler out"]),
    ("zrb-plot of a run that failed before its first row",
     lambda tmp: ["zrb-plot", failed_run_dir(tmp), "--out", tmp / "figures"], 1,
     ["has no output rows: the run failed before its first output row (ISTATE -3", "mend the inputs"]),
]


@pytest.mark.parametrize("argv, status, words", [c[1:] for c in COMMAND_MESSAGES],
                         ids=[c[0] for c in COMMAND_MESSAGES])
def test_a_command_refusing_says_what_to_change_without_a_traceback(model, tmp_path, argv, status, words):
    name, *args = argv(tmp_path)
    result = run_tool(name, *args, check=False)
    assert result.returncode == status, result.stderr
    assert "Traceback" not in result.stderr
    for w in words:
        assert w in result.stderr
