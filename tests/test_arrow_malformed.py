"""Arrow batches whose structure lies, built by hand with ctypes, and struct
slices read against pyarrow.compute.

Each malformed batch is consumed in a subprocess, because before the checks
they ended the interpreter with SIGSEGV or published heap contents as values:
the process must live, raise one clean RuntimeError and release the batch
exactly once."""

import json
import os
import subprocess
import sys
import textwrap

import pyarrow as pa
import pyarrow.compute as pc
import pytest

import tolvane_core as core
from arrow_structs import export_batch

TESTS = os.path.dirname(os.path.abspath(__file__))

# The batch every case starts from: 4 rows, an int32 column "a" and a text column "t".
BASE = """
import ctypes, struct
from arrow_structs import ArrowArray, ArrowSchema, HandBatch, HandColumn, validity
batch = HandBatch(4, [
    HandColumn(b"a", b"i", [None, struct.pack("<4i", 1, 2, 3, 4)]),
    HandColumn(b"t", b"u", [None, struct.pack("<5i", 0, 1, 2, 3, 4), b"wxyz"]),
])
schema_child = lambda i: batch.schema.children[i].contents
array_child = lambda i: batch.array.children[i].contents
"""

# label, mutation of `batch`, fragment of the message
MALFORMED = [
    ("children of lengths 100 and 1", "batch.array.length = 100; array_child(0).length = 100; array_child(1).length = 1",
     "column 1 ('t'): child array holds 1 rows, the batch needs 100"),
    ("parent longer than its children", "batch.array.length = 6", "child array holds 4 rows, the batch needs 6"),
    ("parent offset past its children", "batch.array.offset = 3", "child array holds 4 rows, the batch needs 7"),
    ("null array children pointer", "batch.array.children = ctypes.POINTER(ctypes.POINTER(ArrowArray))()",
     "array children pointer is null"),
    ("null schema children pointer", "batch.schema.children = ctypes.POINTER(ctypes.POINTER(ArrowSchema))()",
     "schema children pointer is null"),
    ("one null array child", "batch.array.children[1] = ctypes.POINTER(ArrowArray)()", "array child 1 is null"),
    ("one null schema child", "batch.schema.children[0] = ctypes.POINTER(ArrowSchema)()", "schema child 0 is null"),
    ("negative child count", "batch.schema.n_children = -2; batch.array.n_children = -2", "child count is negative"),
    ("child offset of minus 1e8", "array_child(0).offset = -100000000", "column 0 ('a'): offset is negative"),
    ("negative batch length", "batch.array.length = -1", "length is negative"),
    ("negative buffer count", "array_child(0).n_buffers = -3", "buffer count is negative"),
    ("offset plus length overflows", "array_child(0).offset = 2**63 - 2", "offset + length overflows"),
    ("text offsets that decrease", "array_child(1).buffers[1] = ctypes.cast(ctypes.create_string_buffer("
     "struct.pack('<5i', 0, 3, 1, 3, 4)), ctypes.c_void_p)", "text offsets decrease at row 1 (3 then 1)"),
    ("negative first text offset", "array_child(1).buffers[1] = ctypes.cast(ctypes.create_string_buffer("
     "struct.pack('<5i', -100000, 1, 2, 3, 4)), ctypes.c_void_p)", "first text offset is negative"),
    ("binary offsets that decrease", "schema_child(1).format = b'z'; array_child(1).buffers[1] = ctypes.cast("
     "ctypes.create_string_buffer(struct.pack('<5i', 0, 3, 1, 3, 4)), ctypes.c_void_p)",
     "value offsets decrease at row 1 (3 then 1)"),
    ("list offsets that decrease", "schema_child(1).format = b'+l'; kid = ArrowSchema(); kid.format = b'i'; "
     "batch._keep.append(kid); kids = (ctypes.POINTER(ArrowSchema) * 1)(ctypes.pointer(kid)); batch._keep.append(kids); "
     "schema_child(1).n_children = 1; schema_child(1).children = ctypes.cast(kids, type(batch.schema.children)); "
     "ka = ArrowArray(); ka.length = 8; batch._keep.append(ka); "
     "items = (ctypes.POINTER(ArrowArray) * 1)(ctypes.pointer(ka)); batch._keep.append(items); "
     "array_child(1).n_children = 1; array_child(1).children = ctypes.cast(items, type(batch.array.children)); "
     "array_child(1).n_buffers = 2; array_child(1).buffers[1] = ctypes.cast("
     "ctypes.create_string_buffer(struct.pack('<5i', 0, 2, -5, 3, 4)), ctypes.c_void_p)",
     "value offsets decrease at row 1 (2 then -5)"),
    ("dictionary in the schema only",
     "d = ArrowSchema(); d.format = b'u'; batch._keep.append(d); "
     "schema_child(0).dictionary = ctypes.pointer(d)", "column 0 ('a'): dictionary array is null"),
    ("nested child counts differ", "schema_child(0).format = b'+l'; kid = ArrowSchema(); kid.format = b'i'; "
     "batch._keep.append(kid); kids = (ctypes.POINTER(ArrowSchema) * 1)(ctypes.pointer(kid)); batch._keep.append(kids); "
     "schema_child(0).n_children = 1; schema_child(0).children = ctypes.cast(kids, type(batch.schema.children))",
     "column 0 ('a'): child count differs: schema=1 array=0"),
    ("nested child pointer null", "schema_child(0).format = b'+l'; schema_child(0).n_children = 1; "
     "array_child(0).n_children = 1", "column 0 ('a'): schema children pointer is null"),
    ("self-nested past 64 levels", "s0 = batch.schema.children[0]; a0 = batch.array.children[0]; batch._keep += [s0, a0]; "
     "schema_child(0).n_children = 1; schema_child(0).children = ctypes.pointer(s0); "
     "array_child(0).n_children = 1; array_child(0).children = ctypes.pointer(a0)", "nested deeper than 64 levels"),
    ("control bytes in a name are escaped", "schema_child(0).name = b'\\x1b]0;x\\x07'; array_child(0).length = 1",
     "column 0 ('\\x1b]0;x\\x07'): child array holds 1 rows"),
]

