"""quarn.profile on every kind of source: the same table gives the same statistics.

One table is written as CSV (read by the native text reader) and handed over
as Parquet, Feather, Arrow IPC stream, JSON (both layouts), Excel, pandas,
polars, a pyarrow Table, a RecordBatchReader and a bare Arrow C stream (all
read through the Arrow profiler). Every statistic both paths define must agree.
"""

import gc
import json
import sys

import pyarrow as pa
import pyarrow.feather as feather
import pyarrow.parquet as pq
import pytest

import quarn
from quarn import _arrow

ROWS = 60
CITIES = ["Oslo", "Lima", "Paris, TX", "Rome", "Quito", "Accra"]


def _table() -> pa.Table:
    ids, qty, price, total, city, member = [], [], [], [], [], []
    for i in range(ROWS):
        ids.append(i + 1)
        qty.append(None if i % 7 == 3 else (i * 37) % 23 - 5)
        p = None if i % 5 == 1 else round((i * 13) % 41 * 0.75 + 0.5, 2)
        price.append(p)
        total.append(None if p is None else round(p * 2.5 + (i % 3) * 0.25, 3))
        city.append(None if i % 6 == 2 else CITIES[(i * 5) % len(CITIES)])
        member.append(None if i % 9 == 4 else i % 4 != 0)
    return pa.table({
        "id": pa.array(ids, pa.int64()),
        "qty": pa.array(qty, pa.int64()),
        "price": pa.array(price, pa.float64()),
        "total": pa.array(total, pa.float64()),
        "city": pa.array(city, pa.string()),
        "member": pa.array(member, pa.bool_()),
    })


def _csv_field(value) -> str:
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return f'"{value}"' if "," in value else value
    return repr(value)


def write_csv(table: pa.Table, path) -> None:
    lines = [",".join(table.column_names)]
    for row in table.to_pylist():
        lines.append(",".join(_csv_field(v) for v in row.values()))
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def write_excel(table: pa.Table, path) -> None:
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(table.column_names)
    for row in table.to_pylist():
        sheet.append(list(row.values()))
    book.save(path)


def write_ipc_stream(table: pa.Table, path) -> None:
    with pa.OSFile(str(path), "wb") as sink, pa.ipc.new_stream(sink, table.schema) as writer:
        writer.write_table(table, max_chunksize=17)


def _pandas(table):
    pd = pytest.importorskip("pandas")
    mapping = {pa.int64(): pd.Int64Dtype(), pa.bool_(): pd.BooleanDtype()}
    return table.to_pandas(types_mapper=mapping.get)


def _polars(table):
    pl = pytest.importorskip("polars")
    return pl.from_arrow(table)


class _StreamOnly:
    """Offers nothing but the Arrow PyCapsule stream interface."""

    def __init__(self, table):
        self._table = table

    def __arrow_c_stream__(self, requested_schema=None):
        return self._table.__arrow_c_stream__(requested_schema)


FILE_WRITERS = {
    "parquet": ("t.parquet", lambda t, p: pq.write_table(t, p, row_group_size=16)),
    "feather": ("t.feather", lambda t, p: feather.write_feather(t, p, chunksize=16)),
    "ipc-stream": ("t.arrows", write_ipc_stream),
    "ndjson": ("t.jsonl", lambda t, p: p.write_text("".join(json.dumps(r) + "\n" for r in t.to_pylist()))),
    "json-array": ("t.json", lambda t, p: p.write_text(json.dumps(t.to_pylist(), indent=1))),
    "excel": ("t.xlsx", write_excel),
}

OBJECT_MAKERS = {
    "pyarrow-table": lambda t: t,
    "record-batch-reader": lambda t: pa.RecordBatchReader.from_batches(t.schema, t.to_batches(max_chunksize=11)),
    "arrow-c-stream": _StreamOnly,
    "pandas": _pandas,
    "polars": _polars,
}

COLUMN_FIELDS_EXACT = [
    "name", "type_str", "total_count", "null_count", "non_null_count", "valid_count",
    "missing_count", "unique_exact", "exact_unique_valid", "unique_approx", "top_values",
    "is_pure_int64", "exact_int_min", "exact_int_max", "exact_int_sum", "min_str_len",
    "max_str_len", "histogram_bins", "has_high_nulls", "is_constant", "is_high_cardinality",
]
COLUMN_FIELDS_CLOSE = ["null_pct", "unique_pct", "mean", "stddev", "variance", "val_min",
                       "val_max", "range", "mean_str_len"]
DATASET_FIELDS = ["num_rows", "num_cols", "num_numeric", "num_string", "total_null_cells",
                  "total_cells"]


