"""Sample tables as laboratories write them: values, uncertainties, correlations, labels.

    samples = zrb_surface.read_samples("lab.xlsx")      # or .csv; checked as the fit reads it
    [s.name for s in sample_list(samples)]

A row per sample. Columns (names from zrb_surface.quantities):
  - a value of any of d13C, dD, D_13CH3D, D_12CH2D2 (per mil), or of an
    accepted alias (the run's column names: d13_CH4(g), dD_CH4(g),
    D_CH2D2(g)_sto, ...); an empty cell is a value not measured;
  - its uncertainty as sigma_X (1 sigma), sigma2_X (2 sigma) or se2_X
    (2 standard errors), converted to 1 sigma (and said so in the report);
  - optionally rho_D_13CH3D_D_12CH2D2, the correlation of the two clumped
    values of one measurement: chi-square then uses their covariance;
  - labels: sample, name, id and the columns given in `ignore`; the name
    of a sample is its sample (else name, else id) cell, else its index.
A column that looks like a quantity or an uncertainty but is none of the
accepted names is an error that lists them, never a value left out in
silence; any other column is kept as a label.

convention="log" reads the clumped values as 1000 ln(R/R*) (the model's are
1000 (R/R* - 1), zrb_surface.convert_delta): each is converted to the
model's convention, and its error by the slope of the conversion,
sigma x exp(value/1000) (a factor 1.002 to 1.02 at the values of methane);
the sample's notes say so.
"""

from __future__ import annotations

from typing import List, Mapping, Sequence, Union
import math
import os
import re

import numpy as np
import pandas as pd

from ..model._conventions import CLUMPED, check_convention, to_linear
from ..model._quantities import CORRELATION, CORRELATION_NAMES, MEASURED as NAMES, QUANTITIES, accepted_names, \
    canonical, uncertainty

LABEL_COLUMNS = ("sample", "name", "id")
# What a column meant as a measured value or an error tends to be called.
_LOOKS_MEASURED = re.compile(r"sigma|^se\d*(_|$)|err|uncert|^rho|^cov|ch4|ch3d|ch2d2|13c|^d\d|^dd(_|$)"
                             r"|^d_|^delta|^[δΔ]|clump|per_?mil|‰", re.IGNORECASE)
_CLUMPED = (NAMES.index("D_13CH3D"), NAMES.index("D_12CH2D2"))


class Sample:
    """One measured sample: values and 1-sigma errors of the measured quantities, their covariance.

    name       the sample's name
    values     {quantity: value} (NaN: not measured), per mil
    sigmas     {quantity: 1-sigma error} (NaN: not measured), per mil
    rho        the correlation of D_13CH3D and D_12CH2D2 (0 when not given)
    measured   the quantities measured, in the order of NAMES
    notes      what was converted, in words (a 2-sigma column read as 1 sigma, ...)
    labels     the label columns of the row

    Examples
    --------
    >>> s = zrb_surface.io.sample_list({"dD": -260.5, "sigma2_dD": 2.0})[0]
    >>> s.sigmas["dD"]
    1.0
    """

    def __init__(self, name, values, sigmas, rho=0.0, notes=(), labels=None):
        self.name = name
        self.value_array = np.array([values.get(q, np.nan) for q in NAMES], dtype=float)
        self.sigma_array = np.array([sigmas.get(q, np.nan) for q in NAMES], dtype=float)
        self.values = dict(zip(NAMES, self.value_array))
        self.sigmas = dict(zip(NAMES, self.sigma_array))
        self.rho = float(rho)
        self.notes = list(notes)
        self.labels = dict(labels or {})
        self.index = [k for k, v in enumerate(self.value_array) if not np.isnan(v)]
        self.measured = [NAMES[k] for k in self.index]
        self.covariance = self._covariance()
        # chi-square = |L^-1 r|^2 with C = L L^T (Cholesky): the whitened residuals.
        self._whiten = np.linalg.inv(np.linalg.cholesky(self.covariance))

    def _covariance(self):
        s = self.sigma_array[self.index]
        c = np.diag(s * s)
        if self.rho != 0.0 and all(k in self.index for k in _CLUMPED):
            a, b = (self.index.index(k) for k in _CLUMPED)
            c[a, b] = c[b, a] = self.rho * s[a] * s[b]
        return c

    def chi2(self, model):
        """chi-square of model values (..., 4 in the order of NAMES) against the sample."""
        r = np.asarray(model, dtype=float)[..., self.index] - self.value_array[self.index]
        z = r @ self._whiten.T
        return np.sum(z * z, axis=-1)

    def pulls(self, model):
        """(model - value)/sigma of every measured quantity, {quantity: pull}."""
        m = np.asarray(model, dtype=float)
        return {NAMES[k]: float((m[k] - self.value_array[k]) / self.sigma_array[k]) for k in self.index}

    def __repr__(self):
        return f"<Sample {self.name}: {', '.join(self.measured)}>"


