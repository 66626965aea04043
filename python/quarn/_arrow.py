"""Streaming Arrow record batches into the native profilers (`ParallelArrowProfiler`,
which reads them on worker threads, or `ArrowProfiler`).

Each batch is exported through the Arrow C Data Interface into two
structures owned here and handed over by address. The profiler takes
ownership once its first checks pass and releases both after that (the
parallel one moves them out and releases them on a worker or when it
closes); when it refuses a batch before taking it, the release callbacks are
still set and are called here. Either way each structure is released exactly
once, because a release callback clears itself.

Before export, columns are brought to the formats the native decoder reads as
values: dictionaries are decoded (the decoder would otherwise profile the
indices), decimals become float64, extension types their storage, and struct
columns are flattened into "parent.child" columns.
"""

import ctypes
from typing import Iterable, List, Optional

import pyarrow as pa

import tolvane_core


class _ArrowSchema(ctypes.Structure):
    pass


class _ArrowArray(ctypes.Structure):
    pass


_SCHEMA_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(_ArrowSchema))
_ARRAY_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(_ArrowArray))

# Field layouts of the Arrow C Data Interface; only `release` is read here.
_ArrowSchema._fields_ = [
    ("format", ctypes.c_char_p),
    ("name", ctypes.c_char_p),
    ("metadata", ctypes.c_char_p),
    ("flags", ctypes.c_int64),
    ("n_children", ctypes.c_int64),
    ("children", ctypes.c_void_p),
    ("dictionary", ctypes.c_void_p),
    ("release", _SCHEMA_RELEASE),
    ("private_data", ctypes.c_void_p),
]
_ArrowArray._fields_ = [
    ("length", ctypes.c_int64),
    ("null_count", ctypes.c_int64),
    ("offset", ctypes.c_int64),
    ("n_buffers", ctypes.c_int64),
    ("n_children", ctypes.c_int64),
    ("buffers", ctypes.c_void_p),
    ("children", ctypes.c_void_p),
    ("dictionary", ctypes.c_void_p),
    ("release", _ARRAY_RELEASE),
    ("private_data", ctypes.c_void_p),
]


def consume(profiler, batch: pa.RecordBatch) -> None:
    """Exports `batch` and hands it to `profiler`, releasing whatever the profiler did not take."""
    schema = _ArrowSchema()
    array = _ArrowArray()
    batch._export_to_c(ctypes.addressof(array), ctypes.addressof(schema))
    try:
        profiler.consume_batch(ctypes.addressof(schema), ctypes.addressof(array))
    finally:
        if array.release:
            array.release(ctypes.pointer(array))
        if schema.release:
            schema.release(ctypes.pointer(schema))


def _native_type(t: pa.DataType) -> Optional[pa.DataType]:
    """The type a column of type `t` is cast to before export, or None to keep it."""
    if pa.types.is_decimal(t):
        return pa.float64()
    return None


# Dictionary decoding takes values by index, which view types do not support.
_TAKEABLE = {pa.string_view(): pa.large_string(), pa.binary_view(): pa.large_binary()}


def _flatten(name: str, column: pa.Array, out_names: List[str], out_columns: List[pa.Array]) -> None:
    if isinstance(column.type, pa.ExtensionType):
        _flatten(name, column.storage, out_names, out_columns)
        return
    if pa.types.is_dictionary(column.type):
        values = column.dictionary
        target = _TAKEABLE.get(values.type)
        if target is not None:
            values = values.cast(target, safe=False)
        decoded = pa.DictionaryArray.from_arrays(column.indices, values).dictionary_decode()
        _flatten(name, decoded, out_names, out_columns)
        return
    if pa.types.is_struct(column.type):
        # StructArray.flatten folds the parent's nulls into every child.
        for field, child in zip(column.type, column.flatten()):
            _flatten(f"{name}.{field.name}", child, out_names, out_columns)
        return
    target = _native_type(column.type)
    out_names.append(name)
    out_columns.append(column if target is None else column.cast(target, safe=False))


def normalize(batch: pa.RecordBatch) -> pa.RecordBatch:
    """`batch` with every column in a format the native decoder reads as values."""
    names: List[str] = []
    columns: List[pa.Array] = []
    for field, column in zip(batch.schema, batch.columns):
        _flatten(field.name, column, names, columns)
    return pa.RecordBatch.from_arrays(columns, names=names)


def empty_batch(schema: pa.Schema) -> pa.RecordBatch:
    return pa.RecordBatch.from_pylist([], schema=schema)


def profile_batches(batches: Iterable[pa.RecordBatch], schema: pa.Schema, name: str,
                    row_limit: Optional[int] = None, nulls=None, threads: int = 0,
                    state: bool = False):
    """Profiles a stream of record batches sharing `schema`; with `state`,
    gives the `ProfileState` of the batches instead of their profile.

    The batches are read on `threads` worker threads (0: the hardware
    threads, at most 8) while this thread fetches and exports the next ones;
    the native profiler merges them in stream order. The profile reports the
    rows actually streamed and derives its totals (`total_cells`,
    `overall_null_pct`) from them. With a positive `row_limit` only the first
    `row_limit` rows are read.
    `nulls` (a `_text.NullWords`) names the texts read as null; None: no text is.
    """
    if row_limit is not None and row_limit <= 0:
        row_limit = None
    words = {} if nulls is None else {"default_nulls": nulls.defaults, "null_values": nulls.words}
    profiler = tolvane_core.ParallelArrowProfiler(name, threads=threads, **words)
    try:
        counted = 0
        consumed_any = False
        for batch in batches:
            if row_limit is not None:
                if counted >= row_limit:
                    break
                if counted + batch.num_rows > row_limit:
                    batch = batch.slice(0, row_limit - counted)
            consume(profiler, normalize(batch))
            consumed_any = True
            counted += batch.num_rows
        if not consumed_any:
            # An empty stream still has columns: one empty batch sets them up.
            consume(profiler, normalize(empty_batch(schema)))
        return profiler.profile_state() if state else profiler.finalize()
    finally:
        # After a failure or an interrupt: the workers stop and the batches
        # not yet read are released.
        profiler.close()
