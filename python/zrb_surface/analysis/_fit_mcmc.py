"""The posterior of a fit by emcee: percentile intervals of the continuous parameters and time.

Uniform priors on the ranges (log-uniform where a parameter is searched on
a log scale, and for time), the grid parameters held at their best values.
The walkers move in the fit's unit coordinates (u for the parameters, s
for log time); every step of every walker is one run, all walkers of a
step side by side. The 2.5, 16, 84 and 97.5 percentiles give the 95 % and
68 % intervals; one within 1 % of an end of the range reaches it.
"""

import numpy as np
import pandas as pd

_END = 0.01


def _limit(lo, hi):
    ends = (lo <= _END, hi >= 1 - _END)
    return "both" if all(ends) else "low" if ends[0] else "high" if ends[1] else ""


def mcmc(objective, continuous, grids, combo_best, u_best, s_best, t_best, options):
    """(interval rows by name, the chain as a DataFrame in the parameters' units and time)."""
    import emcee
    k = len(continuous) + 1
    walkers = max(options["walkers"], 2 * k + 2)
    walkers += walkers % 2
    rng = np.random.default_rng(options["seed"])
    centre = np.append(np.asarray(u_best, dtype=float), s_best)
    start = np.clip(centre + 0.01 * rng.standard_normal((walkers, k)), 0.0, 1.0)

    def log_prob(xs):
        out = np.full(len(xs), -np.inf)
        inside = np.nonzero(np.all((xs >= 0) & (xs <= 1), axis=1))[0]
        if len(inside):
            curves = objective.model.curves([objective.point(xs[j, :-1]) for j in inside])
            for j, curve in zip(inside, curves):
                chi2 = float(objective.sample.chi2(curve.values([objective.time(xs[j, -1])]))[0])
                if np.isfinite(chi2):
                    out[j] = -0.5 * chi2
        return out

    sampler = emcee.EnsembleSampler(walkers, k, log_prob, vectorize=True)
    sampler.random_state = np.random.RandomState(options["seed"]).get_state()
    sampler.run_mcmc(start, options["steps"], progress=options["progress"])
    chain = sampler.get_chain(discard=options["burn"], flat=True)
    rows, columns = {}, {}
    best = [p.value(x) for p, x in zip(continuous, u_best)]
    for i, (p, to_value, b) in enumerate([(p, p.value, b) for p, b in zip(continuous, best)]
                                         + [(None, objective.time, t_best)]):
        q = np.percentile(chain[:, i], [2.5, 16.0, 84.0, 97.5])
        r = {"best": b, "low95": to_value(q[0]), "low68": to_value(q[1]), "high68": to_value(q[2]),
             "high95": to_value(q[3]), "at_limit68": _limit(q[1], q[2]), "at_limit95": _limit(q[0], q[3]),
             "discrete": False, "values": None, "values68": None,
             "at_edge": bool(chain.shape[0] and (min(u_best[i] if p else s_best, 1) <= 1e-4
                                                 or (u_best[i] if p else s_best) >= 1 - 1e-4))}
        name = p.name if p is not None else "time"
        rows[name] = r
        columns[name] = [to_value(x) for x in chain[:, i]]
    for gi, p in enumerate(grids):
        v = combo_best[gi]
        v = int(v) if p.integer else v
        rows[p.name] = {"best": v, "low68": v, "high68": v, "low95": v, "high95": v, "discrete": True,
                        "values": [v], "values68": [v], "at_limit68": "held", "at_limit95": "held",
                        "at_edge": False}
    return rows, pd.DataFrame(columns)
