"""Comparisons of profiles made from the same rows split in different ways,
and a table of every common column kind to split."""

import datetime

import pyarrow as pa
import pytest

# Exact in any split: counts, extremes, exact integers, lengths, listings and the sketch.
EXACT = ("name", "type_str", "total_count", "null_count", "non_null_count", "unique_approx", "null_pct",
         "unique_pct", "type_mismatch_count", "parse_error_count", "val_min", "val_max", "is_pure_int64",
         "exact_int_min", "exact_int_max", "exact_int_sum", "range", "min_str_len", "max_str_len",
         "mean_str_len", "has_high_nulls", "is_constant", "is_high_cardinality", "top_values",
         "unique_exact", "exact_unique_valid", "frequent_values", "frequent_values_exact", "singleton_count",
         "quantiles", "quantiles_exact", "median", "iqr")
# Equal up to rounding.
ROUNDED = ("mean", "stddev", "variance", "skewness", "kurtosis")


def same_profile(a, b, histograms=True):
    assert (a.num_rows, a.num_cols, a.total_null_cells, a.total_cells) == \
        (b.num_rows, b.num_cols, b.total_null_cells, b.total_cells)
    for x, y in zip(a.columns, b.columns, strict=True):
        for key in EXACT:
            assert getattr(x, key) == getattr(y, key), (x.name, key)
        for key in ROUNDED:
            assert getattr(x, key) == pytest.approx(getattr(y, key), rel=1e-9, abs=1e-12), (x.name, key)
        if histograms:
            assert list(x.histogram_bins) == list(y.histogram_bins), x.name
    assert [(c.col_a, c.col_b, c.strength) for c in a.correlations] == \
        [(c.col_a, c.col_b, c.strength) for c in b.correlations]
    for c, d in zip(a.correlations, b.correlations):
        assert c.r == pytest.approx(d.r, rel=1e-9)


_START = datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc)


def mixed_table(rows: int) -> pa.Table:
    """Integers, floats, texts (with a null word), booleans and timestamps,
    each with nulls, and a column of nulls only; the ids ascend."""
    n = range(rows)
    return pa.table({
        "id": pa.array(n, pa.int64()),
        "count": pa.array([None if i % 7 == 3 else (i * 7919) % 1000 - 500 for i in n], pa.int64()),
        "price": pa.array([None if i % 11 == 4 else (i % 97) * 0.25 + i * 1e-4 for i in n], pa.float64()),
        "city": pa.array([None if i % 13 == 0 else "-" if i % 17 == 5 else f"city{i % 37}" for i in n]),
        "flag": pa.array([None if i % 5 == 0 else i % 3 == 0 for i in n], pa.bool_()),
        "seen": pa.array([None if i % 19 == 7 else _START + datetime.timedelta(minutes=17 * i) for i in n],
                         pa.timestamp("us", tz="UTC")),
        "code": pa.array([f"c{i}" for i in n], pa.string()),
        "none": pa.array([None] * rows, pa.string()),
    })


def merged_in_pairs(table: pa.Table, sizes, name: str):
    """The state of `table` cut into consecutive parts of `sizes` rows, the
    parts' states merged as a tree of adjacent pairs: ((0 1) (2 3)) ((4 5) 6)."""
    import quarn

    states, start = [], 0
    for size in sizes:
        states.append(quarn.profile_state(table.slice(start, size), name=name))
        start += size
    while len(states) > 1:
        states = [states[k].merge(states[k + 1]) if k + 1 < len(states) else states[k]
                  for k in range(0, len(states), 2)]
    return states[0]
