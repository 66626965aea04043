"""The `quarn` command: report, JSON, HTML, exit codes and one-line errors."""

import json
import os
import pty
import subprocess
import sys
from importlib.metadata import entry_points

import pyarrow as pa
import pyarrow.feather as feather
import pyarrow.parquet as pq
import pytest

import quarn

from conftest import without_scan_time

CSV = "id,city,score\n1,Oslo,3.5\n2,Lima,\n3,Oslo,4.25\n4,Rome,1.0\n"


@pytest.fixture
def parquet_file(tmp_path):
    path = tmp_path / "scores.parquet"
    pq.write_table(pa.table({"id": [1, 2, 3, 4], "city": ["Oslo", "Lima", "Oslo", "Rome"],
                             "score": [3.5, None, 4.25, 1.0]}), path)
    return path


def _one_error_line(err: str) -> str:
    lines = err.splitlines()
    assert len(lines) == 1, err
    assert lines[0].startswith("quarn: error: ")
    assert "Traceback" not in err
    return lines[0]


def test_console_script_is_registered():
    scripts = entry_points(group="console_scripts")
    assert [e.value for e in scripts if e.name == "quarn"] == ["quarn.cli:main"]


def test_report_lists_every_column_with_its_statistics(run, parquet_file):
    code, out, err = run(parquet_file)
    assert (code, err) == (0, "")
    assert "scores.parquet: 4 rows × 3 columns" in out
    for name in ("id", "city", "score"):
        assert any(line.split()[:1] == [name] for line in out.splitlines()), name
    score_row = next(line for line in out.splitlines() if line.split()[:1] == ["score"])
    assert "25.0%" in score_row  # one null in four
    assert "2.91667" in score_row  # mean of 3.5, 4.25, 1.0


def test_json_option_prints_the_json_report_unchanged(run, parquet_file):
    code, out, err = run(parquet_file, "--json")
    assert (code, err) == (0, "")
    assert without_scan_time(out) == without_scan_time(quarn.profile(parquet_file).to_json())
    assert json.loads(out)["num_rows"] == 4


def test_html_option_writes_the_page(run, parquet_file, tmp_path):
    target = tmp_path / "report.html"
    code, out, err = run(parquet_file, "--html", target)
    assert code == 0
    assert err == f"quarn: HTML report written to {target}\n"
    assert "scores.parquet" in out  # the terminal report is still printed
    page = target.read_text(encoding="utf-8")
    assert page.startswith("<!DOCTYPE html>") and "city" in page


def test_unwritable_html_target_fails_before_any_report(run, parquet_file, tmp_path):
    target = tmp_path / "no-such-dir" / "report.html"
    code, out, err = run(parquet_file, "--html", target)
    assert (code, out) == (1, "")
    assert str(target) in _one_error_line(err)


def test_sample_option_profiles_only_the_first_rows_of_arrow_files(run, parquet_file):
    code, out, _ = run(parquet_file, "--sample", 2, "--json")
    report = json.loads(out)
    assert (code, report["num_rows"], report["is_sampled"]) == (0, 2, True)


def test_missing_file(run, tmp_path):
    path = tmp_path / "missing.csv"
    code, out, err = run(path)
    assert (code, out) == (1, "")
    assert _one_error_line(err) == f"quarn: error: No such file: {path}"


@pytest.mark.parametrize("name, content, fragment", [
    ("notes.docx", b"PK\x03\x04", "cannot tell the format"),
    ("broken.parquet", b"PAR1 but nothing else", "cannot read"),
    ("broken.json", b"[{\"a\": ", "cannot read"),
])
def test_unreadable_sources_fail_with_one_line(run, tmp_path, name, content, fragment):
    path = tmp_path / name
    path.write_bytes(content)
    code, out, err = run(path)
    assert (code, out) == (1, "")
    assert fragment in _one_error_line(err)


