"""The 23 run settings, in the order of the run-inputs file, and their names.

    zrb_surface.settings_table()              # number, name, label, kind, unit, meaning
    zrb_surface.setting("exchange_prefactor").name   # 'exchange-prefactor'
    zrb_surface.setting("temperature").unit          # 'deg C'

A setting has one name, written with hyphens in the tools
(``--set exchange-prefactor=...``) and with underscores as a Python keyword
(``with_settings(exchange_prefactor=...)``); every function and command
accepts either spelling, and an unknown name is an InputError (a
ValueError) listing the settings. The table is the compiled library's
(zrb_surface._core.setting_table), so the program, the tools and the
package cannot differ.
"""

from __future__ import annotations

import re
from typing import NamedTuple, Tuple

import pandas as pd

from .. import _core
from ..errors import InputError


class Setting(NamedTuple):
    """One run setting: its line number in the file, names, kind and unit.

    Examples
    --------
    >>> zrb_surface.setting("exchange_prefactor").number
    10
    """

    number: int      # 1..23, its place in the run-inputs file
    name: str        # the tools' name, with hyphens
    label: str       # in words, as the program's messages name it
    kind: str        # "int", "real" or "text"
    unit: str
    meaning: str


SETTINGS = tuple(Setting(*row) for row in _core.setting_table())
NAMES = tuple(s.name for s in SETTINGS)
_BY_NAME = {s.name: s for s in SETTINGS}


def setting_names() -> Tuple[str, ...]:
    """The 23 settings' names (the tools' spelling, with hyphens), in file order.

    Returns
    -------
    tuple of str

    Examples
    --------
    >>> zrb_surface.setting_names()[5]
    'temperature'
    """
    return NAMES


def setting(name: str) -> Setting:
    """The setting called `name`, with hyphens or underscores.

    Parameters
    ----------
    name : str
        ``"exchange-prefactor"`` or ``"exchange_prefactor"``; letter case as given.

    Returns
    -------
    Setting

    Raises
    ------
    InputError
        For a name that is no setting, listing the 23 names.

    Examples
    --------
    >>> setting("switch_7").name
    'switch-7'
    """
    found = _BY_NAME.get(str(name).strip().replace("_", "-"))
    if found is None:
        raise InputError(f"no setting named {name!r}; the settings are: {', '.join(NAMES)} "
                         "(with - or _ alike)")
    return found


def setting_name(name: str) -> str:
    """The tools' spelling of a setting's name (checked): exchange_prefactor -> exchange-prefactor."""
    return setting(name).name


def python_name(name: str) -> str:
    """The keyword spelling of a setting's name (checked): switch-7 -> switch_7."""
    return setting(name).name.replace("-", "_")


def settings_table() -> pd.DataFrame:
    """The 23 settings as a DataFrame.

    Returns
    -------
    pandas.DataFrame
        Indexed by name (hyphens); columns number (1..23, the line of the
        run-inputs file), keyword (the Python spelling), label, kind (int,
        real, text), unit and meaning.

    Examples
    --------
    >>> import zrb_surface as zs
    >>> zs.settings_table().loc["temperature", "unit"]
    'deg C'
    """
    frame = pd.DataFrame([s._asdict() for s in SETTINGS]).set_index("name")
    frame.insert(1, "keyword", [n.replace("-", "_") for n in frame.index])
    return frame


_INT = re.compile(r"[+-]?\d+")
_REAL = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([EeDd][+-]?\d+)?")
_WORD = re.compile(r"[^\s,/'\"]+")


def parse_value(name: str, text: str) -> str:
    """Checks that text is readable as the setting's value; returns it stripped.

    The text is written to the run-inputs file as given, so that a caller
    controls the exact digits the model reads. Integers have no decimal
    point; reals may use E or D as exponent letter; the species file name is
    one word without blanks, commas, slashes or quotes, of at most 25
    characters.

    Raises
    ------
    InputError
        For an unknown setting or a value the file could not hold.
    """
    kind = setting(name).kind
    text = text.strip()
    pattern = {"int": _INT, "real": _REAL, "text": _WORD}[kind]
    if not pattern.fullmatch(text):
        raise InputError(f"{name}: {text!r} is not a valid {kind} value")
    if kind == "text" and len(text) > 25:
        raise InputError(f"{name}: {text!r} is longer than 25 characters")
    return text
