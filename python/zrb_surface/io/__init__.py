"""Files: the program's run-inputs and result files, sample tables, files written whole.

RunInputs (the run-inputs file ZRB_surface_EQ_inputs.dat read as the model
reads it, and values replaced in place), read_abundance_results,
read_isotope_results and read_console (the program's outputs), read_samples
(a table of measured samples), and replaced / replaced_all (files that
appear whole or not at all).
"""

from ._output_files import replaced, replaced_all
from ._results_files import (ABUNDANCE_FILE, INPUTS_FILE, ISOTOPE_COLUMNS, ISOTOPE_FILE, read_abundance_results,
                             read_console, read_isotope_results)
from ._run_inputs import RunInputs
from ._samples import Sample, read_samples, sample_list

__all__ = ["RunInputs", "read_abundance_results", "read_isotope_results", "read_console", "read_samples",
           "sample_list", "Sample", "replaced", "replaced_all", "ABUNDANCE_FILE", "ISOTOPE_FILE",
           "INPUTS_FILE", "ISOTOPE_COLUMNS"]
