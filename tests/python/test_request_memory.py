"""Analyses that make many runs refuse, before the first run, a request
whose results cannot fit in memory, naming its size. Each case runs in a
child interpreter with a time limit: without the check it would start
hours of runs (and then be killed by the kernel)."""

import os
import subprocess
import sys

import pytest

from conftest import EXAMPLE

# Runs of 2e7 passes with a row every 10 calls: 2 million rows, about 2.4 GB
# each, which one run may take; enough of them do not fit together.
CODE = """
import math, time
import numpy
import zrb_surface as zs, zrb_surface._core as core
inputs = zs.Inputs.from_dir(%r).with_settings(pass_count=20000000)
one = core.result_size(inputs._core, None, 10, False)["bytes"]
n = int(math.ceil(core.available_memory() / one)) + 2
began = time.monotonic()
try:
    %s
except MemoryError as e:
    print("refused", round(time.monotonic() - began, 3), e)
"""

CASES = [
    ("run_many", "zs.run_many([{'inputs': inputs, 'every': 10}] * n, progress=False)",
     ["run_many of", "cases needs", "GB for its results", "run fewer cases"]),
    # 200000 output times: 17.6 MB of isotope rows kept per draw.
    ("monte_carlo", "zs.monte_carlo(inputs, {8: 100.0}, n=int(core.available_memory() / 17.6e6) + 100, "
                    "output_times=numpy.geomspace(1, 1e7, 200000), progress=False)", ["monte_carlo of", "draws needs", "fewer output times or fewer draws"]),
]


@pytest.mark.parametrize("call, words", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_request_too_large_for_memory_is_refused_before_the_first_run(call, words):
    p = subprocess.run([sys.executable, "-c", CODE % (EXAMPLE, call)], capture_output=True, text=True,
                       timeout=60, env=dict(os.environ))
    assert p.stdout.startswith("refused"), p.stdout + p.stderr
    took = float(p.stdout.split()[1])
    assert took < 5.0
    for w in words:
        assert w in p.stdout
