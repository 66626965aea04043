"""What a data person meets first: the sniffed delimiter, null words on both
paths, honest distinct counts, durations, the summary table, the readable JSON
report and the terminal layout at several widths."""

import datetime
import json
import pathlib

import jsonschema
import pandas as pd
import pyarrow as pa
import pytest
from rich.console import Console

import quarn
import tolvane_core as core
from quarn import terminal

SCHEMA = json.loads((pathlib.Path(__file__).parent.parent / "docs" / "report-schema.json").read_text())


def _sniffed(write_file):
    p = quarn.profile(write_file("semi.csv", "a;b;c\n1;x;2.5\n2;y;3.5\n3;z;\n"))
    assert [c.name for c in p.columns] == ["a", "b", "c"]
    assert (p.delimiter, p.delimiter_sniffed) == (";", True)
    assert "delimiter ';' (sniffed)" in quarn.report_text(p).splitlines()[0]


def _comma_csv_is_not_sniffed(write_file):
    # A header of one column whose records split alike on ';' is still one column
    # when the records do not agree with it.
    p = quarn.profile(write_file("one.csv", "a;b\n1;2;3\nx\n"))
    assert [c.name for c in p.columns] == ["a;b"]
    assert p.delimiter_sniffed is False
    p = quarn.profile(write_file("plain.csv", "a,b\n1,2\n"))
    assert (p.delimiter, p.delimiter_sniffed) == (",", False)


REGIONS = ["NA", "EU", "None", "NA", "-", "Asia"]


def _region_csv(write_file):
    return write_file("regions.csv", "region\n" + "\n".join(REGIONS) + "\n")


@pytest.mark.parametrize("options, nulls", [
    ({}, 3),                                                   # NA, None, NA
    ({"null_values": ["-"]}, 4),
    ({"default_nulls": False}, 0),
    ({"default_nulls": False, "null_values": ["-", "None"]}, 2),
])
def test_null_words_agree_on_the_text_and_the_arrow_path(write_file, options, nulls):
    from_text = quarn.profile(_region_csv(write_file), **options)["region"]
    from_arrow = quarn.profile(pa.table({"region": REGIONS}), **options)["region"]
    assert from_text.null_count == from_arrow.null_count == nulls
    assert from_text.top_values == from_arrow.top_values


def test_native_entries_keep_their_null_behaviour_by_default(write_file):
    path = _region_csv(write_file)
    assert core.profile(path).columns[0].null_count == 3
    profiler = core.ArrowProfiler("t", len(REGIONS))
    from quarn._arrow import consume
    consume(profiler, pa.record_batch({"region": REGIONS}))
    assert profiler.finalize().columns[0].null_count == 0


def _capped_estimate(write_file):
    days = [datetime.date(2000, 1, 1) + datetime.timedelta(days=i) for i in range(1461)]
    p = quarn.profile(pa.table({"day": pa.array(days, pa.date32())}))
    col = p["day"]
    assert col.non_null_count == 1461
    assert col.unique_approx <= col.non_null_count
    assert p.to_pandas()["distinct"][0] <= 1461


def _timedelta_column(write_file):
    df = pd.DataFrame({"wait": pd.to_timedelta([1, 2, 3, None], unit="s")})
    col = quarn.profile(df)["wait"]
    assert col.type_str == "int"
    assert (col.null_count, col.non_null_count) == (1, 3)
    assert col.unsupported_types == []
    assert "unsupported" not in quarn.report_text(quarn.profile(df))
    table = pa.table({"wait": pa.array([1500, 2000, None, 3000], pa.duration("ms"))})
    col = quarn.profile(table)["wait"]
    assert (col.exact_int_min, col.exact_int_max, col.exact_int_sum) == (1500, 3000, 6500)  # in its unit


def _to_pandas_nulls(write_file):
    p = quarn.profile(write_file("t.csv", "name,x,n\nab,1.5,3\ncde,2.5,\n"))
    table = p.to_pandas().set_index("column")
    assert table.loc["name", "mean"] is pd.NA and table.loc["name", "min"] is pd.NA
    assert table.loc["name", "max_length"] == 3
    assert table.loc["x", "int_sum"] is pd.NA and table.loc["x", "mean"] == 2.0
    assert table.loc["x", "min_length"] is pd.NA
    assert table.loc["n", "std"] is pd.NA            # one value: no deviation
    assert table.loc["n", "int_sum"] == 3
    polars = p.to_polars()
    assert polars.filter(polars["column"] == "name")["mean"].to_list() == [None]


@pytest.mark.parametrize("case", [_sniffed, _comma_csv_is_not_sniffed, _capped_estimate,
                                  _timedelta_column, _to_pandas_nulls])
def test_user_facing_case(write_file, case):
    case(write_file)


def test_columns_by_name_and_position(write_file):
    p = quarn.profile(write_file("t.csv", "a,b\n1,x\n"))
    assert p["b"].name == p.column("b").name == "b"
    assert p[0].name == "a"
    with pytest.raises(KeyError, match="'a', 'b'"):
        p["zz"]


@pytest.mark.parametrize("text, flags", [
    ("x\n1\n", ["constant"]),                                          # one value: not also high cardinality
    ("x\n1.5\n2.5\n3.5\n", []),                                        # distinct floats are no alert
    ("x\nab\ncd\nef\n", ["high cardinality"]),
])
def test_flags_do_not_contradict(write_file, text, flags):
    assert quarn.report_dict(quarn.profile(write_file("t.csv", text)))["columns"][0]["flags"] == flags


# Types are decided on the first 5000 records: a mismatch must come later.
TYPED_ROWS = "".join(f"{i},n{i},{i}.5\n" for i in range(5001))


