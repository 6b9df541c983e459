"""What a run returns.

result.abundances  DataFrame: time (s, the exact output time), then the 124
                   species in the species file's order, named as the file names
                   them (a name that occurs twice keeps both columns, so
                   position always works), molecules per cm^2 (surface) or cm^3
                   (gas).
result.isotopes    DataFrame: time, then the ten columns of the isotope file,
                   named as in its header: dD_CH, dD_CH2, dD_CH3, dD_CH4(g),
                   d13C_CH2, d13_CH3, d13_CH4(g) (per mil against the
                   seeded source ratios, as the program; against VSMOW and
                   VPDB when a source is set: zrb_surface.model._source), D_CH2D2(g)_sto, D_13CH3D (per mil against the
                   stochastic distribution), N(CH4) (gas 12CH4, per cm^3), and
                   last `resolved`: False where gas 12CH4 lies below
                   result.detection_floor (default 100 x the run's ATOL,
                   run(detection_floor=...)), whose isotope values are ratios of
                   numbers the integration does not resolve (the program's files
                   have no such column).
result.counters    dict: steps, f_evals, jacobians, relaxations, calls, simd (the
                   vector path: scalar, sse2, avx2), mode (exact or fast), rhs_calls
                   (right-hand-side calls made: f_evals counts one per column
                   difference of the Jacobian, as the console's No. f-s),
                   restarts (of the integrator after ISTATE -4 or -5, run(recover=True));
                   steps, f_evals and jacobians are summed over a restarted run's problems.
result.recoveries  DataFrame, one row per restart: time (s, where the integrator
                   gave up and started again), istate (-4 or -5), failure (in
                   words), step_size (s, of its last attempt), output_row (the
                   0-based row it was heading for) and target_time (s, the TOUT
                   the failed call was integrating to: that row's time with
                   output_times, the pass's TOUT on the pass grid). Empty for a
                   run without restarts.
result.status      the last ISTATE of the integrator: 2 for a normal run.
result.outcome     "normal end", "integrator failure" or "interrupted" (the rows
                   done when Ctrl-C stopped the run).
result.messages    the integrator's messages, as printed (those of the failures a
                   restart rescued included).
result.console     the text the program would have printed.
result.dense       with run(dense_species=...), the step polynomials of those
                   species (zrb_surface.model._dense_output); result.methane_at(times)
                   gives gas methane's isotope values at any time of the run.
result.fluxes, result.step_fluxes, result.flux_totals, result.budgets
                   reaction rates, by step, their integrals, element budgets
                   (zrb_surface.model._fluxes and zrb_surface.model._budgets say more).
result.sensitivities
                   with run(sensitivities=True): the outputs' derivatives by ln K
                   (zrb_surface.model._forward_sensitivities); None otherwise.
result.closed      True for a closed vessel (run(closed=True)): its H2, HD and CO
                   sources were consumed, and its deltas are against the source
                   ratios of its initial state (those of an open run) at every row.
result.initial_state
                   the 124 abundances at time 0 (the HD and 13CO sources seeded).
result.sources     DataFrame: time, conversion_CO, conversion_H2, dD, d13C,
                   resolved_H2, resolved_CO: what has
                   been consumed of the sources and their isotope values through
                   time (zrb_surface.model._source.sources_frame says exactly how).
"""

import operator
from typing import Optional
import zlib

import numpy as np
import pandas as pd
from ._dense_output import DenseOutput
from ._quantities import CANONICAL_OF_COLUMN, ISOTOPE_COLUMNS
from ._forward_sensitivities import ForwardSensitivities
from .. import _core
from ._barrier_derivatives import coefficients
from ._source import against_standards
from ._source import sources_frame
from ._fluxes import fluxes
from ._fluxes import step_fluxes
from ._fluxes import totals_frame
from ._budgets import budgets
from ._apparent import apparent_table
from ._conventions import CLUMPED, from_linear

# The floor of gas methane below which its isotope values are not resolved: this many ATOL.
DETECTION_FLOOR_ATOL = 100.0

