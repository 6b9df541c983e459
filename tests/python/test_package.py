"""The package as installed use sees it: its version, its bundled example,
its type information, its metadata, the documentation of every public name,
and reprs that tell inputs and results apart."""

import importlib
import inspect
import pathlib
import pickle
import subprocess
import sys
import tomllib

import pytest

import zrb_surface as zs

ROOT = pathlib.Path(__file__).resolve().parents[2]
PACKAGES = ["zrb_surface", "zrb_surface.model", "zrb_surface.analysis", "zrb_surface.io", "zrb_surface.plot",
            "zrb_surface.parallel", "zrb_surface.errors"]


def public_objects():
    """Every public function and class, once, under the first name that exports it."""
    seen = {}
    for package in PACKAGES:
        module = importlib.import_module(package)
        for name in module.__all__:
            o = getattr(module, name)
            if (inspect.isfunction(o) or inspect.isclass(o)) and id(o) not in seen:
                seen[id(o)] = (f"{package}.{name}", o)
    return sorted(seen.values(), key=lambda item: item[0])


def sections(doc):
    lines = (doc or "").split("\n")
    return {lines[k].strip() for k in range(len(lines) - 1) if set(lines[k + 1].strip()) == {"-"}}


@pytest.mark.parametrize("name, o", public_objects(), ids=lambda v: v if isinstance(v, str) else "")
def test_every_public_name_has_numpydoc_sections(name, o):
    doc = inspect.getdoc(o)
    assert doc and doc.split("\n")[0].strip(), f"{name} has no summary line"
    if inspect.isclass(o) and issubclass(o, BaseException):
        return  # an error: its summary says when it is raised
    have = sections(doc)
    needed = {"Examples"}
    if inspect.isfunction(o):
        needed.add("Returns")
        if inspect.signature(o).parameters:
            needed.add("Parameters")
    assert needed <= have, f"{name} lacks {sorted(needed - have)}"
    if "Parameters" in have and inspect.isfunction(o):
        # Every parameter is described (numpydoc "name : type" or "a, b : type").
        text = doc[doc.index("Parameters\n"):]
        described = set()
        for line in text.split("\n")[2:]:
            if line and not line.startswith(" "):
                if set(line.strip()) == {"-"}:
                    break
                described |= {n.strip().lstrip("*") for n in line.split(" : ")[0].split(",")}
        wanted = set(inspect.signature(o).parameters)
        assert wanted <= described, f"{name}: {sorted(wanted - described)} not described"


def test_version_and_metadata_agree():
    meta = tomllib.loads((ROOT / "pyproject.toml").read_text())
    assert meta["project"]["version"] == zs.__version__
    scripts = meta["project"]["scripts"]
    assert sorted(scripts) == ["zrb-csv", "zrb-fit", "zrb-plot", "zrb-sensitivity", "zrb-sweep"]
    for command, target in scripts.items():
        module, function = target.split(":")
        assert callable(getattr(importlib.import_module(module), function)), command
    # The commands CMake makes launchers for are the same.
    cmake = (ROOT / "python" / "CMakeLists.txt").read_text()
    listed = cmake[cmake.index("set(ZRB_COMMANDS"):].split(")")[0].split()[1:]
    assert sorted(f"{c.split('=')[0]}" for c in listed) == sorted(scripts)
    assert all(scripts[c.split("=")[0]] == f"zrb_surface.cli.{c.split('=')[1]}:main" for c in listed)


def test_the_bundled_example_is_the_examples_default_inputs():
    here = zs.example_dir()
    assert sorted(p.name for p in here.iterdir()) == ["ZRBX.specs", "ZRBXrxns.rates", "ZRB_surface_EQ_inputs.dat"]
    for p in here.iterdir():
        assert p.read_bytes() == (ROOT / "examples" / "default" / p.name).read_bytes()
    assert zs.example_inputs() == zs.Inputs.from_dir(ROOT / "examples" / "default")


def test_type_information_is_shipped_and_the_stub_is_the_extensions():
    package = pathlib.Path(zs.__file__).parent
    assert (package / "py.typed").is_file() and (package / "_core.pyi").is_file()
    check = subprocess.run([sys.executable, str(ROOT / "tools" / "gen_core_stub.py"), "--check"])
    assert check.returncode == 0, "python/zrb_surface/_core.pyi is stale: run tools/gen_core_stub.py"
    compile((package / "_core.pyi").read_text(), "_core.pyi", "exec")


def test_reprs_tell_inputs_and_results_apart(example):
    warm = example.with_settings(temperature=200, switch_7=1)
    assert repr(example) != repr(warm)
    assert "temperature=200" in repr(warm) and "switch_7=1" in repr(warm) and "(read 250.0)" in repr(warm)
    assert "source set" in repr(warm.with_source(dD=-100.0))
    assert "barriers shifted" in repr(warm.with_barrier_shifts({45: 10.0}))
    assert repr(pickle.loads(pickle.dumps(warm))) == repr(warm)
    assert warm.changed_settings() == {"temperature": (200.0, 250.0), "switch_7": (1, 0)}
    short = example.with_settings(pass_count=2000)
    exact, fast = zs.run(short), zs.run(short, fast=True)
    assert "exact mode" in repr(exact) and "fast mode" in repr(fast)
    assert "normal end (ISTATE 2)" in repr(exact) and "2 rows" in repr(exact) and "250 C" in repr(exact)
    assert "closed vessel" in repr(zs.run(short, closed=True))


def test_the_old_argument_order_of_fit_still_works_with_a_warning(example):
    sample = {"D_13CH3D": 1.0, "sigma_D_13CH3D": 0.3}
    with pytest.warns(DeprecationWarning, match="give the inputs first"):
        with pytest.raises(ValueError, match="vary at least one"):
            zs.fit(sample, example, {})
