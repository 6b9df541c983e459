"""zrb_surface: surface-mediated methane formation with H/D and 12C/13C isotopologues.

The ZRB_surface model in process: the same rate stage, integrator and digits
as the program ZRB_surface_EQ, with results in memory.

    import zrb_surface as zs
    inputs = zs.example_inputs()                 # or zs.Inputs.from_dir("my_run")
    r = zs.run(inputs.with_settings(temperature=200))
    r.isotopes.iloc[-1]                          # the last row of isotope values
    r.isotopes_named().iloc[-1]                  # the same, by canonical names (dD, D_12CH2D2, ...)
    table = zs.rates(inputs)                     # every rate coefficient, with the report's fields

The package by concept (each subpackage's text says more; everything public
is re-exported here):

model      Inputs, run, run_many, Result, rates, network, integrate, the
           equilibrium, the quantities and the settings
analysis   sensitivity, fit, monte_carlo (analyses that run the model many times)
io         the program's files, sample tables, files written whole
plot       the figures (needs matplotlib; import zrb_surface.plot)
parallel   threads and Dask in one place: parallel_map, processors, connect
cli        the commands zrb-csv, zrb-plot, zrb-sweep, zrb-sensitivity, zrb-fit
errors     InputError, RunInputsError, ResultsFormatError (ValueErrors),
           OutputError (an OSError), IntegrationError, ClusterError (RuntimeErrors)

Conventions: an analysis takes `inputs` first; `fast`, `threads`, `client`
and `progress` are keyword-only with the same meaning everywhere (progress
defaults to True when standard error is a terminal); a quantity is accepted
by its canonical name or any alias (zs.quantities()), a setting with - or _
(zs.settings_table()); an unknown name of either is an InputError listing
the names.
"""

from __future__ import annotations

import os
import pathlib

from . import _core
from .analysis import Fit, MonteCarlo, Sensitivity, combinatorial, fit, mix, mixing_curve, monte_carlo, ranked, sensitivity
from .errors import ClusterError, InputError, IntegrationError, OutputError, ResultsFormatError, RunInputsError
from .parallel import StopFlag
from .io import RunInputs, read_abundance_results, read_console, read_isotope_results, read_samples
from .model import (Inputs, Integrator, Quantity, Result, Setting, Solution, apparent_temperature, budgets,
                    carbon_through_steps, convert_delta, equilibrium, integrate, methane_formation, network, quantities, quantity,
                    quantity_names, rates, run, run_many, setting, setting_names, settings_table, species_table,
                    steps)
from .parallel import connect, parallel_map, processors, progress_bar

__version__ = "1.22.0"

# The bundled example run (examples/default of the sources), installed with the package.
_EXAMPLE_DIR = pathlib.Path(__file__).resolve().parent / "data" / "example"


def example_dir() -> pathlib.Path:
    """The directory of the bundled example inputs (the three input files).

    Returns
    -------
    pathlib.Path
        ``.../zrb_surface/data/example``: ZRB_surface_EQ_inputs.dat,
        ZRBX.specs and ZRBXrxns.rates, the same files as examples/default
        of the sources. Copy it to run the program there.

    Examples
    --------
    >>> import zrb_surface as zs
    >>> sorted(p.name for p in zs.example_dir().iterdir())
    ['ZRBX.specs', 'ZRBXrxns.rates', 'ZRB_surface_EQ_inputs.dat']
    """
    return _EXAMPLE_DIR


def example_inputs() -> Inputs:
    """The bundled example's inputs (250 C, the program's example run).

    Returns
    -------
    Inputs

    Examples
    --------
    >>> import zrb_surface as zs
    >>> zs.example_inputs().settings["temperature"]
    250.0
    """
    return Inputs.from_dir(example_dir())


__all__ = ["__version__", "example_dir", "example_inputs",
           "Inputs", "rates", "run", "run_many", "Result", "integrate", "Integrator", "Solution",
           "network", "steps", "species_table", "carbon_through_steps", "methane_formation", "budgets",
           "equilibrium", "apparent_temperature", "convert_delta", "quantities", "quantity", "quantity_names", "Quantity",
           "setting", "setting_names", "settings_table", "Setting",
           "sensitivity", "Sensitivity", "ranked", "fit", "Fit", "monte_carlo", "MonteCarlo",
           "mix", "mixing_curve", "combinatorial",
           "read_samples", "RunInputs", "read_abundance_results", "read_isotope_results", "read_console",
           "parallel_map", "processors", "progress_bar", "connect",
           "InputError", "IntegrationError", "OutputError", "RunInputsError", "ResultsFormatError",
           "ClusterError", "StopFlag"]
