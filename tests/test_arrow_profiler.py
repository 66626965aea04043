"""ArrowProfiler: batches exported through the Arrow C Data Interface.

Statistics are checked against pyarrow.compute on the same data; odd buffer
layouts and release behaviour use hand-built structures (arrow_structs).
"""

import datetime
import random
import statistics
import struct
from decimal import Decimal

import pyarrow as pa
import pyarrow.compute as pc
import pytest

import quarn
import tolvane_core as core
from arrow_structs import HandBatch, HandColumn, consume, export_batch, validity

U64_MAX = 2**64 - 1
FINALIZED = "[quarn] Cannot consume batch after profiler is finalized"
NULL_POINTER = "[quarn] Null Arrow schema/array pointer passed to consume_batch"
SCHEMA_RELEASED = "[quarn] Arrow schema has null release callback \u2014 already consumed or invalid"
ARRAY_RELEASED = "[quarn] Arrow array has null release callback \u2014 already consumed or invalid"


def profile_of(*batches, total_rows=None, name="t"):
    rows = sum(b.num_rows for b in batches) if total_rows is None else total_rows
    profiler = core.ArrowProfiler(name, rows)
    for batch in batches:
        consume(profiler, batch)
    return profiler.finalize()


def column(profile, name):
    (match,) = [c for c in profile.columns if c.name == name]
    return match


def sliced_batch(name, array, start=3, length=None):
    """A batch whose column is a slice of `array`: its child offset is `start`."""
    return pa.record_batch({name: array}).slice(start, length)


# --- statistics against pyarrow.compute -----------------------------------

NUMERIC_CASES = [
    ("int8", pa.int8(), [-5, 7, None, -128, 127, 7, 0, None, 3, -1, 2, 9]),
    ("uint8", pa.uint8(), [251, 0, None, 255, 3, 3, 17, 200, None, 1, 2, 5]),
    ("int16", pa.int16(), [-32768, 32767, None, 5, 5, -7, 100, None, 9, 8, 1, 0]),
    ("uint16", pa.uint16(), [65535, 0, None, 12, 12, 40000, 3, None, 8, 7, 6, 5]),
    ("int32", pa.int32(), [-(2**31), 2**31 - 1, None, 4, 4, -9, 1000, None, 2, 3, 7, 11]),
    ("uint32", pa.uint32(), [2**32 - 1, 0, None, 9, 9, 123456, 1, None, 2, 5, 6, 8]),
    ("int64", pa.int64(), [-(2**63), 2**63 - 1, None, 6, 6, -3, 10**15, None, 1, 2, 4, 8]),
    ("uint64", pa.uint64(), [2**62, 0, None, 6, 6, 3, 10**15, None, 1, 2, 4, 8]),
    ("float32", pa.float32(), [1.5, -2.25, None, 3.0, 3.0, 1e30, -0.5, None, 0.0, 7.75, 2.0, 1.0]),
    ("float64", pa.float64(), [1.5, -2.25, None, 3.1, 3.1, 1e300, -0.5, None, 0.0, 7.7, 2.0, 1.0]),
]


@pytest.mark.parametrize("name,arrow_type,values", NUMERIC_CASES, ids=[c[0] for c in NUMERIC_CASES])
@pytest.mark.parametrize("start", [0, 2])
def test_numeric_column_matches_pyarrow_compute(name, arrow_type, values, start):
    batch = sliced_batch(name, pa.array(values, arrow_type), start)
    data = batch.column(0)
    col = column(profile_of(batch), name)

    assert col.type_str == ("float" if pa.types.is_floating(arrow_type) else "int")
    assert col.total_count == len(data)
    assert col.null_count == data.null_count
    assert col.valid_count == col.non_null_count == pc.count(data).as_py()
    assert col.mean == pytest.approx(pc.mean(data).as_py(), rel=1e-12)
    extremes = pc.min_max(data)
    assert col.val_min == float(extremes["min"].as_py())
    assert col.val_max == float(extremes["max"].as_py())
    assert col.unique_exact == pc.count_distinct(data).as_py()
    assert col.exact_unique_valid
    assert col.type_mismatch_count == 0
    if pa.types.is_integer(arrow_type):
        assert col.is_pure_int64
        assert col.exact_int_min == extremes["min"].as_py()
        assert col.exact_int_max == extremes["max"].as_py()
        assert col.top_values == sorted(str(v) for v in pc.unique(data.drop_null()).to_pylist())


