"""The errors of zrb_surface: one family, each a subclass of a Python built-in.

InputError   an input the program would refuse; the message is the program's
             (file, line or record, field), e.g. "Error in run-inputs file
             ZRB_surface_EQ_inputs.dat, line 6: setting 6 (run temperature)
             must be a real number, found 'warm'". Also an unknown setting
             or quantity name, from every function and command, listing the
             names. A ValueError.
RunInputsError
             a run-inputs file whose text cannot be read value by value (a
             quote not closed, too few settings, an endless line). A
             ValueError.
ResultsFormatError
             a line of a result file that does not have the model's layout;
             .path, .line and .columns say where. A ValueError.
OutputError  a file a run was asked to write could not be written. An OSError.
ClusterError a Dask cluster that has had no worker for a bounded wait;
             .finished and .total count the tasks, .results holds what
             finished. A RuntimeError.
IntegrationError
             the integrator gave up. .istate is its ISTATE (-3 illegal input
             such as a negative tolerance, -4/-5 repeated error-test or
             corrector failures, which run() first answers by restarting the
             integrator, at most 10 times, unless recover=False; ...),
             .messages the integrator's text, and .result the run up to the
             failure (None for integrate()). A RuntimeError.

run_many(errors="raise") raises the first failing case's error after every
case has run, its message naming the case, with .case (its index),
.changed_settings (what sets it apart from the other cases), .failed_cases
(the indices of every failing case) and .results (every case's Result, or
its exception where it failed).

Also raised, as Python's own:
MemoryError  a request that cannot fit, refused before anything is
             allocated, with its size: a run's result (millions of output
             times), the work arrays of a large problem for integrate().
KeyboardInterrupt
             from run() stopped by Ctrl-C (or a StopFlag): .result holds the
             rows done (its outcome "interrupted").
"""

from __future__ import annotations

from typing import Any, Optional, Tuple

from ._core import InputError, OutputError


class IntegrationError(RuntimeError):
    """The integrator stopped with a negative ISTATE; its message is the text.

    Parameters
    ----------
    message : str
        What happened, with the integrator's text.
    istate : int
        The integrator's ISTATE (negative).
    messages : str, optional
        The integrator's messages, as printed.
    result : Result or None, optional
        The run up to the failure (None for integrate()).

    Examples
    --------
    >>> try:
    ...     zrb_surface.run(inputs.with_settings(rtol=1e-30))
    ... except zrb_surface.IntegrationError as e:
    ...     print(e.istate, len(e.result.times))
    """

    def __init__(self, message: str, istate: int, messages: str = "", result: Any = None) -> None:
        super().__init__(message)
        self.istate = istate
        self.messages = messages
        self.result = result

    def __reduce__(self):
        # Pickled whole (to another process, or back from a cluster's
        # worker): the message, ISTATE, the integrator's text, the run so
        # far and whatever run_many attached (.case, .results, ...).
        message = self.args[0] if self.args else ""
        return (type(self), (message, self.istate, self.messages, self.result), dict(self.__dict__))


class ClusterError(RuntimeError):
    """A Dask cluster that could not finish the work: it has had no worker for too long.

    Parameters
    ----------
    message : str
        What happened and what to do.
    finished, total : int
        Tasks finished, and tasks sent.
    results : list, optional
        The finished tasks' outcomes in order, None for the others.
    """

    def __init__(self, message: str, finished: int = 0, total: int = 0, results: Any = None) -> None:
        super().__init__(message)
        self.finished, self.total, self.results = finished, total, results

    def __reduce__(self):
        message = self.args[0] if self.args else ""
        return (type(self), (message, self.finished, self.total, self.results), dict(self.__dict__))


class RunInputsError(ValueError):
    """A run-inputs file that cannot be read value by value; the message says where.

    Examples
    --------
    >>> zrb_surface.RunInputs("'unclosed\\n")
    Traceback (most recent call last):
    RunInputsError: ZRB_surface_EQ_inputs.dat, line 1: a quoted text has no closing quote
    """


class ResultsFormatError(ValueError):
    """A line of a result file that does not have the model's layout.

    Parameters
    ----------
    path : str
        The file.
    line : int
        The line, from 1.
    message : str
        What is wrong with it.
    columns : (int, int), optional
        The columns (from 1) of the field at fault.

    Examples
    --------
    >>> try:
    ...     zrb_surface.read_isotope_results("run/ZRB_isotope_results.dat")
    ... except zrb_surface.ResultsFormatError as e:
    ...     print(e.path, e.line, e.columns)
    """

    def __init__(self, path: str, line: int, message: str, columns: Optional[Tuple[int, int]] = None) -> None:
        self.path, self.line, self.columns, self.message = path, line, columns, message
        where = f"{path}, line {line}"
        if columns is not None:
            where += f", columns {columns[0]}-{columns[1]}"
        super().__init__(f"{where}: {message}")

    def __reduce__(self):
        # The arguments it was made from, and whatever was attached since.
        return (type(self), (self.path, self.line, self.message, self.columns), dict(self.__dict__))


__all__ = ["InputError", "OutputError", "IntegrationError", "ClusterError", "RunInputsError", "ResultsFormatError"]
