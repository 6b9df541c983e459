"""The 23 run settings of ZRB_surface_EQ_inputs.dat, in file order.

One entry per line of the run-inputs file: the name tools use for it
(--set NAME=VALUE), its type, its unit and what the run does with it. The
order is the order of the lines in the file and must not change.

    import zrb_settings
    zrb_settings.NAMES                 # ('pass-count', 'unused', 'time-step', ...)
    zrb_settings.parse_value('atol', '1.0e-12')
"""

import re
from collections import namedtuple

Setting = namedtuple("Setting", "name kind unit meaning")

SETTINGS = (
    Setting("pass-count", "int", "passes", "integration passes; a row is written every 1000"),
    Setting("unused", "int", "", "read and ignored (the output interval is fixed at 1000)"),
    Setting("time-step", "real", "s", "added to the output time after every pass"),
    Setting("atol", "real", "abundance", "absolute tolerance of the integrator"),
    Setting("rtol", "real", "", "relative tolerance of the integrator (x10 at each relaxation)"),
    Setting("temperature", "real", "deg C", "run temperature"),
    Setting("fixed-rate-factor", "real", "", "readsorption of gas methane: K = factor x fixed rate"),
    Setting("fixed-rate", "real", "1/s", "desorption rate coefficient of adsorbed methane"),
    Setting("species-file", "text", "", "name of the species file (first 20 characters used)"),
    Setting("exchange-prefactor", "real", "cm2/s", "pre-exponential factor of methane isotope exchange"),
    Setting("removal", "real", "1/s", "first-order removal of gas-phase methane"),
    Setting("barrier-1", "real", "K", "barrier increment of CD + D (reactions 24, 454)"),
    Setting("barrier-2", "real", "K", "barrier increment of CHD + D (32-34, 462-464)"),
    Setting("barrier-3", "real", "K", "barrier increment of CHD + D and CD2 + H/D (38-44, 468-474)"),
    Setting("barrier-width", "real", "m", "tunnelling barrier width of the 12C fragment hydrogenations"),
    Setting("width-factor", "real", "", "13C barrier width = width factor x barrier width"),
    Setting("switch-1", "int", "", "1: HD adsorption from the H2 rate"),
    Setting("switch-2", "int", "", "1: CO + D from CO + H"),
    Setting("switch-3", "int", "", "1: CHO/CDO + H/D from CHO + H"),
    Setting("switch-4", "int", "", "1: C-O scission of the deuterated CH2O from CH2O"),
    Setting("switch-5", "int", "", "1: CH/CD + H/D from CH + H"),
    Setting("switch-6", "int", "", "1: CH2-level + H/D from CH2 + H"),
    Setting("switch-7", "int", "", "1: every CH3-level addition from CH3 + H"),
)

NAMES = tuple(s.name for s in SETTINGS)
assert len(SETTINGS) == 23 and len(set(NAMES)) == 23

_INT = re.compile(r"[+-]?\d+")
_REAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([EeDd][+-]?\d+)?")
_WORD = re.compile(r"[^\s,/'\"]+")


def setting(name):
    for s in SETTINGS:
        if s.name == name:
            return s
    raise KeyError(f"no setting named {name!r}; the settings are: {', '.join(NAMES)}")


def parse_value(name, text):
    """Checks that text is readable as the setting's value; returns it unchanged.

    The text is written to the file as given, so that a caller controls the
    exact digits the model reads. Integers have no decimal point; reals may
    use E or D as exponent letter; the species file name is one word without
    blanks, commas, slashes or quotes.
    """
    kind = setting(name).kind
    text = text.strip()
    pattern = {"int": _INT, "real": _REAL, "text": _WORD}[kind]
    if not pattern.fullmatch(text):
        raise ValueError(f"{name}: {text!r} is not a valid {kind} value")
    if kind == "text" and len(text) > 25:
        raise ValueError(f"{name}: {text!r} is longer than 25 characters")
    return text