def test_batches_accumulate_like_one_concatenated_column():
    values = pa.array([3, None, 8, 1, 1, 9, None, 4, 2, 7], pa.int64())
    parts = [pa.record_batch({"x": values.slice(0, 4)}), pa.record_batch({"x": values.slice(4)})]
    col = column(profile_of(*parts), "x")
    assert col.total_count == len(values)
    assert col.null_count == values.null_count
    assert col.mean == pytest.approx(pc.mean(values).as_py())
    assert col.variance == pytest.approx(pc.variance(values, ddof=1).as_py())
    assert col.exact_int_sum == pc.sum(values).as_py()
    assert col.unique_exact == pc.count_distinct(values).as_py()


def test_nan_and_infinities_count_as_nulls():
    data = pa.array([1.0, float("nan"), float("inf"), None, float("-inf"), 2.0])
    col = column(profile_of(pa.record_batch({"f": data})), "f")
    assert col.total_count == 6
    assert col.null_count == 4
    assert col.valid_count == 2
    assert col.mean == 1.5


@pytest.mark.parametrize("string_type", [pa.string(), pa.large_string()], ids=["utf8", "large_utf8"])
@pytest.mark.parametrize("start", [0, 2])
def test_text_column_matches_pyarrow_compute(string_type, start):
    values = ["pear", "", None, "apple", "fig", "apple", "\u00e9t\u00e9", None, "B", "a", "kiwi", ""]
    batch = sliced_batch("s", pa.array(values, string_type), start)
    data = batch.column(0)
    col = column(profile_of(batch), "s")
    lengths = pc.binary_length(data)

    assert col.type_str == "str"
    assert col.total_count == len(data)
    assert col.null_count == data.null_count
    assert col.valid_count == pc.count(data).as_py()
    assert col.min_str_len == pc.min(lengths).as_py()
    assert col.max_str_len == pc.max(lengths).as_py()
    assert col.mean_str_len == pytest.approx(pc.mean(lengths).as_py())
    assert col.unique_exact == pc.count_distinct(data).as_py()
    distinct = pc.unique(data.drop_null()).to_pylist()
    assert col.top_values == sorted(distinct, key=lambda s: s.encode())


def test_empty_text_is_a_value_and_null_text_is_null():
    col = column(profile_of(pa.record_batch({"s": pa.array(["", None, ""])})), "s")
    assert (col.valid_count, col.null_count) == (2, 1)
    assert (col.min_str_len, col.max_str_len) == (0, 0)
    assert col.top_values == [""]


def test_text_listing_is_cut_to_100_values():
    values = [f"v{i:05d}" for i in range(5000)]
    col = column(profile_of(pa.record_batch({"s": pa.array(values)})), "s")
    assert col.unique_exact == 5000
    assert col.top_values == sorted(values)[:100]


def test_boolean_column_is_profiled_as_numbers_without_listing():
    data = pa.array([True, False, None, True, True])
    col = column(profile_of(sliced_batch("b", data, 0)), "b")
    assert col.type_str == "bool"
    assert (col.valid_count, col.null_count) == (4, 1)
    assert col.mean == pytest.approx(pc.mean(pc.cast(data, pa.float64())).as_py())
    assert (col.val_min, col.val_max) == (0.0, 1.0)
    assert col.unique_exact == -1 and col.top_values == []
    assert col.histogram_bins == [0] * 16


def test_sliced_boolean_reads_bits_from_the_child_offset():
    data = pa.array([False, False, False, True, True, False, None, True, True, True])
    batch = sliced_batch("b", data, 3)
    col = column(profile_of(batch), "b")
    expected = batch.column(0)
    assert col.valid_count == pc.count(expected).as_py()
    assert col.mean == pytest.approx(pc.mean(pc.cast(expected, pa.float64())).as_py())


