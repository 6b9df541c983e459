"""The 23 run settings, in the order of the run-inputs file.

    from zrb_surface import settings
    settings.NAMES              # ('pass-count', 'unused', 'time-step', ...)
    settings.setting("temperature").unit    # 'deg C'

Names are the tools' (``--set temperature=250``); in Python keyword
arguments the hyphens become underscores (``with_settings(switch_7=1)``).
The table comes from the compiled library, so the two cannot differ.
"""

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


def python_name(name):
    """The keyword form of a setting name: switch-7 -> switch_7."""
    return name.replace("-", "_")
