"""The isotopic composition of the hydrogen and CO sources.

    src = inputs.with_source(dD=-150, d13C=-40)    # per mil, VSMOW and VPDB
    src.source                                     # {'dD': -150.0, 'd13C': -40.0, ...}
    zrb_surface.run(src).isotopes                  # deltas against VSMOW and VPDB

What the program does: whatever the species file gives for the HD
sources (species 5 HDga, 6 HDgb) and the 13CO source (species 111 13gCO),
it replaces them at start-up with HD = H2 x 1.55576e-4 each and 13CO =
CO x 0.0112372 (rounded to single precision, 0.01123720034956932), and
reports every delta against these seeded ratios (Rd = Y(5)/Y(4), Rc =
Y(111)/Y(110)). Against the accepted standards, D/H = 155.76e-6 for VSMOW
(Hagemann et al. 1970) and 13C/12C = 0.0112372 for VPDB (Craig 1957), that
seeding is a hydrogen source of dD = -1.181 per mil and a CO source of
d13C = +0.00003 per mil (DEFAULT_SOURCE). The program's files and results
stay as they are.

with_source sets D/H = 155.76e-6 x (1 + dD/1000) for the HD sources
(the D/H of the hydrogen, HD/H2 per HD entry, as the program's Rd) and
13C/12C = 0.0112372 x (1 + d13C/1000) for 13CO; a value not given keeps the
program's seeding. With a source set, a run's delta values are reported
against the standards, not against the source: row by row, the program's
delta against the seeded ratio R is rescaled as
1000 x ((1 + delta/1000) x R / R_standard - 1). Without a source set the
values are the program's, digit for digit.

A closed run (run(closed=True)) consumes its sources, so their ratios
drift: its deltas stay against the seeded ratios of its initial state
(Result.isotope_reference), on the scale of an open run, and
Result.sources (sources_frame) follows the sources themselves: the
fractions consumed and the dD and d13C of what is left.
"""

import numpy as np
import pandas as pd

from .. import _core
from ._quantities import C_COLUMNS, D_COLUMNS

# The accepted ratios of the standards, and the program's seeding ratios:
# the library's constants.
VSMOW_D_H = _core.VSMOW_D_H            # 155.76e-6
VPDB_13C_12C = _core.VPDB_13C_12C      # 0.0112372
SEEDING_D_H = _core.SEEDING_D_H        # 0.000155576
SEEDING_13C_12C = _core.SEEDING_13C_12C  # 0.0112372 in single precision


def delta(ratio, standard):
    """The delta value in per mil of a ratio against a standard ratio."""
    return 1000.0 * (ratio / standard - 1.0)


def ratio(delta_value, standard):
    """The ratio whose delta against standard is delta_value (per mil)."""
    return standard * (1.0 + delta_value / 1000.0)


DEFAULT_SOURCE = {"dD": delta(SEEDING_D_H, VSMOW_D_H), "d13C": delta(SEEDING_13C_12C, VPDB_13C_12C)}



def with_source(inputs_core, dD=None, d13C=None):
    """The core inputs with the sources seeded at dD (VSMOW) and d13C (VPDB), per mil."""
    D_H, C13_C12 = inputs_core.source_ratios
    if dD is not None:
        D_H = ratio(float(dD), VSMOW_D_H)
    if d13C is not None:
        C13_C12 = ratio(float(d13C), VPDB_13C_12C)
    if dD is None and d13C is None:
        return inputs_core
    return inputs_core.with_source(D_H, C13_C12)


def source_of(inputs_core):
    """The sources: dD and d13C (per mil against the standards), D_H and C13_C12, and set."""
    D_H, C13_C12 = inputs_core.source_ratios
    return {"dD": delta(D_H, VSMOW_D_H), "d13C": delta(C13_C12, VPDB_13C_12C),
            "D_H": D_H, "C13_C12": C13_C12, "set": is_set(inputs_core)}


def is_set(inputs_core):
    """True when a source differs from the program's seeding."""
    return tuple(inputs_core.source_ratios) != (SEEDING_D_H, SEEDING_13C_12C)


def against_standards(frame, states, reference=None):
    """The isotope frame with its deltas moved from the seeded ratios to the standards.

    frame      a run's isotope values (columns as Result.isotopes)
    states     the run's abundances, rows x 124: the seeded ratios are taken
               row by row as the program takes them, Y(5)/Y(4) and Y(111)/Y(110)
    reference  or the ratios (D/H, 13C/12C) the deltas are against at every row
               (a closed run's initial ones: Result.isotope_reference)
    """
    out = frame.copy()
    if reference is None:
        Rd = states[:, 4] / states[:, 3]
        Rc = states[:, 110] / states[:, 109]
    else:
        Rd, Rc = reference
    for column in D_COLUMNS:
        out[column] = 1000.0 * ((frame[column].to_numpy() / 1000.0 + 1.0) * (Rd / VSMOW_D_H) - 1.0)
    for column in C_COLUMNS:
        out[column] = 1000.0 * ((frame[column].to_numpy() / 1000.0 + 1.0) * (Rc / VPDB_13C_12C) - 1.0)
    return out


SOURCE_COLUMNS = ("time", "conversion_CO", "conversion_H2", "dD", "d13C", "resolved_H2", "resolved_CO")


def sources_frame(result):
    """The H2, HD and CO sources of a run at every output row (Result.sources).

    A closed run consumes them; an open run holds them, and there the
    conversions are 0 and the deltas those of the seeding throughout.
    Y(i) is species i at the row, Y0(i) at time 0 (result.initial_state).

    Returns
    -------
    DataFrame with the columns
    time           s, the exact output time
    conversion_CO  the fraction of the CO consumed, both carbon isotopes:
                   1 - (Y(110) + Y(111)) / (Y0(110) + Y0(111))
    conversion_H2  the fraction of the hydrogen consumed, counted in H2 and
                   HD molecules (so in hydrogen atoms of either isotope, two a
                   molecule): 1 - (Y(4) + Y(5) + Y(6)) / (Y0(4) + Y0(5) + Y0(6))
    dD             per mil against VSMOW (D/H 155.76e-6) of the hydrogen left,
                   its D/H taken as the model defines the source's (HD over H2
                   per HD entry, as with_source sets it): (Y(5) + Y(6)) / (2 Y(4)),
                   at time 0 the source's dD (inputs.source)
    d13C           per mil against VPDB (13C/12C 0.0112372) of the CO left:
                   Y(111) / Y(110), at time 0 the source's d13C

    resolved_H2    False where what is left of H2 (Y(4), per cm^3) lies below
                   result.detection_floor: there dD is a ratio of vanishing
                   amounts, not a measurable value (a closed vessel that has
                   used its hydrogen up); all True without a floor
    resolved_CO    the same for CO (Y(110)) and d13C

    The ratios are computed by the library (zrb::source_values), the deltas
    here with delta().
    """
    values = _core.source_values(result.states, result.initial_state)
    floor = result.detection_floor
    states = np.asarray(result.states)
    rows = len(result.times)

    def resolved(species):
        if floor is None or rows == 0:
            return np.ones(rows, dtype=bool)
        return states[:, species - 1] >= floor

    return pd.DataFrame({"time": result.times,
                         "conversion_CO": values[:, 0],
                         "conversion_H2": values[:, 1],
                         "dD": delta(values[:, 2], VSMOW_D_H),
                         "d13C": delta(values[:, 3], VPDB_13C_12C),
                         "resolved_H2": resolved(4),
                         "resolved_CO": resolved(110)},
                        columns=list(SOURCE_COLUMNS))
