"""The unclear messages of hostile use, each now saying what to change: a
table of calls of the library, each refused before any run with an error of
the package's family whose text names the fault and the remedy."""

import math

import pytest

import zrb_surface as zs

SAMPLE = {"sample": "s", "d13C": -0.5, "sigma_d13C": 0.2, "dD": -250, "sigma_dD": 2, "D_13CH3D": 0.8,
          "sigma_D_13CH3D": 0.3, "D_12CH2D2": 2.0, "sigma_D_12CH2D2": 1.0}
T = {"temperature": (100, 300)}


def fit(inputs, sample=SAMPLE, vary=T, **options):
    return zs.fit(inputs, sample, vary, progress=False, **options)


# (case, call, error class, words the message must hold)
CASES = [
    ("equilibrium below absolute zero", lambda i: zs.equilibrium(-300), zs.InputError,
     ["above absolute zero (-273.15 C)", "-300 C"]),
    ("equilibrium at absolute zero", lambda i: zs.equilibrium(-273.15), zs.InputError,
     ["above absolute zero", "-273.15 C"]),
    ("equilibrium of an array reaching below", lambda i: zs.equilibrium([20.0, -280.0]), zs.InputError,
     ["-280 C"]),
    ("sensitivity of no output", lambda i: zs.sensitivity(i, by="switch", outputs=[]), zs.InputError,
     ["outputs is empty", "D_13CH3D", "None"]),
    ("fit range below absolute zero", lambda i: fit(i, vary={"temperature": (-400, 300)}), zs.InputError,
     ["cannot vary temperature over -400..300", "above absolute zero", "narrow the range"]),
    ("fit range of a negative pre-factor", lambda i: fit(i, vary={"exchange_prefactor": (-1, 1)}),
     zs.InputError, ["exchange_prefactor over -1..1", "narrow the range"]),
    ("fit grid of ten million switch values",
     lambda i: fit(i, vary={"temperature": (100, 300), "switch_7": (0, 10**7)}), ValueError,
     ["10000001 values", "narrower range"]),
    ("fit list grid too long", lambda i: fit(i, vary={"temperature": (100, 300), "switch_7": [0] * 2000}),
     ValueError, ["2000 values", "fewer values"]),
    ("sample value infinite", lambda i: fit(i, sample=dict(SAMPLE, dD=math.inf)), ValueError,
     ["dD = inf", "finite number", "leave the cell empty"]),
    ("starts 0", lambda i: fit(i, starts=0), ValueError, ["starts", "at least 1", "not 0"]),
    ("design -5", lambda i: fit(i, design=-5), ValueError, ["design", "at least 1", "not -5"]),
    ("mcmc steps 0", lambda i: fit(i, method="mcmc", steps=0), ValueError, ["steps", "at least 1"]),
    ("mcmc burn beyond steps", lambda i: fit(i, method="mcmc", steps=10, burn=20), ValueError,
     ["burn (20) must be less than steps (10)"]),
]


@pytest.mark.parametrize("call, error, words", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_refused_call_says_what_to_change(example, call, error, words):
    with pytest.raises(error) as e:
        call(example)
    for w in words:
        assert w in str(e.value)


def test_equilibrium_is_still_given_above_absolute_zero():
    assert zs.equilibrium(-50.0)["D_13CH3D"] > zs.equilibrium(25.0)["D_13CH3D"] > 0
    assert math.isnan(zs.equilibrium(math.nan)["D_13CH3D"])
