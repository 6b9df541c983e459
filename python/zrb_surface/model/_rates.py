"""The rate stage on its own: every coefficient with its rate-report fields.

    table = zrb_surface.rates(inputs)
    table.loc[45, "K"]                 # CH3 + H -> CH4, cm^2/s
    table.loc[902, "K"]                # removal of gas-phase methane, 1/s
    faster = table.copy(); faster.loc[45, "K"] *= 2
    zrb_surface.run(inputs, rates=faster)

Columns (index: reaction number 1..892, then 902):

reactants, products       tuples of species names as the reaction file writes them
partition_function_1, _2  partition functions of reactant 1 and 2 (of the products
                          for reactions 13-18 and 443-448), per cm^2 or cm^3
transition_state_partition_function   per cm^2
pre_exponential           cm^2/s for a bimolecular, 1/s for a unimolecular reaction
tunnelling_correction     dimensionless; 1 outside reactions 19-114 and 449-544
barrier_K                 activation energy/kB as used (after the barrier increments), K
K                         the final rate coefficient; the only column a run reads
"""

from __future__ import annotations

from typing import TYPE_CHECKING

import numpy as np
import pandas as pd

from .. import _core

if TYPE_CHECKING:  # names for the annotations only; importing them would close a circle
    from ._inputs import Inputs

REMOVAL = _core.K_REMOVAL  # the removal coefficient's number, after reactions 1..892
COLUMNS = ("reactants", "products", "partition_function_1", "partition_function_2",
           "transition_state_partition_function", "pre_exponential", "tunnelling_correction",
           "barrier_K", "K")


def _names(*names):
    return tuple(n for n in names if n)


def rates(inputs: "Inputs") -> pd.DataFrame:
    """The 892 rate coefficients and K(902) of the inputs, as a DataFrame.

    Parameters
    ----------
    inputs : Inputs
        The run's inputs.

    Returns
    -------
    pandas.DataFrame
        Indexed by reaction (1..892, then 902 for the removal of gas methane): reactants,
        products, partition_function_1, partition_function_2,
        transition_state_partition_function, pre_exponential, tunnelling_correction,
        barrier_K (as used) and K (cm^2/s, or 1/s for a unimolecular reaction and
        the removal); change K and give the table to run(inputs, rates=table).

    Raises
    ------
    InputError
        A rate coefficient the rate stage cannot form.

    Examples
    --------
    >>> import zrb_surface as zs
    >>> inputs = zs.example_inputs()
    >>> table = zs.rates(inputs)
    >>> table.loc[45, "K"] *= 2
    >>> r = zs.run(inputs, rates=table)
    """
    d = _core.rates(inputs._core)
    frame = pd.DataFrame({
        "reactants": [_names(a, b) for a, b in zip(d["R1"], d["R2"])],
        "products": [_names(a, b) for a, b in zip(d["P1"], d["P2"])],
        "partition_function_1": d["Q1"],
        "partition_function_2": d["Q2"],
        "transition_state_partition_function": d["QTS"],
        "pre_exponential": d["A"],
        "tunnelling_correction": d["kappa"],
        "barrier_K": d["G"],
        "K": d["K"],
    }, index=pd.Index(d["reaction"], name="reaction"))
    removal = pd.DataFrame({
        "reactants": [("gas-phase methane",)], "products": [()],
        "partition_function_1": [np.nan], "partition_function_2": [np.nan],
        "transition_state_partition_function": [np.nan], "pre_exponential": [np.nan],
        "tunnelling_correction": [np.nan], "barrier_K": [np.nan], "K": [d["removal"]],
    }, index=pd.Index([REMOVAL], name="reaction"))
    return pd.concat([frame, removal])


def coefficient_vector(table) -> np.ndarray:
    """K(1..892) then K(902) from a rates() table (or a Series of K), for a run."""
    K = table["K"] if isinstance(table, pd.DataFrame) else table
    if K.index.equals(_RUN_ORDER):
        # A rates() table as it came, K edited: already in the run's order.
        values = K.to_numpy(dtype=float, copy=True)
    else:
        values = _in_run_order(K)
    # A K that is negative or not finite is refused by the run (InputError
    # naming the reaction).
    return values


# The reactions of a run's coefficient vector, in its order.
_RUN_ORDER = pd.Index(list(range(1, 893)) + [REMOVAL])


def _in_run_order(K):
    wanted = list(_RUN_ORDER)
    missing = [j for j in wanted if j not in K.index]
    if missing:
        raise ValueError(f"the rates lack K for reactions {missing[:5]}{'...' if len(missing) > 5 else ''}; "
                         "pass the table zrb_surface.rates() returns, with its K column changed")
    return K.loc[wanted].to_numpy(dtype=float)
