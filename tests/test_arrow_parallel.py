"""Arrow batches profiled on worker threads against one ArrowProfiler fed the
same batches on one thread (the oracle): counts, extremes, exact values,
listings and sketches equal, moments and correlations equal to rounding, the
histogram whatever the segments' reservoirs give. On any thread count the
profile is the same, byte for byte. A failed batch in the middle of a stream
raises the one profiler's error, and every batch handed over is released."""

import datetime
import decimal
import gc
import math
import os
import signal

import numpy as np
import pyarrow as pa
import pyarrow.feather as feather
import pyarrow.parquet as pq
import pytest

import quarn
import tolvane_core as core
from quarn import _arrow
from arrow_structs import export_batch

ROWS = 3000
MOMENTS = {"mean", "stddev", "variance", "skewness", "kurtosis"}
# Batches of a segment at most, whatever its rows.
SEGMENT_BATCHES = 64
# The reservoir sample depends on how the rows were split.
SPLIT_DEPENDENT = {"histogram_bins"}
# Estimates past the exact counts depend on the split too; exact figures never do.
FREQUENCY_ESTIMATES = {"frequent_values", "frequent_values_error", "mode"}
QUANTILE_ESTIMATES = {"quantiles", "median", "iqr"}


def split_dependent(column, attr) -> bool:
    if attr in FREQUENCY_ESTIMATES:
        return not column.frequent_values_exact
    if attr in QUANTILE_ESTIMATES:
        return not column.quantiles_exact
    if attr == "value_histogram":
        return column.value_histogram_source != "counts"
    return attr in SPLIT_DEPENDENT