def test_readable_report_follows_its_schema(write_file):
    p = quarn.profile(write_file("r.csv", "id,name,score\n" + TYPED_ROWS + "1,b\n3,c,x\n4,,4.5\n"))
    report = json.loads(p.to_report_json())
    jsonschema.validate(report, SCHEMA)
    assert report["schema_version"] == quarn.SCHEMA_VERSION
    assert report["dataset"]["wrong_width_records"] == 1
    assert report["dataset"]["warnings"] == ["1 record of the wrong width skipped",
                                             "1 mismatched cell in 1 column"]
    # A statistic that does not apply is null; the fixed JSON is untouched.
    assert report["columns"][1]["mean"] is None
    assert json.loads(p.to_json())["columns"][1]["mean"] is None


def test_ragged_rows_and_mismatches_lead_the_report(write_file):
    p = quarn.profile(write_file("r.csv", "a,b,c\n" + TYPED_ROWS + "3\n4,5,6,7\nx,y,1.5\n"))
    first = quarn.report_text(p, 200).splitlines()[0]
    assert first.endswith("; 2 records of the wrong width skipped; 1 mismatched cell in 1 column")
    assert "Alerts" in quarn.to_html(p).split("<h2>Columns</h2>")[0]


# A table like the one that showed the faults: names that differ only at the
# end, years, and notes a narrow layout used to drop.
WIDE = ("Cost Other,Cost Repair,Cost Total $,Year,Comment\n"
        + "".join(f"{i % 97}.5,{i * 2},{i * 3}.25,{1900 + i % 118},note {i % 5}\n" for i in range(5001))
        + "1.5,x,2.5,2017,late\n" + "1,2\n")


@pytest.mark.parametrize("width", [60, 80, 120, 200])
def test_layout_at_width(write_file, width):
    p = quarn.profile(write_file("cost.csv", WIDE))
    console = Console(width=width, color_system=None, highlight=False)
    with console.capture() as capture:
        console.print(terminal.report(p, width))
    text = capture.get()
    assert all(len(line) <= width for line in text.splitlines())
    for name in ("Cost Other", "Cost Repair", "Cost Total $", "Comment"):
        assert name in text
    assert "mismatched" in text and "bad rows" in text
    assert "1900" in text and "1,900" not in text and "2,017" not in text


@pytest.mark.parametrize("rows", [3, 200000])
def test_progress_counter_reaches_the_file_size_and_prints_nothing(write_file, capfd, rows):
    path = write_file("p.csv", "a,b\n" + "".join(f"{i},{i % 7}\n" for i in range(rows)))
    counter = core.ProgressCounter()
    assert counter.bytes_done == 0
    core.profile(path, progress_counter=counter)
    assert counter.bytes_done == pathlib.Path(path).stat().st_size
    assert capfd.readouterr() == ("", "")


def test_progress_bar_only_on_a_terminal_for_large_files():
    from quarn import _progress

    class Tty:
        def isatty(self):
            return True

    assert _progress.wanted(True, _progress.MIN_BYTES, Tty())
    assert not _progress.wanted(True, _progress.MIN_BYTES - 1, Tty())
    assert not _progress.wanted(False, _progress.MIN_BYTES, Tty())
    assert not _progress.wanted(True, _progress.MIN_BYTES, object())


@pytest.mark.parametrize("array, type_str", [
    (pa.array([[1, 2], [], None, [3, 4, 5]]), "list"),
    (pa.array([[1], [2, 3]] * 2, pa.large_list(pa.int64())), "list"),
    (pa.array([[("a", 1)], None, [("b", 2), ("c", 3)]], pa.map_(pa.string(), pa.int64())), "map"),
    (pa.array([b"ab", b"", None, b"\xff\x00\x01"]), "binary"),
    (pa.array([b"ab", b"cd"], pa.large_binary()), "binary"),
])
def test_lists_maps_and_binary_by_their_lengths(array, type_str):
    # The oracle: Python's len of every value that is not null.
    lengths = [len(v) for v in array.to_pylist() if v is not None]
    col = quarn.profile(pa.table({"v": array}))["v"]
    assert (col.type_str, col.unsupported_types) == (type_str, [])
    assert (col.null_count, col.non_null_count) == (array.null_count, len(lengths))
    assert (col.min_str_len, col.max_str_len) == (min(lengths), max(lengths))
    assert col.mean_str_len == pytest.approx(sum(lengths) / len(lengths))
    row = quarn.profile(pa.table({"v": array})).to_pandas().iloc[0]
    assert row["min_length"] == min(lengths)
    assert row["mean"] is pd.NA
    if type_str != "binary":
        assert row["distinct"] is pd.NA and "constant" not in row["flags"]


def test_is_numeric_names_the_int_float_and_bool_columns_on_both_paths(tmp_path):
    path = tmp_path / "t.csv"
    path.write_text("i,f,b,s\n1,1.5,true,x\n2,2.5,false,y\n")
    table = pa.table({
        "i": [1, 2], "f": [1.5, 2.5], "b": [True, False], "s": ["x", "y"],
        "d": pa.array([0, 86400], pa.timestamp("s")), "l": [[1], [2, 3]],
        "m": pa.array([[("a", 1)], [("b", 2)]], pa.map_(pa.string(), pa.int64())),
        "y": [b"a", b"bc"],
    })
    for profile, types in ((quarn.profile(str(path)), {"int", "float", "bool", "str"}),
                           (quarn.profile(table), {"int", "float", "bool", "str", "datetime", "list", "map",
                                                   "binary"})):
        assert {c.type_str for c in profile.columns} == types
        for c in profile.columns:
            assert c.is_numeric == (c.type_str in ("int", "float", "bool")), c.type_str
        assert profile.num_numeric == sum(c.is_numeric for c in profile.columns) == 3
