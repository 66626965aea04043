"""A file that changes while it is profiled: truncated by a second process
(the interpreter must live and raise), or replaced by a rename over its path
(every profile must be the profile of one of the two files)."""

import json
import os
import subprocess
import sys
import threading
import time

import pyarrow as pa
import pyarrow.feather as feather
import pytest

import tolvane_core as core

TRUNCATE_ROWS = 1_500_000

# The child profiles the file, announcing the start on stdout; the parent
# truncates the file meanwhile. The outcome is printed as one JSON line.
CHILD = """
import json, sys
path, reader = sys.argv[1], sys.argv[2]
if reader == "csv":
    import tolvane_core
    run = lambda: tolvane_core.profile(path)
else:
    import quarn
    run = lambda: quarn.profile(path, batch_size=4096)
print("start", flush=True)
try:
    result = run()
    print(json.dumps({"rows": result.num_rows}))
except RuntimeError as err:
    print(json.dumps({"error": str(err)}))
"""


def write_csv(path):
    with open(path, "w") as f:
        f.write("id,x,label\n")
        f.writelines(f"{i},{i * 0.5},L{i % 977}\n" for i in range(TRUNCATE_ROWS))


def write_ipc(path):
    n = TRUNCATE_ROWS
    table = pa.table({"id": pa.array(range(n)), "label": pa.array([f"L{i % 977}" for i in range(n)])})
    feather.write_feather(table, path, compression="uncompressed", chunksize=4096)


CHANGED = {"csv": "the file changed while it was read", "ipc": "cannot read"}


@pytest.mark.parametrize("reader, write, name", [("csv", write_csv, "big.csv"), ("ipc", write_ipc, "big.arrow")],
                         ids=["csv", "ipc"])
def test_file_truncated_during_a_profile_raises_and_the_interpreter_lives(tmp_path, reader, write, name):
    source = tmp_path / name
    write(source)
    content = source.read_bytes()
    # Cut before the child opened it: a clean profile of what is left.
    prefix = tmp_path / ("prefix" + os.path.splitext(name)[1])
    prefix.write_bytes(content[:100])
    rows_left = core.profile(str(prefix)).num_rows if reader == "csv" else None
    refused = 0
    for delay in (0.0, 0.002, 0.01, 0.03, 0.08):
        source.write_bytes(content)
        child = subprocess.Popen([sys.executable, "-c", CHILD, str(source), reader],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        assert child.stdout.readline() == "start\n"
        time.sleep(delay)
        # A second process cuts the file to a few bytes while the child reads it.
        subprocess.run(["truncate", "-s", "100", str(source)], check=True)
        out, err = child.communicate(timeout=300)
        assert child.returncode == 0, (delay, child.returncode, err)  # a signal is a negative code
        outcome = json.loads(out)
        if "error" in outcome:
            assert CHANGED[reader] in outcome["error"], outcome
            refused += 1
        else:
            # Finished before the cut (the whole old file), or opened after it.
            assert outcome["rows"] in (TRUNCATE_ROWS, rows_left), outcome
    assert refused > 0  # the cut did come in the middle of a profile


def test_truncated_mapping_is_refused_in_process(tmp_path):
    """The same in this interpreter, with the cut made from another thread at
    once: either outcome is clean, and the process goes on."""
    source = tmp_path / "t.csv"
    write_csv(source)
    cutter = threading.Thread(target=lambda: (time.sleep(0.005), os.truncate(source, 4096)))
    cutter.start()
    rows = None
    try:
        rows = core.profile(str(source)).num_rows
    except RuntimeError as err:
        assert "the file changed while it was read" in str(err)
    finally:
        cutter.join()
    left = core.profile(str(source))  # what is left profiles normally
    assert left.num_cols == 3
    # Read whole before the cut, or cut before it was opened: one file either way.
    assert rows in (None, TRUNCATE_ROWS, left.num_rows)


def test_file_replaced_during_profiles_is_always_one_file(tmp_path):
    """Two files with different headers and values are renamed over one path
    in a loop while it is profiled: a header of one with the data of the
    other would show as the wrong names or counts."""
    path = tmp_path / "live.csv"
    variants = {
        ("a", "b"): "a,b\n" + "".join(f"{i},{i}\n" for i in range(3000)),
        ("p", "q", "r"): "p,q,r\n" + "".join(f"x{i},{-i},{i}.5\n" for i in range(1000)),
    }
    staged = []
    for k, text in enumerate(variants.values()):
        stage = tmp_path / f"stage{k}.csv"
        stage.write_text(text)
        staged.append(stage)
    expected = {names: core.profile(str(staged[k])) for k, names in enumerate(variants)}
    os.link(staged[0], path)
    stop = threading.Event()

    def swap():
        k = 0
        while not stop.is_set():
            k ^= 1
            temp = tmp_path / f"swap{k}.csv"
            if temp.exists():
                temp.unlink()
            os.link(staged[k], temp)
            os.rename(temp, path)

    swapper = threading.Thread(target=swap)
    swapper.start()
    seen = set()
    try:
        for _ in range(300):
            result = core.profile(str(path))
            names = tuple(c.name for c in result.columns)
            assert names in expected, names
            want = expected[names]
            assert result.num_rows == want.num_rows
            for got, ref in zip(result.columns, want.columns):
                assert (got.type_str, got.valid_count, got.unique_exact, got.exact_int_sum) == \
                    (ref.type_str, ref.valid_count, ref.unique_exact, ref.exact_int_sum)
            seen.add(names)
    finally:
        stop.set()
        swapper.join()
    assert len(seen) == 2  # both files were met
