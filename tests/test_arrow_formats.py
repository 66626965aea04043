"""Arrow formats that hold the same kind of values as formats read before, in
another layout: fixed-size binary and lists, list views, string and binary
views, intervals of months. Each must give exactly the profile of the same
values in the layout read before (the oracle), with nulls, child offsets and
rows on both sides of a block boundary. The formats with no honest mapping
(unions, the other intervals) stay all-null with the warning."""

import ctypes
import struct

import pyarrow as pa
import pytest

import tolvane_core as core
from arrow_structs import (ArrowArray, ArrowSchema, HandBatch, HandColumn, consume, export_batch, published,
                           validity)

ROWS = 4096 + 50  # one block and a part of the next
START = 3         # the child offset: bit 3 of the validity bitmap's first byte
WARNING = "[quarn warning] Column '{}' has unsupported Arrow format '{}' - falling back to all-null processing.\n"


def profile(array, name="c"):
    profiler = core.ArrowProfiler("t", len(array), default_nulls=True)
    consume(profiler, pa.record_batch({name: array}))
    return profiler.finalize()


def pick(i, choices):
    """The i-th row's value, every ninth row null."""
    return None if i % 9 == 4 else choices[i * 7 % len(choices)]


WORDS = ["", "NA", "a", "a text longer than twelve bytes", "twelve bytes", "thirteen byte", "none", "é∂"]
LISTS = [[], [1], [2, 3], [4, 5, 6, 7], [None, 8]]

# label, the format's array, the type of the oracle's array
SAME_VALUES = [
    ("string view", pa.array([pick(i, WORDS) for i in range(ROWS)], pa.string_view()), pa.string()),
    ("binary view", pa.array([pick(i, [w.encode() for w in WORDS]) for i in range(ROWS)], pa.binary_view()),
     pa.binary()),
    ("fixed-size binary", pa.array([pick(i, [b"abc", b"\0\0\0", b"xyz", b"NA "]) for i in range(ROWS)],
                                   pa.binary(3)), pa.binary()),
    ("fixed-size binary of width 0", pa.array([pick(i, [b""]) for i in range(ROWS)], pa.binary(0)), pa.binary()),
    ("fixed-size list", pa.array([pick(i, [[1, 2], [3, None], [None, None]]) for i in range(ROWS)],
                                 pa.list_(pa.int16(), 2)), pa.list_(pa.int16())),
    ("list view", pa.array([pick(i, LISTS) for i in range(ROWS)], pa.list_view(pa.int32())),
     pa.list_(pa.int32())),
    ("large list view", pa.array([pick(i, LISTS) for i in range(ROWS)], pa.large_list_view(pa.int64())),
     pa.large_list(pa.int64())),
]


@pytest.mark.parametrize("label,array,oracle_type", SAME_VALUES, ids=[c[0] for c in SAME_VALUES])
@pytest.mark.parametrize("start", [0, START])
def test_format_reads_like_the_same_values_in_a_format_read_before(label, array, oracle_type, start, capfd):
    array = array.slice(start)
    oracle = pa.array(array.to_pylist(), oracle_type)
    got = profile(array)
    assert capfd.readouterr().err == ""
    assert published(got) == published(profile(oracle))
    (col,) = got.columns
    assert col.null_count > 0 and col.valid_count > 0 and col.unsupported_types == []


def test_list_view_lengths_are_its_sizes_in_any_order():
    """List views may share and reorder their items: a length is the size alone."""
    items = pa.array(range(10), pa.int32())
    offsets = pa.array([6, 0, 2, 2, 0], pa.int32())
    sizes = pa.array([4, 10, 0, 3, 1], pa.int32())
    view = pa.ListViewArray.from_arrays(offsets, sizes, items, mask=pa.array([False, False, False, True, False]))
    (col,) = profile(view.slice(1)).columns
    assert (col.type_str, col.null_count, col.valid_count) == ("list", 1, 3)
    assert (col.min_str_len, col.max_str_len, col.mean_str_len) == (0, 10, pytest.approx(11 / 3))


def test_month_intervals_are_integers_of_months():
    months = [14, -3, 0, 14, 2**31 - 1, -(2**31)]
    valid = [True, True, False, True, True, True]
    buffers = [validity(valid), struct.pack(f"<{len(months)}i", *months)]
    got = core.ArrowProfiler("t", len(months))
    got.consume_batch(*HandBatch(len(months), [HandColumn(b"c", b"tiM", buffers, null_count=1)]).pointers)
    oracle = core.ArrowProfiler("t", len(months))
    oracle.consume_batch(*HandBatch(len(months), [HandColumn(b"c", b"i", buffers, null_count=1)]).pointers)
    assert published(got.finalize()) == published(oracle.finalize())
    (col,) = got.finalize().columns
    kept = [m for m, v in zip(months, valid) if v]
    assert (col.type_str, col.exact_int_sum, col.unique_exact) == ("int", sum(kept), len(set(kept)))


