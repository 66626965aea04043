"""Arrow C Data Interface structures for the tests, in ctypes.

Two uses:
- `export_batch` exports a real pyarrow record batch into structures owned by
  the test, so their addresses can be passed to `ArrowProfiler.consume_batch`.
- `HandBatch` builds a batch by hand (odd buffer layouts pyarrow never
  produces) with release callbacks that count their calls.
"""

import ctypes
from dataclasses import dataclass
from typing import List, Optional


class ArrowSchema(ctypes.Structure):
    pass


class ArrowArray(ctypes.Structure):
    pass


SCHEMA_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowSchema))
ARRAY_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArray))

ArrowSchema._fields_ = [
    ("format", ctypes.c_char_p),
    ("name", ctypes.c_char_p),
    ("metadata", ctypes.c_char_p),
    ("flags", ctypes.c_int64),
    ("n_children", ctypes.c_int64),
    ("children", ctypes.POINTER(ctypes.POINTER(ArrowSchema))),
    ("dictionary", ctypes.POINTER(ArrowSchema)),
    ("release", SCHEMA_RELEASE),
    ("private_data", ctypes.c_void_p),
]

ArrowArray._fields_ = [
    ("length", ctypes.c_int64),
    ("null_count", ctypes.c_int64),
    ("offset", ctypes.c_int64),
    ("n_buffers", ctypes.c_int64),
    ("n_children", ctypes.c_int64),
    ("buffers", ctypes.POINTER(ctypes.c_void_p)),
    ("children", ctypes.POINTER(ctypes.POINTER(ArrowArray))),
    ("dictionary", ctypes.POINTER(ArrowArray)),
    ("release", ARRAY_RELEASE),
    ("private_data", ctypes.c_void_p),
]


def address(struct) -> int:
    return ctypes.addressof(struct)


class ExportedBatch:
    """A pyarrow batch exported into test-owned structures."""

    def __init__(self, batch):
        self.schema = ArrowSchema()
        self.array = ArrowArray()
        batch._export_to_c(address(self.array), address(self.schema))

    @property
    def pointers(self):
        return address(self.schema), address(self.array)

    def released(self) -> bool:
        return not self.schema.release and not self.array.release

    def release(self):
        """Releases what the consumer did not take (after a refused call)."""
        if self.array.release:
            self.array.release(ctypes.pointer(self.array))
        if self.schema.release:
            self.schema.release(ctypes.pointer(self.schema))


def export_batch(batch) -> ExportedBatch:
    return ExportedBatch(batch)


def consume(profiler, batch):
    """Exports `batch` and hands it to `profiler`; the profiler releases it."""
    exported = export_batch(batch)
    try:
        profiler.consume_batch(*exported.pointers)
    finally:
        exported.release()
    return exported


@dataclass
class HandColumn:
    """One child of a hand-built batch.

    `buffers` lists the buffer contents (bytes, or None for a null entry);
    `n_buffers` defaults to its length. `null_buffers` makes the child's
    `buffers` pointer itself null.
    """

    name: Optional[bytes]
    format: bytes
    buffers: List[Optional[bytes]]
    null_count: int = 0
    offset: int = 0
    n_buffers: Optional[int] = None
    null_buffers: bool = False


class HandBatch:
    """A struct batch built by hand whose top-level release callbacks count
    their calls (in `calls`, in call order) and clear themselves."""

    def __init__(self, length: int, columns: List[HandColumn], array_children: Optional[int] = None):
        self.calls: List[str] = []
        self._keep = []
        n = len(columns)

        child_schemas = [ArrowSchema() for _ in columns]
        child_arrays = [ArrowArray() for _ in columns]
        for schema, array, col in zip(child_schemas, child_arrays, columns):
            schema.format = col.format
            schema.name = col.name
            schema.flags = 2  # nullable
            array.length = length + col.offset
            array.null_count = col.null_count
            array.offset = col.offset
            array.n_buffers = len(col.buffers) if col.n_buffers is None else col.n_buffers
            if not col.null_buffers:
                entries = (ctypes.c_void_p * max(len(col.buffers), 1))()
                for i, content in enumerate(col.buffers):
                    if content is not None:
                        raw = ctypes.create_string_buffer(content, len(content) or 1)
                        self._keep.append(raw)
                        entries[i] = ctypes.addressof(raw)
                self._keep.append(entries)
                array.buffers = ctypes.cast(entries, ctypes.POINTER(ctypes.c_void_p))

        self.schema = ArrowSchema()
        self.schema.format = b"+s"
        self.schema.name = b""
        self.schema.n_children = n
        schema_children = (ctypes.POINTER(ArrowSchema) * max(n, 1))(*[ctypes.pointer(s) for s in child_schemas])
        self.schema.children = ctypes.cast(schema_children, ctypes.POINTER(ctypes.POINTER(ArrowSchema)))

        self.array = ArrowArray()
        self.array.length = length
        self.array.n_buffers = 1
        top_buffers = (ctypes.c_void_p * 1)()
        self.array.buffers = ctypes.cast(top_buffers, ctypes.POINTER(ctypes.c_void_p))
        self.array.n_children = n if array_children is None else array_children
        array_children_ptrs = (ctypes.POINTER(ArrowArray) * max(n, 1))(*[ctypes.pointer(a) for a in child_arrays])
        self.array.children = ctypes.cast(array_children_ptrs, ctypes.POINTER(ctypes.POINTER(ArrowArray)))
        self._keep += [child_schemas, child_arrays, schema_children, top_buffers, array_children_ptrs]

        def release_schema(ptr):
            self.calls.append("schema")
            ptr.contents.release = SCHEMA_RELEASE()

        def release_array(ptr):
            self.calls.append("array")
            ptr.contents.release = ARRAY_RELEASE()

        self._release_schema = SCHEMA_RELEASE(release_schema)
        self._release_array = ARRAY_RELEASE(release_array)
        self.schema.release = self._release_schema
        self.array.release = self._release_array

    @property
    def pointers(self):
        return address(self.schema), address(self.array)


def validity(bits: List[bool]) -> bytes:
    out = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        if bit:
            out[i // 8] |= 1 << (i % 8)
    return bytes(out)


def published(profile):
    """Every published attribute of every column of a profile, by column."""
    return [{name: getattr(col, name) for name in dir(col) if not name.startswith("_")}
            for col in profile.columns]
