"""Output files of the tools, written whole or not at all.

    from zrb_surface import output_files
    output_files.make_directory("out")
    with output_files.replaced("out/ZRB_results.csv") as f:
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


class _Pending:
    """One output file under its temporary name, in the directory of its own."""

    def __init__(self, path, binary):
        self.path = os.fspath(path)
        directory = os.path.dirname(self.path) or "."
        try:
            fd, self.temporary = tempfile.mkstemp(dir=directory, suffix=".part",
                                                  prefix=f".{os.path.basename(self.path)}.")
        except OSError as e:
            raise named(e, self.path) from None
        if binary:
            self.file = os.fdopen(fd, "wb")
        else:
            self.file = os.fdopen(fd, "w", encoding="utf-8", newline="")

    def finish(self):
        """Everything written on the disk, under the temporary name."""
        try:
            self.file.flush()
            os.fsync(self.file.fileno())
            self.file.close()
            os.chmod(self.temporary, _CREATE_MODE)
        except OSError as e:
            raise named(e, self.path) from None

    def commit(self):
        try:
            os.replace(self.temporary, self.path)
        except OSError as e:
            raise named(e, self.path) from None

    def discard(self):
        with contextlib.suppress(OSError):
            self.file.close()
        with contextlib.suppress(OSError):
            os.unlink(self.temporary)


@contextlib.contextmanager
def replaced(path, binary=False):
    """A new file object whose content becomes the file `path` when the
    block ends without an exception. Text files are UTF-8 with the line
    ends written as given. An OSError that names no file (a failed write
    in the block) is said of `path`.

    Parameters
    ----------
    path : str or os.PathLike
        The file to write.
    binary : bool
        Bytes instead of text.

    Returns
    -------
    context manager
        A file object under a temporary name in the same directory, renamed to path
        when the block ends without an exception (never half a file; a link at path
        is replaced, not followed).

    Raises
    ------
    OSError
        The file cannot be written (named).

    Examples
    --------
    >>> with zrb_surface.io.replaced("out/table.csv") as f:
    ...     f.write("a,b\\n")
    """
    with replaced_all([path], binary) as (f,):
        yield f


class _Named:
    """A file object whose failed writes are said of its file."""

    def __init__(self, pending):
        self._pending = pending

    def write(self, data):
        try:
            return self._pending.file.write(data)
        except OSError as e:
            raise named(e, self._pending.path) from None

    def writelines(self, lines):
        for line in lines:
            self.write(line)

    def __getattr__(self, name):
        return getattr(self._pending.file, name)


@contextlib.contextmanager
def replaced_all(paths, binary=False):
    """New file objects, one per path, whose contents become those files
    together: none takes its name unless all were written. A failed write
    in the block names the file it was meant for; any other OSError
    without a file name is said of the first path.

    Parameters
    ----------
    paths : sequence of str
        The files to write.
    binary : bool
        Bytes instead of text.

    Returns
    -------
    context manager
        One file object per path, all renamed into place together at the end.

    Raises
    ------
    OSError
        A file that cannot be written (named); none of them is then left.

    Examples
    --------
    >>> with zrb_surface.io.replaced_all(["a.csv", "b.csv"]) as (a, b):
    ...     a.write("x\\n"); b.write("y\\n")
    """
    pending = []
    try:
        for path in paths:
            pending.append(_Pending(path, binary))
        try:
            yield [_Named(p) for p in pending]
        except OSError as e:
            if e.filename is None:
                raise named(e, pending[0].path) from None
            raise
        for p in pending:
            p.finish()
        for p in pending:
            p.commit()
    finally:
        for p in pending:
            p.discard()  # no file left under its temporary name


def write_figure(fig, path, **savefig):
    """Writes a matplotlib figure to path, whole or not at all (replaced):
    a link planted at the name is replaced, never followed, and a full disk
    leaves no part of a file. The format is the path's suffix (png without
    one); savefig's other keywords (dpi, bbox_inches) are passed on.
    Returns path."""
    suffix = os.path.splitext(os.fspath(path))[1].lstrip(".").lower()
    with replaced(path, binary=True) as f:
        fig.savefig(f, format=savefig.pop("format", None) or suffix or "png", **savefig)
    return path


def unique_names(names):
    """The names, each repeated one given a suffix _2, _3, ... (a name
    already taken by another is skipped), so that no two files collide."""
    taken, out = set(), []
    for name in names:
        candidate, k = name, 1
        while candidate in taken:
            k += 1
            candidate = f"{name}_{k}"
        taken.add(candidate)
        out.append(candidate)
    return out