def half_array(bit_patterns, valid=None):
    payload = struct.pack(f"<{len(bit_patterns)}H", *bit_patterns)
    bitmap = None if valid is None else pa.py_buffer(validity(valid))
    return pa.Array.from_buffers(pa.float16(), len(bit_patterns), [bitmap, pa.py_buffer(payload)])


def test_float16_converts_exactly_including_subnormals_and_specials():
    patterns = [0x3C00, 0x0001, 0x8000, 0x7BFF, 0x03FF, 0xC500, 0x7C00, 0xFC00, 0x7E00, 0x4000]
    valid = [True] * 9 + [False]
    col = column(profile_of(pa.record_batch({"h": half_array(patterns, valid)})), "h")
    finite = [struct.unpack("<e", struct.pack("<H", p))[0] for p in patterns[:6]]
    assert finite[1] == 2.0**-24  # the smallest subnormal

    assert col.type_str == "float"
    assert col.null_count == 4  # +inf, -inf, NaN and the null element
    assert col.valid_count == 6
    assert col.val_min == min(finite) == -5.0
    assert col.val_max == max(finite) == 65504.0
    assert col.mean == pytest.approx(statistics.fmean(finite), rel=1e-15)
    assert col.unique_exact == 6  # 0x8000 is -0.0, distinct from the others


TEMPORAL_CASES = [
    ("date32", pa.array([datetime.date(2020, 1, d) for d in (1, 2, 2, 5)] + [None], pa.date32())),
    ("date64", pa.array([datetime.date(2021, 3, d) for d in (1, 1, 9, 4)] + [None], pa.date64())),
    ("time32s", pa.array([1, 2, 3, 3, None], pa.time32("s"))),
    ("time32ms", pa.array([1000, 2000, 2000, 7, None], pa.time32("ms"))),
    ("time64us", pa.array([10, 20, 30, 40, None], pa.time64("us"))),
    ("time64ns", pa.array([5, 5, 5, 6, None], pa.time64("ns"))),
    ("timestamp_tz", pa.array([1_600_000_000_000_000, 1_600_000_000_000_001, None, 7, 7], pa.timestamp("us", "UTC"))),
    ("timestamp_ns", pa.array([1, 2, 3, None, 4], pa.timestamp("ns"))),
]


@pytest.mark.parametrize("name,data", TEMPORAL_CASES, ids=[c[0] for c in TEMPORAL_CASES])
def test_datetime_column_counts_values_without_text_fields(name, data):
    col = column(profile_of(sliced_batch(name, data, 1)), name)
    sliced = data.slice(1)
    assert col.type_str == "datetime"
    assert col.total_count == len(sliced)
    assert col.null_count == sliced.null_count
    assert col.valid_count == pc.count(sliced).as_py()
    # The raw counts are numbers, not texts: no string lengths and no listing.
    assert (col.min_str_len, col.max_str_len, col.mean_str_len) == (0, 0, 0.0)
    assert col.unique_exact == -1 and not col.exact_unique_valid and col.top_values == []
    assert col.unique_approx == pc.count_distinct(sliced).as_py()


def test_big_unsigned_values_are_counted_and_listed():
    data = pa.array([U64_MAX, 1, None, U64_MAX, 2**63], pa.uint64())
    col = column(profile_of(pa.record_batch({"u": data})), "u")
    assert col.unique_exact == pc.count_distinct(data).as_py() == 3
    assert col.unique_approx == 3
    assert col.top_values == sorted(["1", str(U64_MAX), str(2**63)])
    assert col.val_max == float(U64_MAX)

    only_big = pa.array([U64_MAX, U64_MAX], pa.uint64())
    col = column(profile_of(pa.record_batch({"u": only_big})), "u")
    assert col.unique_exact == 1
    assert col.top_values == [str(U64_MAX)]


