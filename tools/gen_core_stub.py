#!/usr/bin/python3
"""Writes python/zrb_surface/_core.pyi, the type stub of the extension module, from the module itself.

    PYTHONPATH=build/python /usr/bin/python3 tools/gen_core_stub.py [--check]

pybind11 writes each function's signature as the first line of its
docstring; this tool turns those lines, the module's constants and its
exception classes into a stub that type checkers and editors read. With
--check it writes nothing and exits 1 when the committed stub is not what it
would write (tests/python/test_package.py runs it so).
"""

import inspect
import pathlib
import re
import sys

import zrb_surface._core as core

STUB = pathlib.Path(__file__).resolve().parents[1] / "python" / "zrb_surface" / "_core.pyi"
EXCEPTIONS = {"InputError": "ValueError", "OutputError": "OSError", "MemoryError": "builtins.MemoryError"}


def _types(text):
    text = text.replace("zrb_surface._core.", "")
    text = re.sub(r"numpy\.ndarray\[numpy\.float64\]", "numpy.ndarray", text)
    return text.replace("Dict[", "dict[").replace("List[", "list[")


def _signature(fn, indent=""):
    first = (fn.__doc__ or "").strip().split("\n")[0]
    return f"{indent}def {_types(first)}: ..."


def stub():
    lines = ['"""Type stub of zrb_surface._core (made by tools/gen_core_stub.py; do not edit)."""', "",
             "import builtins", "", "import numpy", ""]
    names = sorted(n for n in dir(core) if not n.startswith("__"))
    for n in names:
        o = getattr(core, n)
        if not inspect.isclass(o) and not callable(o):
            lines.append(f"{n}: {type(o).__name__}")
    lines.append("")
    for n in names:
        o = getattr(core, n)
        if inspect.isclass(o) and n in EXCEPTIONS:
            lines += ["", f"class {n}({EXCEPTIONS[n]}): ...", ""]
        elif inspect.isclass(o):
            lines += ["", f"class {n}:"]
            for m, attr in o.__dict__.items():
                if m.startswith("__") and m not in ("__init__", "__getstate__", "__setstate__"):
                    continue
                if isinstance(attr, property):
                    lines += ["    @property", f"    def {m}(self) -> object: ..."]
                elif isinstance(attr, staticmethod):
                    lines += ["    @staticmethod", _signature(getattr(o, m), "    ")]
                elif m == "__init__" and not (getattr(attr, "__doc__", "") or "").startswith("__init__("):
                    continue
                else:
                    lines.append(_signature(getattr(o, m), "    "))
            lines.append("")
        elif callable(o):
            lines += ["", _signature(o)]
    return "\n".join(lines).rstrip() + "\n"


if __name__ == "__main__":
    text = stub()
    if "--check" in sys.argv[1:]:
        sys.exit(0 if STUB.exists() and STUB.read_text() == text else 1)
    STUB.write_text(text)
