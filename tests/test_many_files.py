"""Many files profiled as one table: a list, a folder, a glob; the same
columns or a union by name; text through the native reader, Parquet and
Feather through the Arrow stream.

The oracle is one file of the same rows: the rows are written with Python's
csv module once whole and once cut into parts, and the two profiles must
agree to the byte in their JSON (small files keep every number in the sample,
so the histograms agree too).
"""

import csv
import json
import os
import random
import subprocess
import sys

import pyarrow as pa
import pyarrow.feather as feather
import pyarrow.parquet as pq
import pytest

import quarn
import tolvane_core as core

from conftest import without_scan_time

HEADER = ["id", "price", "city", "member", "code", "late", "note"]


def _rows(count=300, seed=7, switch=60, late_from=150, line_breaks=False, wrong_every=0):
    """Rows whose types the type sample must see across the files: `code` is
    whole numbers in the first `switch` rows and decimals later, `late` stays
    empty until row `late_from`, `note` holds commas, quotes and null words (and
    quoted line ends with `line_breaks`); every `wrong_every`-th record has a
    field too many."""
    rng = random.Random(seed)
    breaks = ["two\nlines", "crlf\r\nin it"] if line_breaks else []
    rows = []
    for i in range(count):
        row = [
            str(i + 1),
            "" if i % 17 == 3 else f"{rng.uniform(0, 500):.3f}",
            rng.choice(["Oslo", "Lima", "Paris, TX", 'The "Hague"', "NA", ""]),
            rng.choice(["true", "false", ""]),
            str(rng.randint(0, 90)) if i < switch else f"{rng.uniform(0, 90):.2f}",
            "" if i < late_from else str(rng.randint(-5, 5)),
            rng.choice(["", "a, b", "x", "None", "long " * rng.randint(1, 4)] + breaks),
        ]
        rows.append(row + ["extra"] if wrong_every and i % wrong_every == 5 else row)
    return rows


def _write(path, rows, header=HEADER):
    with open(path, "w", newline="") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow(header)
        writer.writerows(rows)
    return str(path)


def _same_name(profile):
    profile.file_path = "x"
    profile.file_name = "x"
    return without_scan_time(profile.to_json())


# Cuts of the 300 rows into parts: uneven sizes, a part of one row, a part
# of no rows (a header only).
CUTS = [0, 40, 41, 41, 200, 300]


@pytest.fixture
def parts(tmp_path):
    """(the one file, the folder of its parts in file order, the parts' paths).
    The folder also holds an empty file and files that are passed over."""
    rows = _rows()
    one = _write(tmp_path / "one.csv", rows)
    folder = tmp_path / "daily"
    folder.mkdir()
    paths = []
    for k in range(len(CUTS) - 1):
        paths.append(_write(folder / f"2026-01-{k + 1:02d}.csv", rows[CUTS[k]:CUTS[k + 1]]))
        if k == 1:
            empty = folder / "2026-01-02b.csv"
            empty.write_bytes(b"")
            paths.append(str(empty))
    (folder / "_SUCCESS").write_text("")
    (folder / ".hidden.csv").write_text("other,columns\n1,2\n")
    (folder / "README").write_text("not a table")
    return one, folder, paths


@pytest.mark.parametrize("how", ["list", "folder", "glob", "tuple of path objects"])
def test_parts_profile_as_the_one_file_of_their_rows(parts, how):
    one, folder, paths = parts
    source = {"list": paths, "folder": str(folder), "glob": str(folder / "2026-*.csv"),
              "tuple of path objects": tuple(map(os.fspath, paths))}[how]
    expected = quarn.profile(one)
    got = quarn.profile(source)
    assert got.num_rows == 300
    assert _same_name(got) == _same_name(expected)


MOMENTS = {"mean", "std", "variance", "skewness", "kurtosis", "r"}


def _split_free(profile):
    """The JSON report as a dict without what depends on how the rows were cut
    into chunks (the sample's histogram), with the moments apart: (rest, moments)."""
    report = json.loads(profile.to_json())
    for key in ("scan_time_ms", "file_name", "file_path"):
        report.pop(key, None)
    moments = []

    def strip(node):
        if isinstance(node, dict):
            node.pop("histogram_bins", None)
            for key in sorted(node):
                if key in MOMENTS and isinstance(node[key], float):
                    moments.append(node.pop(key))
                else:
                    strip(node[key])
        elif isinstance(node, list):
            for item in node:
                strip(item)

    strip(report)
    return report, moments


