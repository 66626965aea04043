"""Delimited text profiled end to end through the native module."""

import json
import math
import os
import random
import re
import statistics
import threading
from pathlib import Path

import pytest

import quarn
import tolvane_core as core
from conftest import without_scan_time


def column(profile, name):
    return next(c for c in profile.columns if c.name == name)


def chunk_count(capfd, monkeypatch, path, **kwargs):
    """Profiles path with QUARN_VERBOSE set and returns (profile, chunks used)."""
    monkeypatch.setenv("QUARN_VERBOSE", "")
    capfd.readouterr()
    p = core.profile(path, **kwargs)
    err = capfd.readouterr().err
    m = re.search(r"\[quarn info\] Profiler timing: (\d+) threads processed chunks in "
                  r"[0-9.]+ ms \| Merge took [0-9.]+ ms\n", err)
    assert m, err
    return p, int(m.group(1))


REFERENCE_REPORT = (Path(__file__).parent / "fixtures" / "reference_report.json").read_text()


def test_reference_report_from_a_real_file(write_file):
    path = write_file("t.csv", "id,city\n1,Oslo\n2,Rome\n3,Oslo\n4,Lima\n")
    p = quarn.profile(path)
    expected = REFERENCE_REPORT.replace('"file_path": "/data/t.csv"', f'"file_path": "{path}"')
    assert without_scan_time(p.to_json()) == without_scan_time(expected)
    assert p.profile_json() == p.to_json(indent=8) == p.to_json(0)
    assert repr(p) == "<DatasetProfile 't.csv' 4 rows x 2 cols>"
    assert repr(p.columns[0]) == "<ColumnProfile 'id' (int)>"
    json.loads(p.to_json())


def test_defaults_and_show_progress_do_not_change_the_result(write_file):
    path = write_file("d.csv", "a,b\n1,x\n2,y\n")
    plain = core.profile(path)
    explicit = core.profile(path, True, False, 1000000, False, 44, 34, 0, "auto")
    quiet = core.profile(path, show_progress=False)
    assert without_scan_time(plain.to_json()) == without_scan_time(explicit.to_json())
    assert without_scan_time(plain.to_json()) == without_scan_time(quiet.to_json())
    assert plain.is_sampled is False


def test_header_only_file_has_every_column_and_no_rows(write_file):
    p = core.profile(write_file("h.csv", "a,b,c\n"))
    assert (p.num_rows, p.num_cols, p.total_cells, p.overall_null_pct) == (0, 3, 0, 0.0)
    assert [c.name for c in p.columns] == ["a", "b", "c"]
    assert [c.type_str for c in p.columns] == ["unknown"] * 3
    assert (p.num_numeric, p.num_string) == (0, 3)
    c = p.columns[0]
    assert (c.mean, c.val_min, c.val_max, c.unique_pct, c.is_constant) == (0.0, 0.0, 0.0, 0.0, True)


def test_blank_lines_are_skipped_and_crlf_is_stripped(write_file):
    p = core.profile(write_file("b.csv", "a,b\r\n1,x\r\n\r\n\n\r\n2,y\r\n3,z\n"))
    assert p.num_rows == 3
    assert column(p, "b").top_values == ["x", "y", "z"]
    assert column(p, "a").exact_int_sum == 6
    assert column(p, "a").parse_error_count == 0


def test_records_of_the_wrong_width_count_in_every_column(write_file):
    p = core.profile(write_file("w.csv", "a,b\n1,2\n3\n4,5,6\n7,8\n"))
    assert p.num_rows == 2
    for c in p.columns:
        assert (c.parse_error_count, c.total_count, c.valid_count) == (2, 4, 2)
    assert column(p, "a").exact_int_sum == 8


def test_null_tokens(write_file):
    rows = ["1", "", "NA", "null", "None", "N/A", "#N/A", "nan", "?", "2"]
    p = core.profile(write_file("n.csv", "a,b\n" + "".join(f"{v},x\n" for v in rows)))
    a = column(p, "a")
    assert (a.type_str, a.null_count, a.valid_count, a.missing_count) == ("int", 8, 2, 8)
    assert a.null_pct == pytest.approx(80.0)
    assert p.total_null_cells == 8 and p.overall_null_pct == pytest.approx(40.0)


