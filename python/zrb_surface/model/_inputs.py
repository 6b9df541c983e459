"""The inputs of a run: the 23 settings, 124 species records, 892 reactions.

    inputs = zrb_surface.Inputs.from_dir("examples/default")
    hot = inputs.with_settings(temperature=300, switch_7=1)
    hot.settings["temperature"]       # 300.0
    hot.species_names[23]             # '12gH4', species 24

Reading follows the program's rules to the letter (fixed columns, implied
decimals, E or D exponents, the first 20 characters of the species file
name); a fault raises InputError with the program's message. Inputs are
immutable: with_settings returns a new object. They pickle, so they can be
sent to the workers of a cluster.
"""

from __future__ import annotations

import os
from typing import Any, Dict, Mapping, Optional, Tuple, Union

from .. import _core
from ._settings import setting
from ._source import source_of, with_source

SettingValue = Union[int, float, str]


class Inputs:
    """Settings, species and reactions of one run, as the program reads them.

    Make them with Inputs.from_dir or Inputs.from_texts (or
    zrb_surface.example_inputs()); change them with with_settings,
    with_barrier_shifts and with_source, which return new Inputs.

    Examples
    --------
    >>> inputs = zrb_surface.example_inputs()
    >>> inputs.with_settings(temperature=200, switch_7=1)
    <Inputs from .../example: temperature=200.0 (read 250.0), switch_7=1 (read 0)>
    """

    # _origin: (where the inputs were read, their settings as read, what else changed since)
    __slots__ = ("_core", "_origin")

    def __init__(self, core: Any, origin: Optional[Tuple[str, Dict[str, Any], Tuple[str, ...]]] = None) -> None:
        if not isinstance(core, _core.Inputs):
            raise TypeError("make Inputs with Inputs.from_dir(path) or Inputs.from_texts(...)")
        self._core = core
        self._origin = origin if origin is not None else ("<memory>", dict(core.settings), ())

    @classmethod
    def from_dir(cls, path: Union[str, os.PathLike]) -> "Inputs":
        """The three input files of a run directory.

        Parameters
        ----------
        path : str or os.PathLike
            A directory with ZRB_surface_EQ_inputs.dat, the species file it
            names and ZRBXrxns.rates.

        Returns
        -------
        Inputs

        Raises
        ------
        InputError
            A file the program would refuse, with the program's message.

        Examples
        --------
        >>> zrb_surface.Inputs.from_dir("examples/default").settings["temperature"]
        250.0
        """
        core = _core.Inputs.from_dir(str(path))
        return cls(core, (os.fspath(path), dict(core.settings), ()))

    @classmethod
    def from_texts(cls, run_inputs: Union[str, bytes], species: Union[str, bytes], reactions: Union[str, bytes],
                   name: str = "<memory>") -> "Inputs":
        """The three files' texts.

        Parameters
        ----------
        run_inputs, species, reactions : str or bytes
            The texts of ZRB_surface_EQ_inputs.dat, the species file and ZRBXrxns.rates.
        name : str
            Stands for their directory in messages.

        Returns
        -------
        Inputs

        Raises
        ------
        InputError
            A text the program would refuse.
        """
        core = _core.Inputs.from_texts(run_inputs, species, reactions, name)
        return cls(core, (name, dict(core.settings), ()))

    def _changed(self, core: Any, what: Optional[str] = None) -> "Inputs":
        where, read, others = self._origin
        if what is not None and what not in others:
            others = others + (what,)
        return Inputs(core, (where, read, others))

    def with_settings(self, **values: SettingValue) -> "Inputs":
        """A copy with settings replaced, by name with - or _ (exchange_prefactor, switch_7).

        Parameters
        ----------
        **values : int, float or str
            A str is read as the run-inputs file would read it ("1.5D-03"). An
            integer setting takes only an int.

        Returns
        -------
        Inputs

        Raises
        ------
        InputError
            An unknown setting (listing the 23) or a value the program would refuse.

        Examples
        --------
        >>> zrb_surface.example_inputs().with_settings(**{"exchange-prefactor": 2e-3}).settings["exchange_prefactor"]
        0.002
        """
        named = {}
        for key, value in values.items():
            named[setting(key).name] = value
        return self._changed(self._core.with_settings(named))

    def with_barrier_shifts(self, shifts: Mapping[int, float]) -> "Inputs":
        """A copy with the activation energy/kB of reactions raised, in K.

        Parameters
        ----------
        shifts : mapping of int to float
            Reaction numbers (1..892) to the change of their barrier, K; the
            rate stage recomputes the rate coefficient, tunnelling included,
            from the changed barrier. zrb_surface.model._barriers.step_shifts
            turns shifts of whole chemical steps into this form.

        Returns
        -------
        Inputs

        Raises
        ------
        InputError
            A reaction that does not exist, or a shift that is not a finite number.
        """
        core = self._core.with_barrier_shifts({int(j): float(dG) for j, dG in shifts.items()})
        return self._changed(core, "barriers shifted")

    def with_source(self, dD: Optional[float] = None, d13C: Optional[float] = None) -> "Inputs":
        """A copy whose hydrogen source has dD and CO source d13C, per mil.

        Parameters
        ----------
        dD : float, optional
            Against VSMOW (D/H 155.76e-6); not given keeps its seeding.
        d13C : float, optional
            Against VPDB (13C/12C 0.0112372); not given keeps its seeding.

        Returns
        -------
        Inputs
            Without arguments the inputs unchanged: the program's seeding, which
            is dD = -1.181 and d13C = +0.00003 per mil. A run of inputs with a
            source set reports its deltas against the standards.

        Raises
        ------
        InputError
            A delta whose ratio is not finite and positive.
        """
        if dD is None and d13C is None:
            return self
        return self._changed(with_source(self._core, dD, d13C), "source set")

    @property
    def source(self) -> Dict[str, Any]:
        """The sources: dD, d13C (per mil), D_H, C13_C12 (ratios) and set (not the program's)."""
        return source_of(self._core)

    @property
    def settings(self) -> Dict[str, SettingValue]:
        """The 23 settings as a dict, keyed by the keyword names (switch_7)."""
        return {k.replace("-", "_"): v for k, v in self._core.settings.items()}

    @property
    def species_names(self) -> list:
        """The 124 species names in file order, as the species file gives them."""
        return list(self._core.species_names)

    def species(self, i: int) -> Tuple[str, float, float]:
        """Species i (1..124): (name, initial abundance as read, mass in amu)."""
        return self._core.species(i)

    def reaction(self, j: int) -> Tuple[str, str, str, str, float]:
        """Reaction j (1..892): (R1, R2, P1, P2, activation energy/kB in K)."""
        return self._core.reaction(j)

    def changed_settings(self) -> Dict[str, Tuple[SettingValue, SettingValue]]:
        """{keyword name: (value now, value as read)} of the settings changed since the files were read."""
        _, read, _ = self._origin
        now = self._core.settings
        return {k.replace("-", "_"): (now[k], read[k]) for k in now if now[k] != read.get(k)}

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Inputs) and self._core.__getstate__() == other._core.__getstate__()

    def __hash__(self) -> int:
        return hash(self._core.__getstate__())

    def __repr__(self) -> str:
        where, _, others = self._origin
        changed = [f"{k}={now!r} (read {was!r})" for k, (now, was) in self.changed_settings().items()]
        if not changed and not others:
            s = self.settings
            what = (f"{s['temperature']} C, {s['pass_count']} passes of {s['time_step']} s, "
                    f"species file {s['species_file']!r}")
        else:
            what = ", ".join(changed + list(others))
        return f"<Inputs from {where}: {what}>"

    def __reduce__(self):
        return (_from_state, (self._core.__getstate__(), self._origin))


def _from_state(state, origin=None):
    core = _core.Inputs.__new__(_core.Inputs)
    core.__setstate__(state)
    return Inputs(core, origin)
