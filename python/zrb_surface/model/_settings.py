"""The 23 run settings, in the order of the run-inputs file.

    from zrb_surface import settings
    settings.NAMES              # ('pass-count', 'unused', 'time-step', ...)
    settings.setting("temperature").unit    # 'deg C'

Names are the tools' (``--set temperature=250``); in Python keyword
arguments the hyphens become underscores (``with_settings(switch_7=1)``).
The table comes from the compiled library, so the two cannot differ.
"""

import re
from collections import namedtuple

from . import _core

Setting = namedtuple("Setting", "number name label kind unit meaning")

SETTINGS = tuple(Setting(*row) for row in _core.setting_table())
NAMES = tuple(s.name for s in SETTINGS)


def setting(name):
    """The setting called name (hyphens or underscores); KeyError naming the valid ones."""
    key = name.replace("_", "-")
    for s in SETTINGS:
        if s.name == key:
            return s
    raise KeyError(f"no setting named {name!r}; the settings are: {', '.join(NAMES)}")


_INT = re.compile(r"[+-]?\d+")
_REAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([EeDd][+-]?\d+)?")
_WORD = re.compile(r"[^\s,/'\"]+")


def parse_value(name, text):
    """Checks that text is readable as the setting's value; returns it stripped.

    The text is written to the run-inputs file as given, so that a caller
    controls the exact digits the model reads. Integers have no decimal
    point; reals may use E or D as exponent letter; the species file name is
    one word without blanks, commas, slashes or quotes, of at most 25
    characters.
    """
    kind = setting(name).kind
    text = text.strip()
    pattern = {"int": _INT, "real": _REAL, "text": _WORD}[kind]
    if not pattern.fullmatch(text):
        raise ValueError(f"{name}: {text!r} is not a valid {kind} value")
    if kind == "text" and len(text) > 25:
        raise ValueError(f"{name}: {text!r} is longer than 25 characters")
    return text


def python_name(name):
    """The keyword form of a setting name: switch-7 -> switch_7."""
    return name.replace("-", "_")