def test_bool_column_accepts_words_and_digits(write_file):
    values = ["true", "false"] * 20 + ["1", "0", "Yes", "n", "TRUE", "maybe"]
    p = core.profile(write_file("b.csv", "flag\n" + "\n".join(values) + "\n"))
    flag = column(p, "flag")
    assert flag.type_str == "bool"
    assert (flag.valid_count, flag.type_mismatch_count) == (45, 1)
    ones = 20 + 1 + 1 + 1
    assert flag.mean == pytest.approx(ones / 45)
    assert (flag.val_min, flag.val_max) == (0.0, 1.0)
    assert flag.histogram_bins == [0] * 16
    assert flag.top_values == [] and flag.unique_exact == -1
    assert p.num_numeric == 1


def test_int_column_takes_trailing_but_not_leading_spaces(write_file):
    body = "\n".join(str(i) for i in range(5000))
    p = core.profile(write_file("s.csv", "n\n" + body + "\n42 \n 42\n+7\n"))
    n = column(p, "n")
    assert n.type_str == "int"
    assert (n.valid_count, n.type_mismatch_count) == (5002, 1)
    assert n.exact_int_sum == sum(range(5000)) + 42 + 7


def test_unsigned_integers_beyond_int64(write_file):
    p = core.profile(write_file("u.csv", "n\n1\n18446744073709551615\n9223372036854775808\n"
                                "18446744073709551616\n-9223372036854775808\n"))
    n = column(p, "n")
    assert n.type_str == "int"
    assert (n.valid_count, n.type_mismatch_count) == (4, 1)
    assert n.val_max == 18446744073709551615.0
    assert n.val_min == -9223372036854775808.0
    assert n.unique_exact == 4
    assert n.top_values == sorted(["1", "18446744073709551615", "9223372036854775808",
                                   "-9223372036854775808"])


def test_late_typing_of_a_column_without_votes(write_file):
    body = "\n".join(f"{i}," for i in range(5000))
    p = core.profile(write_file("late.csv", "a,b\n" + body + "\n5000,12\n5001,1.5\n5002,7\n"))
    b = column(p, "b")
    assert b.type_str == "int"
    assert (b.valid_count, b.type_mismatch_count, b.null_count) == (2, 1, 5000)
    assert b.top_values == ["12", "7"]


@pytest.mark.parametrize("path_parts, expected", [
    (["data", "in.csv"], "in.csv"),
    (["plain.csv"], "plain.csv"),
    (["C:\\x\\y.csv"], "y.csv"),
])
def test_file_name_is_the_last_path_component(tmp_path, path_parts, expected):
    path = tmp_path.joinpath(*path_parts)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("a\n1\n")
    p = core.profile(str(path))
    assert p.file_name == expected and p.file_path == str(path)


def test_flags_use_strict_thresholds(write_file):
    # null_pct 20.0 exactly is not high; 40.0 is.
    rows = ["1,,c,5", "2,1,c,5", "3,2,c,5", "4,,c,5", "5,,c,5"]
    p = core.profile(write_file("f.csv", "id,half,const,nulls20\n" + "\n".join(rows) + "\n"))
    assert column(p, "half").has_high_nulls is True
    assert column(p, "const").is_constant is True
    assert column(p, "id").is_high_cardinality is True
    assert column(p, "const").is_high_cardinality is False
    p2 = core.profile(write_file("g.csv", "x\n1\n2\n3\n4\nNA\n"))
    assert column(p2, "x").null_pct == 20.0 and column(p2, "x").has_high_nulls is False


def test_type_counts_and_totals(write_file):
    rows = ["1,1.5,true,abc,", "2,2.5,false,def,", "3,,true,,"]
    p = core.profile(write_file("t.csv", "i,f,b,s,u\n" + "\n".join(rows) + "\n"))
    assert [c.type_str for c in p.columns] == ["int", "float", "bool", "str", "unknown"]
    assert (p.num_numeric, p.num_string) == (3, 2)
    assert (p.num_rows, p.num_cols, p.total_cells, p.total_null_cells) == (3, 5, 15, 5)
    assert p.overall_null_pct == pytest.approx(100 * 5 / 15)
    s = column(p, "s")
    assert (s.min_str_len, s.max_str_len, s.mean_str_len) == (3, 3, 3.0)
    f = column(p, "f")
    assert f.top_values == ["1.500000", "2.500000"] and f.is_pure_int64 is False


