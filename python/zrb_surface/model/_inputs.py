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

from .. import _core
from ._settings import setting
from ._source import with_source
from ._source import source_of


class Inputs:
    """Settings, species and reactions of one run, as the program reads them."""

    __slots__ = ("_core",)

    def __init__(self, core):
        if not isinstance(core, _core.Inputs):
            raise TypeError("make Inputs with Inputs.from_dir(path) or Inputs.from_texts(...)")
        self._core = core

    @classmethod
    def from_dir(cls, path):
        """The three input files of a run directory (str or os.PathLike)."""
        return cls(_core.Inputs.from_dir(str(path)))

    @classmethod
    def from_texts(cls, run_inputs, species, reactions, name="<memory>"):
        """The three files' texts; name stands for their directory in messages."""
        return cls(_core.Inputs.from_texts(run_inputs, species, reactions, name))

    def with_settings(self, **values):
        """A copy with settings replaced, by the tools' names with _ for -.

        Values are int, float or str; a str is read as the run-inputs file
        would read it ("1.5D-03"). An integer setting takes only an int.
        """
        named = {}
        for key, value in values.items():
            named[setting(key).name] = value
        return Inputs(self._core.with_settings(named))

    def with_barrier_shifts(self, shifts):
        """A copy with the activation energy/kB of reactions raised, in K.

        shifts maps reaction numbers (1..892) to the change of their
        barrier; the rate stage recomputes the rate coefficient, tunnelling
        included, from the changed barrier. zrb_surface.barriers.step_shifts
        turns shifts of whole chemical steps into this form.
        """
        return Inputs(self._core.with_barrier_shifts({int(j): float(dG) for j, dG in shifts.items()}))

    def with_source(self, dD=None, d13C=None):
        """A copy whose hydrogen source has dD and CO source d13C, per mil.

        dD against VSMOW (D/H 155.76e-6), d13C against VPDB (13C/12C
        0.0112372); one not given keeps its seeding. Without arguments the
        inputs come back unchanged: the program's seeding, which is dD =
        -1.181 and d13C = +0.00003 per mil (zrb_surface.source says more).
        A run of inputs with a source set reports its deltas against the
        standards.
        """
        return Inputs(with_source(self._core, dD, d13C))

    @property
    def source(self):
        """The sources: dD, d13C (per mil), D_H, C13_C12 (ratios) and set (not the program's)."""
        return source_of(self._core)

    @property
    def settings(self):
        """The 23 settings as a dict, keyed by the keyword names (switch_7)."""
        return {k.replace("-", "_"): v for k, v in self._core.settings.items()}

    @property
    def species_names(self):
        """The 124 species names in file order, as the species file gives them."""
        return list(self._core.species_names)

    def species(self, i):
        """Species i (1..124): (name, initial abundance as read, mass in amu)."""
        return self._core.species(i)

    def reaction(self, j):
        """Reaction j (1..892): (R1, R2, P1, P2, activation energy/kB in K)."""
        return self._core.reaction(j)

    def __eq__(self, other):
        return isinstance(other, Inputs) and self._core.__getstate__() == other._core.__getstate__()

    def __hash__(self):
        return hash(self._core.__getstate__())

    def __repr__(self):
        s = self.settings
        return (f"<Inputs {s['temperature']} C, {s['pass_count']} passes of {s['time_step']} s, "
                f"species file {s['species_file']!r}>")

    def __reduce__(self):
        return (_from_state, (self._core.__getstate__(),))


def _from_state(state):
    core = _core.Inputs.__new__(_core.Inputs)
    core.__setstate__(state)
    return Inputs(core)
