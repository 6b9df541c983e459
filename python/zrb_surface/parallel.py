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

Ctrl-C during an ensemble stops it promptly: the waiting (main) thread sets
a StopFlag that every run made inside parallel_map watches (runs stop
within about 20 ms), cancels what has not started and raises the
KeyboardInterrupt with what finished attached (.results, .finished). On a
cluster the tasks not finished are cancelled likewise. A cluster that has
had no worker for `worker_wait` seconds ends the wait with a ClusterError
saying how many tasks finished.
"""

from __future__ import annotations

import contextlib
import os
import signal
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Iterable, List, Optional, TypeVar

from . import _core
from .errors import ClusterError



class StopFlag(_core.StopFlag):
    """A request to stop runs, from any thread: set() stops every run given it within about 20 ms.

    run(..., stop=flag) watches it; parallel_map gives one to every run it
    makes and sets it when the ensemble is interrupted. A stopped run raises
    KeyboardInterrupt carrying the rows done (.result, outcome
    "interrupted"). is_set says whether it was set; clear() takes it back.

    Examples
    --------
    >>> flag = zrb_surface.StopFlag()
    >>> threading.Timer(1.0, flag.set).start()
    >>> try:
    ...     zrb_surface.run(long_inputs, stop=flag)
    ... except KeyboardInterrupt as e:
    ...     rows = e.result.isotopes     # what the run had done
    """


# Seconds a cluster may have no worker before its wait ends with a ClusterError.
WORKER_WAIT_S = 60.0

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


_active = threading.local()


def current_stop() -> Optional["_core.StopFlag"]:
    """The StopFlag of the parallel_map this thread works for, or None.

    run() watches it when it is given no stop of its own, so that every run
    an analysis makes through parallel_map stops when the ensemble is
    interrupted.

    Returns
    -------
    StopFlag or None
        None outside the tasks of a parallel_map.

    Examples
    --------
    >>> zrb_surface.parallel.current_stop() is None
    True
    >>> parallel_map(lambda _: current_stop() is not None, [1, 2], progress=False)
    [True, True]
    """
    return getattr(_active, "stop", None)


def _watched(fn: Callable[[T], R], stop: "_core.StopFlag") -> Callable[[T], R]:
    """fn called with `stop` as this thread's current_stop()."""
    def call(a: T) -> R:
        before = current_stop()
        _active.stop = stop
        try:
            if stop.is_set:
                raise KeyboardInterrupt("the ensemble was interrupted before this task started")
            return fn(a)
        finally:
            _active.stop = before
    return call


def _interrupted(interrupt: BaseException, outcomes: List[Any], total: int) -> BaseException:
    """The KeyboardInterrupt of an ensemble, carrying what finished.

    .results holds, in the order of the arguments, the outcome of every task
    that finished, the partial outcome of a task stopped part-way when its
    KeyboardInterrupt carried one (a run's .result, whose outcome is
    "interrupted") and None for a task that never ran; .finished counts the
    tasks that finished."""
    results = []
    for o in outcomes:
        if isinstance(o, _Stopped):
            results.append(o.partial)
        else:
            results.append(None if o is _NOT_DONE else o)
    if not isinstance(interrupt, KeyboardInterrupt):
        interrupt = KeyboardInterrupt(str(interrupt))
    finished = sum(1 for o in outcomes if o is not _NOT_DONE and not isinstance(o, _Stopped))
    interrupt.results = results
    interrupt.finished = finished
    interrupt.total = total
    if not interrupt.args:
        interrupt.args = (f"interrupted: {finished} of {total} tasks finished (their outcomes are in "
                          ".results)",)
    return interrupt


class _Stopped:
    """A task stopped part-way; partial is what its KeyboardInterrupt carried (.result) or None."""

    def __init__(self, e: BaseException) -> None:
        self.partial = getattr(e, "result", None)


_NOT_DONE = ("not done",)