FAILURES = {-4: "error test failed repeatedly", -5: "corrector failed to converge repeatedly"}
RECOVERY_COLUMNS = ("time", "istate", "failure", "step_size", "output_row", "target_time")


class Result:
    """The results of one run, in memory.

    Attributes
    ----------
    times : numpy.ndarray
        The output times, s.
    states : numpy.ndarray
        rows x 124 abundances (molecules per cm^2 on the surface, per cm^3 in the gas).
    counters : dict
        steps, f_evals, jacobians, relaxations, restarts, simd, mode, rhs_calls.
    status : int
        The last ISTATE of the integrator (2 for a normal run).
    outcome : str
        "normal end", "integrator failure" or "interrupted".
    messages, console : str
        The integrator's messages; what the program would have printed.
    inputs : Inputs
        The inputs of the run.
    closed : bool
        A closed vessel (run(closed=True)).

    Examples
    --------
    >>> import zrb_surface as zs
    >>> inputs = zs.example_inputs()
    >>> r = zs.run(inputs)
    >>> r
    <Result at 250 C, exact mode: normal end (ISTATE 2), 20 rows to 1e+06 s, ... steps>
    >>> r.isotopes.iloc[-1]["D_CH2D2(g)_sto"] == r.isotopes_named().iloc[-1]["D_12CH2D2"]
    True
    """

    def __init__(self, raw, inputs=None, detection_floor=None):
        self.times = raw["times"]
        self.states = raw["states"]
        self.species_names = raw["species_names"]  # one tuple shared by the results of a species file
        self.counters = dict(raw["counters"])
        self.status = raw["istate"]
        self.outcome = raw["status"]
        self.final_rtol = raw["final_rtol"]
        self.messages = raw["messages"]
        # Kept compressed (about a third of its 6 KiB): ensembles keep
        # thousands of results; result.console gives the text back.
        self._console = zlib.compress(raw["console"].encode(), 6)
        # None when the run integrated its inputs' own rate stage: recomputed
        # when asked (the same C++ rate stage, the same bits), not kept in
        # every result of an ensemble.
        self._coefficients = raw["K"]
        self.flux_totals_raw = raw["flux_totals"]
        self.restarts_raw = raw.get("restarts")
        dense = raw.get("dense")
        if dense is not None:
            dense = DenseOutput(dense)
        self.dense = dense
        self.inputs = inputs
        if detection_floor is None and inputs is not None:
            detection_floor = DETECTION_FLOOR_ATOL * float(inputs.settings["atol"])
        # Gas 12CH4 (per cm^3) below which a row's isotope values are not resolved; None: no floor.
        self.detection_floor = detection_floor
        self.closed = bool(raw.get("closed", False))
        self.initial_state = raw.get("initial_state")
        self.sensitivities = None
        if raw.get("sensitivities") is not None:
            self.sensitivities = ForwardSensitivities(raw["sensitivities"], self)

    @property
    def isotope_reference(self):
        """The ratios the deltas are against, (D/H, 13C/12C): a closed run's
        initial Y(5)/Y(4) and Y(111)/Y(110) as floats; None for an open run,
        whose rows take them from their own held sources (the same numbers)."""
        if not self.closed:
            return None
        y0 = self.initial_state
        return (float(y0[4] / y0[3]), float(y0[110] / y0[109]))

    @property
    def isotope_values(self):
        """The isotope file's ten values of every row (rows x 10): computed from
        the states by the run's own code (the same bits), not kept twice."""
        return _core.isotope_values(self.states, self.isotope_reference)

    @property
    def console(self):
        """What the program would have printed, as text."""
        return zlib.decompress(self._console).decode()

    @property
    def coefficients(self):
        """K(1..892), then K(902): the coefficients the run integrated, a numpy array."""
        if self._coefficients is not None:
            return self._coefficients
        return coefficients(self.inputs)

    @property
    def ok(self):
        """True when the run ended normally ("DONE...")."""
        return self.outcome == "normal end"

    @property
    def recoveries(self):
        """The integrator's restarts, one row per restart (see the module's text)."""
        r = self.restarts_raw
        if r is None or len(r["time"]) == 0:
            return pd.DataFrame({c: pd.Series(dtype=float if c in ("time", "step_size", "target_time")
                                              else int if c != "failure" else object)
                                 for c in RECOVERY_COLUMNS})
        return pd.DataFrame({"time": r["time"], "istate": r["istate"],
                             "failure": [FAILURES.get(int(i), f"ISTATE {int(i)}") for i in r["istate"]],
                             "step_size": r["step_size"], "output_row": r["row"],
                             "target_time": r["tout"]})

    @property
    def abundances(self) -> pd.DataFrame:
        """time (s, the exact output times), then the 124 species in the species file's order.

        Named as the species file names them (a name that occurs twice keeps
        both columns, so position always works); molecules per cm^2 on the
        surface, per cm^3 in the gas.
        """
        frame = pd.DataFrame(self.states, columns=self.species_names)
        frame.insert(0, "time", self.times)
        return frame

    @property
    def isotopes(self) -> pd.DataFrame:
        """time, then the isotope file's ten columns, named as in its header.

        dD_CH, dD_CH2, dD_CH3, dD_CH4(g), d13C_CH2, d13_CH3, d13_CH4(g) (per mil
        against the seeded source ratios, as the program; against VSMOW and VPDB
        when a source is set), D_CH2D2(g)_sto, D_13CH3D (per mil against the
        stochastic distribution), N(CH4) (gas 12CH4, per cm^3). isotopes_named()
        gives them under their canonical names.
        """
        frame = pd.DataFrame(self.isotope_values, columns=list(ISOTOPE_COLUMNS))
        frame.insert(0, "time", self.times)
        if self.inputs is not None and self.inputs.source["set"]:
            frame = against_standards(frame, self.states, self.isotope_reference)
        frame["resolved"] = self.resolved
        return frame

    @property
    def resolved(self) -> np.ndarray:
        """True for every row whose gas 12CH4 (N(CH4), per cm^3) is at least
        result.detection_floor: a numpy array of the rows (all True without a floor)."""
        n_ch4 = self.isotope_values[:, -1] if len(self.times) else np.zeros(0)
        if self.detection_floor is None:
            return np.ones(len(n_ch4), dtype=bool)
        return n_ch4 >= self.detection_floor

    def isotopes_named(self, convention: str = "linear") -> pd.DataFrame:
        """result.isotopes with the columns under their canonical names.

        Parameters
        ----------
        convention : {"linear", "log"}
            The convention of the two clumped values: "linear" 1000 (R/R* - 1),
            the model's (default), or "log" 1000 ln(R/R*) (zrb_surface.convert_delta);
            the delta values are the same in both.

        Returns
        -------
        pandas.DataFrame
            time, dD_CH, dD_CH2, dD_CH3, dD, d13C_CH2, d13C_CH3, d13C, D_12CH2D2,
            D_13CH3D, N_CH4, resolved (zrb_surface.quantities() says what each
            is): the values of result.isotopes, whose columns keep the isotope
            file's names, with the clumped ones in `convention`.

        Raises
        ------
        InputError
            An unknown convention.

        Examples
        --------
        >>> r = zrb_surface.run(zrb_surface.example_inputs())
        >>> r.isotopes_named()["D_12CH2D2"].iloc[-1] == r.isotopes["D_CH2D2(g)_sto"].iloc[-1]
        True
        """
        frame = self.isotopes.rename(columns=CANONICAL_OF_COLUMN)
        for name in CLUMPED:
            frame[name] = from_linear(frame[name].to_numpy(), convention)
        return frame

    @property
    def sources(self):
        """The H2, HD and CO sources through time: time, conversion_CO,
        conversion_H2, dD (VSMOW), d13C (VPDB), and resolved_H2 / resolved_CO
        (False where what is left lies below result.detection_floor, so that
        its delta is a ratio of vanishing amounts)
        (zrb_surface.model._source.sources_frame)."""
        return sources_frame(self)

    @property
    def fluxes(self):
        """time, then the rate of reactions 1..892 and of the removal (902), per s."""
        return fluxes(self)

    @property
    def step_fluxes(self):
        """The rates summed by chemical step, with the net of each step and its reverse."""
        return step_fluxes(self)

    @property
    def flux_totals(self):
        """Integrals from time 0 of the rates, at every output time (run with flux_totals=True)."""
        return totals_frame(self)

    @property
    def budgets(self):
        """The 12C, 13C, H, D and O budget at every output time (run with flux_totals=True)."""
        return budgets(self)

    @property
    def apparent(self):
        """Apparent clumped temperatures of every row, without errors (zrb_surface.model._apparent.apparent_table;
        apparent_temperatures() with errors)."""
        return apparent_table(self)

    def apparent_temperatures(self, sigma_D_13CH3D: Optional[float] = None,
                              sigma_D_12CH2D2: Optional[float] = None, rho: float = 0.0, *,
                              convention: str = "linear") -> pd.DataFrame:
        """Apparent clumped temperatures of every row, with intervals and the equilibrium test.

        Parameters
        ----------
        sigma_D_13CH3D, sigma_D_12CH2D2 : float, optional
            1-sigma errors (per mil) given to every row's clumped values, as a
            measurement of this methane would have them.
        rho : float
            Their correlation (default 0).
        convention : {"linear", "log"}
            The convention the values and errors are compared in.

        Returns
        -------
        pandas.DataFrame
            One row per output row: time, T_13CH3D, T_12CH2D2, concordant,
            concordance_gap, the notes, the 68 % and 95 % intervals,
            equilibrium_chi2, equilibrium_p, equilibrium_T
            (zrb_surface.apparent_temperature says what each is).

        Examples
        --------
        >>> r = zrb_surface.run(zrb_surface.example_inputs())
        >>> a = r.apparent_temperatures(sigma_D_13CH3D=0.3, sigma_D_12CH2D2=1.0)
        """
        return apparent_table(self, sigma_D_13CH3D, sigma_D_12CH2D2, rho, convention=convention)

    def methane_at(self, times):
        """Gas methane's isotope values at any times inside the run (s), from the
        integrator's step polynomials (run with dense_species="methane";
        zrb_surface.model._dense_output): time, dD_CH4(g), d13_CH4(g), D_CH2D2(g)_sto,
        D_13CH3D, N(CH4), on the scale of result.isotopes; NaN past the run's end."""
        if self.dense is None:
            raise ValueError("run with dense_species='methane' to have the values between the rows")
        return self.dense.methane(times, self.inputs, self.isotope_reference)

    def abundance(self, i):
        """Species i (1..124) at every output time, as a numpy array; IndexError for another i."""
        if not 1 <= operator.index(i) <= self.states.shape[1]:
            raise IndexError(f"species are numbered 1 to {self.states.shape[1]}, not {i}")
        return self.states[:, i - 1]

    def __repr__(self) -> str:
        restarts = self.counters.get("restarts", 0)
        restarted = f", {restarts} restart{'s' if restarts != 1 else ''}" if restarts else ""
        relaxed = self.counters.get("relaxations", 0)
        relaxations = f", RTOL relaxed {relaxed}x" if relaxed else ""
        where = ""
        if self.inputs is not None:
            s = self.inputs.settings
            where = f" at {s['temperature']:g} C"
        closed = ", closed vessel" if self.closed else ""
        return (f"<Result{where}, {self.counters.get('mode', 'exact')} mode{closed}: {self.outcome} "
                f"(ISTATE {self.status}), {len(self.times)} rows to "
                f"{self.times[-1] if len(self.times) else 0.0:g} s, {self.counters['steps']} steps"
                f"{relaxations}{restarted}>")

    def __eq__(self, other):
        return (isinstance(other, Result) and np.array_equal(self.times, other.times)
                and np.array_equal(self.states, other.states)
                and np.array_equal(self.isotope_values, other.isotope_values, equal_nan=True)
                and self.console == other.console and self.messages == other.messages
                and np.array_equal(self.coefficients, other.coefficients))

    __hash__ = None
