"""Output files of the tools, written whole or not at all.

    import zrb_output
    zrb_output.make_directory("out")
    with zrb_output.replaced("out/ZRB_results.csv") as f:
        f.write("time_s,CH3\\n")

A file is written under a temporary name in its own directory, flushed to
the disk, and renamed to its name only when everything in it was written.
A full disk, a file-size limit, a read-only file system or an error while
the content is made leaves the old file (or none) and no temporary file
behind, and the OSError raised names the file meant, never the temporary
one (the tools print it as "PATH: reason").
"""

import contextlib
import errno
import os
import tempfile


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


# Read once, at import, before any tool starts threads.
_CREATE_MODE = 0o666 & ~_umask()


def error_text(e):
    """'PATH: reason' of an OSError, or its own text when it names no file."""
    if e.filename is not None and e.strerror:
        return f"{e.filename}: {e.strerror}"
    return str(e)


def named(e, path):
    """The OSError e, said of path."""
    return OSError(e.errno, e.strerror or str(e), os.fspath(path))


def make_directory(path):
    """Creates the directory (and its parents) unless it exists; an existing
    path that is not a directory is reported as ENOTDIR on that path."""
    try:
        os.makedirs(path, exist_ok=True)
    except FileExistsError:
        raise NotADirectoryError(errno.ENOTDIR, os.strerror(errno.ENOTDIR), os.fspath(path)) from None
    except OSError as e:
        raise named(e, e.filename or path) from None


@contextlib.contextmanager
def replaced(path, binary=False):
    """A new file object whose content becomes the file `path` when the
    block ends without an exception. Text files are UTF-8 with the line
    ends written as given."""
    path = os.fspath(path)
    directory = os.path.dirname(path) or "."
    try:
        fd, temporary = tempfile.mkstemp(dir=directory, prefix=f".{os.path.basename(path)}.",
                                         suffix=".part")
    except OSError as e:
        raise named(e, path) from None
    try:
        mode = "wb" if binary else "w"
        text = {} if binary else {"encoding": "utf-8", "newline": ""}
        with os.fdopen(fd, mode, **text) as f:
            yield f
            f.flush()
            os.fsync(f.fileno())
        os.chmod(temporary, _CREATE_MODE)
        os.replace(temporary, path)
    except BaseException as e:
        with contextlib.suppress(OSError):
            os.unlink(temporary)
        if isinstance(e, OSError):
            raise named(e, path) from None
        raise
