"""Monte Carlo uncertainty from the barriers of chosen chemical steps.

    mc = zrb_surface.monte_carlo(inputs, sigma={8: 100.0, "methane exchange": 200.0}, n=200)
    mc.bands      # time, output, p5, p50, p95 of every isotope value
    mc.finals     # one row per draw: the barrier shifts drawn and the final values
    mc.draws      # the shifts alone (K), one column per step

Each draw takes one normal deviate per step, mean 0 and the step's sigma
in K, and shifts the barrier (activation energy/kB) of every reaction of
that step by it; the rate stage then recomputes each rate coefficient,
tunnelling included (zrb_surface.model._barriers). The draws come from
numpy.random.default_rng(seed), in order, one row of steps per case, so a
seed gives the same ensemble on threads and on a cluster. Every run
recovers from the integrator's failures on a step (run(recover=True)): a
draw whose integrator was restarted keeps its values, with the number of
restarts in finals' column restarts. A case whose integration fails even
so keeps its row in finals with ok False and NaN values, and stays out of
the bands. mc.restarted and mc.failed count the two kinds apart.
"""

from __future__ import annotations

from dataclasses import dataclass, field, replace
from typing import Any, Dict, List, Mapping, Optional, Sequence, Union

import numpy as np
import pandas as pd

from ..model._apparent import apparent_table
from ..model._barriers import step_name, step_number, step_shifts
from .. import _core
from ..parallel import parallel_map, processors
from ..errors import IntegrationError
from ..model._quantities import ISOTOPE_COLUMNS, ISOTOPE_QUANTITIES, quantity
from ..model._inputs import Inputs
from ..model._run import check_memory, result_bytes, run

PERCENTILES = (5.0, 50.0, 95.0)


def _core_rows(inputs, output_times):
    """The rows a run of the inputs gives (output times, or the pass grid's)."""
    return 0 if output_times is not None and len(output_times) == 0 else int(
        _core.result_size(inputs._core, output_times, 1000, False)["rows"])


def _one_case(task):
    """A draw's run: (isotope frame, "", restarts), or (None, the integration's
    error text, restarts made before it failed)."""
    inputs, shifts, run_options = task
    try:
        r = run(inputs.with_barrier_shifts(step_shifts(shifts)), **run_options)
    except IntegrationError as e:
        restarts = e.result.counters.get("restarts", 0) if e.result is not None else 0
        return None, str(e), restarts
    return r.isotopes, "", r.counters["restarts"]


@dataclass(eq=False)
class MonteCarlo:
    """An ensemble of runs with drawn step barriers (what zrb_surface.monte_carlo returns).

    Attributes
    ----------
    draws : pandas.DataFrame
        The barrier shifts drawn, K: one row per draw (index draw), one column per step (step_N).
    steps : dict
        {step_N: the step's name}.
    bands : pandas.DataFrame
        time, output (an isotope column of Result.isotopes), p5, p50, p95 over the draws that ran.
    finals : pandas.DataFrame
        One row per draw: the shifts, ok, time and the isotope values of the last row, the
        apparent temperatures T_13CH3D, T_12CH2D2 and concordant, restarts and error.
    times : numpy.ndarray
        The output times, s.
    isotopes : list
        Each draw's Result.isotopes, or None where its run failed.
    closed : bool
        The draws were runs of closed vessels (monte_carlo(closed=True)).

    Examples
    --------
    >>> mc = zrb_surface.monte_carlo(inputs, {8: 100.0}, n=50)
    >>> mc.trajectories("D_12CH2D2").shape
    (50, 20)
    """

    draws: pd.DataFrame
    steps: Dict[str, str]
    bands: pd.DataFrame
    finals: pd.DataFrame
    times: np.ndarray
    isotopes: List[Optional[pd.DataFrame]] = field(repr=False)
    closed: bool = False  # the draws were runs of closed vessels (monte_carlo(closed=True))

    @property
    def failed(self):
        """Draws whose run failed (ISTATE below 0 even after the restarts)."""
        return int((~self.finals["ok"]).sum())

    @property
    def restarted(self):
        """Draws that ran to the end with the integrator restarted at least once."""
        return int((self.finals["ok"] & (self.finals["restarts"] > 0)).sum())

    def trajectories(self, column):
        """One value through time for every draw: draws x times (NaN rows for failures).

        column is any name of an isotope quantity (D_12CH2D2, D_CH2D2(g)_sto, ...);
        an InputError lists them for another name."""
        column = quantity(column, among=ISOTOPE_QUANTITIES).column
        return np.stack([f[column].to_numpy() if f is not None else np.full(len(self.times), np.nan)
                         for f in self.isotopes])

    def __repr__(self):
        return (f"<MonteCarlo {len(self.draws)} draws over steps {list(self.draws.columns)}, "
                f"{int(self.finals['ok'].sum())} ran ({self.restarted} with the integrator restarted), "
                f"{self.failed} failed>")


def draw_shifts(sigma, n, seed):
    """The drawn barrier shifts, K: a DataFrame with one column per step, one row per draw."""
    if not sigma:
        raise ValueError("give sigma as {step: barrier sigma in K}, e.g. {8: 100.0}")
    numbers = [step_number(s) for s in sigma]
    if len(set(numbers)) != len(numbers):
        raise ValueError("a step is named twice in sigma")
    scales = np.array([float(v) for v in sigma.values()])
    if np.any(~np.isfinite(scales)) or np.any(scales < 0):
        raise ValueError("each sigma must be a finite number of kelvin, 0 or more")
    if int(n) < 1:
        raise ValueError("n must be 1 or more draws")
    rng = np.random.default_rng(seed)
    values = rng.standard_normal((int(n), len(numbers))) * scales
    frame = pd.DataFrame(values, columns=[f"step_{s}" for s in numbers])
    frame.index.name = "draw"
    return frame


