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
                   VPDB when a source is set: zrb_surface.source), D_CH2D2(g)_sto, D_13CH3D (per mil against the
                   stochastic distribution), N(CH4) (gas 12CH4, per cm^3).
result.counters    dict: steps, f_evals, jacobians, relaxations, calls, simd (the
                   vector path: scalar, sse2, avx2), mode (exact or fast),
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
result.messages    the integrator's messages, as printed (those of the failures a
                   restart rescued included).
result.console     the text the program would have printed.
result.fluxes, result.step_fluxes, result.flux_totals, result.budgets
                   reaction rates, by step, their integrals, element budgets
                   (zrb_surface.fluxes and zrb_surface.budgets say more).
"""

import numpy as np
import pandas as pd

ISOTOPE_COLUMNS = ("dD_CH", "dD_CH2", "dD_CH3", "dD_CH4(g)", "d13C_CH2", "d13_CH3",
                   "d13_CH4(g)", "D_CH2D2(g)_sto", "D_13CH3D", "N(CH4)")
FAILURES = {-4: "error test failed repeatedly", -5: "corrector failed to converge repeatedly"}
RECOVERY_COLUMNS = ("time", "istate", "failure", "step_size", "output_row", "target_time")


class Result:
    """The results of one run, in memory."""

    def __init__(self, raw, inputs=None):
        self.times = raw["times"]
        self.states = raw["states"]
        self.isotope_values = raw["isotopes"]
        self.species_names = list(raw["species_names"])
        self.counters = dict(raw["counters"])
        self.status = raw["istate"]
        self.outcome = raw["status"]
        self.final_rtol = raw["final_rtol"]
        self.messages = raw["messages"]
        self.console = raw["console"]
        self.coefficients = raw["K"]
        self.flux_totals_raw = raw["flux_totals"]
        self.restarts_raw = raw.get("restarts")
        self.inputs = inputs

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
    def abundances(self):
        frame = pd.DataFrame(self.states, columns=self.species_names)
        frame.insert(0, "time", self.times)
        return frame

    @property
    def isotopes(self):
        frame = pd.DataFrame(self.isotope_values, columns=list(ISOTOPE_COLUMNS))
        frame.insert(0, "time", self.times)
        if self.inputs is not None and self.inputs.source["set"]:
            from .source import against_standards
            return against_standards(frame, self.states)
        return frame

    @property
    def fluxes(self):
        """time, then the rate of reactions 1..892 and of the removal (902), per s."""
        from .fluxes import fluxes
        return fluxes(self)

    @property
    def step_fluxes(self):
        """The rates summed by chemical step, with the net of each step and its reverse."""
        from .fluxes import step_fluxes
        return step_fluxes(self)

    @property
    def flux_totals(self):
        """Integrals from time 0 of the rates, at every output time (run with flux_totals=True)."""
        from .fluxes import totals_frame
        return totals_frame(self)

    @property
    def budgets(self):
        """The 12C, 13C, H, D and O budget at every output time (run with flux_totals=True)."""
        from .budgets import budgets
        return budgets(self)

    @property
    def apparent(self):
        """Apparent clumped temperatures of every row (zrb_surface.apparent.apparent_table)."""
        from .apparent import apparent_table
        return apparent_table(self)

    def abundance(self, i):
        """Species i (1..124) at every output time, as a numpy array."""
        return self.states[:, i - 1]

    def __repr__(self):
        restarts = self.counters.get("restarts", 0)
        restarted = f", {restarts} restart{'s' if restarts != 1 else ''}" if restarts else ""
        return (f"<Result {len(self.times)} rows to {self.times[-1] if len(self.times) else 0.0:g} s, "
                f"ISTATE {self.status}, {self.counters['steps']} steps{restarted}>")

    def __eq__(self, other):
        return (isinstance(other, Result) and np.array_equal(self.times, other.times)
                and np.array_equal(self.states, other.states)
                and np.array_equal(self.isotope_values, other.isotope_values, equal_nan=True)
                and self.console == other.console and self.messages == other.messages
                and np.array_equal(self.coefficients, other.coefficients))

    __hash__ = None
