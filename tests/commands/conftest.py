"""Shared fixtures of the command-line tools' tests: the model, the commands, small runs.

CTest runs these with ZRB_MODEL set to the built executable, ZRB_COMMANDS to
build/python/bin (the commands' launchers) and PYTHONPATH to build/python
(the package); run by hand, the tests look for them in build/ and skip
when the model is missing.
Every run here is small (2000 to 3000 passes, two or three result rows), so
the whole suite takes seconds.
"""

import ctypes
import os
import resource
import subprocess
import sys

import pytest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOLS = os.path.join(ROOT, "tools")  # the project's scripts (the example generator)
COMMANDS = os.environ.get("ZRB_COMMANDS") or os.path.join(ROOT, "build", "python", "bin")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
sys.path.insert(0, TOOLS)


def model_path():
    return os.environ.get("ZRB_MODEL") or os.path.join(ROOT, "build", "program", "ZRB_surface_EQ")


@pytest.fixture(scope="session")
def model():
    path = model_path()
    if not os.access(path, os.X_OK):
        pytest.skip(f"no model executable at {path} (set ZRB_MODEL)")
    return os.path.abspath(path)


def limits(file_size=None, memory=None):
    """A preexec_fn that sets the file-size limit and the address-space
    limit (bytes) of a child process, or None when neither is given."""
    if file_size is None and memory is None:
        return None

    def set_limits():
        if file_size is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        if memory is not None:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
    return set_limits


def run_tool(name, *args, cwd=None, check=True, file_size_limit=None, memory_limit=None, timeout=120):
    """Runs the command <name> as a user would; returns the CompletedProcess.
    The limits (bytes) apply to the tool's process only."""
    result = subprocess.run([os.path.join(COMMANDS, name), *map(str, args)], cwd=cwd,
                            capture_output=True, text=True, timeout=timeout,
                            preexec_fn=limits(file_size_limit, memory_limit))
    if check and result.returncode != 0:
        raise AssertionError(f"{name} {' '.join(map(str, args))} exited {result.returncode}:\n"
                             f"{result.stdout}\n{result.stderr}")
    return result


def write_inputs(directory, **settings):
    """The example's input files in directory, with settings overridden
    (keyword names use _ for -: pass_count=2000)."""
    args = [sys.executable, os.path.join(TOOLS, "make_example_inputs.py"), "--out", str(directory)]
    for name, value in settings.items():
        args += ["--set", f"{name.replace('_', '-')}={value}"]
    subprocess.run(args, check=True)
    return directory


def run_model(model, directory):
    """Runs the model in directory, its console output into console.txt."""
    with open(os.path.join(directory, "console.txt"), "w") as console:
        return subprocess.run([model], cwd=directory, stdout=console, stderr=subprocess.STDOUT,
                              timeout=120).returncode


@pytest.fixture(scope="session")
def small_run(model, tmp_path_factory):
    """A run of 3000 passes at the example's settings: three result rows."""
    directory = write_inputs(tmp_path_factory.mktemp("small_run"), pass_count=3000)
    assert run_model(model, directory) == 0
    return directory


# ---------------------------------------------------------------- small disks

_CLONE_NEWNS = 0x00020000
_MS_RDONLY, _MS_REMOUNT, _MS_REC, _MS_PRIVATE = 1, 0x20, 0x4000, 1 << 18
_MNT_DETACH = 2
_PAGE = 4096
_namespace = {}


def _libc():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mount.argtypes = (ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_ulong,
                           ctypes.c_char_p)
    return libc


def _private_mounts():
    """None once this test process has a mount namespace of its own, in
    which mounts are private (they vanish with the process, however it
    ends); else why it cannot have one."""
    if "why" not in _namespace:
        libc = _libc()
        if os.geteuid() != 0:
            _namespace["why"] = "not root: no tmpfs can be mounted"
        elif libc.unshare(_CLONE_NEWNS) != 0:
            _namespace["why"] = f"no mount namespace of its own: {os.strerror(ctypes.get_errno())}"
        elif libc.mount(None, b"/", None, _MS_REC | _MS_PRIVATE, None) != 0:
            _namespace["why"] = f"mounts cannot be made private: {os.strerror(ctypes.get_errno())}"
        else:
            _namespace["why"] = None
    return _namespace["why"]


@pytest.fixture
def small_disk(tmp_path):
    """make(free_pages, read_only=False): a directory on a tmpfs of 16 MiB
    of its own with exactly that many 4096-byte pages free, the rest taken
    by the file `filler` (remove it and the disk has room again). Skips the
    test where no tmpfs can be mounted."""
    why = _private_mounts()
    if why:
        pytest.skip(why)
    libc, mounted = _libc(), []

    def make(free_pages, read_only=False):
        path = tmp_path / f"disk{len(mounted)}"
        path.mkdir()
        size = f"size={max(free_pages + 4, 4096) * _PAGE}".encode()
        if libc.mount(b"tmpfs", os.fsencode(path), b"tmpfs", 0, size) != 0:
            raise OSError(ctypes.get_errno(), "cannot mount a tmpfs", str(path))
        mounted.append(path)
        stat = os.statvfs(path)
        taken = stat.f_bavail * stat.f_frsize // _PAGE - free_pages
        (path / "filler").write_bytes(b"\0" * (taken * _PAGE))
        stat = os.statvfs(path)
        assert stat.f_bavail * stat.f_frsize // _PAGE == free_pages
        remount = _MS_REMOUNT | _MS_RDONLY
        if read_only and libc.mount(None, os.fsencode(path), None, remount, None) != 0:
            raise OSError(ctypes.get_errno(), "cannot make the tmpfs read-only", str(path))
        return path

    yield make
    for path in reversed(mounted):
        libc.umount2(os.fsencode(path), _MNT_DETACH)
