"""The options every command shares, and how their values are read.

add_run_options gives a parser the options of how runs go, the same in
every command:

--threads N (also --jobs N)   local worker threads (default: one per processor)
--scheduler ADDRESS           a Dask scheduler whose workers run the model
--fast                        the fast mode of the runs
--progress / --no-progress    a progress bar on standard error (default: when
                              it is a terminal)
--recover / --no-recover      restart the integrator after ISTATE -4 or -5 (default)
--closed                      closed vessels: the H2, HD and CO sources are consumed
                              (add_closed_option; the commands that make runs)

add_thermometer_options gives the commands that write apparent temperatures
--sigma-D-13CH3D, --sigma-D-12CH2D2 and --rho: the errors a measurement of
the methane would have, for the thermometers' intervals and the
equilibrium test (thermometer_errors reads them).

stops_on_ctrl_c makes a command's main end with status 130 (128 + SIGINT)
and a line saying how far it got when Ctrl-C stops it: its runs stop within
a moment (parallel.parallel_map) and what was written stays written.

setting_values reads NAME=VALUE pairs of --set with either spelling of the
name (exchange_prefactor or exchange-prefactor), and output_names any name
of a quantity; an unknown name of either is an InputError listing the
names, which the commands print as a usage error (exit status 2).
"""

from __future__ import annotations

import argparse
import functools
import os
import sys
from typing import Any, Callable, Dict, Iterable, List, Optional

from ..model._apparent import Errors
from ..model._observables import output_columns
from ..model._settings import setting
from ..parallel import connect, processors

FAST_HELP = ("the fast mode of the runs (analytic Jacobian, sparse LU): about twice as fast, digits "
             "that differ from the exact mode's in the last places")


def add_run_options(parser: argparse.ArgumentParser, *, scheduler: bool = True, fast_help: str = FAST_HELP,
                    threads_help: Optional[str] = None) -> argparse._ArgumentGroup:
    """Adds --threads (--jobs), --scheduler, --fast and --progress/--no-progress to parser."""
    group = parser.add_argument_group("how the runs go")
    group.add_argument("--threads", "--jobs", dest="threads", type=int, default=None, metavar="N",
                       help=threads_help or f"local worker threads (default: one per processor, {processors()}); "
                                            "--jobs is the same option")
    if scheduler:
        group.add_argument("--scheduler", default=None, metavar="ADDRESS",
                           help="a Dask scheduler (tcp://host:8786) whose workers run the model "
                                "(they must import zrb_surface)")
    group.add_argument("--fast", action="store_true", help=fast_help)
    group.add_argument("--progress", action=argparse.BooleanOptionalAction, default=None,
                       help="a progress bar on standard error (default: when it is a terminal)")
    group.add_argument("--recover", action=argparse.BooleanOptionalAction, default=True,
                       help="restart the integrator when it gives up on a step (ISTATE -4 or -5) and go "
                            "on (default); --no-recover lets such a run fail")
    return group


def add_closed_option(parser: argparse.ArgumentParser) -> None:
    """Adds --closed: runs of closed vessels (run(closed=True))."""
    parser.add_argument("--closed", action="store_true",
                        help="closed vessels: the H2, HD and CO sources (species 4, 5, 6, 110, 111) are "
                             "consumed by their reactions from the species file's amounts instead of "
                             "held (the program's open system)")


def add_thermometer_options(parser: argparse.ArgumentParser) -> argparse._ArgumentGroup:
    """Adds --sigma-D-13CH3D, --sigma-D-12CH2D2 and --rho (per mil, 1 sigma)."""
    group = parser.add_argument_group("apparent temperatures with errors")
    group.add_argument("--sigma-D-13CH3D", dest="sigma_D_13CH3D", type=float, default=None, metavar="PERMIL",
                       help="1-sigma error of Delta 13CH3D: the 68 %% and 95 %% intervals of T_13CH3D")
    group.add_argument("--sigma-D-12CH2D2", dest="sigma_D_12CH2D2", type=float, default=None, metavar="PERMIL",
                       help="1-sigma error of Delta 12CH2D2: the intervals of T_12CH2D2; with both errors, "
                            "the equilibrium test (equilibrium_chi2, 1 degree of freedom, equilibrium_p; "
                            "concordant = p >= 0.05)")
    group.add_argument("--rho", type=float, default=0.0, metavar="R",
                       help="correlation of the two clumped values' errors (default 0)")
    return group


