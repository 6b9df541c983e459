"""The errors of zrb_surface.

InputError   an input the program would refuse; the message is the program's
             (file, line or record, field), e.g. "Error in run-inputs file
             ZRB_surface_EQ_inputs.dat, line 6: setting 6 (run temperature)
             must be a real number, found 'warm'". A ValueError.
OutputError  a file a run was asked to write could not be written. An OSError.
IntegrationError
             the integrator gave up. .istate is its ISTATE (-3 illegal input
             such as a negative tolerance, -4/-5 repeated error-test or
             corrector failures, which run() first answers by restarting the
             integrator, at most 10 times, unless recover=False; ...),
             .messages the integrator's text, and .result the run up to the
             failure (None for integrate()).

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

from ._core import InputError, OutputError


class IntegrationError(RuntimeError):
    """The integrator stopped with a negative ISTATE; its message is the text."""

    def __init__(self, message, istate, messages="", result=None):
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


__all__ = ["InputError", "OutputError", "IntegrationError"]
