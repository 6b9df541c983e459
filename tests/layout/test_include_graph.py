"""tools/include_graph.py finds the faults it is there to find.

Each case plants one include (or leaves out one link) in a small tree laid
out like the project's, and states the fault the check must report; the
clean tree must pass.
"""

import importlib.util
import os

import pytest

SOURCE = os.environ.get("ZRB_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
_spec = importlib.util.spec_from_file_location("include_graph", os.path.join(SOURCE, "tools", "include_graph.py"))
include_graph = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(include_graph)

# A tree with the project's folders, each including the one below it.
CLEAN = {
    "support/CMakeLists.txt": "add_library(zrb_support STATIC console.cpp)\n",
    "support/console.h": "#pragma once\n",
    "integrator/CMakeLists.txt": ("add_library(zrb_integrator_objects OBJECT src/dstode.cpp)\n"
                                  "target_link_libraries(zrb_integrator_objects PUBLIC zrb_support)\n"),
    "integrator/include/integrator/solver.h": '#include "support/console.h"\n',
    "integrator/src/dstode.h": '#include "integrator/solver.h"\n',
    "integrator/src/dstode.cpp": '#include "integrator/src/dstode.h"\n',
    "network/CMakeLists.txt": ("add_library(zrb_network STATIC odes1.cpp)\n"
                               "target_link_libraries(zrb_network PUBLIC zrb_integrator zrb_support)\n"),
    "network/odes1.h": '#include "integrator/solver.h"\n#include "support/console.h"\n',
    "driver/CMakeLists.txt": ("add_library(zrb_driver STATIC model_run.cpp)\n"
                              "target_link_libraries(zrb_driver PUBLIC zrb_network)\n"),
    "driver/model_run.h": '#include "network/odes1.h"\n#include "integrator/solver.h"\n',
    "api/CMakeLists.txt": "add_library(zrb_api STATIC run.cpp)\ntarget_link_libraries(zrb_api PUBLIC zrb_driver)\n",
    "api/zrb_surface.h": '#pragma once\n#include "network/network_size.h"\n',
    "network/network_size.h": "#pragma once\n",
    "api/run.cpp": '#include "api/zrb_surface.h"\n#include "driver/model_run.h"\n',
    "program/CMakeLists.txt": ("add_executable(ZRB_surface_EQ main.cpp)\n"
                               "target_link_libraries(ZRB_surface_EQ PRIVATE zrb_api)\n"),
    "program/main.cpp": '#include "api/zrb_surface.h"\n',
    "tests/dstode_test.cpp": '#include "integrator/src/dstode.h"\n#include "api/zrb_surface.h"\n',
}

# (what is planted, file, its text or None to delete it, the fault's words)
FAULTS = [
    ("the driver includes the API", "driver/stage.cpp", '#include "api/zrb_surface.h"\n', "an arrow upward"),
    ("the network includes the driver", "network/view.h", '#include "driver/model_run.h"\n', "an arrow upward"),
    ("the support folder includes the integrator", "support/paths.h", '#include "integrator/solver.h"\n',
     "an arrow upward"),
    ("the program's main includes the Python extension", "program/main.cpp",
     '#include "python/src/core.h"\n', "an arrow upward"),
    ("the API reaches an integrator internal", "api/rates.cpp", '#include "integrator/src/dstode.h"\n',
     "internal header"),
    ("a public integrator header includes an internal", "integrator/include/integrator/dlsode.h",
     '#include "integrator/src/dstode.h"\n', "internal header"),
    ("the library's public header includes a driver header", "api/zrb_surface.h",
     '#include "driver/model_run.h"\n', "the public header includes driver/model_run.h"),
    ("the network links nothing it includes", "network/CMakeLists.txt",
     "add_library(zrb_network STATIC odes1.cpp)\n", "does not link zrb_support"),
    ("the driver does not link the network it includes", "driver/CMakeLists.txt",
     "add_library(zrb_driver STATIC model_run.cpp)\n", "zrb_driver (driver/) includes network/ but does not link"),
]


def write_tree(top, files):
    for name, text in files.items():
        path = top / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def check(top):
    includes = include_graph.collect_includes(str(top))
    return (include_graph.layering_faults(includes) + include_graph.public_header_faults(includes)
            + include_graph.link_faults(includes, include_graph.cmake_links(str(top))))


def test_the_clean_tree_passes(tmp_path):
    write_tree(tmp_path, CLEAN)
    assert check(tmp_path) == []


@pytest.mark.parametrize("what,name,text,words", FAULTS, ids=[f[0] for f in FAULTS])
def test_each_planted_fault_is_reported(tmp_path, what, name, text, words):
    files = dict(CLEAN)
    files[name] = text
    write_tree(tmp_path, files)
    faults = check(tmp_path)
    assert any(words in f for f in faults), f"{what}: {faults}"


def test_the_graph_is_printed_by_folder(tmp_path, capsys):
    write_tree(tmp_path, CLEAN)
    assert include_graph.main([str(tmp_path)]) == 0
    lines = capsys.readouterr().out.splitlines()
    assert [line.split()[:3] for line in lines][:3] == [
        ["integrator", "->", "support"], ["integrator/src", "->", "integrator"], ["network", "->", "support"]]
    assert any(line.split()[:3] == ["program", "->", "api"] for line in lines)
