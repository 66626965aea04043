"""Checks of the benchmark harness itself (not collected by the project's test run):

    .venv/bin/python -m pytest -q bench/test_bench.py
"""

from __future__ import annotations

import csv
import hashlib
import subprocess
import sys
from pathlib import Path

import pyarrow as pa
import pyarrow.csv as pa_csv
import pyarrow.parquet as pq
import pytest

BENCH = Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH))

import compare_json  # noqa: E402
import files  # noqa: E402
import generate  # noqa: E402
import run  # noqa: E402

SMALL = 300_000


@pytest.mark.parametrize("text, size, label", [
    ("500K", 500_000, "500K"), ("20M", 20_000_000, "20M"), ("1G", 10**9, "1G"), ("1gb", 10**9, "1G"),
    ("1.5M", 1_500_000, "1500K"), ("12345", 12_345, "12345"),
])
def test_sizes_parse_and_label_in_decimal_units(text, size, label):
    assert files.parse_size(text) == size
    assert files.size_label(size) == label


@pytest.mark.parametrize("text", ["", "M", "1X", "-5M", "0"])
def test_bad_sizes_are_refused(text):
    with pytest.raises(ValueError):
        files.parse_size(text)


@pytest.fixture(scope="module")
def twice(tmp_path_factory):
    """Every kind at SMALL and 3*SMALL, generated into two separate directories."""
    dirs = [tmp_path_factory.mktemp("a"), tmp_path_factory.mktemp("b")]
    for d in dirs:
        for kind in files.KINDS:
            for size in (SMALL, 3 * SMALL):
                generate.generate(kind, size, data_dir=d, parquet=kind == "mixed")
    return dirs


@pytest.mark.parametrize("kind", files.KINDS)
def test_generated_files_are_identical_for_one_seed_and_size(twice, kind):
    a, b = (files.data_path(d, kind, SMALL, files.DEFAULT_SEED, "csv") for d in twice)
    assert a.read_bytes() == b.read_bytes()
    assert files.read_meta(a)["sha256"] == files.read_meta(b)["sha256"]


@pytest.mark.parametrize("kind", files.KINDS)
def test_generated_file_is_whole_rows_within_size_and_prefix_of_larger(twice, kind):
    small = files.data_path(twice[0], kind, SMALL, files.DEFAULT_SEED, "csv").read_bytes()
    large = files.data_path(twice[0], kind, 3 * SMALL, files.DEFAULT_SEED, "csv").read_bytes()
    meta = files.read_meta(files.data_path(twice[0], kind, SMALL, files.DEFAULT_SEED, "csv"))
    assert SMALL * 0.9 < len(small) <= SMALL
    assert small.endswith(b"\n") and large.startswith(small)
    # Line breaks inside the notes are the only ones that end no row.
    rows = small.count(b"\n") - 1 - small.count(generate.NOTE_LINE_BREAK.encode())
    assert meta["bytes"] == len(small) and meta["rows"] == rows


def test_another_seed_gives_other_data(tmp_path):
    path = generate.generate("narrow", SMALL, seed=7, data_dir=tmp_path)["csv"]
    other = files.data_path(tmp_path, "narrow", SMALL, 7, "csv")
    assert path == other
    assert path.read_bytes() != generate.generate("narrow", SMALL, seed=8, data_dir=tmp_path)["csv"].read_bytes()


@pytest.mark.parametrize("kind", files.KINDS)
def test_csv_reads_back_with_a_standard_reader(twice, kind):
    path = files.data_path(twice[0], kind, SMALL, files.DEFAULT_SEED, "csv")
    table = pa_csv.read_csv(path, parse_options=pa_csv.ParseOptions(newlines_in_values=True))
    meta = files.read_meta(path)
    assert table.num_rows == meta["rows"] and table.num_columns == meta["columns"]


def test_mixed_file_has_nulls_and_quoted_commas(twice):
    path = files.data_path(twice[0], "mixed", 3 * SMALL, files.DEFAULT_SEED, "csv")
    table = pa_csv.read_csv(path, convert_options=pa_csv.ConvertOptions(strings_can_be_null=True))
    nulls = sum(c.null_count for c in table.columns) / (table.num_rows * table.num_columns)
    assert 0.04 < nulls < 0.06
    text = path.read_text()
    assert ', Apt ' in text and '""' in text
    assert table.num_columns == 22


@pytest.mark.parametrize("column, pool, size", [
    ("postal_code", "postal_codes", generate.POSTAL_CODES),
    ("product_code", "product_codes", generate.PRODUCT_CODES),
])
def test_mixed_file_draws_its_bounded_columns_from_a_set_just_under_the_exact_cap(twice, column, pool, size):
    codes = getattr(generate._pools(files.DEFAULT_SEED), pool).to_pylist()
    assert len(set(codes)) == len(codes) == size and 95_000 <= size < 100_000
    path = files.data_path(twice[0], "mixed", 3 * SMALL, files.DEFAULT_SEED, "csv")
    options = pa_csv.ConvertOptions(column_types={column: pa.string()}, strings_can_be_null=True)
    values = pa_csv.read_csv(path, convert_options=options).column(column).drop_null().to_pylist()
    assert values and set(values) <= {str(code) for code in codes}


