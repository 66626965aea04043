"""quarn.profile_state and quarn.ProfileState: the same profile as quarn.profile
for every kind of source, bytes and pickles that round-trip, damaged bytes
refused with a reason, merges checked by column name, unions, and merges of
any split in input order giving the one-pass profile."""

import copy
import math
import pickle

import pyarrow as pa
import pyarrow.parquet as pq
import pytest

import quarn
import tolvane_core
from conftest import split_states, without_scan_time
from profile_checks import same_profile


def table(rows: int, start: int = 0) -> pa.Table:
    n = list(range(start, start + rows))
    return pa.table({
        "id": pa.array(n, pa.int64()),
        "price": pa.array([None if i % 11 == 4 else (i % 97) * 0.25 + i * 1e-4 for i in n], pa.float64()),
        "city": pa.array([None if i % 13 == 0 else f"city{i % 37}" for i in n], pa.string()),
        "flag": pa.array([i % 3 == 0 for i in n], pa.bool_()),
        "code": pa.array([f"c{i}" for i in n], pa.string()),
        "score": pa.array([(i * 7919) % 1000 - 500 for i in n], pa.int32()),
    })


def report(p) -> str:
    return without_scan_time(p.to_json())


# --- The same profile as quarn.profile -------------------------------------------------

CSV = "id,price,city,when,flag\n" + "".join(
    f"{i},{'' if i % 9 == 2 else i * 0.5},{'NA' if i % 7 == 0 else 'c' + str(i % 5)},2026-01-{1 + i % 28:02d},"
    f"{'true' if i % 2 else 'false'}\n" for i in range(300)) + "x,1.5,a,2026-02-01,true\n"


@pytest.mark.parametrize("kind", ["csv", "tsv.gz", "parquet", "feather", "table", "batches", "pandas"])
def test_finalize_gives_the_profile_of_the_same_source(kind, tmp_path, write_file):
    options = {}
    if kind == "csv":
        source = write_file("t.csv", CSV)
        options = {"null_values": ["-"], "correlate": True}
    elif kind == "tsv.gz":
        import gzip
        source = str(tmp_path / "t.tsv.gz")
        with gzip.open(source, "wt") as f:
            f.write(CSV.replace(",", "\t"))
    elif kind == "parquet":
        source = str(tmp_path / "t.parquet")
        pq.write_table(table(500), source, row_group_size=128)
        options = {"batch_size": 100, "name": "named"}
    elif kind == "feather":
        import pyarrow.feather as feather
        source = str(tmp_path / "t.feather")
        feather.write_feather(table(300), source)
    elif kind == "table":
        source = table(400)
        options = {"is_sampled": True, "sample_size": 250}
    elif kind == "batches":
        source = pa.RecordBatchReader.from_batches(table(10).schema, table(300).to_batches(max_chunksize=64))
        other = pa.RecordBatchReader.from_batches(table(10).schema, table(300).to_batches(max_chunksize=64))
    else:
        pd = pytest.importorskip("pandas")
        source = table(200).to_pandas()
        assert isinstance(source, pd.DataFrame)
    state = quarn.profile_state(source, **options)
    assert isinstance(state, quarn.ProfileState)
    expected = quarn.profile(other if kind == "batches" else source, **options)
    p = state.finalize()
    assert report(p) == report(expected)
    assert (p.file_name, p.file_path, p.is_sampled, p.delimiter, p.delimiter_sniffed) == \
        (expected.file_name, expected.file_path, expected.is_sampled, expected.delimiter,
         expected.delimiter_sniffed)
    assert report(state.finalize()) == report(p), "finalize changes nothing"


def test_profile_state_takes_exactly_the_arguments_of_profile(write_file):
    path = write_file("t.csv", CSV)
    with pytest.raises(TypeError, match="nonsense"):
        quarn.profile_state(path, nonsense=1)
    with pytest.raises(ValueError, match="sample_size"):
        quarn.profile_state(path, is_sampled=True, sample_size=0)
    with pytest.raises(FileNotFoundError):
        quarn.profile_state(path + ".missing")
    with pytest.raises(FileNotFoundError, match="No files match"):
        quarn.profile_state(path + "*.missing")


def test_a_sniffed_delimiter_and_a_native_state(write_file):
    path = write_file("t.txt", "a;b\n1;x\n2;y\n")
    state = quarn.profile_state(path)
    assert state.delimiter_sniffed and state.finalize().delimiter == ";"
    native = tolvane_core.profile_state(path, delimiter=ord(";"))
    assert report(native.finalize()) == report(tolvane_core.profile(path, delimiter=ord(";")))
    assert native.num_rows == 2 and native.column_names == ["a", "b"]


# --- Bytes and pickles -----------------------------------------------------------------

def test_bytes_pickle_and_copies_round_trip(write_file):
    state = quarn.profile_state(write_file("t.csv", CSV))
    data = state.to_bytes()
    assert isinstance(data, bytes) and data[:8] == b"\x89QRNST\r\n"
    for back in (quarn.ProfileState.from_bytes(data), pickle.loads(pickle.dumps(state)), state.copy(),
                 copy.copy(state), copy.deepcopy(state)):
        assert back.to_bytes() == data
        assert report(back.finalize()) == report(state.finalize())
        assert back.file_name == "t.csv" and back.column_names == state.column_names