def test_binary_file_is_refused(run, tmp_path):
    path = tmp_path / "image.csv"
    path.write_bytes(b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR" + bytes(range(256)))
    code, out, err = run(path)
    assert (code, out) == (1, "")
    assert "binary" in _one_error_line(err)


@pytest.mark.parametrize("argv", [
    [],
    ["data.csv", "--bogus"],
    ["data.csv", "--sample", "many"],
    ["data.csv", "--sample", "0"],
    ["data.csv", "--delimiter", ";;"],
    ["data.csv", "--quote", ""],
    ["data.csv", "--format", "xls"],
])
def test_bad_usage_exits_2_with_one_line(run, argv):
    code, out, err = run(*argv)
    assert (code, out) == (2, "")
    _one_error_line(err)


def test_delimiter_reaches_the_reader(run, tmp_path):
    path = tmp_path / "semi.csv"
    path.write_text(CSV.replace(",", ";"))
    code, out, _ = run(path, "--delimiter", ";", "--json")
    assert code == 0
    assert [c["name"] for c in json.loads(out)["columns"]] == ["id", "city", "score"]


def test_csv_report_and_json(run, tmp_path):
    path = tmp_path / "data.csv"
    path.write_text(CSV)
    code, out, err = run(path)
    assert (code, err) == (0, "")
    assert "data.csv: 4 rows × 3 columns" in out
    code, out, _ = run(path, "--json")
    assert without_scan_time(out) == without_scan_time(quarn.profile(path).to_json())


def test_python_dash_m_runs_the_tool_and_errors_never_show_a_traceback(tmp_path, parquet_file):
    ok = subprocess.run([sys.executable, "-m", "quarn", str(parquet_file), "--json"],
                        capture_output=True, text=True)
    assert (ok.returncode, ok.stderr) == (0, "")
    assert json.loads(ok.stdout)["num_cols"] == 3
    bad = subprocess.run([sys.executable, "-m", "quarn", str(tmp_path / "nope.parquet")],
                         capture_output=True, text=True)
    assert bad.returncode == 1
    assert bad.stdout == ""
    _one_error_line(bad.stderr)


def _run_on_a_terminal(*argv):
    """Runs the command with standard error on a pseudo-terminal: (result, bytes drawn there)."""
    leader, follower = pty.openpty()
    try:
        done = subprocess.run([sys.executable, "-m", "quarn", *map(str, argv)],
                              stdout=subprocess.PIPE, stderr=follower, text=True, timeout=120)
        os.close(follower)
        drawn = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:
                break
            if not chunk:
                break
            drawn += chunk
    finally:
        os.close(leader)
    return done, drawn


def test_spinner_only_on_a_terminal(tmp_path, parquet_file):
    # Standard error is a pseudo-terminal here: the progress display may draw on it.
    done, drawn = _run_on_a_terminal(parquet_file, "--json")
    assert done.returncode == 0
    assert b"Profiling" in drawn
    assert json.loads(done.stdout)["num_rows"] == 4  # standard output stays clean JSON


def test_progress_bar_for_a_large_text_file_on_a_terminal_only(tmp_path):
    from quarn import _progress
    path = tmp_path / "big.csv"
    row = "12345,67.125,some text here\n"
    path.write_text("a,b,c\n" + row * (_progress.MIN_BYTES // len(row) + 1))
    done, drawn = _run_on_a_terminal(path, "--json")
    assert done.returncode == 0
    assert b"Profiling big.csv" in drawn and b"%" in drawn
    assert json.loads(done.stdout)["num_cols"] == 3
    piped = subprocess.run([sys.executable, "-m", "quarn", str(path), "--json"],
                           capture_output=True, text=True, timeout=120)
    assert (piped.returncode, piped.stderr) == (0, "")


def test_null_word_options(run, tmp_path):
    path = tmp_path / "r.csv"
    path.write_text("region\nNA\nEU\n-\nNone\n")
    counts = []
    for options in ([], ["--null-value", "-"], ["--no-default-nulls"],
                    ["--no-default-nulls", "--null-value", "-", "--null-value", "NA"]):
        code, out, _ = run(path, "--json", *options)
        counts.append(json.loads(out)["columns"][0]["null_count"])
    assert counts == [2, 3, 0, 2]


# --- control characters in every line ----------------------------------------------------

ESCAPE_NAME = "\x1b]0;owned\x07col\x9b"


@pytest.mark.parametrize("extra", [[], ["--json"]], ids=["report", "json"])
def test_control_characters_in_names_never_reach_the_terminal(tmp_path, extra):
    """An Arrow IPC column named with an escape sequence, of a type the
    profiler warns about: the native warning, the report and the JSON carry no
    raw control character."""
    path = tmp_path / "evil.arrow"
    interval = pa.array([(1, 2, 3), (4, 5, 6)], pa.month_day_nano_interval())
    feather.write_feather(pa.table({ESCAPE_NAME: interval, "n": [1, 2]}), str(path))
    run = subprocess.run([sys.executable, "-m", "quarn", str(path), *extra], capture_output=True)
    assert run.returncode == 0, run.stderr
    for stream in (run.stdout, run.stderr):
        assert b"\x1b" not in stream and b"\x07" not in stream and "\x9b".encode() not in stream
    assert b"\\x1b]0;owned\\x07col" in run.stderr  # the warning names the column, escaped
    if extra:
        assert [c["name"] for c in json.loads(run.stdout)["columns"]][0] == ESCAPE_NAME


def test_control_characters_in_error_and_warning_lines_are_escaped(tmp_path, run):
    bad = tmp_path / "a\x1b[2Jb.csv"
    code, out, err = run(bad)
    assert code == 1 and "\x1b" not in err and "a\\x1b[2Jb.csv" in err
    latin = tmp_path / "x\x1b[31m.csv"
    latin.write_bytes("ville,prénom\n".encode("latin-1") + "Orléans,Hélène\n".encode("latin-1") * 50)
    code, out, err = run(latin)
    assert code == 0 and "\x1b" not in err and "quarn: warning: " in err and "x\\x1b[31m.csv" in err