def _blank(v):
    return v is None or (isinstance(v, str) and not v.strip()) or (isinstance(v, float) and math.isnan(v))


def _number(v, what):
    try:
        return float(v)
    except (TypeError, ValueError):
        raise ValueError(f"{what}: {v!r} is not a number") from None


def _columns(columns, ignore):
    """Which column is what: values, uncertainties, correlation, labels. Raises for unknown quantities."""
    values, errors, rho, labels = {}, {}, None, []
    for c in columns:
        text = str(c).strip()
        if text in LABEL_COLUMNS or c in ignore:
            labels.append(c)
        elif canonical(text) in NAMES:
            q = canonical(text)
            if q in values:
                raise ValueError(f"columns {values[q]!r} and {c!r} both give {q}; keep one")
            values[q] = c
        elif uncertainty(text) is not None:
            q, factor, words = uncertainty(text)
            if q in errors:
                raise ValueError(f"columns {errors[q][0]!r} and {c!r} both give the uncertainty of {q}; "
                                 "keep one")
            errors[q] = (c, factor, words)
        elif text in CORRELATION_NAMES:
            rho = c
        elif _LOOKS_MEASURED.search(text):
            raise ValueError(f"column {c!r} of the samples is not a quantity the fit knows (name it as "
                             f"one of: {accepted_names()}; or list it in ignore= to keep it as a label)")
        else:
            labels.append(c)
    for q, (c, _, _) in errors.items():
        if q not in values:
            values.setdefault(q, None)  # an error with no value column: nothing measured
    return values, errors, rho, labels


