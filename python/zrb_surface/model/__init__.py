"""The model: its inputs, its rate stage, its runs and what a run gives.

Inputs (the three input files, immutable), rates (the rate stage on its
own), run and run_many (runs in process), Result (what a run returns, with
its fluxes, budgets, apparent temperatures and source course), network,
steps and species_table (the reaction network as data), integrate and
Integrator (the model's stiff integrator for any system), equilibrium and
apparent_temperature (the clumped isotope equilibrium), quantities (the
names of every quantity the package reads or reports) and settings (the 23
run settings). Everything here is re-exported by zrb_surface itself.
"""

from ._apparent import apparent_temperature
from ._budgets import budgets
from ._conventions import convert_delta
from ._equilibrium import equilibrium
from ._fluxes import carbon_through_steps, methane_formation
from ._inputs import Inputs
from ._integrate import Integrator, Solution, integrate
from ._network import network, species_table, steps
from ._quantities import Quantity, quantities, quantity, quantity_names
from ._rates import rates
from ._results import Result
from ._run import run, run_many
from ._settings import Setting, setting, setting_names, settings_table

__all__ = ["Inputs", "rates", "run", "run_many", "Result", "network", "steps", "species_table",
           "integrate", "Integrator", "Solution", "equilibrium", "apparent_temperature", "convert_delta", "budgets",
           "carbon_through_steps", "methane_formation", "quantities", "quantity", "quantity_names",
           "Quantity", "setting", "setting_names", "settings_table", "Setting"]