def test_moments_match_python(write_file):
    rng = random.Random(7)
    xs = [rng.randint(-1000, 1000) for _ in range(3000)]
    ys = [round(rng.gauss(5, 2), 4) for _ in range(3000)]
    text = "x,y\n" + "".join(f"{x},{y}\n" for x, y in zip(xs, ys))
    p = core.profile(write_file("m.csv", text))
    x, y = column(p, "x"), column(p, "y")
    assert x.mean == pytest.approx(statistics.fmean(xs), rel=1e-12)
    assert x.stddev == pytest.approx(statistics.stdev(xs), rel=1e-12)
    assert x.variance == pytest.approx(statistics.variance(xs), rel=1e-12)
    assert (x.exact_int_min, x.exact_int_max, x.exact_int_sum) == (min(xs), max(xs), sum(xs))
    assert x.unique_exact == len(set(xs))
    assert y.mean == pytest.approx(statistics.fmean(ys), rel=1e-12)
    assert (y.val_min, y.val_max, y.range) == (min(ys), max(ys), max(ys) - min(ys))
    assert y.unique_exact == len(set(ys))
    assert sum(x.histogram_bins) == 512


def test_correlations_of_linear_columns(write_file):
    rows = "".join(f"{x},{2 * x + 1},{-x},{x % 7}.5,w{x}\n" for x in range(100))
    p = core.profile(write_file("c.csv", "x,y,z,noise,s\n" + rows))
    found = {(c.col_a, c.col_b): c for c in p.correlations}
    assert set(found) == {("x", "y"), ("x", "z"), ("y", "z")}
    assert found[("x", "y")].r == pytest.approx(1.0)
    assert found[("x", "z")].r == pytest.approx(-1.0)
    assert (found[("x", "y")].direction, found[("x", "y")].strength) == ("positive", "very_strong")
    assert (found[("x", "z")].direction, found[("x", "z")].strength) == ("negative", "very_strong")
    assert repr(found[("x", "z")]).startswith("<Correlation 'x' <-> 'z' r=-1.0")
    assert p.correlation_skipped is False


def wide_file(write_file, n_numeric, n_rows=30, extra=""):
    rng = random.Random(n_numeric)
    header = ",".join(f"c{i}" for i in range(n_numeric)) + extra
    lines = [header]
    for r in range(n_rows):
        vals = [str(r if i < 2 else rng.randint(0, 1000)) for i in range(n_numeric)]
        lines.append(",".join(vals) + ("," + "txt" if extra else ""))
    return write_file(f"wide{n_numeric}.csv", "\n".join(lines) + "\n")


def test_fifty_numeric_columns_are_correlated_quietly(write_file, capfd, monkeypatch):
    monkeypatch.delenv("QUARN_VERBOSE", raising=False)
    p = core.profile(wide_file(write_file, 50, extra=",s"))
    assert p.correlation_skipped is False
    assert ("c0", "c1") in {(c.col_a, c.col_b) for c in p.correlations}
    assert capfd.readouterr().err == ""


def test_fiftyone_numeric_columns_skip_correlation_and_say_so(write_file, capfd, monkeypatch):
    monkeypatch.delenv("QUARN_VERBOSE", raising=False)
    path = wide_file(write_file, 51)
    p = core.profile(path)
    assert p.correlation_skipped is True and p.correlations == []
    assert capfd.readouterr().err == (
        "[quarn info] 51 numeric columns exceeds threshold (50). Skipping correlation. "
        "Pass correlate=True to force.\n")
    forced = core.profile(path, correlate=True)
    assert forced.correlation_skipped is False
    assert ("c0", "c1") in {(c.col_a, c.col_b) for c in forced.correlations}
    monkeypatch.setenv("QUARN_VERBOSE", "1")
    capfd.readouterr()
    core.profile(path)
    assert ("[quarn info] 51 numeric columns: pre-skipping correlation (too wide). "
            "Pass correlate=True to force.\n") in capfd.readouterr().err