def test_notes_file_has_line_breaks_in_about_one_percent_of_rows_and_a_flat_twin(twice):
    notes = files.data_path(twice[0], "notes", 3 * SMALL, files.DEFAULT_SEED, "csv").read_bytes()
    flat = files.data_path(twice[0], "notes_flat", 3 * SMALL, files.DEFAULT_SEED, "csv").read_bytes()
    rows = files.read_meta(files.data_path(twice[0], "notes", 3 * SMALL, files.DEFAULT_SEED, "csv"))["rows"]
    breaks = notes.count(generate.NOTE_LINE_BREAK.encode())
    assert 0.005 < breaks / rows < 0.02
    assert b'" pipe,' in notes  # inch marks in unquoted fields
    assert len(flat) == len(notes) and flat.replace(b" - ", b"\n- ") != flat
    assert flat.count(b"\n") - 1 == rows
    assert notes.replace(generate.NOTE_LINE_BREAK.encode(), b" - ") == flat


def test_parquet_holds_the_same_rows_as_the_csv(twice):
    parquet = files.data_path(twice[0], "mixed", SMALL, files.DEFAULT_SEED, "parquet")
    expected = pq.read_table(parquet)
    from_csv = pa_csv.read_csv(
        files.data_path(twice[0], "mixed", SMALL, files.DEFAULT_SEED, "csv"),
        convert_options=pa_csv.ConvertOptions(column_types=expected.schema, strings_can_be_null=True))
    assert from_csv.equals(expected)


@pytest.mark.parametrize("kind", ["mixed", "text"])
def test_parts_hold_the_rows_of_the_file_in_order(twice, kind):
    path = files.data_path(twice[0], kind, 3 * SMALL, files.DEFAULT_SEED, "csv")
    folder = generate.split_into_parts(path, 7)
    assert folder == files.parts_path(path)
    parts = sorted(folder.iterdir())
    assert [p.name for p in parts] == [f"part-{k:02d}.csv" for k in range(7)]
    whole = path.read_bytes()
    header, body = whole.split(b"\n", 1)
    pieces = [p.read_bytes() for p in parts]
    assert all(piece.startswith(header + b"\n") for piece in pieces)
    assert b"".join(piece[len(header) + 1:] for piece in pieces) == body
    sizes = [len(piece) for piece in pieces]
    assert max(sizes) - min(sizes) < len(whole) / 7 / 10  # about equal
    meta = files.read_meta(folder)
    assert (meta["rows"], meta["parts"], meta["bytes"]) == (files.read_meta(path)["rows"], 7, sum(sizes))
    assert meta["sha256"] == hashlib.sha256(b"".join(pieces)).hexdigest()
    assert generate.split_into_parts(path, 7) == folder  # current: kept
    with pytest.raises(ValueError, match="line breaks inside records"):
        generate.split_into_parts(files.data_path(twice[0], "notes", SMALL, files.DEFAULT_SEED, "csv"), 2)


def test_changed_generator_output_is_regenerated(tmp_path):
    path = generate.generate("narrow", SMALL, data_dir=tmp_path)["csv"]
    original = path.read_bytes()
    path.write_bytes(original[:-10])
    assert generate.generate("narrow", SMALL, data_dir=tmp_path)["csv"].read_bytes() == original


@pytest.fixture(scope="module")
def scanners(tmp_path_factory):
    build = tmp_path_factory.mktemp("build")
    subprocess.run(["cmake", "-S", str(BENCH), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(build)], check=True, capture_output=True)
    return build


@pytest.fixture(scope="module")
def lf_scan(scanners):
    return scanners / "lf_scan"


@pytest.mark.parametrize("content", [
    b"", b"no newline at all", b"a\nb\n", b"\n" * 16383, b"x,y\n" * 5000 + b"tail",
    bytes(range(256)) * 300,
])
def test_scan_limit_counts_every_lf_whatever_the_split(lf_scan, tmp_path, content):
    path = tmp_path / "f.csv"
    path.write_bytes(content)
    count, _seconds, threads = subprocess.run([lf_scan, path], check=True, capture_output=True,
                                              text=True).stdout.split()
    assert int(count) == content.count(b"\n")
    if len(content) < 16384:
        assert int(threads) == 1


def test_scan_limit_reports_a_missing_file(lf_scan, tmp_path):
    result = subprocess.run([lf_scan, tmp_path / "missing.csv"], capture_output=True, text=True)
    assert result.returncode == 1 and "cannot open" in result.stderr


