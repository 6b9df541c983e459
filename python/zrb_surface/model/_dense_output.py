"""The model between its output rows: the integrator's own step polynomials.

    r = zrb_surface.run(inputs, output_times=times, dense_species="methane")
    r.methane_at([2.5e5, 3.1e6])     # gas methane's isotope values at those times
    r.dense.values([2.5e5])          # the kept species themselves

After every step the integrator holds, for each species, the Nordsieck
history z_j = h^j y^(j)/j! (j = 0..q) about the step's end t_n, and
y(t) = sum_j z_j s^j with s = (t - t_n)/h on the step [t_n - HU, t_n]. A
run with `dense_species` keeps these for the chosen species on every step
(RunOptions::dense_species), so the species, and the isotope values made
from them, are known at any time inside the run to the integration's own
accuracy: at an output time the polynomial is the one the row was
interpolated from, and the values agree with the row to rounding.
"""

import numpy as np
import pandas as pd
from ._source import VPDB_13C_12C, VSMOW_D_H

# The species gas methane's isotope values are made of (numbered 1..124):
# the sources of the reference ratios (H2, HD; 12CO, 13CO) and the 32
# entries of the gas-phase methane set.
SOURCE_SPECIES = (4, 5, 110, 111)
GAS_METHANE = (24, 30, 35, 37, 39, 42, 49, 51, 53, 56, 58, 60, 61, 65, 68, 69, 77, 78, 80, 82, 83,
               84, 88, 89, 90, 92, 98, 102, 103, 104, 106, 107)
METHANE_SPECIES = SOURCE_SPECIES + GAS_METHANE
METHANE_COLUMNS = ("dD_CH4(g)", "d13_CH4(g)", "D_CH2D2(g)_sto", "D_13CH3D", "N(CH4)")


def species_numbers(dense_species):
    """run()'s dense_species: None, "methane" (METHANE_SPECIES) or species numbers 1..124."""
    if dense_species is None:
        return None
    if isinstance(dense_species, str):
        if dense_species != "methane":
            raise ValueError(f"dense_species is 'methane' or a list of species numbers 1..124, "
                             f"not {dense_species!r}")
        return list(METHANE_SPECIES)
    numbers = [int(i) for i in dense_species]
    if not numbers or any(i < 1 or i > 124 for i in numbers):
        raise ValueError("dense_species are species numbers from 1 to 124")
    return numbers