def test_verbose_timing_line_with_an_empty_value(write_file, capfd, monkeypatch):
    path = write_file("v.csv", "a\n1\n")
    monkeypatch.delenv("QUARN_VERBOSE", raising=False)
    core.profile(path)
    assert capfd.readouterr().err == ""
    _, chunks = chunk_count(capfd, monkeypatch, path)
    assert chunks == 1


def big_mixed_text(rows, seed=3, final_note="last"):
    rng = random.Random(seed)
    out = ["id,val,grp,note"]
    for i in range(rows):
        val = "" if i % 17 == 0 else f"{rng.uniform(-50, 50):.3f}"
        out.append(f"{i},{val},g{rng.randint(0, 9)},\"n, {i % 13}\"")
    out.append(f"{rows},1.0,g1,\"{final_note}\"")
    return "\n".join(out) + "\n"


@pytest.mark.skipif((os.cpu_count() or 1) < 2, reason="needs a machine with two or more threads")
def test_quoted_line_break_keeps_every_thread_and_the_statistics(write_file, capfd, monkeypatch):
    # The same rows; a quoted line break in the last record no longer puts
    # the file on one thread, and the statistics stay those of the rows.
    multi, n_multi = chunk_count(capfd, monkeypatch, write_file("multi.csv", big_mixed_text(20000)))
    single, n_single = chunk_count(capfd, monkeypatch,
                                   write_file("single.csv", big_mixed_text(20000, final_note="la\nst")))
    assert n_multi > 1 and n_single == n_multi
    assert multi.num_rows == single.num_rows == 20001
    for name in ("id", "val", "grp"):
        a, b = column(multi, name), column(single, name)
        for field in ("type_str", "total_count", "null_count", "valid_count", "unique_approx",
                      "unique_exact", "top_values", "val_min", "val_max", "exact_int_sum",
                      "min_str_len", "max_str_len", "is_pure_int64"):
            assert getattr(a, field) == getattr(b, field), (name, field)
        for field in ("mean", "stddev", "variance", "skewness", "kurtosis", "mean_str_len"):
            assert getattr(a, field) == pytest.approx(getattr(b, field), rel=1e-9, abs=1e-12)


