"""Analyses that run the model many times: sensitivities, fits to samples, Monte Carlo.

mix, mixing_curve and combinatorial (mixtures of two methanes and the
combinatorial effect of hydrogen pools, from isotopologue abundances),
sensitivity (local sensitivities by reaction, step, isotope variant,
switch or setting: a Sensitivity), fit (the model's parameters from
measured samples: a Fit per sample), monte_carlo (the spread of the
outputs under uncertain barriers: a MonteCarlo). Each takes the base
`inputs` first and the keywords fast, threads, client and progress
(zrb_surface.parallel), and returns a dataclass. Re-exported by
zrb_surface itself.
"""

from ._fit import Fit, fit
from ._mixing import combinatorial, mix, mixing_curve
from ._monte_carlo import MonteCarlo, monte_carlo
from ._sensitivity import Sensitivity, ranked, sensitivity

__all__ = ["sensitivity", "Sensitivity", "ranked", "fit", "Fit", "monte_carlo", "MonteCarlo", "mix", "mixing_curve",
           "combinatorial"]