def thermometer_errors(args: argparse.Namespace) -> Errors:
    """The errors of --sigma-D-13CH3D, --sigma-D-12CH2D2 and --rho.

    Raises
    ------
    ValueError
        A sigma that is not positive, or |rho| >= 1.
    """
    for name in ("sigma_D_13CH3D", "sigma_D_12CH2D2"):
        value = getattr(args, name, None)
        if value is not None and not value > 0:
            raise ValueError(f"--{name.replace('_', '-')} must be a positive error in per mil, not {value:g}")
    rho = getattr(args, "rho", 0.0)
    if not -1.0 < rho < 1.0:
        raise ValueError(f"--rho must lie between -1 and 1, not {rho:g}")
    return Errors(getattr(args, "sigma_D_13CH3D", None), getattr(args, "sigma_D_12CH2D2", None), rho)


# Seconds a command waits for the Dask scheduler of --scheduler to answer.
SCHEDULER_TIMEOUT_S = 10


def client_of(args: argparse.Namespace, command: Optional[str] = None) -> Any:
    """A Dask Client for --scheduler, or None.

    A scheduler that cannot be reached within SCHEDULER_TIMEOUT_S seconds
    ends the command with status 2 and a line saying so (as a usage error
    does), never a traceback.
    """
    address = getattr(args, "scheduler", None)
    if not address:
        return None
    try:
        return connect(address, timeout=SCHEDULER_TIMEOUT_S)
    except (OSError, TimeoutError, ValueError) as e:
        name = command or getattr(args, "prog", None) or os.path.basename(sys.argv[0])
        print(f"{name}: cannot reach the Dask scheduler at {address} ({e}); check --scheduler (tcp://host:8786) "
              "and that the scheduler runs, or leave --scheduler out to run here", file=sys.stderr)
        raise SystemExit(2) from None


def threads_of(args: argparse.Namespace) -> int:
    """--threads, or one per processor."""
    return args.threads or processors()


def setting_values(pairs: Iterable[str], option: str = "--set") -> Dict[str, str]:
    """{keyword name: value text} from NAME=VALUE pairs; either spelling of a name.

    Raises
    ------
    InputError
        For a name that is no setting (listing them).
    ValueError
        For a pair without NAME=VALUE.
    """
    values = {}
    for pair in pairs:
        name, sep, value = pair.partition("=")
        if not sep or not name.strip() or not value.strip():
            raise ValueError(f"{option} takes NAME=VALUE (for example temperature=200), not {pair!r}")
        values[setting(name.strip()).name.replace("-", "_")] = value.strip()
    return values


def output_names(names: Optional[List[str]]) -> Optional[List[str]]:
    """The outputs named (any name of each quantity) as the results name them; None stays None."""
    return None if names is None else output_columns(names)


INTERRUPTED = 130  # 128 + SIGINT, as a shell reports a command Ctrl-C ended


def stops_on_ctrl_c(command: str, kept: str = "nothing more was written") -> Callable:
    """Decorates a command's main(argv): Ctrl-C returns INTERRUPTED with a line on standard error.

    Parameters
    ----------
    command : str
        The command's name, for the message.
    kept : str
        What the command keeps when stopped (its files written so far).

    Returns
    -------
    callable
        The decorator.
    """
    def decorate(main: Callable[..., int]) -> Callable[..., int]:
        @functools.wraps(main)
        def interruptible(argv: Optional[List[str]] = None) -> int:
            try:
                return main(argv)
            except KeyboardInterrupt as e:
                finished, total = getattr(e, "finished", None), getattr(e, "total", None)
                done = f" ({finished} of {total} tasks had finished)" if finished is not None else ""
                try:
                    print(f"{command}: interrupted{done}; {kept}", file=sys.stderr)
                except (KeyboardInterrupt, OSError):
                    pass
                return INTERRUPTED
        return interruptible
    return decorate
