"""The errors of zrb_surface.

InputError   an input the program would refuse; the message is the program's
             (file, line or record, field), e.g. "Error in run-inputs file
             ZRB_surface_EQ_inputs.dat, line 6: setting 6 (run temperature)
             must be a real number, found 'warm'". A ValueError.
OutputError  a file a run was asked to write could not be written. An OSError.
IntegrationError
             the integrator gave up. .istate is its ISTATE (-3 illegal input
             such as a negative tolerance, -4/-5 repeated error-test or
             corrector failures, ...), .messages the integrator's text, and
             .result the run up to the failure (None for integrate()).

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


__all__ = ["InputError", "OutputError", "IntegrationError"]
