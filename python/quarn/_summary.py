"""The summary table: one row per column with its main statistics.

A statistic that does not apply to a column is None (null in a DataFrame),
never 0.0: a text column has no mean, a float column no exact integer sum, a
column of one value no standard deviation. The rules are the reports' own
(`_display`), so the table, the terminal and the HTML report agree.
"""

import math
from typing import Any, Dict, List, Optional

from . import _display as d

# (name, kind) of every field of a row, in order. The kinds choose the
# DataFrame dtypes: "str", "int" (exact 64-bit), "float", "bool".
FIELDS = (
    ("column", "str"),             # the column's name
    ("type", "str"),               # int, float, str, bool, datetime, list, map, binary, unknown
    ("count", "int"),              # cells seen, values and nulls together
    ("non_null", "int"),           # cells holding a value
    ("null", "int"),               # cells that are null
    ("null_pct", "float"),         # null cells per 100 cells
    ("mismatched", "int"),         # cells whose text did not fit the type (text files)
    ("bad_rows", "int"),           # records of the wrong width (text files)
    ("distinct", "int"),           # distinct values: exact where known, else the estimate; none for lists and maps
    ("distinct_exact", "bool"),    # whether `distinct` is exact
    ("unique_pct", "float"),       # distinct values per 100 non-null values
    ("mean", "float"),
    ("std", "float"),
    ("min", "float"),
    ("max", "float"),
    ("int_min", "int"),            # exact extremes and sum when every value is a 64-bit integer
    ("int_max", "int"),
    ("int_sum", "int"),
    ("min_length", "int"),         # text and binary length in bytes; list and map length in items
    ("max_length", "int"),
    ("mean_length", "float"),
    ("median", "float"),           # the 0.5 quantile (int and float columns)
    ("iqr", "float"),              # the 0.75 quantile minus the 0.25 quantile
    ("quantiles_exact", "bool"),   # whether median and iqr are exact (else from the quantile sketch)
    ("mode", "str"),               # the most frequent value, as text
    ("mode_count", "int"),         # its count (an estimate unless frequencies_exact)
    ("frequencies_exact", "bool"), # whether mode and mode_count are exact
    ("singletons", "int"),         # distinct values seen once, when the counts are exact
    ("flags", "str"),              # warnings, comma-separated; empty when there are none
)
FIELD_NAMES = tuple(name for name, _ in FIELDS)


def _finite(value: float) -> Optional[float]:
    return value if math.isfinite(value) else None


def _numeric(column, value: float, needed: int = 1) -> Optional[float]:
    return _finite(value) if column.is_numeric and column.valid_count >= needed else None


def column_row(column) -> Dict[str, Any]:
    """The summary of one `ColumnProfile` as a dict keyed by `FIELD_NAMES`."""
    distinct, exact = d.distinct_count(column)
    exact_ints = column.is_numeric and column.is_pure_int64 and column.valid_count > 0
    lengths = d.has_lengths(column)
    return {
        "column": column.name,
        "type": column.type_str,
        "count": column.total_count,
        "non_null": column.non_null_count,
        "null": column.null_count,
        "null_pct": column.null_pct if column.total_count > 0 else None,
        "mismatched": column.type_mismatch_count,
        "bad_rows": column.parse_error_count,
        "distinct": distinct,
        "distinct_exact": exact,
        "unique_pct": d.unique_percent(column),
        "mean": _numeric(column, column.mean),
        "std": _numeric(column, column.stddev, 2),
        "min": _numeric(column, column.val_min),
        "max": _numeric(column, column.val_max),
        "int_min": column.exact_int_min if exact_ints else None,
        "int_max": column.exact_int_max if exact_ints else None,
        "int_sum": column.exact_int_sum if exact_ints else None,
        "min_length": column.min_str_len if lengths else None,
        "max_length": column.max_str_len if lengths else None,
        "mean_length": column.mean_str_len if lengths else None,
        "median": None if column.median is None else float(column.median),
        "iqr": None if column.iqr is None else float(column.iqr),
        "quantiles_exact": column.quantiles_exact if column.quantiles else None,
        "mode": None if column.mode is None else d.value_text(column.mode),
        "mode_count": column.frequent_values[0][1] if column.frequent_values else None,
        "frequencies_exact": column.frequent_values_exact if column.frequent_values else None,
        "singletons": column.singleton_count,
        "flags": ", ".join(d.flags(column)),
    }


def rows(profile) -> List[Dict[str, Any]]:
    """One `column_row` per column of `profile`, in column order."""
    return [column_row(c) for c in profile.columns]


_PANDAS_DTYPES = {"str": "string", "int": "Int64", "float": "Float64", "bool": "boolean"}


def to_pandas(profile):
    """The summary as a pandas DataFrame indexed by nothing, with nullable dtypes
    so that a statistic that does not apply is <NA>, never 0.0."""
    try:
        import pandas as pd
    except ImportError:
        from .errors import MissingDependencyError
        raise MissingDependencyError("pandas", "to_pandas()") from None
    table = rows(profile)
    return pd.DataFrame({name: pd.array([r[name] for r in table], dtype=_PANDAS_DTYPES[kind])
                         for name, kind in FIELDS})


def to_polars(profile):
    """The summary as a polars DataFrame; a statistic that does not apply is null."""
    try:
        import polars as pl
    except ImportError:
        from .errors import MissingDependencyError
        raise MissingDependencyError("polars", "to_polars()") from None
    dtypes = {"str": pl.String, "int": pl.Int64, "float": pl.Float64, "bool": pl.Boolean}
    table = rows(profile)
    return pl.DataFrame({name: [r[name] for r in table] for name in FIELD_NAMES},
                        schema={name: dtypes[kind] for name, kind in FIELDS})