def _outcome(future: Any) -> Any:
    """A finished future's outcome; _Stopped for an interrupted task, _NOT_DONE if it never ran."""
    if future.cancelled() or not future.done():
        return _NOT_DONE
    e = future.exception()
    if isinstance(e, KeyboardInterrupt):
        return _Stopped(e)
    if e is not None:
        return e  # a task that failed: its exception, in its place
    return future.result()


@contextlib.contextmanager
def _signals_held():
    """SIGINT ignored in the block when this is the main thread: the clean-up
    after a Ctrl-C (setting the flag, cancelling thousands of futures, each
    under its own lock) must not be cut by the next Ctrl-C, which would leave
    a lock taken. It takes milliseconds; the handler is back after."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    try:
        previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    except (ValueError, OSError):  # pragma: no cover - no signals here
        yield
        return
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


class _Tracker:
    """Counts the futures done, from their callbacks, for a wait that Ctrl-C may interrupt.

    (concurrent.futures.wait takes every future's lock at once; a
    KeyboardInterrupt in between leaves some taken and the pool deadlocked.
    An Event's wait is safe to interrupt.)"""

    def __init__(self, total: int, bar: Any) -> None:
        self.total, self.bar = total, bar
        self.done = 0
        self.lock = threading.Lock()
        self.all_done = threading.Event()
        self.stopped = threading.Event()  # a task ended by KeyboardInterrupt
        if total == 0:
            self.all_done.set()

    def __call__(self, future: Any) -> None:
        if not future.cancelled():
            if isinstance(future.exception(), KeyboardInterrupt):
                self.stopped.set()
            self.bar.update(1)
        with self.lock:
            self.done += 1
            if self.done == self.total:
                self.all_done.set()

    def wait(self) -> None:
        """Until every task is done, or one was stopped (KeyboardInterrupt raised then)."""
        while not self.all_done.wait(0.05):
            if self.stopped.is_set():
                raise KeyboardInterrupt()
        if self.stopped.is_set():
            raise KeyboardInterrupt()

    def wait_regardless(self) -> None:
        """Until every task is done, through further Ctrl-C (the runs stop within milliseconds)."""
        while True:
            try:
                if self.all_done.wait(0.05):
                    return
            except KeyboardInterrupt:
                pass


def _workers(client: Any) -> int:
    try:
        return len(client.scheduler_info().get("workers", {}))
    except Exception:  # noqa: BLE001 - a scheduler that does not answer has no worker for us
        return 0


def map_on_client(client: Any, fn: Callable[[T], R], arguments: Iterable[T],
                  progress: Optional[bool] = False, *, worker_wait: Optional[float] = None) -> List[R]:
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
    worker_wait : float, optional
        Seconds the cluster may have no worker (default WORKER_WAIT_S).

    Returns
    -------
    list
        The outcomes in the order of arguments.

    Raises
    ------
    ClusterError
        When the cluster has had no worker for worker_wait seconds; .finished
        and .total count the tasks, .results holds the finished ones' outcomes.
    KeyboardInterrupt
        On Ctrl-C, after cancelling the tasks not finished, with .results and .finished.

    Examples
    --------
    >>> zrb_surface.parallel.map_on_client(client, abs, [-1, 2])
    [1, 2]
    """
    from distributed import wait as wait_on_cluster  # optional: only a cluster needs it
    from distributed.utils import TimeoutError as ClusterTimeout
    limit = WORKER_WAIT_S if worker_wait is None else float(worker_wait)
    futures = client.map(fn, list(arguments), pure=False)
    total = len(futures)
    # The outcomes are fetched as they finish: a result left on a worker
    # is lost with it (the scheduler would run that task again).
    outcomes: List[Any] = [_NOT_DONE] * total
    pending = dict(enumerate(futures))
    since = None  # when the cluster was last seen without a worker
    try:
        with progress_bar(total, progress, unit="task") as bar:
            while pending:
                try:
                    wait_on_cluster(list(pending.values()), timeout=1.0)  # at most a second between looks
                except (ClusterTimeout, TimeoutError):
                    pass
                done = [k for k, f in pending.items() if f.status in ("finished", "error", "cancelled")]
                if done:
                    errors = [k for k in done if pending[k].status != "finished"]
                    if errors:
                        pending[errors[0]].result()  # raises the task's error, as gather would
                    for k, value in zip(done, client.gather([pending[k] for k in done])):
                        outcomes[k] = value
                        del pending[k]
                    bar.update(len(done))
                if not pending:
                    break
                if _workers(client) == 0:
                    since = time.monotonic() if since is None else since
                    if time.monotonic() - since >= limit:
                        client.cancel(list(pending.values()))
                        results = [None if o is _NOT_DONE else o for o in outcomes]
                        finished = total - len(pending)
                        raise ClusterError(
                            f"the Dask cluster has had no worker for {limit:g} s: {finished} of {total} tasks "
                            "finished (their outcomes are in .results); start workers for the scheduler, or "
                            "run without a scheduler", finished=finished, total=total, results=results)
                else:
                    since = None
    except KeyboardInterrupt as e:
        with _signals_held():
            client.cancel(list(pending.values()))
            interrupt = _interrupted(e, outcomes, total)
        raise interrupt from None
    return outcomes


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
    KeyboardInterrupt
        On Ctrl-C (or when a task was stopped): the runs going on are stopped
        (current_stop()), the tasks not started cancelled; .results holds
        what finished (None for a task that never ran, a stopped run's
        partial Result), .finished counts the finished tasks.
    ClusterError
        On a client whose cluster has had no worker for WORKER_WAIT_S seconds.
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
    # An inner map (inside a task of an outer one) shares the outer's flag.
    stop = current_stop() or StopFlag()
    call = _watched(fn, stop)
    workers = min(threads or processors(), max(len(arguments), 1))
    with progress_bar(len(arguments), progress, unit=unit) as bar:
        if workers == 1:
            outcomes: List[Any] = [_NOT_DONE] * len(arguments)
            for k, a in enumerate(arguments):
                try:
                    outcomes[k] = call(a)
                except KeyboardInterrupt as e:
                    stop.set()
                    outcomes[k] = _Stopped(e)
                    raise _interrupted(e, outcomes, len(arguments)) from None
                bar.update(1)
            return outcomes
        pool = ThreadPoolExecutor(max_workers=workers)
        tracker = _Tracker(len(arguments), bar)
        futures = []
        try:
            for a in arguments:
                futures.append(pool.submit(call, a))
                futures[-1].add_done_callback(tracker)
            tracker.wait()  # a task stopped (KeyboardInterrupt) stops the ensemble
            return [f.result() for f in futures]
        except KeyboardInterrupt as e:
            with _signals_held():
                stop.set()
                for f in futures:
                    f.cancel()
                tracker.total = len(futures)  # Ctrl-C may have come before every task was submitted
                with tracker.lock:
                    if tracker.done >= tracker.total:
                        tracker.all_done.set()
                tracker.wait_regardless()
                outcomes = [_outcome(f) for f in futures] + [_NOT_DONE] * (len(arguments) - len(futures))
                interrupt = _interrupted(e, outcomes, len(arguments))
                pool.shutdown(wait=False, cancel_futures=True)
            raise interrupt from None
        finally:
            pool.shutdown(wait=False, cancel_futures=True)  # at once when done: nothing is queued


def connect(address: str, timeout: Optional[float] = None):
    """A Client of the Dask scheduler at `address`.

    Parameters
    ----------
    address : str
        ``"tcp://host:8786"``.
    timeout : float, optional
        Seconds to wait for the scheduler (default: dask's, 30 s).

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
    return Client(address) if timeout is None else Client(address, timeout=f"{timeout}s")


__all__ = ["StopFlag", "current_stop", "processors", "default_progress", "show_progress", "progress_bar", "parallel_map", "map_on_client",
           "connect"]