def test_dictionary_column_is_profiled_as_its_indices():
    data = pa.array(["b", "a", None, "b", "c", "a"]).dictionary_encode()
    col = column(profile_of(pa.record_batch({"d": data})), "d")
    indices = data.indices
    assert col.type_str == "int"
    assert col.null_count == indices.null_count
    assert col.mean == pytest.approx(pc.mean(indices).as_py())
    assert col.unique_exact == pc.count_distinct(indices).as_py()
    assert col.top_values == sorted(str(i) for i in pc.unique(indices.drop_null()).to_pylist())


# --- unsupported formats and the warning ------------------------------------

WARNING = "[quarn warning] Column '{}' has unsupported Arrow format '{}' - falling back to all-null processing.\n"


def test_unsupported_formats_become_nulls_with_one_warning_per_format(capfd):
    decimals = pa.array([Decimal("1.50"), None, Decimal("2.25")], pa.decimal128(10, 2))
    first = pa.record_batch({
        "d1": decimals,
        "d2": decimals,
        "bin": pa.array([b"x", b"", None]),
        "lbin": pa.array([b"x", b"y", b"z"], pa.large_binary()),
        "ivl": pa.array([(1, 2, 3), (4, 5, 6), (7, 8, 9)], pa.month_day_nano_interval()),
    })
    profiler = core.ArrowProfiler("t", 6)
    consume(profiler, first)
    err = capfd.readouterr().err
    assert err == WARNING.format("d1", "d:10,2") + WARNING.format("ivl", "tin")

    consume(profiler, first)
    assert capfd.readouterr().err == ""

    profile = profiler.finalize()
    for name, type_str, unsupported in [("d1", "unknown", ["d:10,2"]), ("d2", "unknown", ["d:10,2"]),
                                        ("ivl", "unknown", ["tin"])]:
        col = column(profile, name)
        assert col.type_str == type_str
        assert col.unsupported_types == unsupported
        assert (col.total_count, col.null_count, col.valid_count) == (6, 6, 0)
    # Binary values are read by their lengths, never as nulls of their own.
    for name, nulls, lengths in [("bin", 2, (0, 1)), ("lbin", 0, (1, 1))]:
        col = column(profile, name)
        assert (col.type_str, col.unsupported_types, col.null_count) == ("binary", [], nulls)
        assert (col.min_str_len, col.max_str_len) == lengths
    assert profile.num_string == 5 and profile.num_numeric == 0


def test_all_null_unsupported_column_is_not_warned_about(capfd):
    batch = pa.record_batch({"n": pa.nulls(4), "d": pa.array([None] * 4, pa.decimal128(5, 1))})
    profile = profile_of(batch)
    assert capfd.readouterr().err == ""
    for name, fmt in [("n", "n"), ("d", "d:5,1")]:
        col = column(profile, name)
        assert col.type_str == "unknown"
        assert col.unsupported_types == [fmt]
        assert col.null_count == 4


def test_warning_names_a_field_without_name_unknown(capfd):
    batch = HandBatch(2, [HandColumn(None, b"tiD", [None, b"\0" * 16])])
    profiler = core.ArrowProfiler("t", 2)
    profiler.consume_batch(*batch.pointers)
    assert capfd.readouterr().err == WARNING.format("unknown", "tiD")
    col = profiler.finalize().columns[0]
    assert col.name == ""
    assert col.null_count == 2


# --- pair statistics --------------------------------------------------------

def test_pairs_use_only_int32_int64_float32_float64_columns():
    x = [1, 2, 3, 4, 5, 6]
    y = [2 * v + 1 for v in x]
    batch = pa.record_batch({
        "i32": pa.array(x, pa.int32()),
        "f64": pa.array(y, pa.float64()),
        "i16": pa.array(x, pa.int16()),
        "u32": pa.array(x, pa.uint32()),
        "f16": pa.array(x, pa.float16()),
        "boo": pa.array([v % 2 == 0 for v in x]),
        "i64": pa.array([-v for v in x], pa.int64()),
        "f32": pa.array(y, pa.float32()),
    })
    profile = profile_of(batch)
    pairs = {(c.col_a, c.col_b): c for c in profile.correlations}
    assert set(pairs) == {("i32", "f64"), ("i32", "i64"), ("i32", "f32"),
                          ("f64", "i64"), ("f64", "f32"), ("i64", "f32")}
    assert pairs[("i32", "i64")].direction == "negative"
    assert pairs[("i32", "f64")].strength == "very_strong"
    assert pairs[("i32", "f64")].r == pytest.approx(1.0)