def assert_same_statistics(expected, actual):
    for field in DATASET_FIELDS:
        assert getattr(actual, field) == getattr(expected, field), field
    assert actual.overall_null_pct == pytest.approx(expected.overall_null_pct, rel=1e-12)
    assert len(actual.columns) == len(expected.columns)
    for want, got in zip(expected.columns, actual.columns):
        for field in COLUMN_FIELDS_EXACT:
            assert getattr(got, field) == getattr(want, field), (want.name, field)
        for field in COLUMN_FIELDS_CLOSE:
            assert getattr(got, field) == pytest.approx(getattr(want, field), rel=1e-9, abs=1e-12), \
                (want.name, field)
    pairs = lambda p: {(r.col_a, r.col_b): (r.r, r.direction, r.strength) for r in p.correlations}
    want_pairs, got_pairs = pairs(expected), pairs(actual)
    assert got_pairs.keys() == want_pairs.keys()
    for key, (r, direction, strength) in want_pairs.items():
        assert got_pairs[key][0] == pytest.approx(r, rel=1e-9)
        assert got_pairs[key][1:] == (direction, strength)


@pytest.fixture(scope="module")
def table():
    return _table()


@pytest.fixture(scope="module")
def csv_profile(table, tmp_path_factory):
    path = tmp_path_factory.mktemp("csv") / "t.csv"
    write_csv(table, path)
    return quarn.profile(path)


def test_csv_reference_has_the_expected_shape(csv_profile, table):
    # Guards the comparison below: the native reader typed every column as the table does.
    assert [c.type_str for c in csv_profile.columns] == ["int", "int", "float", "float", "str", "bool"]
    assert csv_profile.num_rows == ROWS
    assert [c.null_count for c in csv_profile.columns] == [col.null_count for col in table.columns]
    assert csv_profile.correlations, "price and total are correlated"


@pytest.mark.parametrize("kind", sorted(FILE_WRITERS))
def test_file_formats_agree_with_the_csv_reader(kind, table, csv_profile, tmp_path):
    name, write = FILE_WRITERS[kind]
    path = tmp_path / name
    write(table, path)
    result = quarn.profile(str(path))
    assert_same_statistics(csv_profile, result)
    assert result.file_path == str(path)
    assert result.file_name == name


@pytest.mark.parametrize("kind", sorted(OBJECT_MAKERS))
def test_in_memory_tables_agree_with_the_csv_reader(kind, table, csv_profile):
    source = OBJECT_MAKERS[kind](table)
    result = quarn.profile(source, batch_size=13)
    assert_same_statistics(csv_profile, result)


def test_profiles_are_named_by_file_or_type_unless_named(table, tmp_path):
    assert quarn.profile(table).file_name == "pyarrow.Table"
    named = quarn.profile(table, name="orders")
    assert (named.file_name, named.file_path) == ("orders", "orders")
    for name, write in (("t.csv", write_csv), ("t.parquet", pq.write_table)):
        path = tmp_path / name
        write(table, path)
        result = quarn.profile(path, name="orders")
        assert (result.file_name, result.file_path) == ("orders", str(path))


@pytest.mark.parametrize("name, write", [
    ("t.parquet", lambda t, p: pq.write_table(t, p, row_group_size=16)),
    ("t.feather", lambda t, p: feather.write_feather(t, p, chunksize=ROWS)),
])
def test_files_are_streamed_in_batches_of_bounded_size(table, tmp_path, monkeypatch, name, write):
    path = tmp_path / name
    write(table, path)
    seen = []
    real = _arrow.consume
    monkeypatch.setattr(_arrow, "consume", lambda profiler, batch: (seen.append(batch.num_rows),
                                                                    real(profiler, batch)))
    quarn.profile(path, batch_size=10)
    assert sum(seen) == ROWS
    assert max(seen) <= 10
    assert len(seen) >= ROWS // 10


def test_stream_of_unknown_length_gets_row_count_and_totals_from_counted_rows(table):
    reader = pa.RecordBatchReader.from_batches(table.schema, table.to_batches(max_chunksize=7))
    result = quarn.profile(reader)
    assert result.num_rows == ROWS
    assert result.total_cells == ROWS * table.num_columns
    nulls = sum(col.null_count for col in table.columns)
    assert result.total_null_cells == nulls
    assert result.overall_null_pct == pytest.approx(nulls * 100.0 / (ROWS * table.num_columns))


def test_sampling_an_arrow_source_profiles_the_first_rows(table):
    result = quarn.profile(table, is_sampled=True, sample_size=25, batch_size=10)
    first = quarn.profile(table.slice(0, 25))
    assert result.is_sampled and not first.is_sampled
    assert result.num_rows == 25
    assert [c.non_null_count for c in result.columns] == [c.non_null_count for c in first.columns]
    # Blocks of 10 rows or one of 25: the means agree up to rounding.
    assert [c.mean for c in result.columns] == pytest.approx([c.mean for c in first.columns], rel=1e-12)
    with pytest.raises(ValueError, match="sample_size must be from 1"):
        quarn.profile(table, is_sampled=True, sample_size=0)  # refused, as for text files