def test_a_wide_tables_state_is_small():
    wide = pa.table({f"c{i}": pa.array([i, None, i + 1], pa.int64()) for i in range(1500)})
    state = quarn.profile_state(wide)
    assert len(state.to_bytes()) < 1500 * 200
    assert state.finalize().num_cols == 1500


def test_damaged_bytes_are_refused_with_a_reason():
    data = quarn.profile_state(table(50)).to_bytes()
    for cut in range(len(data)):
        with pytest.raises(ValueError, match="invalid profile state"):
            quarn.ProfileState.from_bytes(data[:cut])
    for at in range(len(data)):
        changed = bytearray(data)
        changed[at] ^= 0x10
        with pytest.raises(ValueError, match="invalid profile state: .* at byte "):
            quarn.ProfileState.from_bytes(bytes(changed))
    version = bytearray(data)
    version[8] = 9
    with pytest.raises(ValueError, match="format version 9; this quarn reads version 3"):
        quarn.ProfileState.from_bytes(bytes(version))
    with pytest.raises(ValueError, match="magic number"):
        quarn.ProfileState.from_bytes(b"id,price\n" * 10)
    with pytest.raises(TypeError):
        quarn.ProfileState.from_bytes("not bytes")


# --- Merges ------------------------------------------------------------------------------

@pytest.mark.parametrize("pieces", [1, 2, 3, 8])
def test_merging_any_split_in_order_gives_the_one_pass_profile(pieces):
    whole = table(5000)
    one_pass = quarn.profile(whole, name="t")
    states = split_states(whole, pieces, "t")
    # Through bytes, in input order.
    merged = quarn.ProfileState.from_bytes(states[0].to_bytes())
    for state in states[1:]:
        assert merged.merge(pickle.loads(pickle.dumps(state))) is merged
    # The histogram is whatever the reservoir gives for the split; everything else is the one pass.
    same_profile(merged.finalize(), one_pass, histograms=pieces == 1)
    again = states[0].copy()
    for state in states[1:]:
        again.merge(state)
    assert again.to_bytes() == merged.to_bytes(), "the same order gives the same state, sample included"


def test_text_files_merge_like_one_file(write_file):
    lines = CSV.splitlines(keepends=True)
    header, rows = lines[0], lines[1:]
    first = write_file("a.csv", header + "".join(rows[:120]))
    second = write_file("b.csv", header + "".join(rows[120:]))
    merged = quarn.profile_state(first).merge(quarn.profile_state(second))
    whole = quarn.profile(write_file("all.csv", CSV))
    p = merged.finalize()
    same_profile(p, whole, histograms=False)
    assert p.file_name == "a.csv", "the receiving state's source facts stay"


def test_different_columns_are_refused_by_name_and_united_on_request():
    a = quarn.profile_state(table(100))
    b = quarn.profile_state(table(50, 100).drop_columns(["city"]).append_column("extra", pa.array(range(50))))
    before = a.to_bytes()
    with pytest.raises(ValueError, match="lacks 'city'.*it has 'extra'.*union=True"):
        a.merge(b)
    assert a.to_bytes() == before, "a refused merge changes nothing"
    a.merge(b, union=True)
    assert a.column_names == ["id", "price", "city", "flag", "code", "score", "extra"]
    p = a.finalize()
    assert p.num_rows == 150
    city, extra = p["city"], p["extra"]
    assert city.total_count == 150 and city.null_count == quarn.profile(table(100))["city"].null_count + 50
    assert extra.total_count == 150 and extra.null_count == 100 and extra.exact_int_sum == sum(range(50))
    assert extra.type_str == "int"


def test_columns_in_another_order_merge_by_name():
    a = quarn.profile_state(table(100))
    reordered = table(100, 100).select(["score", "code", "flag", "city", "price", "id"])
    a.merge(quarn.profile_state(reordered))
    same_profile(a.finalize(), quarn.profile(table(200)), histograms=False)


def test_states_of_other_sources_or_null_words_do_not_merge(write_file):
    text = quarn.profile_state(write_file("t.csv", "id\n1\n2\n"))
    arrow = quarn.profile_state(pa.table({"id": [1, 2]}))
    with pytest.raises(ValueError, match="delimited text file with one of Arrow"):
        text.merge(arrow)
    with pytest.raises(ValueError, match="null words"):
        arrow.merge(quarn.profile_state(pa.table({"id": [3]}), default_nulls=False))


def test_a_state_merged_with_itself_holds_its_rows_twice():
    state = quarn.profile_state(table(30))
    state.merge(state)
    assert state.num_rows == 60 and state.finalize()["id"].total_count == 60


def test_arrow_profiler_gives_its_state_until_finalized():
    profiler = quarn.ArrowProfiler("t", 0, count_rows=True)
    from quarn import _arrow
    for batch in table(100).to_batches(max_chunksize=30):
        _arrow.consume(profiler, batch)
    state = profiler.profile_state()
    assert report(state.finalize()) == report(profiler.finalize())
    with pytest.raises(RuntimeError, match="finalized"):
        profiler.profile_state()
    assert math.isfinite(state.finalize().scan_time_ms)
