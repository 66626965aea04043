"""The Arrow decoder reads each column in blocks of a few thousand rows. A
column read whole must give the profile of the same rows read one row per
batch (the row-at-a-time oracle), whatever lies on a block boundary: a run of
nulls across it, a block of nulls only, big unsigned integers, null words,
a child offset that starts inside a byte of the validity bitmap."""

import json

import numpy as np
import pyarrow as pa
import pyarrow.compute as pc
import pytest

import tolvane_core as core
from arrow_structs import consume, published

BLOCK_ROWS = 4096
ROWS = BLOCK_ROWS + 300
START = 3  # the child offset of every column: bit 3 of the validity bitmap's first byte
# Means and higher moments may differ by rounding between block sizes; everything else is exact.
ROUNDING = {"mean", "stddev", "variance", "skewness", "kurtosis", "mean_str_len"}


def null_mask(kind):
    """Where the rows are null: a run across the first block boundary, every
    seventh row, or the whole first block (and a few rows beyond)."""
    rows = np.arange(ROWS + START) - START
    if kind == "run":
        return (rows >= BLOCK_ROWS - 20) & (rows < BLOCK_ROWS + 20)
    if kind == "sparse":
        return rows % 7 == 0
    return rows < BLOCK_ROWS + 5


def values(kind):
    rng = np.random.default_rng(12)
    n = ROWS + START
    if kind == "int":
        return rng.integers(-10**6, 10**6, n)
    if kind == "big":
        # Every fifth value above INT64_MAX, some of them at the block boundary.
        v = rng.integers(0, 2**40, n).astype(np.uint64)
        v[::5] += np.uint64(2**63)
        return v
    if kind == "float":
        v = rng.normal(3.0, 2.0, n)
        v[::97] = np.nan
        v[::89] = np.inf
        return v
    words = ["alpha", "NA", "", "beta", "null", "gamma" * 3, "None", "delta"]
    return [f"{words[i % 8]}{i % 250 if i % 3 else ''}" for i in range(n)]


CASES = [
    # label, value kind, Arrow type (of the values; a cast follows when it differs), null pattern
    ("int64 run", "int", pa.int64(), "run"),
    ("int32 sparse", "int", pa.int32(), "sparse"),
    ("int16 first block null", "int", pa.int16(), "first block"),
    ("uint64 big values", "big", pa.uint64(), "sparse"),
    ("float64 run", "float", pa.float64(), "run"),
    ("float32 first block null", "float", pa.float32(), "first block"),
    ("bool sparse", "int", pa.bool_(), "sparse"),
    ("timestamp run", "int", pa.timestamp("us"), "run"),
    ("utf8 null words", "text", pa.string(), "run"),
    ("large utf8 first block null", "text", pa.large_string(), "first block"),
    ("binary sparse", "text", pa.binary(), "sparse"),
    ("list run", "int", pa.list_(pa.int8()), "run"),
]


def make_array(value_kind, arrow_type, nulls):
    if pa.types.is_list(arrow_type):
        lengths = [int(v) % 6 for v in values(value_kind)]
        return pa.array([[1] * k for k in lengths], arrow_type, mask=null_mask(nulls))
    if pa.types.is_binary(arrow_type):
        return pa.array([t.encode() for t in values(value_kind)], arrow_type, mask=null_mask(nulls))
    if pa.types.is_boolean(arrow_type):
        return pa.array(values(value_kind) % 3 == 0, arrow_type, mask=null_mask(nulls))
    if pa.types.is_int16(arrow_type):
        return pa.array(values(value_kind) % 30000, arrow_type, mask=null_mask(nulls))
    if pa.types.is_timestamp(arrow_type):
        return pa.array(values(value_kind), pa.int64(), mask=null_mask(nulls)).cast(arrow_type)
    return pa.array(values(value_kind), arrow_type, mask=null_mask(nulls))


def report(batches, rows):
    """Every published attribute of every column, and the JSON report."""
    profiler = core.ArrowProfiler("t", rows, default_nulls=True)
    for batch in batches:
        consume(profiler, batch)
    result = profiler.finalize()
    return published(result), json.loads(result.to_json())


def assert_same_report(got, expected):
    """Equal in every attribute, the means and moments within rounding; the
    JSON report equal but for its moments, which it prints rounded."""
    for got_col, expected_col in zip(got[0], expected[0], strict=True):
        for name, value in expected_col.items():
            if name in ROUNDING:
                assert got_col[name] == pytest.approx(value, rel=1e-9, abs=1e-12), name
            else:
                assert got_col[name] == value, name
    for got_col, expected_col in zip(got[1]["columns"], expected[1]["columns"], strict=True):
        for name in ("mean", "std"):
            got_col.pop(name), expected_col.pop(name)
        assert got_col == expected_col
    for report in (got[1], expected[1]):
        report.pop("columns"), report.pop("scan_time_ms")
    assert got[1] == expected[1]


@pytest.mark.parametrize("label,value_kind,arrow_type,nulls", CASES, ids=[c[0] for c in CASES])
def test_column_read_in_blocks_equals_row_at_a_time(label, value_kind, arrow_type, nulls):
    batch = pa.record_batch({"c": make_array(value_kind, arrow_type, nulls)}).slice(START)
    assert batch.column(0).offset == START
    whole = report([batch], ROWS)
    rows = report([batch.slice(r, 1) for r in range(ROWS)], ROWS)
    assert_same_report(whole, rows)

    # An independent count: the nulls of the validity bitmap, and the null words among the texts.
    array = batch.column(0)
    expected_nulls = array.null_count
    if value_kind == "float" and pa.types.is_floating(arrow_type):
        expected_nulls += pc.sum(pc.invert(pc.is_finite(array.drop_null()))).as_py()
    if pa.types.is_string(arrow_type) or pa.types.is_large_string(arrow_type):
        texts = array.drop_null().to_pylist()
        expected_nulls += sum(t.lower() in ("", "?", "na", "nan", "n/a", "null", "none", "#n/a") for t in texts)
    (col,) = whole[0]
    assert (col["null_count"], col["total_count"]) == (expected_nulls, ROWS)


def test_pairs_read_in_blocks_equal_row_at_a_time():
    """Two columns with nulls on both sides of a block boundary, and NaN:
    their correlation over the rows where both hold a finite number."""
    x = values("int")
    rng = np.random.default_rng(5)
    y = 2.0 * x + rng.normal(0, 4e5, len(x))
    y[::61] = np.nan
    batch = pa.record_batch({
        "x": pa.array(x, pa.int32(), mask=null_mask("run")),
        "y": pa.array(y, pa.float64(), mask=null_mask("sparse")),
    }).slice(START)

    def correlation(batches):
        profiler = core.ArrowProfiler("t", ROWS)
        for b in batches:
            consume(profiler, b)
        (pair,) = profiler.finalize().correlations
        return pair.r

    whole = correlation([batch])
    assert whole == pytest.approx(correlation([batch.slice(r, 1) for r in range(ROWS)]), rel=1e-9)
    xs, ys = (np.array(batch.column(i).to_pylist(), dtype=float) for i in range(2))
    both = np.isfinite(xs) & np.isfinite(ys)
    assert whole == pytest.approx(np.corrcoef(xs[both], ys[both])[0, 1], rel=1e-9)