def test_pairs_skip_rows_where_either_column_is_null():
    a = [1.0, 2.0, None, 4.0, 5.0, 3.0, 9.0]
    b = [1.5, 1.0, 50.0, 6.0, None, 2.0, 8.0]
    batch = pa.record_batch({"a": pa.array(a), "b": pa.array(b)}).slice(1)
    common = [(x, y) for x, y in zip(a[1:], b[1:]) if x is not None and y is not None]
    expected = statistics.correlation([x for x, _ in common], [y for _, y in common])
    (result,) = profile_of(batch).correlations
    assert result.r == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("bad", [float("nan"), float("inf"), float("-inf")])
@pytest.mark.parametrize("float_type", [pa.float64(), pa.float32()])
def test_pairs_leave_out_rows_whose_float_is_not_finite(bad, float_type):
    # The column statistics count such a value as a null; the pairs skip its row
    # rather than letting it turn the whole coefficient into NaN.
    a = [float(v) for v in range(20)]
    b = [2.0 * v + (v % 3) for v in a]
    b[7] = bad
    batch = pa.record_batch({"a": pa.array(a), "b": pa.array(b, float_type)})
    common = [(x, y) for x, y in zip(a, b) if y == y and abs(y) != float("inf")]
    expected = statistics.correlation([x for x, _ in common], [y for _, y in common])
    profile = profile_of(batch)
    assert column(profile, "b").null_count == 1
    (result,) = profile.correlations
    assert result.r == pytest.approx(expected, rel=1e-12)


def correlated_columns(rows, seed):
    """Columns with about 5% nulls each: b follows a closely, c opposes it
    loosely, d is noise."""
    rng = random.Random(seed)
    a = [rng.randint(-500, 500) for _ in range(rows)]
    columns = {
        "a": a,
        "b": [round(2.5 * x + rng.gauss(0, 40) + 1e6, 3) for x in a],
        "c": [round(-x + rng.gauss(0, 400), 3) for x in a],
        "d": [round(rng.gauss(7, 1), 3) for _ in range(rows)],
    }
    return {name: [None if rng.random() < 0.05 else v for v in values] for name, values in columns.items()}


@pytest.mark.parametrize("batch_rows", [None, 777, 2048, 5000])
def test_pairs_over_many_blocks_match_their_common_rows_on_both_paths(batch_rows, tmp_path):
    rows = 6001
    data = correlated_columns(rows, seed=batch_rows or 1)
    expected = {}
    names = list(data)
    for i, x in enumerate(names):
        for y in names[i + 1:]:
            common = [(u, v) for u, v in zip(data[x], data[y]) if u is not None and v is not None]
            r = statistics.correlation([u for u, _ in common], [v for _, v in common])
            if abs(r) >= 0.5:
                expected[(x, y)] = r
    assert set(expected) == {("a", "b"), ("a", "c"), ("b", "c")}

    table = pa.table({"a": pa.array(data["a"], pa.int64()), **{n: pa.array(data[n]) for n in "bcd"}})
    arrow = profile_of(*table.to_batches(max_chunksize=batch_rows or rows))
    path = tmp_path / "t.csv"
    path.write_text("a,b,c,d\n" + "".join(
        ",".join("" if data[n][r] is None else repr(data[n][r]) for n in names) + "\n" for r in range(rows)))
    text = core.profile(str(path))
    for profile in (arrow, text):
        got = {(c.col_a, c.col_b): c.r for c in profile.correlations}
        assert got.keys() == expected.keys()
        for key, r in expected.items():
            assert got[key] == pytest.approx(r, rel=1e-12), key


def wide_batch(n_columns):
    columns = {"c0": pa.array([1, 2, 3, 4], pa.int64()), "c1": pa.array([2, 4, 6, 9], pa.int64())}
    constant = pa.array([0, 0, 0, 0], pa.int64())
    for i in range(2, n_columns):
        columns[f"c{i}"] = constant
    return pa.record_batch(columns)


