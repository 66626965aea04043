"""Python conveniences on the native result records.

The records come from the compiled core; these functions are attached to its
classes when `quarn` is imported, so every profile, however it was made, can be
indexed by column name, summarised as a DataFrame and shown in a notebook.
"""

from typing import Dict, Union

import tolvane_core

from . import _report_json, _summary, html_report


def column(self, name: str):
    """The `ColumnProfile` of the column called `name` (the first one, when
    several share the name). Raises KeyError, naming the columns, when none does."""
    for c in self.columns:
        if c.name == name:
            return c
    names = ", ".join(repr(c.name) for c in self.columns[:20])
    more = " …" if len(self.columns) > 20 else ""
    raise KeyError(f"no column {name!r}; the columns are: {names}{more}")


def getitem(self, key: Union[str, int]):
    """`profile["name"]` is `profile.column("name")`; `profile[i]` is the i-th column."""
    if isinstance(key, int) and not isinstance(key, bool):
        return self.columns[key]
    if not isinstance(key, str):
        raise TypeError(f"columns are looked up by name (str) or position (int), not {type(key).__name__}")
    return column(self, key)


def to_pandas(self):
    """One row per column with the main statistics, as a pandas DataFrame.
    A statistic that does not apply (the mean of text, the exact integer sum of
    floats) is <NA>, never 0."""
    return _summary.to_pandas(self)


def to_polars(self):
    """One row per column with the main statistics, as a polars DataFrame.
    A statistic that does not apply is null, never 0."""
    return _summary.to_polars(self)


def to_dict(self) -> Dict:
    """The readable report as plain data (versioned; see docs/readable-report.md)."""
    return _report_json.report_dict(self)


def to_report_json(self, indent: int = 2) -> str:
    """The readable report as versioned JSON (see docs/readable-report.md).
    `to_json` stays the fixed-layout report."""
    return _report_json.report_json(self, indent)


def state(self):
    """The `ProfileState` this profile was finalized from, when
    `quarn.profile(..., keep_state=True)` kept it; else None."""
    return self.__dict__.get("_state")


def repr_html(self) -> str:
    """The compact HTML view a notebook shows for a profile."""
    return html_report.notebook_html(self)


_DATASET_DOC = """What is in every column of a table: the result of `quarn.profile`.

Attributes hold the dataset's totals (`num_rows`, `num_cols`, `total_null_cells`,
...), `columns` (one `ColumnProfile` each) and `correlations`. `p["name"]` and
`p.column("name")` give one column; `to_pandas()` / `to_polars()` a summary
table; `to_json()` the fixed-layout JSON report; `to_report_json()` the readable
report as versioned JSON. In a notebook a profile shows itself as HTML.

`duplicate_rows` counts the rows that repeat an earlier row in every cell (a
null equals a null, "a" equals a): exact while `duplicate_rows_exact`, else an
estimate within `duplicate_rows_bound`; `duplicate_row_examples` lists up to five
(row, row it repeats) pairs of 1-based data row numbers."""

_COLUMN_DOC = """What is in one column: type, counts, moments, extremes, exact integers,
text lengths, distinct values and a 16-bin histogram. A statistic that does not
apply to the column's type holds 0 here (`is_numeric` says whether the moments
and extremes apply); `DatasetProfile.to_pandas()` shows it as missing instead."""

_CORRELATION_DOC = """A pair of numeric columns whose Pearson coefficient `r` reaches 0.5 in
magnitude, with its `direction` and `strength`."""

_ARROW_DOC = """Profiles a table handed over as Arrow record batches (C Data Interface):
`consume_batch` once per batch, then `finalize` for the `DatasetProfile`.
Keyword-only `default_nulls` and `null_values` make texts null as in text files;
`count_rows=True` reports the rows consumed as `num_rows` (and derives the totals from
them) instead of `total_rows`."""

_COUNTER_DOC = """Bytes of the file read so far by a running `tolvane_core.profile(...,
progress_counter=counter)`; `bytes_done` may be read from another thread."""


def attach() -> None:
    """Adds the methods and the class docstrings to the native classes."""
    dataset = tolvane_core.DatasetProfile
    dataset.column = column
    dataset.__getitem__ = getitem
    dataset.to_pandas = to_pandas
    dataset.to_polars = to_polars
    dataset.to_dict = to_dict
    dataset.to_report_json = to_report_json
    dataset._repr_html_ = repr_html
    dataset.state = property(state)
    for cls, doc in ((dataset, _DATASET_DOC), (tolvane_core.ColumnProfile, _COLUMN_DOC),
                     (tolvane_core.CorrelationResult, _CORRELATION_DOC),
                     (tolvane_core.ArrowProfiler, _ARROW_DOC),
                     (tolvane_core.ProgressCounter, _COUNTER_DOC)):
        cls.__doc__ = doc