SCRIPT = """
import sys
sys.path.insert(0, {tests!r})
{base}
{mutation}
import tolvane_core as core
profiler = core.ArrowProfiler("t", 4)
try:
    profiler.consume_batch(*batch.pointers)
    outcome = "accepted"
except RuntimeError as err:
    outcome = str(err)
print(json.dumps({{"outcome": outcome, "calls": batch.calls}}))
"""

# After a refusal the profiler is still usable.
AFTER = """
# The profiler is still usable: it was left new, and a good batch sets it up.
good = HandBatch(1, [HandColumn(b"a", b"i", [None, struct.pack("<i", 7)])])
profiler.consume_batch(*good.pointers)
print(json.dumps({"max": profiler.finalize().columns[0].val_max}))
"""


@pytest.mark.parametrize("mutation, fragment", [c[1:] for c in MALFORMED], ids=[c[0] for c in MALFORMED])
def test_malformed_batch_is_refused_cleanly_and_released_once(mutation, fragment):
    code = "import json\n" + SCRIPT.format(tests=TESTS, base=BASE, mutation=mutation) + AFTER
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr  # a signal would show as a negative code
    first, second = [json.loads(line) for line in run.stdout.splitlines()]
    assert first["outcome"].startswith("[quarn] Malformed Arrow batch: ")
    assert fragment in first["outcome"]
    assert "\x1b" not in first["outcome"] and "\x07" not in first["outcome"]
    assert first["calls"] == ["array", "schema"]
    assert second == {"max": 7.0}


def test_well_formed_base_batch_is_accepted():
    code = "import json\n" + SCRIPT.format(tests=TESTS, base=BASE, mutation="")
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    first = json.loads(run.stdout.splitlines()[0])
    assert first == {"outcome": "accepted", "calls": ["array", "schema"]}


# --- struct slices and struct validity, against pyarrow.compute -----------------

@pytest.mark.parametrize("values", [
    pa.array([[1, 2], [], None, [3, 4, 5], [6], [7, 8]]),
    pa.array([b"ab", b"", None, b"xyz", b"q", b"rs"]),
], ids=["list", "binary"])
def test_struct_null_rows_are_null_in_columns_read_by_length(values):
    """A row null at the struct is null in a list or binary column too, and
    the other rows keep their lengths."""
    array = pa.StructArray.from_arrays([values], names=["v"], mask=pa.array([False, True] * 3)).slice(1)
    profiler = core.ArrowProfiler("s", len(array))
    exported = export_batch(array)
    profiler.consume_batch(*exported.pointers)
    col = profiler.finalize().columns[0]
    lengths = [len(v) for v in array.flatten()[0].to_pylist() if v is not None]
    assert (col.null_count, col.valid_count) == (len(array) - len(lengths), len(lengths))
    assert (col.min_str_len, col.max_str_len) == (min(lengths), max(lengths))


def struct_of(n, mask=None):
    ints = pa.array([None if i % 5 == 3 else i * 3 - 7 for i in range(n)], pa.int64())
    floats = pa.array([i / 4 for i in range(n)], pa.float64())
    texts = pa.array([None if i % 7 == 2 else f"v{i % 11}" for i in range(n)], pa.string())
    flags = pa.array([i % 3 == 0 for i in range(n)], pa.bool_())
    return pa.StructArray.from_arrays([ints, floats, texts, flags], names=["i", "f", "t", "b"],
                                      mask=None if mask is None else pa.array(mask))


SLICES = [
    ("offset 5", lambda: struct_of(10).slice(5)),
    ("offset 3 length 4", lambda: struct_of(10).slice(3, 4)),
    ("offset 13 across a byte", lambda: struct_of(40).slice(13, 20)),
    ("struct nulls", lambda: struct_of(30, [i % 4 == 1 for i in range(30)])),
    ("struct nulls and offset", lambda: struct_of(30, [i % 4 == 1 for i in range(30)]).slice(9, 17)),
    ("every row null at the struct", lambda: struct_of(6, [True] * 6).slice(1)),
]


@pytest.mark.parametrize("make", [c[1] for c in SLICES], ids=[c[0] for c in SLICES])
def test_struct_offset_and_validity_are_honoured(make):
    array = make()
    profiler = core.ArrowProfiler("s", len(array))
    exported = export_batch(array)
    profiler.consume_batch(*exported.pointers)
    assert exported.released()
    result = {c.name: c for c in profiler.finalize().columns}
    # flatten() applies the struct's offset and validity to every field.
    for name, field in zip(["i", "f", "t", "b"], array.flatten()):
        col = result[name]
        valid = field.drop_null()
        assert (col.total_count, col.null_count, col.valid_count) == (len(array), field.null_count, len(valid)), name
        if name == "t":
            assert col.top_values == sorted(set(valid.to_pylist())), name
            continue
        if len(valid) == 0:
            continue
        numbers = pc.cast(valid, pa.float64())
        extremes = pc.min_max(numbers)
        assert (col.val_min, col.val_max) == (extremes["min"].as_py(), extremes["max"].as_py()), name
        assert col.mean == pytest.approx(pc.mean(numbers).as_py(), rel=1e-12), name
        if name == "i":
            assert col.exact_int_sum == pc.sum(valid).as_py()