@pytest.mark.parametrize("n_columns,reported", [(1000, 1), (1001, 0)])
def test_pairs_are_kept_up_to_1000_columns(n_columns, reported):
    profile = profile_of(wide_batch(n_columns))
    assert profile.num_cols == n_columns
    assert len(profile.correlations) == reported
    assert not profile.correlation_skipped


def test_more_than_50_numeric_columns_are_still_correlated():
    profile = profile_of(wide_batch(61))
    assert [(c.col_a, c.col_b) for c in profile.correlations] == [("c0", "c1")]
    assert not profile.correlation_skipped


# --- lifecycle, ownership and checks ----------------------------------------

def small_batch(**renames):
    names = {"a": "a", "b": "b", **renames}
    return pa.record_batch({names["a"]: pa.array([1, 2, 3], pa.int64()), names["b"]: pa.array(["x", "y", None])})


def test_finalize_reports_constructor_values_and_totals():
    profile = profile_of(small_batch(), total_rows=1000, name="dir/sub/file.parquet")
    assert profile.file_path == profile.file_name == "dir/sub/file.parquet"
    assert profile.num_rows == 1000
    assert profile.num_cols == 2
    assert profile.total_cells == 2000
    assert profile.total_null_cells == 1
    assert profile.overall_null_pct == pytest.approx(100 / 2000)
    assert profile.scan_time_ms == 0.0 and not profile.is_sampled

    negative = profile_of(small_batch(), total_rows=-1)
    assert negative.num_rows == -1
    assert negative.total_cells == -2
    assert negative.overall_null_pct == 0.0


def test_counted_rows_replace_the_announced_count_in_the_totals():
    profiler = core.ArrowProfiler("t", 1000, count_rows=True)
    for batch in (small_batch(), small_batch().slice(1)):
        consume(profiler, batch)
    profile = profiler.finalize()
    assert profile.num_rows == 5
    assert profile.total_cells == 10
    assert profile.total_null_cells == 2
    assert profile.overall_null_pct == pytest.approx(20.0)
    # The package's own streams report the rows read, here cut by a row limit.
    table = pa.Table.from_batches([small_batch()] * 4)
    limited = quarn.profile(table, is_sampled=True, sample_size=7, batch_size=3)
    assert (limited.num_rows, limited.total_cells) == (7, 14)


def test_profiler_without_batches_gives_an_empty_profile():
    profile = core.ArrowProfiler("empty", 7).finalize()
    assert profile.columns == [] and profile.correlations == []
    assert (profile.num_rows, profile.num_cols, profile.total_cells, profile.overall_null_pct) == (7, 0, 0, 0.0)


def test_zero_columns_and_zero_rows_are_accepted():
    assert profile_of(pa.record_batch({}), total_rows=0).num_cols == 0
    col = column(profile_of(small_batch().slice(0, 0)), "a")
    assert col.total_count == 0


def test_finalize_twice_returns_equal_profiles():
    profiler = core.ArrowProfiler("t", 3)
    consume(profiler, small_batch())
    first = profiler.finalize()
    second = profiler.finalize()
    assert first.to_json() == second.to_json()
    assert first is not second


def test_null_pointers_are_refused_and_nothing_is_released():
    profiler = core.ArrowProfiler("t", 3)
    exported = export_batch(small_batch())
    schema_ptr, array_ptr = exported.pointers
    for pointers in [(0, 0), (0, array_ptr), (schema_ptr, 0)]:
        with pytest.raises(RuntimeError) as err:
            profiler.consume_batch(*pointers)
        assert str(err.value) == NULL_POINTER
    assert exported.schema.release and exported.array.release
    profiler.consume_batch(schema_ptr, array_ptr)
    assert exported.released()


def test_second_consumption_of_one_export_is_refused():
    profiler = core.ArrowProfiler("t", 3)
    exported = export_batch(small_batch())
    profiler.consume_batch(*exported.pointers)
    with pytest.raises(RuntimeError) as err:
        profiler.consume_batch(*exported.pointers)
    assert str(err.value) == SCHEMA_RELEASED
    assert column(profiler.finalize(), "a").total_count == 3