def pick(i, choices, every=7):
    """Row i's value: one of `choices`, every `every`-th row null."""
    return None if i % every == 3 else choices[(i * 31 + i // 5) % len(choices)]


def every_type_table(rows=ROWS):
    """One column of every Arrow type the decoder reads, with nulls."""
    r = range(rows)
    texts = ["", "NA", "a", "b", "longer than twelve", "é∂", "null", "x" * 40]
    day = datetime.date(2020, 1, 1)
    return pa.table({
        "i8": pa.array([pick(i, [-128, 0, 5, 127]) for i in r], pa.int8()),
        "i16": pa.array([pick(i, [-300, 7, 32767]) for i in r], pa.int16()),
        "i32": pa.array([pick(i, list(range(-50, 50))) for i in r], pa.int32()),
        "i64": pa.array([pick(i, [i * 1_000_003 - 2**40, 9, -1]) for i in r], pa.int64()),
        "u8": pa.array([pick(i, [0, 200, 255]) for i in r], pa.uint8()),
        "u16": pa.array([pick(i, [1, 65535]) for i in r], pa.uint16()),
        "u32": pa.array([pick(i, [3, 4_000_000_000]) for i in r], pa.uint32()),
        "u64": pa.array([pick(i, [5, 2**63 + 11, 2**64 - 1]) for i in r], pa.uint64()),
        "f16": pa.array([pick(i, [0.5, -2.0, 1000.0, float("nan")]) for i in r], pa.float32()).cast(pa.float16()),
        "f32": pa.array([pick(i, [1.25, -0.0, 3e30, float("inf")]) for i in r], pa.float32()),
        "f64": pa.array([pick(i, [i * 0.1 - 7.5, float("nan"), 1e300, -1e-300]) for i in r], pa.float64()),
        "flag": pa.array([pick(i, [True, False, True]) for i in r], pa.bool_()),
        "s": pa.array([pick(i, texts) for i in r], pa.string()),
        "ls": pa.array([pick(i, texts + [f"v{i}"]) for i in r], pa.large_string()),
        "sv": pa.array([pick(i, texts) for i in r], pa.string_view()),
        "bin": pa.array([pick(i, [b"\x00\x01", b"", b"abc"]) for i in r], pa.binary()),
        "lbin": pa.array([pick(i, [b"x" * 20, b"y"]) for i in r], pa.large_binary()),
        "fbin": pa.array([pick(i, [b"abc", b"xyz"]) for i in r], pa.binary(3)),
        "bview": pa.array([pick(i, [b"long enough to be out of line", b"s"]) for i in r], pa.binary_view()),
        "d32": pa.array([pick(i, [day, day + datetime.timedelta(days=400)]) for i in r], pa.date32()),
        "d64": pa.array([pick(i, [day, day - datetime.timedelta(days=3)]) for i in r], pa.date64()),
        "ts": pa.array([pick(i, [1_600_000_000_000_000 + i, 0]) for i in r], pa.timestamp("us", "UTC")),
        "t32": pa.array([pick(i, [0, 86399]) for i in r], pa.time32("s")),
        "t64": pa.array([pick(i, [1, 86_399_999_999_999]) for i in r], pa.time64("ns")),
        "dur": pa.array([pick(i, [5, -7_000]) for i in r], pa.duration("ms")),
        "dec": pa.array([pick(i, [decimal.Decimal("1.25"), decimal.Decimal("-3.50")]) for i in r],
                        pa.decimal128(10, 2)),
        "dict": pa.array([pick(i, ["red", "green", "blue"]) for i in r]).dictionary_encode(),
        "st": pa.array([pick(i, [{"a": 1, "b": "p"}, {"a": None, "b": "q"}]) for i in r],
                       pa.struct([("a", pa.int32()), ("b", pa.string())])),
        "list": pa.array([pick(i, [[], [1], [2, 3, None]]) for i in r], pa.list_(pa.int32())),
        "llist": pa.array([pick(i, [[1.5], []]) for i in r], pa.large_list(pa.float64())),
        "flist": pa.array([pick(i, [[1, 2], [3, None]]) for i in r], pa.list_(pa.int16(), 2)),
        "vlist": pa.array([pick(i, [[1], [2, 3]]) for i in r], pa.list_view(pa.int32())),
        "map": pa.array([pick(i, [[("k", 1)], []]) for i in r], pa.map_(pa.string(), pa.int64())),
        "none": pa.nulls(rows),
        "id": pa.array(list(r), pa.int64()),
        "noise": pa.array([math.sin(i) * 100 for i in r], pa.float64()),
    })


def split_batches(table, sizes):
    """The table's rows cut into batches of the given sizes in turn (0: an
    empty batch), over a table whose columns are chunked unevenly."""
    chunked = pa.concat_tables([table.slice(0, 1), table.slice(1, 700), table.slice(701)])
    batches, start, k = [], 0, 0
    while start < table.num_rows:
        size = sizes[k % len(sizes)]
        piece = chunked.slice(start, size)
        batches.extend(piece.to_batches() or [pa.RecordBatch.from_pylist([], schema=table.schema)])
        start += size
        k += 1
    return batches


def oracle_profile(batches, name="t"):
    """One ArrowProfiler on one thread, fed the normalized batches in order."""
    profiler = core.ArrowProfiler(name, 0, count_rows=True, default_nulls=True)
    for batch in batches:
        _arrow.consume(profiler, _arrow.normalize(batch))
    return profiler.finalize()


def parallel_profile(batches, threads, segment_rows, name="t"):
    profiler = core.ParallelArrowProfiler(name, threads=threads, segment_rows=segment_rows, default_nulls=True)
    try:
        for batch in batches:
            _arrow.consume(profiler, _arrow.normalize(batch))
        return profiler.finalize()
    finally:
        profiler.close()


def assert_matches_oracle(got, expected):
    assert (got.num_rows, got.num_cols, got.total_null_cells, got.total_cells) == \
        (expected.num_rows, expected.num_cols, expected.total_null_cells, expected.total_cells)
    for g, e in zip(got.columns, expected.columns):
        for attr in dir(e):
            if attr.startswith("_") or split_dependent(e, attr):
                continue
            want, have = getattr(e, attr), getattr(g, attr)
            if attr in MOMENTS:
                assert have == pytest.approx(want, rel=1e-9, abs=1e-12, nan_ok=True), (e.name, attr)
            else:
                assert have == want, (e.name, attr)
    assert [(c.col_a, c.col_b, c.direction, c.strength) for c in got.correlations] == \
        [(c.col_a, c.col_b, c.direction, c.strength) for c in expected.correlations]
    assert [c.r for c in got.correlations] == pytest.approx([c.r for c in expected.correlations], rel=1e-9)


SPLITS = [
    ("one batch", [ROWS]),
    ("rows of one, empty batches between", [1, 0, 1, 2, 0]),
    ("uneven", [1000, 1, 0, 333, 4096, 7]),
    ("blocks and a bit", [4097, 5]),
]


@pytest.fixture(scope="module")
def table():
    return every_type_table()


@pytest.mark.parametrize("label,sizes", SPLITS, ids=[s[0] for s in SPLITS])
@pytest.mark.parametrize("segment_rows", [1, 500, 1 << 18])
def test_parallel_profile_matches_one_profiler(table, label, sizes, segment_rows):
    batches = split_batches(table, sizes)
    assert sum(b.num_rows for b in batches) == ROWS
    expected = oracle_profile(batches)
    results = [parallel_profile(batches, threads, segment_rows) for threads in (1, 2, 8)]
    assert_matches_oracle(results[0], expected)
    # The segments do not depend on the thread count: neither does the profile.
    assert results[1].to_json() == results[0].to_json()
    assert results[2].to_json() == results[0].to_json()
    if segment_rows >= ROWS and len(batches) <= SEGMENT_BATCHES:
        # One segment is one profiler: the reservoir and the rounding too.
        assert results[0].to_json() == expected.to_json()


@pytest.mark.parametrize("segment_rows", [20_000, 150_000])
def test_exact_sets_give_up_where_one_profiler_gives_up(segment_rows):
    """Segments of 20000 rows never pass the 100000 values of a set alone,
    only merged; segments of 150000 pass it alone."""
    n = 250_000
    t = pa.table({
        "many": pa.array(range(n), pa.int64()),
        "some": pa.array([i % 60_000 for i in range(n)], pa.int64()),
        "floats": pa.array([(i % 130_000) * 0.5 for i in range(n)], pa.float64()),
        "texts": pa.array([f"t{i % 90_000}" for i in range(n)]),
        "more_texts": pa.array([f"u{i}" for i in range(n)]),
    })
    batches = t.to_batches(max_chunksize=5000)
    expected = oracle_profile(batches)
    assert [c.unique_exact for c in expected.columns] == [-1, 60_000, -1, 90_000, -1]
    assert_matches_oracle(parallel_profile(batches, 4, segment_rows), expected)


def _published(profile):
    return [(c.name, a, repr(getattr(c, a))) for c in profile.columns for a in dir(c) if not a.startswith("_")]


def test_sketches_past_the_exact_sets_depend_on_the_batches_only():
    """Segments that pass the exact sets' caps alone, read at once: where a
    set gives up decides what the frequency and quantile sketches past it
    see, so no segment may give up because another one did. Every figure is
    the same on any thread count and in every run."""
    n = 600_000
    gen = np.random.default_rng(3)
    t = pa.table({
        "ids": pa.array(gen.permutation(n)),
        "x": pa.array(gen.normal(size=n)),
        "codes": pa.array([f"c{v}" for v in gen.zipf(1.2, n)]),
    })
    batches = t.to_batches(max_chunksize=10_000)
    runs = [_published(parallel_profile(batches, threads, 150_000)) for threads in (1, 4, 4, 2, 4)]
    profile = parallel_profile(batches, 4, 150_000)
    assert not any(c.quantiles_exact for c in profile.columns[:2])
    assert all(run == runs[0] for run in runs[1:])


def test_profile_of_an_every_type_table_goes_through_the_workers(table):
    got = quarn.profile(table, batch_size=97)
    expected = oracle_profile(table.to_batches(max_chunksize=97))
    assert_matches_oracle(got, expected)
    assert got.num_cols == expected.num_cols > table.num_columns  # the struct's fields are columns


def renamed(batch, name="renamed"):
    return batch.rename_columns([name] + batch.schema.names[1:])


def decreasing_offsets(rows):
    """A text column whose offsets go backwards: malformed, and refused."""
    offsets = pa.py_buffer(pa.array([0] + [3] * (rows - 1) + [1], pa.int32()).buffers()[1])
    data = pa.py_buffer(b"abc")
    broken = pa.Array.from_buffers(pa.string(), rows, [None, offsets, data])
    return pa.record_batch({"a": pa.array(range(rows), pa.int64()), "s": broken})


def good_batch(k, rows=50):
    return pa.record_batch({"a": pa.array(range(k, k + rows), pa.int64()),
                            "s": pa.array([f"w{(k + i) % 13}" for i in range(rows)])})


BAD_MIDDLE = [
    ("renamed column", lambda k: renamed(good_batch(k))),
    ("offsets going backwards", lambda k: decreasing_offsets(50)),
]


def oracle_error(batches):
    with pytest.raises(RuntimeError) as caught:
        oracle_profile(batches)
    return str(caught.value)


@pytest.mark.parametrize("label,bad", BAD_MIDDLE, ids=[c[0] for c in BAD_MIDDLE])
@pytest.mark.parametrize("threads,segment_rows", [(1, 1), (4, 1), (4, 120)])
def test_failed_batch_in_the_middle_raises_the_one_profilers_error(label, bad, threads, segment_rows):
    batches = [good_batch(k) for k in range(10)] + [bad(10)] + [good_batch(k) for k in range(11, 30)]
    message = oracle_error(batches)
    assert message.startswith("[quarn] ")
    with pytest.raises(RuntimeError) as caught:
        parallel_profile(batches, threads, segment_rows)
    assert str(caught.value) == message


def test_earliest_failed_batch_is_the_one_reported():
    batches = [good_batch(k) for k in range(40)]
    batches[7] = renamed(batches[7], "first")
    batches[30] = renamed(batches[30], "second")
    for _ in range(5):  # a later failure may be met first; the earlier one still wins
        with pytest.raises(RuntimeError, match="got name='first'"):
            parallel_profile(batches, 8, 1)


def _fresh_batches(count, bad_at=None, interrupt_at=None):
    """Batches made as they are asked for, held by nobody but the profiler.
    At `interrupt_at` the process sends itself SIGINT, as Ctrl-C does."""
    for k in range(count):
        if k == interrupt_at:
            os.kill(os.getpid(), signal.SIGINT)
        if k == bad_at:
            yield renamed(good_batch(k, 20_000))
        else:
            yield good_batch(k, 20_000)


@pytest.mark.parametrize("bad_at,interrupt_at,error", [
    (None, None, None),
    (6, None, RuntimeError),
    (None, 9, KeyboardInterrupt),
], ids=["complete", "failed batch", "interrupted"])
def test_every_batch_handed_over_is_released(bad_at, interrupt_at, error):
    gc.collect()
    before = pa.total_allocated_bytes()
    schema = good_batch(0).schema
    stream = _fresh_batches(20, bad_at, interrupt_at)
    if error is None:
        assert _arrow.profile_batches(stream, schema, "t", threads=3).num_rows == 20 * 20_000
    else:
        with pytest.raises(error):
            _arrow.profile_batches(stream, schema, "t", threads=3)
    del stream
    gc.collect()
    assert pa.total_allocated_bytes() == before


def test_batches_are_moved_out_and_refused_as_by_one_profiler():
    profiler = core.ParallelArrowProfiler("t", threads=2)
    exported = export_batch(good_batch(0))
    profiler.consume_batch(*exported.pointers)
    assert exported.released()  # moved: the caller has nothing left to release
    with pytest.raises(RuntimeError, match="null release callback"):
        profiler.consume_batch(*exported.pointers)
    with pytest.raises(RuntimeError, match="Null Arrow schema/array pointer"):
        profiler.consume_batch(0, 0)
    assert profiler.finalize().num_rows == 50
    assert profiler.finalize().num_rows == 50
    late = export_batch(good_batch(1))
    with pytest.raises(RuntimeError, match="finalized"):
        profiler.consume_batch(*late.pointers)
    assert not late.released()  # refused before it was taken: still the caller's
    late.release()
    profiler.close()


def test_unsupported_format_is_warned_about_once_over_all_segments(capfd):
    union = pa.UnionArray.from_dense(pa.array([0, 0], pa.int8()), pa.array([0, 1], pa.int32()),
                                     [pa.array([4, 5], pa.int32())])
    batches = [pa.record_batch({"u": union, "a": pa.array([k, k + 1])}) for k in range(200)]
    capfd.readouterr()
    got = parallel_profile(batches, 4, 2)
    err = capfd.readouterr().err
    assert err.count("[quarn warning]") == 1
    assert got.columns[0].unsupported_types == ["+ud:0"]
    assert got.columns[0].null_count == 400


def test_memory_of_python_objects_is_released_from_the_workers():
    """Buffers owned by Python objects (numpy arrays under a pandas frame)
    are released by the workers, which then need the interpreter lock."""
    pd = pytest.importorskip("pandas")
    np = pytest.importorskip("numpy")
    frame = pd.DataFrame({"x": np.arange(300_000, dtype=np.int64), "y": np.linspace(0.0, 1.0, 300_000)})
    got = quarn.profile(frame, batch_size=1000)
    assert (got.num_rows, got.columns[0].exact_int_max, got.columns[1].val_max) == (300_000, 299_999, 1.0)


@pytest.mark.parametrize("name,write", [
    ("t.parquet", lambda t, p: pq.write_table(t, p, row_group_size=700)),
    ("t.feather", lambda t, p: feather.write_feather(t, p, chunksize=900)),
], ids=["parquet", "feather"])
def test_files_through_profile_match_one_profiler(table, tmp_path, name, write):
    files_table = table.drop_columns(["sv", "bview", "vlist"])  # not every writer stores views
    path = tmp_path / name
    write(files_table, path)
    got = quarn.profile(path, batch_size=250)
    with quarn._readers.open_parquet(str(path), 250) if name.endswith("parquet") else \
            quarn._readers.open_ipc(str(path), 250) as stream:
        expected = oracle_profile(list(stream.batches), name)
    assert_matches_oracle(got, expected)
    assert got.file_path == str(path) and got.num_rows == ROWS
    # Sampling stops at the row limit, in the middle of a batch.
    sampled = quarn.profile(path, batch_size=250, is_sampled=True, sample_size=1234)
    assert sampled.num_rows == 1234 and sampled.is_sampled


def test_thread_count_follows_the_text_rule():
    profiler = core.ParallelArrowProfiler("t")
    try:
        assert profiler.threads == max(1, min(os.cpu_count() or 4, 8))
    finally:
        profiler.close()


def test_workers_end_with_the_profile(table):
    quarn.profile(table)  # pyarrow starts its own threads once
    before = len(os.listdir("/proc/self/task"))
    quarn.profile(table, batch_size=100)
    assert len(os.listdir("/proc/self/task")) == before
