"""ArrowProfiler ownership with release callbacks that count their calls, and
batches that are malformed in permitted ways (absent buffers) for every
format that is read."""

import ctypes
import struct

import pytest

import tolvane_core as core
from arrow_structs import ARRAY_RELEASE, SCHEMA_RELEASE, HandBatch, HandColumn, validity

INT_COLUMN = HandColumn(b"a", b"i", [None, struct.pack("<2i", 4, 5)])


def finalized_profiler():
    profiler = core.ArrowProfiler("t", 2)
    profiler.finalize()
    return profiler


def released_schema(batch):
    batch.schema.release = SCHEMA_RELEASE()


def released_array(batch):
    batch.array.release = ARRAY_RELEASE()


# Refused before the profiler takes the batch: no callback runs, the caller
# keeps both structures.
REFUSED_BEFORE_OWNERSHIP = [
    ("finalized", finalized_profiler, None, lambda b: b.pointers,
     "[quarn] Cannot consume batch after profiler is finalized"),
    ("null schema", lambda: core.ArrowProfiler("t", 2), None, lambda b: (0, b.pointers[1]),
     "[quarn] Null Arrow schema/array pointer passed to consume_batch"),
    ("null array", lambda: core.ArrowProfiler("t", 2), None, lambda b: (b.pointers[0], 0),
     "[quarn] Null Arrow schema/array pointer passed to consume_batch"),
    ("schema already released", lambda: core.ArrowProfiler("t", 2), released_schema, lambda b: b.pointers,
     "[quarn] Arrow schema has null release callback \u2014 already consumed or invalid"),
    ("array already released", lambda: core.ArrowProfiler("t", 2), released_array, lambda b: b.pointers,
     "[quarn] Arrow array has null release callback \u2014 already consumed or invalid"),
]


@pytest.mark.parametrize("make_profiler, spoil, pointers, message", [c[1:] for c in REFUSED_BEFORE_OWNERSHIP],
                         ids=[c[0] for c in REFUSED_BEFORE_OWNERSHIP])
def test_refused_batch_is_left_to_the_caller(make_profiler, spoil, pointers, message):
    batch = HandBatch(2, [INT_COLUMN])
    if spoil is not None:
        spoil(batch)
    profiler = make_profiler()
    with pytest.raises(RuntimeError) as err:
        profiler.consume_batch(*pointers(batch))
    assert str(err.value) == message
    assert batch.calls == []


def test_owned_batch_is_released_once_on_acceptance_and_on_every_rejection():
    profiler = core.ArrowProfiler("t", 6)
    first = HandBatch(2, [INT_COLUMN])
    profiler.consume_batch(*first.pointers)
    renamed = HandBatch(2, [HandColumn(b"b", b"i", [None, struct.pack("<2i", 4, 5)])])
    wider = HandBatch(2, [INT_COLUMN, INT_COLUMN])
    for rejected in (renamed, wider):
        with pytest.raises(RuntimeError):
            profiler.consume_batch(*rejected.pointers)
    second = HandBatch(2, [INT_COLUMN])
    profiler.consume_batch(*second.pointers)
    for batch in (first, renamed, wider, second):
        assert batch.calls == ["array", "schema"]
    assert profiler.finalize().columns[0].valid_count == 4


def test_children_are_released_by_their_parent_not_by_the_profiler():
    # The interface gives the consumer the top-level structures only: the
    # producer's top-level release frees the children.
    batch = HandBatch(2, [INT_COLUMN, HandColumn(b"s", b"u", [None, struct.pack("<3i", 0, 1, 2), b"xy"])])
    child_calls = []
    keep = []
    for i in range(2):
        on_schema = SCHEMA_RELEASE(lambda ptr, i=i: child_calls.append(("schema", i)))
        on_array = ARRAY_RELEASE(lambda ptr, i=i: child_calls.append(("array", i)))
        keep += [on_schema, on_array]
        batch.schema.children[i].contents.release = on_schema
        batch.array.children[i].contents.release = on_array
    profiler = core.ArrowProfiler("t", 2)
    profiler.consume_batch(*batch.pointers)
    assert batch.calls == ["array", "schema"]
    assert child_calls == []
    assert [c.valid_count for c in profiler.finalize().columns] == [2, 2]


# Every format that is decoded, with its value buffer (for texts: the
# offsets) absent while the elements are marked valid or carry no bitmap:
# the values are nulls, never a read through a null pointer.
DECODED_FORMATS = [
    (b"c", "int"), (b"C", "int"), (b"s", "int"), (b"S", "int"), (b"i", "int"), (b"I", "int"),
    (b"l", "int"), (b"L", "int"), (b"e", "float"), (b"f", "float"), (b"g", "float"), (b"b", "bool"),
    (b"tdD", "datetime"), (b"tdm", "datetime"), (b"tts", "datetime"), (b"ttn", "datetime"),
    (b"tsu:UTC", "datetime"), (b"u", "str"), (b"U", "str"),
]
ABSENT_LAYOUTS = [
    ("value buffer null", lambda: [validity([True, True, False, True]), None], None),
    ("only a bitmap", lambda: [validity([True] * 4)], None),
    ("buffers pointer null", lambda: [], "null"),
    ("no buffers counted", lambda: [None, b"\xff" * 64, b"\xff" * 64], 0),
]


@pytest.mark.parametrize("fmt, type_str", DECODED_FORMATS, ids=[f[0].decode() for f in DECODED_FORMATS])
@pytest.mark.parametrize("buffers, n_buffers", [c[1:] for c in ABSENT_LAYOUTS], ids=[c[0] for c in ABSENT_LAYOUTS])
def test_absent_value_buffer_reads_as_nulls_for_every_format(fmt, type_str, buffers, n_buffers):
    column = HandColumn(b"c", fmt, buffers(), null_buffers=n_buffers == "null",
                        n_buffers=2 if n_buffers == "null" else n_buffers)
    partner = HandColumn(b"x", b"g", [None, struct.pack("<4d", 1, 2, 3, 4)])  # pairs are fed too
    batch = HandBatch(4, [column, partner])
    profiler = core.ArrowProfiler("t", 4)
    profiler.consume_batch(*batch.pointers)
    assert batch.calls == ["array", "schema"]
    col, other = profiler.finalize().columns
    assert (col.type_str, col.total_count, col.valid_count, col.null_count) == (type_str, 4, 0, 4)
    assert other.valid_count == 4