def test_array_without_release_callback_is_refused_before_ownership():
    batch = HandBatch(1, [HandColumn(b"a", b"l", [None, b"\1" + b"\0" * 7])])
    batch.array.release = type(batch.array.release)()
    with pytest.raises(RuntimeError) as err:
        core.ArrowProfiler("t", 1).consume_batch(*batch.pointers)
    assert str(err.value) == ARRAY_RELEASED
    assert batch.calls == []


def test_consumption_after_finalize_is_refused_without_release():
    profiler = core.ArrowProfiler("t", 3)
    profiler.finalize()
    exported = export_batch(small_batch())
    with pytest.raises(RuntimeError) as err:
        profiler.consume_batch(*exported.pointers)
    assert str(err.value) == FINALIZED
    assert not exported.released()
    exported.release()


def test_accepted_batch_is_released_once_array_first():
    batch = HandBatch(2, [HandColumn(b"a", b"i", [None, struct.pack("<2i", 4, 5)])])
    profiler = core.ArrowProfiler("t", 2)
    profiler.consume_batch(*batch.pointers)
    assert batch.calls == ["array", "schema"]
    assert column(profiler.finalize(), "a").mean == 4.5


def test_first_batch_with_mismatched_children_is_released_and_leaves_profiler_new():
    int_col = HandColumn(b"a", b"i", [None, struct.pack("<2i", 1, 2)])
    bad = HandBatch(2, [int_col, int_col, int_col], array_children=2)
    profiler = core.ArrowProfiler("t", 2)
    with pytest.raises(RuntimeError) as err:
        profiler.consume_batch(*bad.pointers)
    assert str(err.value) == "[quarn] Arrow schema/array column count mismatch: schema=3 array=2"
    assert bad.calls == ["array", "schema"]

    consume(profiler, pa.record_batch({"z": pa.array([7.0])}))
    profile = profiler.finalize()
    assert [c.name for c in profile.columns] == ["z"]


SCHEMA_CHANGES = [
    ("renamed", small_batch(a="b2"),
     "[quarn] Arrow batch schema mismatch at column 0: expected name='a', format='l'; got name='b2', format='l'"),
    ("retyped", pa.record_batch({"a": pa.array([1], pa.int32()), "b": pa.array(["x"])}),
     "[quarn] Arrow batch schema mismatch at column 0: expected name='a', format='l'; got name='a', format='i'"),
    ("second column", pa.record_batch({"a": pa.array([1], pa.int64()), "b": pa.array(["x"], pa.large_string())}),
     "[quarn] Arrow batch schema mismatch at column 1: expected name='b', format='u'; got name='b', format='U'"),
    ("wider", pa.record_batch({"a": pa.array([1], pa.int64()), "b": pa.array(["x"]), "c": pa.array([1.0])}),
     "[quarn] Arrow batch column count mismatch: schema=3 array=3 expected=2"),
    ("narrower", pa.record_batch({"a": pa.array([1], pa.int64())}),
     "[quarn] Arrow batch column count mismatch: schema=1 array=1 expected=2"),
]


@pytest.mark.parametrize("label,changed,message", SCHEMA_CHANGES, ids=[c[0] for c in SCHEMA_CHANGES])
def test_schema_change_is_refused_released_and_records_nothing(label, changed, message):
    profiler = core.ArrowProfiler("t", 3)
    consume(profiler, small_batch())
    exported = export_batch(changed)
    with pytest.raises(RuntimeError) as err:
        profiler.consume_batch(*exported.pointers)
    assert str(err.value) == message
    assert exported.released()

    reference = core.ArrowProfiler("t", 3)
    consume(reference, small_batch())
    assert profiler.finalize().to_json() == reference.finalize().to_json()


def test_later_batch_with_fewer_array_children_is_refused():
    col = HandColumn(b"a", b"i", [None, struct.pack("<i", 1)])
    profiler = core.ArrowProfiler("t", 2)
    profiler.consume_batch(*HandBatch(1, [col, col]).pointers)
    bad = HandBatch(1, [col, col], array_children=1)
    with pytest.raises(RuntimeError) as err:
        profiler.consume_batch(*bad.pointers)
    assert str(err.value) == "[quarn] Arrow batch column count mismatch: schema=2 array=1 expected=2"
    assert bad.calls == ["array", "schema"]


