"""The readable report as versioned JSON: what the terminal and HTML reports
show, as data. Its schema is docs/report-schema.json; `SCHEMA_VERSION` rises
with every change that is not a pure addition of members.

This is not the fixed-layout JSON of `DatasetProfile.to_json`, which stays as
it is: it is a separate document for people and programs that want the shown
(honest) figures with None where a statistic does not apply.
"""

import json
from typing import Any, Dict

from . import _display as d
from . import _summary

SCHEMA_NAME = "quarn-readable-report"
SCHEMA_VERSION = 1


def _column(column) -> Dict[str, Any]:
    entry = _summary.column_row(column)
    entry["flags"] = d.flags(column)
    entry["values"] = d.display_values(column) if column.exact_unique_valid else None
    edges = d.bin_edges(column)
    entry["histogram"] = (None if edges is None
                          else {"edges": edges, "counts": d.histogram_counts(column),
                                "source": column.value_histogram_source})
    values = column.non_null_count
    entry["frequencies"] = None if not column.frequent_values else {
        "exact": column.frequent_values_exact,
        "error_bound": column.frequent_values_error,
        "singletons": column.singleton_count,
        "top": [{"value": v, "count": n, "pct": n * 100.0 / values if values else None}
                for v, n in column.frequent_values],
    }
    entry["quantiles"] = None if not column.quantiles else {
        "exact": column.quantiles_exact,
        "rank_error": column.quantile_rank_error,
        "levels": {repr(q): v for q, v in column.quantiles.items()},
        "median": column.median,
        "iqr": column.iqr,
    }
    entry.update(_meaning(column))
    return entry


def _meaning(column) -> Dict[str, Any]:
    """What the values mean beside their type, and the checks of texts and numbers."""
    meaning = column.semantic_type
    text = column.type_str in d.TEXT_TYPES
    numbers = column.type_str in ("int", "float")
    span = None
    if column.datetime_min is not None:
        distinct = column.datetime_distinct_count
        span = {
            "min": column.datetime_min,
            "max": column.datetime_max,
            "span_seconds": column.datetime_span_seconds,
            "distinct": distinct if distinct >= 0 else None,
            "histogram": {"bin_seconds": column.datetime_span_seconds / len(column.time_histogram),
                          "counts": list(column.time_histogram)},
        }
    return {
        "semantic_type": meaning,
        "semantic_format": column.semantic_format,
        "semantic_mismatched": column.semantic_mismatch_count if meaning is not None else None,
        "datetime": span,
        "leading_trailing_space": column.leading_trailing_space_count if text else None,
        "empty_texts": column.empty_count if text else None,
        "zeros": column.zero_count if numbers else None,
        "negatives": column.negative_count if numbers else None,
    }


def report_dict(profile) -> Dict[str, Any]:
    """The readable report of `profile` as plain Python data (see docs/readable-report.md)."""
    return {
        "schema": SCHEMA_NAME,
        "schema_version": SCHEMA_VERSION,
        "dataset": {
            "file_name": profile.file_name,
            "file_path": profile.file_path,
            "rows": profile.num_rows,
            "columns": profile.num_cols,
            "numeric_columns": profile.num_numeric,
            "other_columns": profile.num_string,
            "cells": profile.total_cells,
            "null_cells": profile.total_null_cells,
            "null_pct": profile.overall_null_pct,
            "scan_time_ms": profile.scan_time_ms if profile.scan_time_ms > 0 else None,
            "sampled": profile.is_sampled,
            "delimiter": profile.delimiter or None,
            "delimiter_sniffed": profile.delimiter_sniffed,
            "wrong_width_records": d.wrong_width_records(profile),
            "duplicate_rows": profile.duplicate_rows,
            "duplicate_rows_exact": profile.duplicate_rows_exact,
            "duplicate_rows_bound": profile.duplicate_rows_bound if profile.duplicate_rows_bound > 0 else None,
            "duplicate_row_examples": [list(pair) for pair in profile.duplicate_row_examples],
            "warnings": d.dataset_warnings(profile),
        },
        "alerts": [{"column": name, "flag": flag} for name, flag in d.alerts(profile)],
        "columns": [_column(c) for c in profile.columns],
        "correlations_skipped": profile.correlation_skipped,
        "correlations": [{"col_a": r.col_a, "col_b": r.col_b, "r": r.r, "direction": r.direction,
                          "strength": r.strength} for r in profile.correlations],
    }


def report_json(profile, indent: int = 2) -> str:
    """`report_dict` as JSON text (UTF-8 characters kept as they are)."""
    return json.dumps(report_dict(profile), indent=indent, ensure_ascii=False, allow_nan=False)