def sample_list(samples: Union[pd.DataFrame, pd.Series, Mapping], ignore: Sequence[str] = (),
                convention: str = "linear") -> List["Sample"]:
    """The Samples of a table (DataFrame, a Series or dict for one sample), in row order.

    Parameters
    ----------
    samples : pandas.DataFrame, pandas.Series or dict
        The table (or one sample).
    ignore : sequence of str
        Further columns kept as labels.
    convention : str
        "linear" (the model's Delta, default) or "log": the clumped values and
        errors are converted to the model's convention (the module's text).

    Returns
    -------
    list of Sample
        In row order.

    Raises
    ------
    ValueError   an unknown quantity-like column, a value without a positive
                 uncertainty, a correlation outside (-1, 1), a row with nothing measured
    TypeError    samples of another type

    Examples
    --------
    >>> from zrb_surface.io import sample_list
    >>> sample_list({"D_12CH2D2": 2.1, "sigma_D_12CH2D2": 1.0})[0].measured
    ['D_12CH2D2']
    """
    if isinstance(samples, dict):
        samples = pd.DataFrame([samples])
    elif isinstance(samples, pd.Series):
        samples = samples.to_frame().T
    if not isinstance(samples, pd.DataFrame):
        raise TypeError("samples must be a DataFrame (one row per sample), a Series or a dict")
    ignore = tuple(ignore)
    check_convention(convention)
    values, errors, rho_column, labels = _columns(samples.columns, ignore)
    if len(samples) == 0:
        raise ValueError("samples has no rows")
    out = []
    for index, row in samples.iterrows():
        name = next((row[c] for c in LABEL_COLUMNS if c in samples.columns and not _blank(row[c])), index)
        v, s, notes = {}, {}, []
        for q in NAMES:
            column = values.get(q)
            if column is None or _blank(row[column]):
                continue
            value = _number(row[column], f"sample {name}, {column}")
            if not math.isfinite(value):
                raise ValueError(f"sample {name}: {column} = {value:g} is not a measured value; give a finite "
                                 "number in per mil, or leave the cell empty when it was not measured")
            if q not in errors or _blank(row[errors[q][0]]):
                raise ValueError(f"sample {name}: {q} = {value:g} needs a positive sigma_{q} "
                                 f"(or sigma2_{q}, se2_{q})")
            c, factor, words = errors[q]
            given = _number(row[c], f"sample {name}, {c}")
            if not (math.isfinite(given) and given > 0):
                raise ValueError(f"sample {name}: {q} = {value:g} needs a positive sigma_{q}, not {given:g}")
            v[q], s[q] = value, given / factor
            if factor != 1.0:
                notes.append(f"{q}: {c} = {given:g} ({words}) read as 1 sigma = {given / factor:g} per mil")
            if convention == "log" and q in CLUMPED:
                # d linear / d log = exp(log/1000): the error scales with the slope.
                v[q], s[q] = float(to_linear(value)), s[q] * math.exp(value / 1000.0)
                notes.append(f"{q} = {value:g} +- {given / factor:g} per mil read as 1000 ln(R/R*): "
                             f"{v[q]:.4f} +- {s[q]:.4f} per mil as the model's 1000 (R/R* - 1)")
        if not v:
            raise ValueError(f"sample {name}: no measured value; give any of " + ", ".join(NAMES)
                             + " with its sigma_ column")
        rho = 0.0
        if rho_column is not None and not _blank(row[rho_column]):
            rho = _number(row[rho_column], f"sample {name}, {rho_column}")
            if not (-1.0 < rho < 1.0):
                raise ValueError(f"sample {name}: {rho_column} = {rho:g} must lie between -1 and 1")
            if "D_13CH3D" in v and "D_12CH2D2" in v:
                notes.append(f"D_13CH3D and D_12CH2D2 correlated, rho = {rho:g} ({CORRELATION})")
        out.append(Sample(name, v, s, rho, notes, {c: row[c] for c in labels}))
    return out


def read_samples(path: Union[str, os.PathLike], sheet: Union[int, str] = 0,
                 ignore: Sequence[str] = (), convention: str = "linear") -> pd.DataFrame:
    """A sample table from a CSV or an Excel (.xlsx) file, checked as the fit reads it.

    Parameters
    ----------
    path : str or os.PathLike
        the file; .xlsx / .xlsm read with openpyxl (Debian python3-openpyxl), anything else
        as CSV
    sheet : int or str
        the sheet of a workbook (its name or 0-based number)
    ignore : sequence of str
        further columns kept as labels
    convention : str
        "linear" or "log", the convention of the clumped values, checked as sample_list
        reads them; the table is returned as read: give fit the same convention

    Returns
    -------
    DataFrame   the table as read (a row per sample), for zrb_surface.fit

    Raises
    ------
    OSError     the file cannot be read
    ValueError  the table is not one the fit can read (see sample_list)

    Examples
    --------
    >>> samples = zrb_surface.read_samples("examples/samples.csv")
    >>> list(samples["sample"])
    """
    path = os.fspath(path)
    if os.path.splitext(path)[1].lower() in (".xlsx", ".xlsm"):
        frame = pd.read_excel(path, sheet_name=sheet, engine="openpyxl")
    else:
        try:
            frame = pd.read_csv(path)
        except (pd.errors.ParserError, pd.errors.EmptyDataError, UnicodeDecodeError) as e:
            raise ValueError(f"cannot read {path} as a CSV table: {e}") from None
    frame.columns = [str(c).strip() for c in frame.columns]
    sample_list(frame, ignore, convention)
    return frame


__all__ = ["Sample", "sample_list", "read_samples", "LABEL_COLUMNS", "CORRELATION", "QUANTITIES"]
