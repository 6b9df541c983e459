"""zrb_surface: surface-mediated methane formation with H/D and 12C/13C isotopologues.

The ZRB_surface model in process: the same rate stage, integrator and digits
as the program ZRB_surface_EQ, with results in memory.

    import zrb_surface as zs
    inputs = zs.Inputs.from_dir("examples/default")
    r = zs.run(inputs.with_settings(temperature=200))
    r.isotopes.iloc[-1]            # the last row of isotope values
    table = zs.rates(inputs)       # every rate coefficient, with the report's fields

Errors: InputError (an input the program would refuse, with its message),
OutputError, IntegrationError (.istate, the integrator's text).
"""

from .errors import InputError, IntegrationError, OutputError
from .inputs import Inputs
from .integrate import Integrator, integrate
from .network import network, species_table, steps
from .fluxes import carbon_through_steps, methane_formation
from .budgets import budgets
from .equilibrium import equilibrium
from .apparent import apparent_temperature
from .monte_carlo import monte_carlo
from .fit import fit
from .samples import read_samples
from .rates import rates
from .results import Result
from .run import run, run_many
from .sensitivity import sensitivity

__all__ = ["Inputs", "rates", "run", "run_many", "integrate", "Integrator", "Result",
           "network", "steps", "species_table", "carbon_through_steps", "methane_formation",
           "budgets", "equilibrium", "apparent_temperature", "monte_carlo", "fit", "read_samples",
           "sensitivity",
           "InputError", "IntegrationError", "OutputError"]