def test_sampling_takes_a_share_of_rows_per_chunk(write_file, capfd, monkeypatch):
    path = write_file("s.csv", big_mixed_text(20000))
    full, chunks = chunk_count(capfd, monkeypatch, path)
    sampled = core.profile(path, is_sampled=True, sample_size=1000)
    assert sampled.is_sampled is True
    assert sampled.num_rows == chunks * (1000 // chunks)
    everything = core.profile(path, is_sampled=True, sample_size=10**9)
    assert everything.num_rows == full.num_rows and everything.is_sampled is True
    tiny = core.profile(path, is_sampled=True, sample_size=chunks - 1)
    assert tiny.num_rows == chunks  # a sample below the chunk count still takes one record per chunk
    for size in (0, -1):
        with pytest.raises(ValueError, match="sample_size must be positive when is_sampled is True"):
            core.profile(path, is_sampled=True, sample_size=size)
    negative = core.profile(path, is_sampled=False, sample_size=-5)
    assert negative.num_rows == full.num_rows and negative.is_sampled is False


def test_the_same_file_profiles_identically(write_file):
    path = write_file("r.csv", big_mixed_text(20000))
    first = without_scan_time(core.profile(path).to_json())
    assert all(without_scan_time(core.profile(path).to_json()) == first for _ in range(3))


def test_concurrent_profiles_from_several_threads(write_file):
    paths = [write_file(f"c{i}.csv", big_mixed_text(4000 + 1000 * i, seed=i)) for i in range(4)]
    expected = [without_scan_time(core.profile(p).to_json()) for p in paths]
    results = [None] * len(paths)

    def work(i):
        results[i] = [without_scan_time(core.profile(paths[i]).to_json()) for _ in range(3)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(paths))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, runs in enumerate(results):
        assert runs == [expected[i]] * 3


LINE_LIMIT = 64 * 1024 * 1024
LONG_LINE_MESSAGE = ("ProfileBuilder::build: A single CSV line exceeded 64 MB \u2014 the file may be "
                     "binary or corrupt. Quarn supports text CSV files only.")


@pytest.mark.parametrize("length, ok", [(LINE_LIMIT, True), (LINE_LIMIT + 1, False)])
def test_record_length_limit(tmp_path, length, ok):
    path = tmp_path / "long.csv"
    with open(path, "wb") as f:
        f.write(b"a\n")
        f.write(b"x" * length)
        f.write(b"\r\nshort\n")
    if ok:
        p = core.profile(str(path))
        assert p.num_rows == 2 and p.columns[0].max_str_len == LINE_LIMIT
    else:
        with pytest.raises(RuntimeError) as err:
            core.profile(str(path))
        assert str(err.value) == LONG_LINE_MESSAGE


def test_bad_files_raise_runtime_errors_with_the_path(tmp_path, write_file):
    missing = str(tmp_path / "nope.csv")
    with pytest.raises(RuntimeError) as err:
        core.profile(missing)
    assert str(err.value) == (f"Cannot open file: '{missing}'\n"
                              "Check: file exists, readable permissions, valid path")
    binary = write_file("bin.csv", b"a,b\n1,\x002\n")
    with pytest.raises(RuntimeError) as err:
        core.profile(binary)
    assert str(err.value) == f"File appears to be binary (contains NULL bytes), not CSV: {binary}"
    with pytest.raises(RuntimeError) as err:
        core.profile(str(tmp_path))
    assert str(tmp_path) in str(err.value)
    empty_header = write_file("e.csv", "\n1,2\n")
    with pytest.raises(RuntimeError) as err:
        core.profile(empty_header)
    assert str(err.value) == f"[quarn] Failed to read header from: {empty_header} at line 1"


def test_results_are_views_and_copies_as_documented(write_file):
    p = core.profile(write_file("v.csv", "a,b\n1,x\n2,y\n"))
    first = p.columns[0]
    first.null_count = 7
    assert p.columns[0].null_count == 7
    first.val_min = 3
    assert p.columns[0].val_min == 3.0 and isinstance(p.columns[0].val_min, float)
    with pytest.raises(TypeError):
        first.is_pure_int64 = 1
    with pytest.raises(AttributeError):
        first.total_count = 1
    values = first.distinct_values
    values.append("zzz")
    assert first.top_values == ["1", "2"] and first.distinct_values == ["1", "2"]
    assert first.distinct_overflowed is False
    old = p.columns
    p.columns = [old[1], old[0]]
    assert [c.name for c in p.columns] == ["b", "a"]
    old[1].name = "changed"  # an item read before the reassignment stays readable
    assert [c.name for c in p.columns] == ["b", "a"]
    assert p.num_cols == 2
    with pytest.raises(TypeError):
        p.columns = "ab"


def test_header_with_a_quoted_line_break_is_not_data(write_file):
    p = core.profile(write_file("hq.csv", 'a,"b\nc"\n1,2\n3,4\n'))
    assert [c.name for c in p.columns] == ["a", "b\nc"]
    assert p.num_rows == 2
    assert [(c.type_str, c.parse_error_count, c.valid_count) for c in p.columns] == [("int", 0, 2)] * 2


@pytest.mark.parametrize("text_columns, skipped", [(998, False), (999, True)])
def test_no_pair_records_beyond_1000_columns(write_file, text_columns, skipped):
    header = "x,y," + ",".join(f"t{i}" for i in range(text_columns))
    rows = "".join(f"{i},{3 * i}," + ",".join("a" for _ in range(text_columns)) + "\n" for i in range(20))
    p = core.profile(write_file("wide_text.csv", header + "\n" + rows), correlate=True)
    assert p.num_cols == text_columns + 2
    assert p.correlation_skipped is skipped
    assert [(c.col_a, c.col_b) for c in p.correlations] == ([] if skipped else [("x", "y")])
