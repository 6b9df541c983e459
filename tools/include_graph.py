#!/usr/bin/python3
"""The C++ include graph by folder, and the layering it must keep.

Reads the ``#include "..."`` lines of every C and C++ file of the source
tree (and, with ``--build``, of the files the build generates into its
folders) and prints one edge per pair of folders, ``from -> to`` with the
number of include lines behind it. The folders are layered, each above the
ones it may include:

    support < integrator < network < driver < api < program < python

and the clients (tests, bench, fuzz, tools) sit above them all. The
integrator's public headers (integrator/include/integrator/, included as
``integrator/...``) are apart from its internals (integrator/src/, included
as ``integrator/src/...``): only the integrator itself, the tests and the
benchmarks reach the internals, and no public header includes one.

The library's public header, api/zrb_surface.h, includes only what it
exposes: the network's size and its description as data; the driver's
types stay behind it.

``--check`` exits with status 1 and lists every include that breaks the
layering (an arrow pointing upward, an internal header reached from
outside), and every library folder whose CMake target does not link,
directly or through the targets it links, the target of a folder it
includes.

Usage: tools/include_graph.py [--check] [--build BUILD_DIR] [SOURCE_DIR]
"""

import argparse
import os
import re
import sys

# Folder -> layer; a folder may include only folders of a lower layer (and
# itself). The integrator's internals are a node of their own.
LAYERS = {
    "support": 0,
    "integrator/src": 1,
    "integrator": 1,
    "network": 2,
    "driver": 3,
    "api": 4,
    "program": 5,
    "python": 6,
    "bench": 7,
    "fuzz": 7,
    "tests": 7,
    "tools": 7,
}
# The folders that may include the integrator's internals.
INTERNAL_READERS = {"integrator/src", "tests", "bench"}
# The library folders and their CMake target, for the link check.
TARGETS = {
    "support": "zrb_support",
    "integrator": "zrb_integrator",
    "network": "zrb_network",
    "driver": "zrb_driver",
    "api": "zrb_api",
    "program": "ZRB_surface_EQ",
    "python": "_core",
}
# Public headers and the only headers of other folders they may include.
PUBLIC_HEADERS = {
    "api/zrb_surface.h": {"network/network_size.h", "network/expanded_network.h", "network/reaction_steps.h"},
}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SKIPPED_DIRS = {".git", "__pycache__"}


def folder_of_file(relative_path):
    """The node a source file (path relative to the source tree) belongs to."""
    parts = relative_path.split(os.sep)
    if parts[0] == "integrator" and len(parts) > 1 and parts[1] == "src":
        return "integrator/src"
    return parts[0]


def folder_of_include(included, own_folder):
    """The node an include line names: its first component, or the including
    file's own folder for a name relative to it ("test_inputs.h")."""
    parts = included.split("/")
    if parts[0] == "integrator" and len(parts) > 2 and parts[1] == "src":
        return "integrator/src"
    if len(parts) > 1 and parts[0] in LAYERS:
        return parts[0]
    return own_folder


def source_files(top):
    for root, dirs, files in os.walk(top):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(root, name)


def generated_files(build):
    """The C++ files the build generates, by the source folder whose
    CMakeLists.txt generates them (build/network/*.cpp is network's)."""
    for folder in TARGETS:
        directory = os.path.join(build, folder)
        if os.path.isdir(directory):
            for name in sorted(os.listdir(directory)):
                if name.endswith(SOURCE_SUFFIXES):
                    yield folder, os.path.join(directory, name)


def include_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def collect_includes(top, build=None):
    """Every include line as (from_folder, to_folder, file, line, included)."""
    found = []
    for path in source_files(top):
        relative = os.path.relpath(path, top)
        own = folder_of_file(relative)
        if own not in LAYERS:
            continue
        for number, included in include_lines(path):
            found.append((own, folder_of_include(included, own), relative, number, included))
    if build:
        for own, path in generated_files(build):
            for number, included in include_lines(path):
                found.append((own, folder_of_include(included, own), path, number, included))
    return found


def edges(includes):
    """{(from, to): count} over folders, without a folder's own includes."""
    counts = {}
    for source, target, _, _, _ in includes:
        if source != target:
            counts[(source, target)] = counts.get((source, target), 0) + 1
    return counts


def layering_faults(includes):
    faults = []
    for source, target, path, number, included in includes:
        if source == target:
            continue
        where = f"{path}:{number}: {source} includes {included}"
        if target == "integrator/src" and source not in INTERNAL_READERS:
            faults.append(f"{where} (an internal header of the integrator; use its public headers)")
        elif target == "integrator/src" or (source, target) == ("integrator/src", "integrator"):
            continue
        elif LAYERS[target] > LAYERS[source]:
            faults.append(f"{where} (an arrow upward: {target} is above {source})")
        elif LAYERS[target] == LAYERS[source] and {source, target} != {"integrator", "integrator/src"}:
            faults.append(f"{where} ({source} and {target} are on one level)")
    return faults


def public_header_faults(includes):
    faults = []
    for source, target, path, number, included in includes:
        allowed = PUBLIC_HEADERS.get(path.replace(os.sep, "/"))
        if allowed is not None and included not in allowed:
            faults.append(f"{path}:{number}: the public header includes {included} (it exposes only "
                          f"{', '.join(sorted(allowed))})")
    return faults


def cmake_links(top):
    """{target: set of targets it links} from every CMakeLists.txt."""
    links = {}
    call = re.compile(r"target_link_libraries\(\s*([A-Za-z0-9_]+)([^)]*)\)", re.S)
    for root, dirs, files in os.walk(top):
        dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")]
        if "CMakeLists.txt" in files:
            with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
                text = re.sub(r"#[^\n]*", "", f.read())
            for name, rest in call.findall(text):
                links.setdefault(name, set()).update(rest.split())
    # The integrator's libraries are made of its object library's objects.
    for name in ("zrb_integrator", "zrb_integrator_shared"):
        links.setdefault(name, set()).add("zrb_integrator_objects")
    return links


def linked_closure(target, links):
    seen, todo = set(), [target]
    while todo:
        for dep in links.get(todo.pop(), ()):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def link_faults(includes, links):
    faults = []
    for (source, target) in sorted(edges(includes)):
        source = "integrator" if source == "integrator/src" else source
        target = "integrator" if target == "integrator/src" else target
        if source == target or source not in TARGETS or target not in TARGETS:
            continue
        if TARGETS[target] not in linked_closure(TARGETS[source], links):
            faults.append(f"{TARGETS[source]} ({source}/) includes {target}/ but does not link {TARGETS[target]}")
    return sorted(set(faults))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("source", nargs="?", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--build", help="a build directory whose generated sources count too")
    parser.add_argument("--check", action="store_true", help="exit 1 on a layering or link fault")
    args = parser.parse_args(argv)
    top = os.path.abspath(args.source)
    includes = collect_includes(top, args.build)
    order = sorted(LAYERS, key=lambda f: (LAYERS[f], f))
    counts = edges(includes)
    for source in order:
        for target in order:
            if (source, target) in counts:
                print(f"{source:15s} -> {target:15s} {counts[(source, target)]:4d}")
    if not args.check:
        return 0
    faults = (layering_faults(includes) + public_header_faults(includes)
              + link_faults(includes, cmake_links(top)))
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