def _bands(times, ok):
    """The percentiles of every isotope column over the draws that ran."""
    if not ok:
        return pd.DataFrame(columns=["time", "output", "p5", "p50", "p95"])
    rows = []
    for column in ISOTOPE_COLUMNS:
        values = np.stack([f[column].to_numpy() for f in ok])  # draws x times
        p = np.percentile(values, PERCENTILES, axis=0)
        rows.append(pd.DataFrame({"time": times, "output": column, "p5": p[0], "p50": p[1], "p95": p[2]}))
    return pd.concat(rows, ignore_index=True)


def _finals(draws, isotopes, errors, restarts):
    """One row per draw: its shifts, whether it ran, its last values, its temperatures."""
    finals = draws.copy()
    finals["ok"] = [f is not None for f in isotopes]
    for column in ("time",) + ISOTOPE_COLUMNS:
        finals[column] = [f[column].iloc[-1] if f is not None else np.nan for f in isotopes]
    last = pd.DataFrame({"time": finals["time"], "D_13CH3D": finals["D_13CH3D"],
                         "D_CH2D2(g)_sto": finals["D_CH2D2(g)_sto"]})
    a = apparent_table(last)
    finals["T_13CH3D"] = a["T_13CH3D"].to_numpy()
    finals["T_12CH2D2"] = a["T_12CH2D2"].to_numpy()
    finals["concordant"] = a["concordant"].to_numpy()
    finals["restarts"] = list(restarts)
    finals["error"] = list(errors)
    return finals


def _ensemble(draws, isotopes, errors, restarts):
    ok = [f for f in isotopes if f is not None]
    times = ok[0]["time"].to_numpy() if ok else np.array([])
    steps = {c: step_name(int(c.split("_")[1])) for c in draws.columns}
    return MonteCarlo(draws=draws, steps=steps, bands=_bands(times, ok),
                      finals=_finals(draws, isotopes, errors, restarts), times=times, isotopes=list(isotopes))


def monte_carlo(inputs: Inputs, sigma: Mapping[Union[int, str], float], *, n: int = 200, seed: int = 0,
                output_times: Optional[Sequence[float]] = None, recover: bool = True, closed: bool = False,
                fast: bool = False,
                threads: Optional[int] = None, client: Any = None, progress: Optional[bool] = None) -> MonteCarlo:
    """n runs of inputs with the barriers of the steps in sigma drawn; returns a MonteCarlo.

    Parameters
    ----------
    inputs : Inputs
        The base inputs.
    sigma : dict
        {step: sigma of its barrier shift in K}; a step by number (1..15), name ("methane
        exchange") or "step_N"
    n, seed : int
        number of draws and the seed of numpy's default_rng
    client : dask.distributed.Client, optional
        a dask.distributed Client (None: local threads)
    threads : int, optional
        local threads (default one per processor)
    progress : bool, optional
        a progress bar on standard error (default: when it is a terminal)
    output_times : sequence of float, optional
        None (the pass grid of the inputs) or times in s for every run
    fast : bool
        the runs in the fast mode (run(fast=True)): about twice as fast, digits that differ
        from the exact mode's in the last places
    recover : bool
        restart the integrator after ISTATE -4 or -5 (run(recover=True)); finals' column
        restarts counts the restarts of each draw
    closed : bool
        every draw a closed vessel (run(closed=True)): the H2, HD and CO sources consumed

    Returns
    -------
    MonteCarlo: .bands, .finals (with ok, restarts and error per draw), .draws,
    .restarted and .failed (draws that were restarted and ran, draws that failed)

    Raises
    ------
    ValueError
        sigma empty, negative or not finite; n below 1.
    KeyError
        A step that does not exist.

    Examples
    --------
    >>> mc = zrb_surface.monte_carlo(zrb_surface.example_inputs(), {8: 100.0}, n=50, progress=False)
    >>> mc.bands[mc.bands.output == "D_CH2D2(g)_sto"].tail(1)
    """
    draws = draw_shifts(sigma, n, seed)
    run_options = {"fast": bool(fast), "recover": bool(recover), "closed": bool(closed)}
    if output_times is not None:
        run_options["output_times"] = list(map(float, output_times))
    # Every draw's isotope rows are kept (11 columns of 8 bytes) and the
    # runs going at once hold a whole result each.
    one = result_bytes(inputs, run_options.get("output_times"))
    rows = _core_rows(inputs, run_options.get("output_times"))
    check_memory(n * rows * 11 * 8 + min(n, threads or processors()) * one, f"monte_carlo of {n} draws",
                 "ask for fewer output times or fewer draws")
    numbers = [int(c.split("_")[1]) for c in draws.columns]
    tasks = [(inputs, dict(zip(numbers, row)), run_options) for row in draws.to_numpy()]
    outcomes = parallel_map(_one_case, tasks, threads=threads, client=client, progress=progress, unit="run")
    ensemble = _ensemble(draws, [o[0] for o in outcomes], [o[1] for o in outcomes], [o[2] for o in outcomes])
    return replace(ensemble, closed=bool(closed))
