"""The package's layout: every module imports on its own, and no module
reaches itself through the package's own imports.

The graph is read from the sources with ast, so that an import inside a
function counts as much as one at the top: a circle that only closes when
the function runs is a circle all the same. An edge runs from a module to
every module of the package it imports and to the packages that hold those
(importing zrb_surface.model._run from zrb_surface.analysis runs
zrb_surface/model/__init__.py first); a module's own packages are already
being imported when it runs, so they add no edge. Imports under
`if TYPE_CHECKING:` (names for annotations only) are never executed and
add none either.
"""

import ast
import importlib
import pathlib
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

import pytest

import zrb_surface

PACKAGE_DIR = pathlib.Path(zrb_surface.__file__).parent

# Imports a module may make inside a function: optional dependencies that
# cost time or may be missing, loaded when the function needs them.
LAZY_ALLOWED = {"matplotlib", "tqdm", "distributed", "dask", "emcee", "iminuit", "openpyxl", "scipy"}


def module_name(path):
    parts = path.relative_to(PACKAGE_DIR.parent).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


MODULES = {module_name(p): p for p in sorted(PACKAGE_DIR.rglob("*.py"))}


def is_package(name):
    return MODULES[name].name == "__init__.py"


def with_parents(name):
    """The module and the packages above it, each imported on the way."""
    parts = name.split(".")
    return {".".join(parts[:k]) for k in range(1, len(parts) + 1)} & set(MODULES)


def imports(name):
    """(imported module, line, inside a function) for every import of the module."""
    tree = ast.parse(MODULES[name].read_text(), str(MODULES[name]))
    package = name if is_package(name) else name.rpartition(".")[0]
    found = []

    def visit(node, in_function):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.If) and getattr(child.test, "id", None) == "TYPE_CHECKING":
                continue  # names for annotations only: never imported when the code runs
            nested = in_function or isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda))
            if isinstance(child, ast.Import):
                for alias in child.names:
                    found.append((alias.name, child.lineno, in_function))
            elif isinstance(child, ast.ImportFrom):
                if child.level:
                    base = package.split(".")
                    base = base[:len(base) - (child.level - 1)]
                    target = ".".join(base + ([child.module] if child.module else []))
                else:
                    target = child.module
                found.append((target, child.lineno, in_function))
                for alias in child.names:  # from package import module
                    if f"{target}.{alias.name}" in MODULES:
                        found.append((f"{target}.{alias.name}", child.lineno, in_function))
            visit(child, nested)

    visit(tree, False)
    return found


def graph():
    edges = {}
    for name in MODULES:
        own_packages = with_parents(name) - {name}
        targets = set()
        for target, _, _ in imports(name):
            if target.split(".")[0] == "zrb_surface":
                targets |= with_parents(target) - own_packages
        targets.discard(name)
        edges[name] = targets
    return edges


def test_the_graph_has_no_circle():
    edges = graph()
    state, path = {}, []

    def walk(node):
        state[node] = "open"
        path.append(node)
        for nxt in sorted(edges[node]):
            if state.get(nxt) == "open":
                circle = path[path.index(nxt):] + [nxt]
                pytest.fail("import circle: " + " -> ".join(circle))
            if nxt not in state:
                walk(nxt)
        path.pop()
        state[node] = "done"

    for node in sorted(edges):
        if node not in state:
            walk(node)


def test_imports_inside_functions_are_optional_dependencies_only():
    hidden = [f"{MODULES[name].relative_to(PACKAGE_DIR.parent)}:{line}: {target}"
              for name in MODULES for target, line, inside in imports(name)
              if inside and target.split(".")[0] not in LAZY_ALLOWED]
    assert hidden == []


def test_every_module_imports_on_its_own():
    # A fresh interpreter per module: nothing imported before it helps.
    def one(name):
        p = subprocess.run([sys.executable, "-c", f"import importlib; importlib.import_module({name!r})"],
                           capture_output=True, text=True)
        return f"{name}: {p.stderr.strip().splitlines()[-1]}" if p.returncode else None

    with ThreadPoolExecutor(max_workers=6) as pool:
        failed = [f for f in pool.map(one, MODULES) if f]
    assert failed == []


def test_implementation_modules_start_with_an_underscore():
    # A public name of a subpackage is never a module that a function of the
    # same name would hide; the public modules are the subpackages, the
    # commands and the few named here.
    public_modules = {"zrb_surface.errors", "zrb_surface.parallel"}
    for name in MODULES:
        leaf = name.rpartition(".")[2]
        if is_package(name) or leaf.startswith("_") or name.startswith("zrb_surface.cli."):
            continue
        assert name in public_modules, f"{name} should start with _ (an implementation module)"


@pytest.mark.parametrize("package", sorted(n for n in MODULES if is_package(n)))
def test_every_public_name_of_a_package_is_there(package):
    module = importlib.import_module(package)
    for name in getattr(module, "__all__", ()):
        assert hasattr(module, name), f"{package}.__all__ names {name}, which it lacks"