NO_SINGLE_TYPE = [
    ("dense union", pa.UnionArray.from_dense(pa.array([0, 1, 0], pa.int8()), pa.array([0, 0, 1], pa.int32()),
                                             [pa.array([1, 2]), pa.array(["x"])]), "+ud:0,1"),
    ("sparse union", pa.UnionArray.from_sparse(pa.array([0, 1, 1], pa.int8()),
                                               [pa.array([1, 2, 3]), pa.array(["x", "y", "z"])]), "+us:0,1"),
    ("month-day-nano interval", pa.array([(1, 2, 3), None, (0, 0, 0)], pa.month_day_nano_interval()), "tin"),
]


@pytest.mark.parametrize("label,array,fmt", NO_SINGLE_TYPE, ids=[c[0] for c in NO_SINGLE_TYPE])
def test_values_of_no_single_type_stay_null_with_the_warning(label, array, fmt, capfd):
    (col,) = profile(array, "u").columns
    assert capfd.readouterr().err == WARNING.format("u", fmt)
    assert (col.type_str, col.unsupported_types, col.null_count) == ("unknown", [fmt], len(array))


# --- views, sizes and items that lie: a clear error, before anything is read ----------------

def text_view(length, prefix=b"", buffer=0, offset=0):
    if length <= 12:
        return struct.pack("<i", length) + prefix.ljust(12, b"\0")
    return struct.pack("<i4sii", length, prefix[:4].ljust(4, b"\0"), buffer, offset)


def view_column(views, data, sizes, valid=None, fmt=b"vu"):
    buffers = [None if valid is None else validity(valid), b"".join(views), *data,
               struct.pack(f"<{len(sizes)}q", *sizes)]
    return HandColumn(b"v", fmt, buffers)


def list_view_column(offsets, sizes, fmt=b"+vl"):
    """A list view column and the 10 items of its child."""
    code = "i" if fmt == b"+vl" else "q"
    return HandColumn(b"v", fmt, [None, struct.pack(f"<{len(offsets)}{code}", *offsets),
                                  struct.pack(f"<{len(sizes)}{code}", *sizes)]), 10


BAD = [
    # label, column, number of items of a list view's child (None: no child), message fragment
    ("view of negative length", view_column([text_view(3), text_view(-1)], [], []), None,
     "view at row 1 has a negative length (-1)"),
    ("view into a missing data buffer", view_column([text_view(20, b"abcd", 1, 0), text_view(1)], [b"x" * 40], [40]), None,
     "view at row 0 names data buffer 1 of 1"),
    ("view with a negative buffer index", view_column([text_view(20, b"abcd", -2, 0), text_view(1)], [b"x" * 40], [40]), None,
     "view at row 0 names data buffer -2 of 1"),
    ("view past its data buffer", view_column([text_view(20, b"abcd", 0, 30), text_view(1)], [b"x" * 40], [40]), None,
     "view at row 0 ends past data buffer 0 of 40 bytes (offset 30 + length 20)"),
    ("view at a negative offset", view_column([text_view(20, b"abcd", 0, -8), text_view(1)], [b"x" * 40], [40]), None,
     "view at row 0 has a negative offset (-8)"),
    ("binary view past its data buffer", view_column([text_view(13, b"ab", 0, 0), text_view(1)], [b"x" * 12], [12], fmt=b"vz"),
     None, "view at row 0 ends past data buffer 0 of 12 bytes (offset 0 + length 13)"),
    ("list view of negative size", *list_view_column([0, 2], [2, -1]), "list view at row 1 has a negative size (-1)"),
    ("list view at a negative offset", *list_view_column([-4, 0], [1, 1]),
     "list view at row 0 has a negative offset (-4)"),
    ("list view past its items", *list_view_column([0, 8], [2, 3]),
     "list view at row 1 ends past its 10 items (offset 8 + size 3)"),
    ("large list view past its items", *list_view_column([0, 2**40], [2, 1], fmt=b"+vL"),
     "list view at row 1 ends past its 10 items (offset 1099511627776 + size 1)"),
]


def list_batch(n, col, items):
    """A hand batch whose one list column has a child of `items` int32 items."""
    batch = HandBatch(n, [col])
    kid_schema, kid_array = ArrowSchema(), ArrowArray()
    kid_schema.format = b"i"
    kid_array.length = items
    kids_s = (ctypes.POINTER(ArrowSchema) * 1)(ctypes.pointer(kid_schema))
    kids_a = (ctypes.POINTER(ArrowArray) * 1)(ctypes.pointer(kid_array))
    batch._keep += [kid_schema, kid_array, kids_s, kids_a]
    schema, array = batch.schema.children[0].contents, batch.array.children[0].contents
    schema.n_children = array.n_children = 1
    schema.children = ctypes.cast(kids_s, type(batch.schema.children))
    array.children = ctypes.cast(kids_a, type(batch.array.children))
    return batch