@pytest.mark.parametrize("files, line_ends", [
    (12, ["\n"]),                  # equal files: read in runs of whole files, one per thread
    (9, ["\r\n", "\n", "\r\n"]),  # each file's line ends found on its own
    (30, ["\n"]),                  # more files than rows of some runs' files
])
def test_many_similar_files_profile_as_the_one_file_of_their_rows(tmp_path, files, line_ends):
    rows = _rows(8000, seed=files, switch=6000, late_from=6500, line_breaks=True, wrong_every=997)
    one = tmp_path / "one.csv"
    with open(one, "w", newline="") as f:
        csv.writer(f, lineterminator="\n").writerows([HEADER] + rows)
    folder = tmp_path / "parts"
    folder.mkdir()
    cuts = [len(rows) * k // files for k in range(files + 1)]
    for k in range(files):
        with open(folder / f"part-{k:03d}.csv", "w", newline="") as f:
            f.write("\ufeff" if k == 4 else "")  # a byte-order mark in one part
            csv.writer(f, lineterminator=line_ends[k % len(line_ends)]).writerows(
                [HEADER] + rows[cuts[k]:cuts[k + 1]])
    expected = quarn.profile(str(one))
    got = quarn.profile(str(folder))
    assert got.num_rows == expected.num_rows == sum(1 for row in rows if len(row) == len(HEADER))
    want, want_moments = _split_free(expected)
    have, have_moments = _split_free(got)
    assert have == want
    assert have_moments == pytest.approx(want_moments, rel=1e-9)
    # Typed past the type sample, in a later file of a run: `late` by its first
    # value; `code` stays int, its decimals mismatches.
    assert got["late"].type_str == "int"
    good = [row for row in rows if len(row) == len(HEADER)]
    assert got["code"].type_mismatch_count == sum("." in row[4] for row in good) > 0


def test_the_type_sample_reads_across_the_files(parts):
    _, folder, _ = parts
    columns = {c.name: c for c in quarn.profile(str(folder)).columns}
    # Whole numbers fill the first file; decimals come later, within the sample.
    assert columns["code"].type_str == "float" and columns["code"].type_mismatch_count == 0
    assert columns["late"].type_str == "int" and columns["late"].null_count == 150


def test_names_say_what_was_profiled(parts):
    _, folder, paths = parts
    by_folder = quarn.profile(str(folder))
    assert (by_folder.file_path, by_folder.file_name) == (str(folder), "daily (6 files)")
    pattern = str(folder / "2026-01-0[12]*.csv")
    by_glob = quarn.profile(pattern)
    assert (by_glob.file_path, by_glob.file_name) == (pattern, "2026-01-0[12]*.csv (3 files)")
    by_list = quarn.profile(paths[:2])
    assert (by_list.file_path, by_list.file_name) == (str(folder), "2026-01-01.csv \u2026 2026-01-02.csv (2 files)")
    assert repr(by_list).startswith("<DatasetProfile '2026-01-01.csv \u2026 2026-01-02.csv (2 files)' 41 rows")
    assert quarn.profile(paths[:2], name="January").file_name == "January"
    assert json.loads(by_list.to_json())["file_name"] == by_list.file_name


def test_the_order_of_a_list_is_the_order_of_the_rows(parts):
    _, _, paths = parts
    forward = quarn.profile(paths)
    backward = quarn.profile(paths[::-1])
    # The same rows: the same counts and values; only what depends on order may differ.
    for a, b in zip(forward.columns, backward.columns):
        assert (a.name, a.type_str, a.null_count, a.unique_exact, a.top_values) == \
               (b.name, b.type_str, b.null_count, b.unique_exact, b.top_values)


def test_sampling_takes_rows_from_every_file(parts):
    _, _, paths = parts
    non_empty = [p for p in paths if os.path.getsize(p) > 0]
    sampled = quarn.profile(non_empty, is_sampled=True, sample_size=10)
    assert sampled.is_sampled
    # 5 files, 2 rows each at most; the header-only file has none.
    assert sampled.num_rows == 2 + 1 + 0 + 2 + 2
    assert sorted(map(int, sampled["id"].top_values)) == [1, 2, 41, 42, 43, 201, 202]


def test_progress_counts_the_bytes_of_every_file(parts):
    _, _, paths = parts
    counter = core.ProgressCounter()
    core.profile_files(paths, progress_counter=counter)
    assert counter.bytes_done == sum(os.path.getsize(p) for p in paths)


@pytest.mark.parametrize("header, problem", [
    (["id", "price", "city", "member", "code", "late"], "missing 'note'"),
    (HEADER + ["extra"], "extra 'extra'"),
    (["id", "cost", "city", "member", "code", "late", "note"], "missing 'price'; extra 'cost'"),
    (["price", "id", "city", "member", "code", "late", "note"],
     "the same columns in another order ('price', 'id', 'city', 'member', 'code', 'late', 'note')"),
], ids=["missing", "extra", "renamed", "reordered"])
def test_text_files_of_other_columns_are_refused_naming_them(tmp_path, header, problem):
    first = _write(tmp_path / "a.csv", _rows(5))
    second = _write(tmp_path / "b.csv", [row[:len(header)] for row in _rows(5)], header)
    with pytest.raises(RuntimeError) as err:
        quarn.profile([first, second])
    assert str(err.value) == f"[quarn] The columns of {second} differ from those of {first}: {problem}"


def test_union_of_text_files_is_the_one_file_with_empty_fields(tmp_path):
    rng = random.Random(3)
    a = [[str(i), f"{rng.uniform(0, 9):.2f}", rng.choice("xyz")] for i in range(50)]
    b = [[rng.choice("pq"), str(i), str(i * 3 + rng.randint(0, 2))] for i in range(40)]
    first = _write(tmp_path / "a.csv", a, ["id", "x", "tag"])
    second = _write(tmp_path / "b.csv", b, ["label", "id", "y"])
    # The oracle: one file with every column, empty where a file has none.
    union = ["id", "x", "tag", "label", "y"]
    oracle = _write(tmp_path / "all.csv",
                    [[i, x, t, "", ""] for i, x, t in a] + [[i, "", "", lab, y] for lab, i, y in b], union)
    got = quarn.profile([first, second], union=True)
    assert [c.name for c in got.columns] == union
    assert _same_name(got) == _same_name(quarn.profile(oracle))
    assert got["x"].null_count == 40 and got["label"].null_count == 50
    assert got.correlations  # id and y move together in b's rows


def test_a_union_counts_every_cell_of_a_file_in_the_columns_it_lacks(tmp_path):
    first = _write(tmp_path / "a.csv", [["1", "2"], ["3", "4"]], ["id", "x"])
    # One record of the wrong width, which every column of the table counts.
    second = _write(tmp_path / "b.csv", [["5", "6"], ["7", "8", "9"], ["10", "11"]], ["id", "y"])
    got = quarn.profile([first, second], union=True)
    assert [c.total_count for c in got.columns] == [5, 5, 5]
    assert (got["x"].null_count, got["y"].null_count) == (3, 2)
    merged = quarn.profile_state(first).merge(quarn.profile_state(second), union=True)
    assert _same_name(got) == _same_name(merged.finalize())


def test_union_pairs_a_repeated_name_with_its_repeat(tmp_path):
    first = _write(tmp_path / "a.csv", [["1", "2"]], ["v", "v"])
    second = _write(tmp_path / "b.csv", [["3", "4", "5"]], ["v", "w", "v"])
    got = quarn.profile([first, second], union=True)
    assert [c.name for c in got.columns] == ["v", "v", "w"]
    assert [c.exact_int_sum for c in got.columns] == [4, 7, 4]


def test_empty_files_are_passed_over_unless_all_are_empty(tmp_path):
    empty = tmp_path / "empty.csv"
    empty.write_bytes(b"")
    data = _write(tmp_path / "data.csv", _rows(3))
    assert quarn.profile([str(empty), data, str(empty)]).num_rows == 3
    with pytest.raises(RuntimeError, match="No columns found in"):
        quarn.profile([str(empty), str(empty)])


def test_what_names_no_files_is_refused(tmp_path):
    with pytest.raises(quarn.UnsupportedSourceError, match="cannot profile a builtins.list"):
        quarn.profile([])
    with pytest.raises(FileNotFoundError, match="No files match"):
        quarn.profile(str(tmp_path / "*.csv"))
    (tmp_path / "notes.md").write_text("# notes")
    with pytest.raises(FileNotFoundError, match="No files of a known format"):
        quarn.profile(tmp_path)
    with pytest.raises(FileNotFoundError):
        quarn.profile([str(tmp_path / "missing.csv")])
    with pytest.raises(TypeError, match="holds paths"):
        quarn.profile(["a.csv", 3])


def test_files_of_several_formats_are_refused(tmp_path):
    text = _write(tmp_path / "a.csv", _rows(3))
    table = tmp_path / "b.parquet"
    pq.write_table(pa.table({"id": [1]}), table)
    with pytest.raises(quarn.UnsupportedSourceError, match="of one format: .* is csv, .* is parquet"):
        quarn.profile([text, str(table)])


def test_compressed_and_converted_files_join_the_table(tmp_path):
    import gzip
    rows = _rows(30)
    plain = _write(tmp_path / "a.csv", rows[:10])
    packed = tmp_path / "b.csv.gz"
    packed.write_bytes(gzip.compress(open(_write(tmp_path / "b.src", rows[10:20]), "rb").read()))
    wide = tmp_path / "c.csv"  # UTF-16 by its byte-order mark: read through a UTF-8 copy
    wide.write_bytes(open(_write(tmp_path / "c.src", rows[20:]), encoding="utf-8").read().encode("utf-16"))
    got = quarn.profile([plain, str(packed), str(wide)])
    expected = quarn.profile(_write(tmp_path / "one.csv", rows))
    assert _same_name(got) == _same_name(expected)


def test_errors_name_the_users_file_not_its_copy(tmp_path):
    plain = _write(tmp_path / "a.csv", _rows(3))
    wide = tmp_path / "c.csv"
    wide.write_bytes("other,header\n1,2\n".encode("utf-16"))
    with pytest.raises(RuntimeError) as err:
        quarn.profile([plain, str(wide)])
    assert f"The columns of {wide} differ from those of {plain}" in str(err.value)
    assert "/proc/self/fd" not in str(err.value)


# --- Parquet and Feather -----------------------------------------------------------------

def _arrow_table(count=120, seed=5):
    rng = random.Random(seed)
    return pa.table({
        "id": pa.array(range(count), pa.int64()),
        "score": [None if i % 9 == 0 else rng.uniform(-1, 1) for i in range(count)],
        "city": [rng.choice(["Oslo", "Lima", None]) for _ in range(count)],
        "ok": [rng.random() < 0.5 for _ in range(count)],
    })


def _write_arrow(path, table):
    if str(path).endswith(".parquet"):
        pq.write_table(table, path)
    else:
        feather.write_feather(table, path)
    return str(path)


@pytest.mark.parametrize("suffix", [".parquet", ".feather"])
def test_arrow_parts_profile_as_their_concatenation(tmp_path, suffix):
    table = _arrow_table()
    paths = [_write_arrow(tmp_path / f"p{k}{suffix}", table.slice(start, 40))
             for k, start in enumerate(range(0, 120, 40))]
    expected = quarn.profile(table)
    for source in (paths, str(tmp_path), str(tmp_path / f"p*{suffix}")):
        got = quarn.profile(source, batch_size=16)
        assert got.num_rows == 120
        assert _same_name(got) == _same_name(expected)


def test_arrow_types_are_unified_and_a_union_fills_nulls(tmp_path):
    first = _write_arrow(tmp_path / "a.parquet", pa.table({"id": pa.array([1, 2], pa.int32()), "x": [1.5, 2.5]}))
    second = _write_arrow(tmp_path / "b.parquet", pa.table({"y": ["u", "v", "w"], "id": pa.array([3, 4, 5], pa.int64())}))
    with pytest.raises(RuntimeError, match=r"The columns of .*b.parquet differ from those of .*a.parquet: missing 'x'; extra 'y'"):
        quarn.profile([first, second])
    got = quarn.profile([first, second], union=True)
    oracle = pa.table({"id": pa.array([1, 2, 3, 4, 5], pa.int64()), "x": [1.5, 2.5, None, None, None],
                       "y": [None, None, "u", "v", "w"]})
    assert _same_name(got) == _same_name(quarn.profile(oracle))


def test_arrow_files_in_another_column_order_are_refused_as_text_files_are(tmp_path):
    first = _write_arrow(tmp_path / "a.parquet", pa.table({"id": [1], "x": [2.5]}))
    second = _write_arrow(tmp_path / "b.parquet", pa.table({"x": [3.5], "id": [2]}))
    with pytest.raises(quarn.SourceReadError) as err:
        quarn.profile([first, second])
    assert str(err.value) == (f"[quarn] The columns of {second} differ from those of {first}: "
                              "the same columns in another order ('x', 'id')")


def test_arrow_columns_that_cannot_be_one_column_are_refused(tmp_path):
    first = _write_arrow(tmp_path / "a.parquet", pa.table({"id": [1, 2]}))
    second = _write_arrow(tmp_path / "b.parquet", pa.table({"id": pa.array([[1], [2]])}))
    with pytest.raises(quarn.SourceReadError, match="cannot be read as one table"):
        quarn.profile([first, second])


# --- profile_state ---------------------------------------------------------------------

def _sources(parts, tmp_path):
    """(source, options) pairs of many files: text as a list, folder and glob,
    sampled, united; Parquet and Feather parts, united."""
    one, folder, paths = parts
    a = _write(tmp_path / "a.csv", [["1", "2.5"], ["2", ""]], ["id", "x"])
    b = _write(tmp_path / "b.csv", [["u", "3"]], ["y", "id"])
    table = _arrow_table()
    parquet = [_write_arrow(tmp_path / f"p{k}.parquet", table.slice(k * 40, 40)) for k in range(3)]
    feather_parts = [_write_arrow(tmp_path / "f0.feather", table.slice(0, 60)),
                     _write_arrow(tmp_path / "f1.feather", table.slice(60).drop_columns(["city"]))]
    return {
        "list": (paths, {}),
        "folder": (str(folder), {"null_values": ["x"], "correlate": True}),
        "glob": (str(folder / "2026-*.csv"), {"name": "January"}),
        "sampled": ([p for p in paths if os.path.getsize(p) > 0], {"is_sampled": True, "sample_size": 10}),
        "text union": ([a, b], {"union": True}),
        "parquet glob": (str(tmp_path / "p*.parquet"), {"batch_size": 16}),
        "feather union": (feather_parts, {"union": True}),
    }


@pytest.mark.parametrize("kind", ["list", "folder", "glob", "sampled", "text union", "parquet glob",
                                  "feather union"])
def test_the_state_of_many_files_finalizes_into_their_profile(parts, tmp_path, kind):
    source, options = _sources(parts, tmp_path)[kind]
    state = quarn.profile_state(source, **options)
    assert isinstance(state, quarn.ProfileState)
    expected = quarn.profile(source, **options)
    got = quarn.ProfileState.from_bytes(state.to_bytes()).finalize()
    assert without_scan_time(got.to_json()) == without_scan_time(expected.to_json())
    assert (got.file_name, got.file_path, got.is_sampled, got.delimiter_sniffed) == \
        (expected.file_name, expected.file_path, expected.is_sampled, expected.delimiter_sniffed)


def test_states_of_many_files_merge_with_the_files_that_follow(parts):
    one, folder, paths = parts
    state = quarn.profile_state(paths[:3])
    state.merge(quarn.profile_state(paths[3:]))
    # `code` is whole numbers in the first part and decimals after: the merge gives the one file's types.
    assert _same_name(state.finalize()) == _same_name(quarn.profile(one))


def test_the_state_of_files_of_other_columns_is_refused(tmp_path):
    first = _write(tmp_path / "a.csv", _rows(5))
    second = _write(tmp_path / "b.csv", [row[:-1] for row in _rows(5)], HEADER[:-1])
    with pytest.raises(RuntimeError, match="differ from those of .*: missing 'note'"):
        quarn.profile_state([first, second])


# --- the command line --------------------------------------------------------------------

def test_command_line_takes_several_files_a_folder_and_a_pattern(parts):
    one, folder, paths = parts
    expected = json.loads(quarn.profile(one).to_json())["columns"]
    for argv in (paths, [str(folder)], [str(folder / "2026-*.csv")]):
        done = subprocess.run([sys.executable, "-m", "quarn", *argv, "--json"],
                              capture_output=True, text=True, timeout=120)
        assert (done.returncode, done.stderr) == (0, "")
        assert json.loads(done.stdout)["columns"] == expected


def test_command_line_union_and_its_error(tmp_path):
    first = _write(tmp_path / "a.csv", [["1", "2"]], ["id", "x"])
    second = _write(tmp_path / "b.csv", [["3", "4"]], ["id", "y"])
    refused = subprocess.run([sys.executable, "-m", "quarn", first, second], capture_output=True, text=True)
    assert refused.returncode == 1
    assert refused.stderr == (f"quarn: error: The columns of {second} differ from those of {first}: "
                              "missing 'x'; extra 'y'\n")
    united = subprocess.run([sys.executable, "-m", "quarn", first, second, "--union", "--json"],
                            capture_output=True, text=True)
    assert united.returncode == 0
    assert [c["name"] for c in json.loads(united.stdout)["columns"]] == ["id", "x", "y"]
