"""Readers that turn files and in-memory tables into streams of Arrow record batches.

Every reader returns a `BatchStream`: the batches, their schema and the row
count when it is known up front. Parquet and Arrow IPC files are read batch by
batch, so memory stays bounded by a batch; JSON and Excel files are read whole,
as their formats require.
"""

import contextlib
import json
from dataclasses import dataclass
from typing import Any, Callable, ContextManager, Iterable, Iterator, List, Optional

import pyarrow as pa

from ._text import COMPRESSIONS
from .errors import MissingDependencyError, SourceReadError, UnsupportedSourceError

# Errors of a source that exists but cannot be read as its format.
_READ_ERRORS = (pa.ArrowException, OSError, EOFError, ValueError)


@dataclass
class BatchStream:
    batches: Iterable[pa.RecordBatch]
    schema: pa.Schema


def _guarded(batches: Iterable[pa.RecordBatch], path: str, kind: str) -> Iterator[pa.RecordBatch]:
    """`batches`, with read failures met while streaming reported as `SourceReadError`."""
    iterator = iter(batches)
    while True:
        try:
            batch = next(iterator)
        except StopIteration:
            return
        except _READ_ERRORS as err:
            raise SourceReadError(f"cannot read '{path}' as {kind}: {err}") from None
        yield batch


@contextlib.contextmanager
def open_parquet(path: str, batch_size: int) -> Iterator[BatchStream]:
    import pyarrow.parquet as pq

    try:
        file = pq.ParquetFile(path)
    except _READ_ERRORS as err:
        raise SourceReadError(f"cannot read '{path}' as Parquet: {err}") from None
    with file:
        batches = _guarded(file.iter_batches(batch_size=batch_size), path, "Parquet")
        yield BatchStream(batches, file.schema_arrow)


@contextlib.contextmanager
def open_ipc(path: str, batch_size: int) -> Iterator[BatchStream]:
    """An Arrow IPC file (Feather v2) or stream, read batch by batch through one
    open file. Not through a memory map: a file truncated while it is read
    would end the interpreter with SIGBUS there, while a read reports it."""
    try:
        source = pa.OSFile(path, "rb")
    except _READ_ERRORS as err:
        raise SourceReadError(f"cannot read '{path}' as Arrow IPC: {err}") from None
    with source:
        try:
            reader = pa.ipc.open_file(source)
            batches: Iterable[pa.RecordBatch] = (
                reader.get_batch(i) for i in range(reader.num_record_batches))
            schema = reader.schema
        except pa.ArrowInvalid:
            source.seek(0)
            try:
                reader = pa.ipc.open_stream(source)
            except _READ_ERRORS as err:
                raise SourceReadError(f"cannot read '{path}' as Arrow IPC: {err}") from None
            batches, schema = reader, reader.schema
        except _READ_ERRORS as err:
            # Not a format question: the file could not be read (it may have
            # been cut short while it was opened).
            raise SourceReadError(f"cannot read '{path}' as Arrow IPC: {err}") from None
        yield BatchStream(sliced(_guarded(batches, path, "Arrow IPC"), batch_size), schema)


def sliced(batches: Iterable[pa.RecordBatch], batch_size: int) -> Iterator[pa.RecordBatch]:
    """`batches` cut into zero-copy slices of at most `batch_size` rows."""
    for batch in batches:
        if batch.num_rows <= batch_size:
            yield batch
            continue
        for start in range(0, batch.num_rows, batch_size):
            yield batch.slice(start, batch_size)


def column_from_values(values: List[Any]) -> pa.Array:
    """An Arrow array of Python values; values of mixed kinds become text."""
    try:
        return pa.array(values)
    except (pa.ArrowInvalid, pa.ArrowTypeError, OverflowError):
        return pa.array([None if v is None else _as_text(v) for v in values], type=pa.string())


def _as_text(value: Any) -> str:
    if isinstance(value, (dict, list)):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, bool):
        return "true" if value else "false"
    return str(value)


def table_from_columns(names: List[str], columns: List[List[Any]]) -> pa.Table:
    return pa.Table.from_arrays([column_from_values(c) for c in columns], names=names)


def _table_from_records(records: Iterable[Any], path: str) -> pa.Table:
    """A table of JSON objects: the columns are the union of their keys in order of appearance."""
    index = {}
    columns: List[List[Any]] = []
    count = 0
    for record in records:
        if not isinstance(record, dict):
            raise SourceReadError(f"cannot read '{path}' as JSON: expected objects, found {type(record).__name__}")
        for key, value in record.items():
            if key not in index:
                index[key] = len(columns)
                columns.append([None] * count)
            columns[index[key]].append(value)
        count += 1
        for column in columns:
            if len(column) < count:
                column.append(None)
    return table_from_columns(list(index), columns)


def _open_maybe_compressed(path: str, compression: Optional[str]):
    opener: Callable = COMPRESSIONS[compression] if compression else open
    return opener(path, "rb")


def _first_significant_byte(path: str, compression: Optional[str]) -> bytes:
    with _open_maybe_compressed(path, compression) as f:
        head = f.read(4096)
    return head.lstrip(b"\xef\xbb\xbf \t\r\n")[:1]


def _ndjson_records(path: str, compression: Optional[str]) -> Iterator[Any]:
    with _open_maybe_compressed(path, compression) as f:
        for number, line in enumerate(f, 1):
            if line.strip():
                try:
                    yield json.loads(line)
                except ValueError as err:
                    raise SourceReadError(f"cannot read '{path}' as JSON: line {number}: {err}") from None