class DenseOutput:
    """The step polynomials of some species over a run (Result.dense)."""

    COLUMNS = 6  # Nordsieck columns: order 5 at most

    def __init__(self, raw):
        self.species = list(raw["species"])
        self.step_end = np.asarray(raw["step_end"], dtype=float)
        self.step_size = np.asarray(raw["step_size"], dtype=float)
        self.scale = np.asarray(raw["scale"], dtype=float)
        self.order = np.asarray(raw["order"], dtype=int)
        self.history = np.asarray(raw["history"], dtype=float)  # steps x COLUMNS x species
        self._column = {i: k for k, i in enumerate(self.species)}
        # A run restarted after a failure from an earlier time integrates that stretch
        # again: the steps a later step starts before are superseded and left out, so
        # that the steps kept follow each other in time.
        later = self.superseded()
        if later.any():
            keep = ~later
            self.step_end, self.step_size = self.step_end[keep], self.step_size[keep]
            self.scale, self.order, self.history = self.scale[keep], self.order[keep], self.history[keep]

    def superseded(self):
        """The steps that a later step starts before (a restart from an earlier time)."""
        if len(self.step_end) < 2:
            return np.zeros(len(self.step_end), dtype=bool)
        starts = self.step_end - self.step_size
        later_start = np.minimum.accumulate(starts[::-1])[::-1]  # the least start from step n on
        after = np.append(later_start[1:], np.inf)
        return self.step_end > after + 1e-9 * np.abs(self.step_end)

    @property
    def steps(self):
        return len(self.step_end)

    @property
    def end(self):
        """The last time the polynomials reach, s (the end of the last step taken)."""
        return float(self.step_end[-1]) if self.steps else 0.0

    def values(self, times):
        """The kept species at `times` (s), rows x species; NaN outside [0, end]."""
        t = np.atleast_1d(np.asarray(times, dtype=float))
        out = np.full((len(t), len(self.species)), np.nan)
        if not self.steps:
            return out
        inside = (t >= 0.0) & (t <= self.end)
        # The step whose interval [t_n - HU, t_n] holds t: the first that ends at or after it.
        n = np.searchsorted(self.step_end, t[inside], side="left")
        z = self.history[n]                                   # k x COLUMNS x species
        s = ((t[inside] - self.step_end[n]) / self.scale[n])[:, None]
        # Horner's rule from the highest column; the columns above a step's
        # order are zero, so they leave the sum exactly as it starts at q.
        d = z[:, self.COLUMNS - 1, :]
        for j in range(self.COLUMNS - 2, -1, -1):
            d = z[:, j, :] + s * d
        out[inside] = d
        return out

    def species_at(self, times, numbers):
        """The species of those numbers (1..124) at `times`, a column each."""
        v = self.values(times)
        return v[:, [self._column[i] for i in numbers]]

    def methane(self, times, inputs=None, reference=None):
        """Gas methane's isotope values at `times`: a DataFrame with time and
        METHANE_COLUMNS, formed as the program forms its isotope row (per mil
        against the seeded ratios, or against `reference` (D/H, 13C/12C) when
        given, as a closed run's; against VSMOW and VPDB when the inputs have
        a source set, as Result.isotopes)."""
        missing = [i for i in METHANE_SPECIES if i not in self._column]
        if missing:
            raise ValueError("run with dense_species='methane' for the methane values; missing "
                             f"species {missing}")
        t = np.atleast_1d(np.asarray(times, dtype=float))
        v = self.values(t)
        y = {i: v[:, self._column[i]] for i in METHANE_SPECIES}
        with np.errstate(invalid="ignore", divide="ignore"):
            Rd, Rc = (y[5] / y[4], y[111] / y[110]) if reference is None else reference
            A = y[35] + y[37] + y[39] + y[42]
            B = y[58] + y[60] + y[61] + y[65] + y[68] + y[69]
            C = y[49] + y[51] + y[53] + y[56]
            Dsum = y[88] + y[89] + y[90] + y[92] + (A + B) + y[106]
            S = y[GAS_METHANE[0]]
            for i in GAS_METHANE[1:]:
                S = S + y[i]
            frame = pd.DataFrame({
                "time": t,
                "dD_CH4(g)": 1000.0 * (((Dsum / S) / (y[24] / S)) * 0.25 / Rd - 1.0),
                "d13_CH4(g)": 1000.0 * (((y[30] / S) / (y[24] / S)) / Rc - 1.0),
                "D_CH2D2(g)_sto": 1000.0 * (B * y[24] / (A * A) / 0.375 - 1.0),
                "D_13CH3D": 1000.0 * (C * y[24] / (A * y[30]) - 1.0),
                "N(CH4)": y[24]})
        if inputs is not None and inputs.source["set"]:
            frame["dD_CH4(g)"] = 1000.0 * ((frame["dD_CH4(g)"] / 1000.0 + 1.0) * (Rd / VSMOW_D_H) - 1.0)
            frame["d13_CH4(g)"] = 1000.0 * ((frame["d13_CH4(g)"] / 1000.0 + 1.0) * (Rc / VPDB_13C_12C)
                                            - 1.0)
        return frame

    def __getstate__(self):
        return {"species": self.species, "step_end": self.step_end, "step_size": self.step_size,
                "scale": self.scale, "order": self.order, "history": self.history}

    def __setstate__(self, state):
        self.__init__(state)