@pytest.mark.parametrize("threads", ["1", "2", "8"])
def test_structural_scan_counts_the_records_and_fields_csv_reads(scanners, tmp_path, threads):
    rows = [["id", "text"]] + [[str(i), f'line {i}\nnext' if i % 7 == 0 else f'{i}" pipe'] for i in range(5000)]
    path = tmp_path / "f.csv"
    with open(path, "w", newline="") as f:
        csv.writer(f, lineterminator="\n").writerows(rows)
    result = subprocess.run([scanners / "field_scan", path, threads], check=True, capture_output=True,
                            text=True).stdout.split()
    records, fields, field_bytes = (int(v) for v in result[:3])
    assert records == len(rows) and fields == 2 * len(rows)
    assert field_bytes == sum(len(v.encode()) for row in rows for v in row)


def test_structural_scan_reports_a_missing_file(scanners, tmp_path):
    result = subprocess.run([scanners / "field_scan", tmp_path / "missing.csv"], capture_output=True, text=True)
    assert result.returncode == 1 and "cannot open" in result.stderr


REPORT = """{
  "file_name": "t.csv",
  "num_rows": 4,
  "scan_time_ms": 1.250000,
  "columns": [
    {
      "name": "id",
      "mean": 2.500000,
      "std": 12345678901234.000000,
      "val_min": 1.000000,
      "histogram_bins": [1, 0, 0, 1]
    }
  ],
  "correlations": [
    {"col_a": "a", "col_b": "b", "r": 0.900000, "direction": "positive", "strength": "strong"}
  ]
}
"""


# (change, differs by default, differs under --strict, where the first difference is reported)
@pytest.mark.parametrize("change, differs, differs_strict, where", [
    (("1.250000", "981.5"), False, False, None),
    (("2.500000", "2.500001"), False, True, 'column "id"'),  # one unit of the last printed digit
    (("2.500000", "2.500002"), True, True, 'column "id"'),
    (("12345678901234.000000", "12345678901234.010000"), False, True, 'column "id"'),  # 1e-15 relative
    (("12345678901234.000000", "12345678913580.000000"), True, True, 'column "id"'),  # 1e-9 relative and more
    (('"mean": 2.500000', '"mean": null'), True, True, 'column "id"'),
    (("1.000000", "1.000001"), True, True, 'column "id"'),  # an extreme is exact
    (("0.900000", "-0.900000"), True, True, "correlations"),
    (("0.900000", "0.900001"), False, True, "correlations"),
    (('"a", "col_b"', '"c", "col_b"'), True, True, "correlations"),
    (("[1, 0, 0, 1]", "[1, 0, 1, 0]"), True, True, 'column "id"'),
    (('"num_rows": 4', '"num_rows": 5'), True, True, "dataset"),
])
def test_reports_agree_exactly_apart_from_rounding_of_moments(tmp_path, change, differs, differs_strict, where):
    a, b = tmp_path / "a.json", tmp_path / "b.json"
    a.write_text(REPORT)
    b.write_text(REPORT.replace(*change))
    assert REPORT.replace(*change) != REPORT
    for strict, expected in ((False, differs), (True, differs_strict)):
        problems = compare_json.compare_files(a, b, ["scan_time_ms"], strict)
        assert bool(problems) == expected
        if expected:
            assert where in problems[0]
        flags = ["--strict"] if strict else []
        assert compare_json.main([str(a), str(b), *flags]) == (1 if expected else 0)


def test_report_directories_must_hold_the_same_files(tmp_path):
    (tmp_path / "a").mkdir()
    (tmp_path / "b").mkdir()
    for d in ("a", "b"):
        (tmp_path / d / "x.json").write_text(REPORT)
    assert compare_json.main([str(tmp_path / "a"), str(tmp_path / "b")]) == 0
    (tmp_path / "a" / "y.json").write_text(REPORT)
    assert compare_json.main([str(tmp_path / "a"), str(tmp_path / "b")]) == 1


@pytest.mark.parametrize("argv, shown", [
    (["--sizes", "1G", "--data-dir", "/srv/x", "--repeats", "3"], ["--sizes", "1G", "--repeats", "3"]),
    (["--out=/tmp/r.md", "--dump-json", "/tmp/j", "--files", "mixed"], ["--files", "mixed"]),
    (["--tools", "quarn"], ["--tools", "quarn"]),
])
def test_the_report_names_no_place_on_the_machine(argv, shown):
    assert run._without_places(argv) == shown


def test_baseline_runs_the_other_environments_quarn_and_only_when_named(tmp_path):
    # The default tools leave the baseline out unless an interpreter is named.
    assert "baseline" not in run.parse_args([]).tools
    with pytest.raises(SystemExit):
        run.parse_args(["--tools", "quarn,baseline"])
    other = tmp_path / "clone" / ".venv" / "bin" / "python"
    args = run.parse_args(["--baseline", str(other)])
    assert "baseline" in args.tools
    bench = run.Bench("mixed 1M", tmp_path / "mixed.csv", "mixed", 10**6, False)
    cmd = run.command("baseline", bench, 2, Path(), None, args.baseline)
    assert cmd[0] == str(other) and cmd[2:4] == ["quarn", str(bench.path)]
    # The report names where the data and the baseline live nowhere.
    assert str(other) not in " ".join(run._without_places(["--baseline", str(other), "--repeats", "3"]))