def test_empty_table_keeps_its_columns():
    empty = pa.table({"a": pa.array([], pa.int64()), "b": pa.array([], pa.string())})
    for source in (empty, pa.RecordBatchReader.from_batches(empty.schema, [])):
        result = quarn.profile(source)
        assert [c.name for c in result.columns] == ["a", "b"]
        assert (result.num_rows, result.total_cells, result.overall_null_pct) == (0, 0, 0.0)


def test_dictionary_columns_are_profiled_by_their_values():
    values = ["low", "high", None, "low", "mid", "low"]
    plain = quarn.profile(pa.table({"level": pa.array(values)}))
    encoded = quarn.profile(pa.table({"level": pa.array(values).dictionary_encode()}))
    column = encoded.columns[0]
    assert column.type_str == "str"
    assert column.top_values == ["high", "low", "mid"]
    assert_same_statistics(plain, encoded)


def test_pandas_categorical_and_index_are_handled():
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"kind": pd.Categorical(["a", "b", "a"]), "n": [1, 2, 3]},
                         index=pd.Index([10, 20, 30], name="key"))
    result = quarn.profile(frame)
    assert [c.name for c in result.columns] == ["kind", "n"]
    assert result.columns[0].top_values == ["a", "b"]
    assert result.file_name == "pandas.DataFrame"


def test_polars_categoricals_and_lazy_frames_are_read():
    pl = pytest.importorskip("polars")
    frame = pl.DataFrame({"kind": pl.Series(["a", "b", "a", None], dtype=pl.Categorical), "n": [1, 2, 3, 4]})
    result = quarn.profile(frame.lazy())
    kind, n = result.columns
    assert (kind.type_str, kind.null_count, kind.top_values) == ("str", 1, ["a", "b"])
    assert (n.exact_int_sum, result.num_rows, result.file_name) == (10, 4, "polars.LazyFrame")


def test_struct_columns_become_one_column_per_field():
    point = pa.array([{"x": 1, "y": "a"}, None, {"x": 3, "y": None}])
    result = quarn.profile(pa.table({"p": point, "n": [1.0, 2.0, 3.0]}))
    assert [c.name for c in result.columns] == ["p.x", "p.y", "n"]
    x, y = result.columns[0], result.columns[1]
    assert (x.type_str, x.null_count, x.exact_int_sum) == ("int", 1, 4)
    assert (y.type_str, y.null_count) == ("str", 2)


def test_decimals_and_view_types_are_read_as_values():
    from decimal import Decimal

    table = pa.table({
        "amount": pa.array([Decimal("1.25"), Decimal("2.75"), None], pa.decimal128(9, 2)),
        "label": pa.array(["x", "y", "x"], pa.string_view()),
    })
    amount, label = quarn.profile(table).columns
    assert (amount.type_str, amount.mean, amount.null_count) == ("float", 2.0, 1)
    assert (label.type_str, label.top_values) == ("str", ["x", "y"])


def test_json_columns_of_mixed_kinds_are_kept_as_text(tmp_path):
    path = tmp_path / "mixed.jsonl"
    path.write_text('{"code": 1, "n": 1}\n{"code": "A7", "n": 2}\n{"n": 3}\n')
    code, n = quarn.profile(path).columns
    assert (code.type_str, code.top_values, code.null_count) == ("str", ["1", "A7"], 1)
    assert (n.type_str, n.exact_int_sum) == ("int", 6)


def test_excel_sheet_is_chosen_by_name_or_number(tmp_path):
    openpyxl = pytest.importorskip("openpyxl")
    book = openpyxl.Workbook()
    book.active.append(["first"])
    book.active.append([1])
    second = book.create_sheet("other")
    second.append(["a", None, "c"])
    second.append([1, 2, "x"])
    second.append([None, None, None])
    second.append([3, 4, "y"])
    path = tmp_path / "book.xlsx"
    book.save(path)
    assert [c.name for c in quarn.profile(path).columns] == ["first"]
    by_name = quarn.profile(path, sheet="other")
    assert [c.name for c in by_name.columns] == ["a", "col_1", "c"]
    assert by_name.num_rows == 2  # the empty row between them is not data
    assert by_name.columns[1].exact_int_sum == 6
    assert [c.name for c in quarn.profile(path, sheet=1).columns] == ["a", "col_1", "c"]
    with pytest.raises(quarn.UnsupportedSourceError, match="'other'"):
        quarn.profile(path, sheet="missing")