def read_json(path: str, compression: Optional[str]) -> pa.Table:
    """A JSON file: an array of objects, or one object per line (newline-delimited)."""
    try:
        first = _first_significant_byte(path, compression)
        if first == b"[":
            with _open_maybe_compressed(path, compression) as f:
                try:
                    records = json.load(f)
                except ValueError as err:
                    raise SourceReadError(f"cannot read '{path}' as JSON: {err}") from None
            return _table_from_records(records, path)
        import pyarrow.json as pj

        try:
            with _open_maybe_compressed(path, compression) as f:
                return pj.read_json(f)
        except (pa.ArrowInvalid, pa.ArrowTypeError):
            # pyarrow refuses a column whose kind changes between rows; such
            # columns are read again value by value and kept as text.
            return _table_from_records(_ndjson_records(path, compression), path)
    except SourceReadError:
        raise
    except _READ_ERRORS as err:
        raise SourceReadError(f"cannot read '{path}' as JSON: {err}") from None


def read_excel(path: str, sheet) -> pa.Table:
    """One sheet of an Excel workbook (the first unless `sheet` names or numbers one).

    The first row holds the column names; a missing name becomes col_<index>.
    Rows with no value at all and unnamed columns with no value are dropped:
    spreadsheets often carry formatted but empty cells around the data.
    """
    try:
        import openpyxl
    except ImportError:
        raise MissingDependencyError("openpyxl", "reading Excel files") from None
    try:
        workbook = openpyxl.load_workbook(path, read_only=True, data_only=True)
    except Exception as err:  # openpyxl raises zip, XML and its own errors alike
        raise SourceReadError(f"cannot read '{path}' as Excel: {err}") from None
    try:
        if sheet is None:
            worksheet = workbook.worksheets[0]
        elif isinstance(sheet, int):
            worksheet = workbook.worksheets[sheet]
        else:
            worksheet = workbook[sheet]
    except (KeyError, IndexError):
        names = ", ".join(repr(n) for n in workbook.sheetnames)
        workbook.close()
        raise UnsupportedSourceError(f"no sheet {sheet!r} in '{path}'; sheets: {names}") from None
    try:
        rows = worksheet.iter_rows(values_only=True)
        header = list(next(rows, ()))
        data = [list(r) for r in rows if any(v is not None for v in r)]
    finally:
        workbook.close()
    width = max([len(header)] + [len(r) for r in data])
    header += [None] * (width - len(header))
    columns = [[r[i] if i < len(r) else None for r in data] for i in range(width)]
    keep = [i for i in range(width) if header[i] is not None or any(v is not None for v in columns[i])]
    names = [f"col_{i}" if header[i] is None else str(header[i]) for i in keep]
    return table_from_columns(names, [columns[i] for i in keep])


def table_stream(table: pa.Table, batch_size: int) -> BatchStream:
    return BatchStream(table.to_batches(max_chunksize=batch_size), table.schema)


def _pandas_table(frame) -> pa.Table:
    if not hasattr(frame, "columns"):
        frame = frame.to_frame()
    try:
        return pa.Table.from_pandas(frame, preserve_index=False)
    except (pa.ArrowInvalid, pa.ArrowTypeError):
        # Object columns holding values of several kinds: keep them as text.
        names = [str(c) for c in frame.columns]
        columns = []
        for i in range(frame.shape[1]):
            series = frame.iloc[:, i]
            try:
                columns.append(pa.Array.from_pandas(series))
            except (pa.ArrowInvalid, pa.ArrowTypeError):
                missing = series.isna().tolist()
                values = [None if m else v for v, m in zip(series.tolist(), missing)]
                columns.append(column_from_values(values))
        return pa.Table.from_arrays(columns, names=names)


def object_stream(obj: Any, batch_size: int) -> ContextManager[BatchStream]:
    """A stream of batches from an in-memory table object."""
    package = type(obj).__module__.split(".")[0]
    if package == "pandas" and type(obj).__name__ in ("DataFrame", "Series"):
        return contextlib.nullcontext(table_stream(_pandas_table(obj), batch_size))
    if package == "polars" and type(obj).__name__ == "LazyFrame":
        obj = obj.collect()
    if isinstance(obj, pa.Table):
        return contextlib.nullcontext(table_stream(obj, batch_size))
    # Batches are cut to `batch_size` rows so that a single large one still
    # spreads over the worker threads.
    if isinstance(obj, pa.RecordBatch):
        return contextlib.nullcontext(BatchStream(sliced([obj], batch_size), obj.schema))
    if isinstance(obj, pa.RecordBatchReader):
        return contextlib.nullcontext(BatchStream(sliced(obj, batch_size), obj.schema))
    if hasattr(obj, "__arrow_c_stream__"):
        try:
            reader = pa.RecordBatchReader.from_stream(obj)
        except (pa.ArrowException, TypeError, ValueError) as err:
            raise UnsupportedSourceError(
                f"cannot read a {type(obj).__name__} as a table through its Arrow stream: {err}") from None
        return contextlib.nullcontext(BatchStream(sliced(reader, batch_size), reader.schema))
    raise UnsupportedSourceError(
        f"cannot profile a {type(obj).__module__}.{type(obj).__name__}: pass a file path, a pandas or "
        "polars DataFrame, a pyarrow Table or RecordBatchReader, or an object with __arrow_c_stream__")


def object_label(obj: Any) -> str:
    """The name a profile of an in-memory table carries, e.g. "pandas.DataFrame"."""
    return f"{type(obj).__module__.split('.')[0]}.{type(obj).__name__}"
