"""Figures (matplotlib): runs, sweeps, fits, Monte Carlo, sensitivities, budgets, paths.

Every Delta-Delta figure puts Delta 13CH3D on x and Delta 12CH2D2 on y
(per mil), with the equilibrium curve marked in degrees C. Importing this
package imports matplotlib; the rest of zrb_surface does not need it. The
figures are drawn with pyplot and left on the backend the user's
matplotlib chooses (the commands draw off screen).
"""

from ._budgets import plot_budgets
from ._clumped_plane import clumped_plane
from ._path_diagram import dot_source, path_diagram
from ._runs import clumped_trajectory_figure, clumped_vs_time_figure, isotope_deltas_figure
from ._samples import bands as monte_carlo_bands
from ._samples import bulk_plane as fit_bulk_plane
from ._samples import clumped_plane as fit_clumped_plane
from ._samples import cloud as monte_carlo_cloud
from ._samples import profiles as fit_profiles
from ._sensitivity import heat_map as sensitivity_heat_map
from ._sensitivity import tornado as sensitivity_tornado
from ._sweep import against_temperature as sweep_against_temperature
from ._sweep import clumped_plane as sweep_clumped_plane

__all__ = ["plot_budgets", "clumped_plane", "path_diagram", "dot_source", "fit_clumped_plane", "fit_bulk_plane", "fit_profiles",
           "monte_carlo_bands", "monte_carlo_cloud", "sensitivity_tornado", "sensitivity_heat_map",
           "sweep_clumped_plane", "sweep_against_temperature", "isotope_deltas_figure", "clumped_vs_time_figure",
           "clumped_trajectory_figure"]