def test_refused_batch_is_released_by_the_caller(table):
    # A finalized profiler refuses the batch before taking it; the exported
    # buffers must still be released, or pyarrow's memory is never returned.
    profiler = quarn.ArrowProfiler("t", 0)
    profiler.finalize()
    gc.collect()
    before = pa.total_allocated_bytes()
    batch = pa.record_batch({"big": pa.array(range(200_000), pa.int64())})
    with pytest.raises(RuntimeError, match="finalized"):
        _arrow.consume(profiler, batch)
    del batch
    gc.collect()
    assert pa.total_allocated_bytes() == before


# --- errors --------------------------------------------------------------------------------


def test_unknown_extension_is_refused_with_the_known_ones(tmp_path):
    path = tmp_path / "notes.docx"
    path.write_bytes(b"PK\x03\x04")
    with pytest.raises(quarn.UnsupportedSourceError) as err:
        quarn.profile(path)
    assert ".docx" in str(err.value) and ".parquet" in str(err.value)


def test_format_option_overrides_the_extension(tmp_path, table):
    path = tmp_path / "export.dat"
    pq.write_table(table, path)
    assert quarn.profile(path, format="parquet").num_rows == ROWS
    with pytest.raises(quarn.UnsupportedSourceError, match="unknown format"):
        quarn.profile(path, format="sqlite")


@pytest.mark.parametrize("source", ["missing.csv", "missing.parquet", "missing.unknown"])
def test_missing_file_is_reported_before_anything_else(tmp_path, source):
    with pytest.raises(FileNotFoundError) as err:
        quarn.profile(tmp_path / source)
    assert err.value.filename == str(tmp_path / source)


def test_directory_without_tables_is_refused(tmp_path):
    # A folder is many files (test_many_files.py); one without a file of a known format names none.
    (tmp_path / "sub.csv").mkdir()
    (tmp_path / "notes.txt.bak").write_text("x")
    with pytest.raises(FileNotFoundError) as err:
        quarn.profile(tmp_path)
    assert err.value.filename == str(tmp_path)


@pytest.mark.parametrize("name, content", [
    ("bad.parquet", b"not a parquet file at all"),
    ("bad.feather", b"not arrow either"),
    ("bad.json", b"[{\"a\": 1}, {\"a\": "),
    ("bad.jsonl", b"{\"a\": 1}\n{oops}\n"),
    ("scalars.json", b"[1, 2, 3]"),
    ("bad.xlsx", b"this is no workbook"),
    ("bad.csv.gz", b"not gzip data"),
])
def test_unreadable_sources_raise_source_read_error(tmp_path, name, content):
    if name.endswith(".xlsx"):
        pytest.importorskip("openpyxl")
    path = tmp_path / name
    path.write_bytes(content)
    with pytest.raises(quarn.SourceReadError) as err:
        quarn.profile(path)
    assert str(path) in str(err.value)


def test_missing_excel_reader_names_the_package(tmp_path, monkeypatch):
    path = tmp_path / "book.xlsx"
    path.write_bytes(b"PK")
    monkeypatch.setitem(sys.modules, "openpyxl", None)
    with pytest.raises(quarn.MissingDependencyError) as err:
        quarn.profile(path)
    assert err.value.package == "openpyxl"
    assert "pip install openpyxl" in str(err.value)


def test_missing_pyarrow_names_the_package(tmp_path, monkeypatch):
    path = tmp_path / "t.parquet"
    path.write_bytes(b"PAR1")
    for module in [m for m in sys.modules if m.startswith("pyarrow.")] + ["quarn._arrow", "quarn._readers"]:
        monkeypatch.delitem(sys.modules, module, raising=False)
    for attribute in ("_arrow", "_readers"):
        monkeypatch.delattr(quarn, attribute, raising=False)
    monkeypatch.setitem(sys.modules, "pyarrow", None)
    with pytest.raises(quarn.MissingDependencyError) as err:
        quarn.profile(path)
    assert err.value.package == "pyarrow"


@pytest.mark.parametrize("source", [42, object(), [1, 2, 3], {"a": [1]}])
def test_objects_that_are_no_table_are_refused(source):
    with pytest.raises(quarn.UnsupportedSourceError, match="cannot profile"):
        quarn.profile(source)


@pytest.mark.parametrize("options", [
    {"delimiter": ";"}, {"quote_char": "'"}, {"escape_char": "\\"}, {"encoding": "latin-1"},
])
def test_text_options_are_refused_for_other_sources(tmp_path, table, options):
    path = tmp_path / "t.parquet"
    pq.write_table(table, path)
    with pytest.raises(ValueError, match="delimited text"):
        quarn.profile(path, **options)
    with pytest.raises(ValueError, match="delimited text"):
        quarn.profile(table, **options)


def test_sheet_is_refused_for_other_sources(tmp_path):
    path = tmp_path / "t.csv"
    path.write_text("a\n1\n")
    with pytest.raises(ValueError, match="sheet"):
        quarn.profile(path, sheet="x")