@pytest.mark.parametrize("label,col,items,message", BAD, ids=[c[0] for c in BAD])
def test_views_and_sizes_that_lie_are_refused(label, col, items, message):
    n = 2
    batch = HandBatch(n, [col]) if items is None else list_batch(n, col, items)
    profiler = core.ArrowProfiler("t", n)
    with pytest.raises(RuntimeError) as err:
        profiler.consume_batch(*batch.pointers)
    assert str(err.value) == "[quarn] Malformed Arrow batch: column 0 ('v'): " + message
    assert batch.calls == ["array", "schema"]


def test_null_rows_of_views_and_list_views_are_not_read():
    """A null row may hold any view or size: nothing there is read or checked."""
    garbage = text_view(99, b"zzzz", 7, -5)
    views = view_column([text_view(2, b"ok"), garbage, text_view(20, b"abcd", 0, 4)], [b"y" * 30], [30],
                        valid=[True, False, True])
    sizes, _ = list_view_column([0, -9, 1], [2, -9, 3])
    sizes.buffers[0] = validity([True, False, True])
    for col, child in [(views, None), (sizes, 10)]:
        batch = HandBatch(3, [col]) if child is None else list_batch(3, col, child)
        profiler = core.ArrowProfiler("t", 3)
        profiler.consume_batch(*batch.pointers)
        (result,) = profiler.finalize().columns
        assert (result.null_count, result.valid_count, result.max_str_len) == (1, 2, 20 if child is None else 3)


@pytest.mark.parametrize("fmt,items,message", [
    (b"+w:3", 8, "fixed-size list holds 8 items, its rows need 9"),
    (b"w:1073741824", None, "elements of fixed size 1073741824 overflow the addressable range"),
])
def test_fixed_sizes_that_lie_are_refused(fmt, items, message):
    n = 2
    col = HandColumn(b"v", fmt, [None] if fmt.startswith(b"+") else [None, b"\0" * 8], offset=1)
    if items is None:
        col.offset = 2**31
        batch = HandBatch(n, [col])
    else:
        batch = list_batch(n, col, items)
    profiler = core.ArrowProfiler("t", n)
    with pytest.raises(RuntimeError) as err:
        profiler.consume_batch(*batch.pointers)
    assert message in str(err.value)
    assert str(err.value).startswith("[quarn] Malformed Arrow batch: column 0 ('v'): ")
    assert batch.calls == ["array", "schema"]


def test_struct_offset_moves_views_and_sizes_with_the_rows():
    """Under struct nulls the rows' buffers are rebased to the whole byte: a
    view column's data buffers stay, its views move, a list view's offsets and
    sizes move, a fixed-size list has only its validity."""
    n = 40
    fields = {
        "t": (pa.array([pick(i, WORDS) for i in range(n)], pa.string_view()), pa.string()),
        "b": (pa.array([pick(i, [w.encode() for w in WORDS]) for i in range(n)], pa.binary_view()), pa.binary()),
        "l": (pa.array([pick(i, LISTS) for i in range(n)], pa.list_view(pa.int8())), pa.list_(pa.int8())),
        "L": (pa.array([pick(i, LISTS) for i in range(n)], pa.large_list_view(pa.int8())), pa.list_(pa.int8())),
        "f": (pa.array([pick(i, [b"ab", b"cd", b"ef"]) for i in range(n)], pa.binary(2)), pa.binary()),
        "w": (pa.array([pick(i, [[1, 2], [3, 4]]) for i in range(n)], pa.list_(pa.int8(), 2)), pa.list_(pa.int8())),
    }
    mask = pa.array([i % 5 == 1 for i in range(n)])
    array = pa.StructArray.from_arrays([a for a, _ in fields.values()], names=list(fields), mask=mask).slice(13, 20)
    profiler = core.ArrowProfiler("s", len(array))
    exported = export_batch(array)
    profiler.consume_batch(*exported.pointers)
    got = profiler.finalize()
    # The oracle: the flattened fields (struct nulls folded in) in the formats read before.
    oracle = pa.record_batch({name: pa.array(flat.to_pylist(), oracle_type)
                              for (name, (_, oracle_type)), flat in zip(fields.items(), array.flatten())})
    expected = core.ArrowProfiler("s", len(array))
    consume(expected, oracle)
    assert published(got) == published(expected.finalize())
    assert all(c.null_count >= 4 for c in got.columns)
