#!/usr/bin/python3
"""Central-difference sensitivities of the outputs, the reference of the
forward sensitivities (tests/api/sensitivities_test.cpp).

For the example and two other input sets (tests/api/fast_mode_test.cpp's:
350 C with rule switches 5-7 on, 150 C with switches 1-4 on), every
coefficient K(1..892), K(902) that is not zero is scaled by exp(+-h),
h = 0.01, and the model run at tolerances tightened 1000 x (RTOL and ATOL
divided by 1000), to four output times, with steps enough per call that no
run relaxes its tolerance. The outputs are those of zrb_surface.observables
(the isotope-file columns and rate_CH4): per mil values as they are, N(CH4)
and rate_CH4 as logarithms, so a reference value is d value / d ln K (per
mil per e-fold of K) or d ln value / d ln K, as the forward sensitivities
report them. Three settings are differenced the same way, with the whole
run (temperature by +-0.05 K, fixed-rate and exchange-prefactor by
+-1e-3 of their values): d output / d setting, which the forward
sensitivities give through d ln K / d setting of the rate stage.

Kept, per input set, output time and output: the 20 parameters of largest
|value| and 8 others drawn at random (seeded) from the rest, with their
values; every setting entry. Each entry also carries the difference at
twice the step, whose distance from the value bounds the reference's own
truncation and noise.

Writes sensitivity_reference.inc next to the test. Run, after a build, with
    PYTHONPATH=build/python /usr/bin/python3 tests/api/reference/make_sensitivity_reference.py
(about a minute on 15 processors).
"""

import math
import os
import sys

import numpy as np

import zrb_surface as zs
from zrb_surface.barrier_derivatives import coefficients
from zrb_surface.observables import LOGARITHMIC, OUTPUTS, observables

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "sensitivity_reference.inc")
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))

CASES = [
    ("Example", {}),
    ("Hot_Switches567On", {"temperature": 350.0, "switch_5": 1, "switch_6": 1, "switch_7": 1}),
    ("Cold_Switches1234On", {"temperature": 150.0, "switch_1": 1, "switch_2": 1, "switch_3": 1,
                             "switch_4": 1}),
]
TIMES = [1.0e3, 1.0e4, 1.0e5, 1.0e6]
TIGHTEN = 1000.0
STEP = 0.01
MAX_STEPS = 1000000
LARGEST = 20
SAMPLE = 8
SETTINGS = {"temperature": 0.05, "fixed-rate": None, "exchange-prefactor": None}
_LOG = np.array([o in LOGARITHMIC for o in OUTPUTS])
NUMBERS = list(range(1, 893)) + [902]


def values_of(result):
    v = observables(result)
    v[:, _LOG] = np.log(v[:, _LOG])
    return v


def run_cases(cases):
    outcomes = zs.run_many(cases, progress=False)
    return [values_of(r) for r in outcomes]


def case_reference(settings):
    base = zs.Inputs.from_dir(os.path.join(ROOT, "examples", "default")).with_settings(**settings)
    s = base.settings
    tight = base.with_settings(rtol=s["rtol"] / TIGHTEN, atol=s["atol"] / TIGHTEN)
    K = coefficients(tight)
    moving = [k for k, j in enumerate(NUMBERS) if K[k] != 0]
    table = zs.rates(tight)

    def scaled(k, factor):
        c = K.copy()
        c[k] *= factor
        t = table.copy()
        t["K"] = c
        return {"inputs": tight, "rates": t, "output_times": TIMES, "max_steps": MAX_STEPS}

    cases = []
    for k in moving:
        for h in (STEP, 2 * STEP):
            cases += [scaled(k, math.exp(h)), scaled(k, math.exp(-h))]
    v = run_cases(cases)
    per = {}
    for n, k in enumerate(moving):
        a, b, c, d = v[4 * n:4 * n + 4]
        per[NUMBERS[k]] = ((a - b) / (2 * STEP), (c - d) / (4 * STEP))

    setting_cases, setting_steps = [], {}
    for name, step in SETTINGS.items():
        key = name.replace("-", "_")
        value = s[key]
        h = step if step is not None else 1e-3 * abs(value)
        setting_steps[name] = h
        for m in (1, 2):
            for sign in (1, -1):
                setting_cases.append({"inputs": tight.with_settings(**{key: value + sign * m * h}),
                                      "output_times": TIMES, "max_steps": MAX_STEPS})
    v = run_cases(setting_cases)
    by_setting = {}
    for n, name in enumerate(SETTINGS):
        a, b, c, d = v[4 * n:4 * n + 4]
        h = setting_steps[name]
        by_setting[name] = ((a - b) / (2 * h), (c - d) / (4 * h), h)
    return per, by_setting


def select(per, rng):
    """(time index, output index, parameter) entries: the largest and a sample."""
    chosen = []
    params = sorted(per)
    for t in range(len(TIMES)):
        for o in range(len(OUTPUTS)):
            size = np.array([abs(per[p][0][t, o]) for p in params])
            size = np.where(np.isfinite(size), size, -1.0)
            order = np.argsort(-size, kind="stable")
            top = [params[i] for i in order[:LARGEST]]
            rest = [params[i] for i in order[LARGEST:] if size[i] >= 0]
            sample = list(rng.choice(rest, size=min(SAMPLE, len(rest)), replace=False))
            chosen += [(t, o, int(p)) for p in top + sample]
    return chosen


def main():
    rng = np.random.default_rng(21)
    lines = [
        "// Generated by tests/api/reference/make_sensitivity_reference.py: central",
        f"// differences (h = {STEP} in ln K) of runs at tolerances tightened {TIGHTEN:g} x.",
        "// {case, time index, output index, parameter, value, value at twice the step}",
        f"constexpr double kReferenceTimes[] = {{{', '.join(repr(t) for t in TIMES)}}};",
        f"constexpr double kReferenceStep = {STEP!r};",
        f"constexpr double kReferenceTighten = {TIGHTEN!r};",
        "struct ReferenceEntry { int case_index, time, output, parameter; double value, value_2h; };",
        "constexpr ReferenceEntry kReference[] = {",
    ]
    setting_lines = [
        "// {case, time index, output index, setting, its step, value, value at twice the step}",
        "struct SettingEntry { int case_index, time, output; const char* setting; double step, value, value_2h; };",
        "constexpr SettingEntry kSettingReference[] = {",
    ]
    for c, (name, settings) in enumerate(CASES):
        print(f"{name} ...", file=sys.stderr)
        per, by_setting = case_reference(settings)
        for t, o, p in select(per, rng):
            v, v2 = per[p][0][t, o], per[p][1][t, o]
            lines.append(f"    {{{c}, {t}, {o}, {p}, {v:.17g}, {v2:.17g}}},")
        for sname, (v, v2, h) in by_setting.items():
            for t in range(len(TIMES)):
                for o in range(len(OUTPUTS)):
                    setting_lines.append(f"    {{{c}, {t}, {o}, \"{sname}\", {h!r}, {v[t, o]:.17g}, "
                                         f"{v2[t, o]:.17g}}},")
    lines.append("};")
    setting_lines.append("};")
    with open(OUT, "w") as f:
        f.write("\n".join(lines + setting_lines) + "\n")
    print(f"wrote {OUT}", file=sys.stderr)


if __name__ == "__main__":
    main()
