"""Where the runs go: threads of this process, or the workers of a Dask cluster.

    zrb_surface.run_many(cases, threads=8)              # local threads
    client = zrb_surface.connect("tcp://scheduler:8786")  # workers that import zrb_surface
    zrb_surface.run_many(cases, client=client)          # the same bits as on local threads

Every function that runs the model more than once (run_many, sensitivity,
fit, monte_carlo and the commands) takes the same keyword-only arguments,
handled here:

threads   local worker threads (default: one per processor this process may
          run on, processors()); a run releases the GIL, so they run in parallel
client    a dask.distributed Client: the work runs on its workers instead
progress  a tqdm progress bar on standard error; the default (None) is True
          when standard error is a terminal (default_progress())

Everything sent to the workers pickles (Inputs, Results, the analyses'
tasks); each worker runs its cases with the package it imports, so the
workers need zrb_surface on their path (PYTHONPATH=.../build/python or an
installed package) built from the same sources. dask.distributed and tqdm
are imported only when a client or a progress bar is asked for.
"""

from __future__ import annotations

import os
import sys
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Iterable, List, Optional, TypeVar

T = TypeVar("T")
R = TypeVar("R")


def processors() -> int:
    """The processors this process may run on (its affinity, as a batch system
    or taskset sets it), at least 1.

    Returns
    -------
    int

    Examples
    --------
    >>> zrb_surface.processors() >= 1
    True
    """
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def default_progress() -> bool:
    """True when standard error is a terminal: the default of every `progress`.

    Returns
    -------
    bool

    Examples
    --------
    >>> zrb_surface.parallel.default_progress()
    """
    try:
        return sys.stderr.isatty()
    except (AttributeError, ValueError):
        return False


def show_progress(progress: Optional[bool]) -> bool:
    """`progress` as given, or default_progress() for None.

    Parameters
    ----------
    progress : bool or None
        As given to a function; None for default_progress().

    Returns
    -------
    bool

    Examples
    --------
    >>> zrb_surface.parallel.show_progress(False)
    False
    """
    return default_progress() if progress is None else bool(progress)


class _NoBar:
    """Stands in for a progress bar when none is shown."""

    def update(self, n: int = 1) -> None:
        pass

    def close(self) -> None:
        pass

    def __enter__(self) -> "_NoBar":
        return self

    def __exit__(self, *exc: Any) -> None:
        pass


def progress_bar(total: Optional[int], progress: Optional[bool], unit: str = "run", desc: str = "zrb_surface"):
    """A tqdm bar on standard error when progress (see show_progress), else one that shows nothing.

    Parameters
    ----------
    total : int or None
        The count the bar runs to (None: unknown).
    progress : bool or None
        Show it; None for default_progress().
    unit, desc : str
        What is counted, and the bar's label.

    Returns
    -------
    An object with update(n) and close(), usable in a with statement.

    Examples
    --------
    >>> with zrb_surface.progress_bar(10, False) as bar:
    ...     bar.update(1)
    """
    if not show_progress(progress):
        return _NoBar()
    from tqdm import tqdm  # optional: only a bar needs it
    return tqdm(total=total, unit=unit, desc=desc)


def map_on_client(client: Any, fn: Callable[[T], R], arguments: Iterable[T],
                  progress: Optional[bool] = False) -> List[R]:
    """fn(a) for every a on the client's workers; the outcomes in the order of arguments.

    Parameters
    ----------
    client : dask.distributed.Client
        Its workers run fn; they must import zrb_surface.
    fn : callable
        One argument; pickles.
    arguments : iterable
        One task each.
    progress : bool, optional
        A progress bar.

    Returns
    -------
    list
        The outcomes in the order of arguments.

    Examples
    --------
    >>> zrb_surface.parallel.map_on_client(client, abs, [-1, 2])
    [1, 2]
    """
    futures = client.map(fn, list(arguments), pure=False)
    if show_progress(progress):
        from distributed import as_completed  # optional: only a cluster needs it
        with progress_bar(len(futures), True, unit="task") as bar:
            for _ in as_completed(futures):
                bar.update(1)
    return client.gather(futures)


def parallel_map(fn: Callable[[T], R], arguments: Iterable[T], *, threads: Optional[int] = None,
                 client: Any = None, progress: Optional[bool] = None, unit: str = "task") -> List[R]:
    """fn(a) for every a: on the client when given, else on local threads.

    Parameters
    ----------
    fn : callable
        Takes one argument. It must release the GIL for threads to help, as
        runs of the model do, and pickle for a client.
    arguments : iterable
        One call of fn for each.
    threads : int, optional
        Local worker threads (default: processors(), at most one per argument).
    client : dask.distributed.Client, optional
        Run on its workers instead.
    progress : bool, optional
        A progress bar on standard error (default: when it is a terminal).
    unit : str
        What the bar counts.

    Returns
    -------
    list
        The outcomes in the order of arguments.

    Raises
    ------
    Exception
        Whatever fn raised first (catch it inside fn to keep going).

    Examples
    --------
    >>> parallel_map(abs, [-1, 2, -3], threads=2, progress=False)
    [1, 2, 3]
    """
    arguments = list(arguments)
    if client is not None:
        return map_on_client(client, fn, arguments, progress)
    workers = min(threads or processors(), max(len(arguments), 1))
    with progress_bar(len(arguments), progress, unit=unit) as bar:
        if workers == 1:
            outcomes = []
            for a in arguments:
                outcomes.append(fn(a))
                bar.update(1)
            return outcomes
        with ThreadPoolExecutor(max_workers=workers) as pool:
            futures = [pool.submit(fn, a) for a in arguments]
            for f in futures:
                f.add_done_callback(lambda _: bar.update(1))
            return [f.result() for f in futures]


def connect(address: str):
    """A Client of the Dask scheduler at `address`.

    Parameters
    ----------
    address : str
        ``"tcp://host:8786"``.

    Returns
    -------
    dask.distributed.Client

    Raises
    ------
    ImportError
        Without dask.distributed (Debian's python3-distributed).

    Examples
    --------
    >>> client = zrb_surface.connect("tcp://scheduler:8786")
    >>> runs = zrb_surface.run_many(cases, client=client)
    """
    try:
        from distributed import Client  # optional: only a cluster needs it
    except ImportError as e:  # pragma: no cover - Debian's python3-distributed
        raise ImportError("a scheduler needs dask.distributed: apt-get install python3-distributed") from e
    return Client(address)


__all__ = ["processors", "default_progress", "show_progress", "progress_bar", "parallel_map", "map_on_client",
           "connect"]