# --- absent buffers ----------------------------------------------------------

INT_VALUES = struct.pack("<4i", 10, 20, 30, 40)
TEXT_OFFSETS = struct.pack("<5i", 0, 2, 2, 5, 6)
ABSENT_BUFFER_CASES = [
    # label, column, expected (valid, null, mean or None, min_str_len or None)
    ("no validity bitmap", HandColumn(b"c", b"i", [None, INT_VALUES]), (4, 0, 25.0, None)),
    ("validity bitmap", HandColumn(b"c", b"i", [validity([True, False, True, True]), INT_VALUES], null_count=1),
     (3, 1, 80 / 3, None)),
    ("no value buffer", HandColumn(b"c", b"i", [validity([True, False, True, True]), None], null_count=1),
     (0, 4, None, None)),
    ("one buffer only", HandColumn(b"c", b"i", [None, INT_VALUES], n_buffers=1), (0, 4, None, None)),
    ("null buffers pointer", HandColumn(b"c", b"i", [], null_buffers=True, n_buffers=2), (0, 4, None, None)),
    ("text without bytes", HandColumn(b"c", b"u", [None, TEXT_OFFSETS]), (4, 0, None, 0)),
    ("text without offsets", HandColumn(b"c", b"u", [None], n_buffers=1), (0, 4, None, None)),
    ("text with bytes", HandColumn(b"c", b"u", [None, TEXT_OFFSETS, b"abcdefg"]), (4, 0, None, 0)),
    ("child offset", HandColumn(b"c", b"i", [None, struct.pack("<6i", 99, 98, 10, 20, 30, 40)], offset=2),
     (4, 0, 25.0, None)),
]


@pytest.mark.parametrize("label,col,expected", ABSENT_BUFFER_CASES, ids=[c[0] for c in ABSENT_BUFFER_CASES])
def test_absent_buffers_read_as_nulls(label, col, expected):
    batch = HandBatch(4, [col])
    profiler = core.ArrowProfiler("t", 4)
    profiler.consume_batch(*batch.pointers)
    assert batch.calls == ["array", "schema"]
    result = profiler.finalize().columns[0]
    valid, nulls, mean, min_len = expected
    assert (result.valid_count, result.null_count, result.total_count) == (valid, nulls, 4)
    if mean is not None:
        assert result.mean == pytest.approx(mean)
    if min_len is not None:
        assert result.min_str_len == min_len


def test_text_values_with_bytes_are_read_at_their_offsets():
    batch = HandBatch(4, [HandColumn(b"c", b"u", [None, TEXT_OFFSETS, b"abcdefg"])])
    profiler = core.ArrowProfiler("t", 4)
    profiler.consume_batch(*batch.pointers)
    assert profiler.finalize().columns[0].top_values == ["", "ab", "cde", "f"]


def test_column_whose_null_count_is_the_length_is_not_read():
    # No buffers at all: reading them would crash.
    batch = HandBatch(3, [HandColumn(b"c", b"l", [], null_count=3, null_buffers=True)])
    profiler = core.ArrowProfiler("t", 3)
    profiler.consume_batch(*batch.pointers)
    assert profiler.finalize().columns[0].null_count == 3


# --- binding ------------------------------------------------------------------

def test_binding_checks_argument_types():
    with pytest.raises(TypeError):
        core.ArrowProfiler("t")
    profiler = core.ArrowProfiler(file_name="t", total_rows=5)
    with pytest.raises(TypeError):
        profiler.consume_batch(-1, 0)
    with pytest.raises(TypeError):
        profiler.consume_batch(2**64, 0)
    with pytest.raises(RuntimeError) as err:
        profiler.consume_batch(schema_ptr=0, array_ptr=0)
    assert str(err.value) == NULL_POINTER
    assert isinstance(profiler.finalize(), core.DatasetProfile)
