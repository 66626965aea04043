"""Duplicate rows: rows whose every cell equals an earlier row's, against an
oracle built with Python's csv module (or the rows of a pyarrow table) and a
dict of row tuples; across chunks, files, profile states and their bytes; the
estimate past the exact budget within its bound."""

import csv
import io
import json
import pathlib
import random

import jsonschema
import pyarrow as pa
import pytest

import quarn
from quarn import html_report, terminal

SCHEMA = json.loads((pathlib.Path(__file__).parent.parent / "docs" / "report-schema.json").read_text())

NULL_WORDS = {"", "na", "n/a", "#n/a", "null", "none", "nan", "?"}


def oracle(rows):
    """(duplicate rows, up to five (row, first row it repeats)), 1-based, of row tuples."""
    first = {}
    duplicates = 0
    examples = []
    for number, row in enumerate(rows, start=1):
        if row in first:
            duplicates += 1
            if len(examples) < 5:
                examples.append((number, first[row]))
        else:
            first[row] = number
    return duplicates, examples


def as_number(cell):
    """The cell as an int or a float, or None where it is neither."""
    for kind in (int, float):
        try:
            return kind(cell)
        except ValueError:
            pass
    return None


def csv_rows(text):
    """The data rows of a CSV text as the profile reads them: records of the
    header's width, every null spelling one None, and the values of a column
    of numbers compared as numbers (" 1" and "1" are one integer), texts by
    their characters."""
    records = list(csv.reader(io.StringIO(text)))
    width = len(records[0])
    rows = [[None if cell.lower() in NULL_WORDS else cell for cell in record]
            for record in records[1:] if len(record) == width]
    for c in range(width):
        cells = [row[c] for row in rows if row[c] is not None]
        if cells and all(as_number(cell) is not None for cell in cells):
            for row in rows:
                row[c] = None if row[c] is None else as_number(row[c])
    return [tuple(row) for row in rows]


def check_text(path, text, **options):
    p = quarn.profile(path, **options)
    duplicates, examples = oracle(csv_rows(text))
    assert p.duplicate_rows_exact
    assert (p.duplicate_rows, p.duplicate_row_examples) == (duplicates, examples)
    assert p.duplicate_rows_bound == 0.0
    return p


CASES = [
    ("null spellings", "a,b,c\n1,,x\n1,NA,x\n1,null,x\n1,N/A,X\n2,?,\n2,None,nan\n"),
    ("quoting", 'a,b\n"x",1\nx,"1"\n"x,y",2\n"x,y","2"\nx,y\n"say ""hi""",3\n"say ""hi""",3\n'),
    ("wrong-width records", "a,b\n1,2\n1\n1,2\n1,2,3\n3,4\n3,4\n"),
    ("column order", "a,b\nx,y\ny,x\nx,y\ny,x\n"),
    ("spaces and case", "a,b\n x,1\nx,1\nX,1\nx, 1\nx,1\n"),
    ("numbers by value", "a,b\n1,2.5\n01,2.50\n1,2.5\n+1,2.5\n"),
    ("no duplicates", "a,b\n1,2\n2,1\n1,1\n2,2\n"),
    ("all nulls", "a,b\n,\nNA,null\n,N/A\n1,\n"),
    ("more than five", "a\n" + "".join(f"{i % 3}\n" for i in range(20))),
]


@pytest.mark.parametrize("name,text", CASES, ids=[c[0] for c in CASES])
def test_small_tables_against_the_csv_oracle(write_file, name, text):
    check_text(write_file("t.csv", text), text)


def generated(rows, seed=7, distinct=400):
    """A CSV text of `rows` rows drawn from `distinct` kinds, with nulls spelled
    several ways and values quoted now and then."""
    rng = random.Random(seed)
    nulls = ["", "NA", "null", "N/A"]
    lines = ["id,name,price,flag"]
    for _ in range(rows):
        k = rng.randrange(distinct)
        name = f"n{k % 37}"
        if rng.random() < 0.3:
            name = f'"{name}"'
        price = rng.choice(nulls) if k % 5 == 0 else f"{k * 0.25}"
        lines.append(f"{k},{name},{price},{'true' if k % 2 else 'false'}")
    return "\n".join(lines) + "\n"


def test_a_file_read_in_chunks_counts_duplicates_across_them(write_file):
    text = generated(30000)  # hundreds of KiB: read in parallel chunks
    p = check_text(write_file("big.csv", text), text)
    assert p.duplicate_rows > 0


def test_many_files_and_profile_states_give_the_one_file_result(tmp_path, write_file):
    text = generated(6000, seed=3, distinct=2500)
    lines = text.splitlines(keepends=True)
    header, body = lines[0], lines[1:]
    whole = check_text(write_file("whole.csv", text), text)
    cuts = [0, 1, 2000, 2001, 4500, len(body)]
    paths = []
    for k in range(len(cuts) - 1):
        path = tmp_path / f"part-{k}.csv"
        path.write_text(header + "".join(body[cuts[k]:cuts[k + 1]]))
        paths.append(str(path))
    files = quarn.profile(paths)
    assert (files.duplicate_rows, files.duplicate_row_examples) == (whole.duplicate_rows,
                                                                     whole.duplicate_row_examples)
    state = quarn.profile_state(paths[0])
    for path in paths[1:]:
        part = quarn.ProfileState.from_bytes(quarn.profile_state(path).to_bytes())
        state.merge(part)
    merged = quarn.ProfileState.from_bytes(state.to_bytes()).finalize()
    assert (merged.duplicate_rows, merged.duplicate_rows_exact, merged.duplicate_row_examples) == (
        whole.duplicate_rows, True, whole.duplicate_row_examples)


def test_a_union_of_files_compares_rows_by_column_name(tmp_path):
    # The second file has the columns in another order and lacks one: its rows
    # have a null there, as the union reads them.
    first = tmp_path / "a.csv"
    second = tmp_path / "b.csv"
    first.write_text("a,b,c\n1,x,\n2,y,z\n")
    second.write_text("b,a\nx,1\ny,2\n")
    p = quarn.profile([str(first), str(second)], union=True)
    assert (p.duplicate_rows, p.duplicate_row_examples) == (1, [(3, 1)])


def test_past_the_budget_the_count_is_an_estimate_within_its_bound(write_file):
    rng = random.Random(11)
    values = [rng.randrange(10**9) for _ in range(150000)]
    values += [values[rng.randrange(len(values))] for _ in range(20000)]
    rng.shuffle(values)
    text = "v,w\n" + "".join(f"{v},{v % 7}\n" for v in values)
    p = quarn.profile(write_file("wide.csv", text))
    duplicates, _ = oracle(csv_rows(text))
    assert not p.duplicate_rows_exact
    assert 0 < p.duplicate_rows_bound
    assert abs(p.duplicate_rows - duplicates) <= p.duplicate_rows_bound
    rows = csv_rows(text)
    for row, first in p.duplicate_row_examples:
        assert rows[row - 1] == rows[first - 1] and first < row


def arrow_table(rows, seed=5):
    rng = random.Random(seed)
    kinds = [(rng.randrange(60), rng.random() < 0.1) for _ in range(rows)]
    return pa.table({
        "i": pa.array([None if gap else k % 7 for k, gap in kinds], pa.int64()),
        "x": pa.array([(k % 5) * 0.5 if k % 9 else None for k, _ in kinds], pa.float64()),
        "s": pa.array([f"s{k % 4}" if k % 6 else None for k, _ in kinds], pa.string()),
        "b": pa.array([k % 2 == 0 for k, _ in kinds], pa.bool_()),
    })


@pytest.mark.parametrize("batch_rows", [1, 7, 1000, None])
def test_arrow_tables_against_their_row_tuples(batch_rows):
    table = arrow_table(3000)
    source = pa.Table.from_batches(table.to_batches(max_chunksize=batch_rows)) if batch_rows else table
    p = quarn.profile(source)
    rows = [tuple(r.values()) for r in table.to_pylist()]
    duplicates, examples = oracle(rows)
    assert p.duplicate_rows_exact
    assert (p.duplicate_rows, p.duplicate_row_examples) == (duplicates, examples)


def test_arrow_duplicates_match_pandas():
    pd = pytest.importorskip("pandas")
    table = arrow_table(2000, seed=9)
    frame = table.to_pandas()
    assert quarn.profile(frame).duplicate_rows == int(pd.DataFrame(frame).duplicated().sum())


def test_arrow_lists_are_compared_by_length_only_and_say_so():
    table = pa.table({"l": pa.array([[1], [2], [1]], pa.list_(pa.int64()))})
    p = quarn.profile(table)
    assert (p.duplicate_rows, p.duplicate_rows_exact) == (2, False)


# --- What a person sees -----------------------------------------------------------------

REPORT_CASES = [
    # (text, the header's duplicate part, the HTML example items)
    ("a,b\n1,x\n2,y\n1,x\n1,x\n", "2 duplicate rows", ["row 3 repeats row 1", "row 4 repeats row 1"]),
    ("a,b\n1,x\n2,y\n2,y\n", "1 duplicate row", ["row 3 repeats row 2"]),
    ("a,b\n1,x\n2,y\n", None, []),
]


@pytest.mark.parametrize("text,header,examples", REPORT_CASES)
def test_reports_show_the_duplicate_rows(write_file, text, header, examples):
    p = quarn.profile(write_file("r.csv", text))
    first_line = terminal.report_text(p).splitlines()[0]
    page = html_report.to_html(p)
    assert "<h2>Duplicate rows</h2>" in page
    if header is None:
        assert "duplicate" not in first_line
        assert "No row repeats an earlier row." in page
    else:
        assert f", {header}," in first_line
        assert f"{header[0].upper()}{header[1:]}." in page
    assert [item for item in examples if f"<li>{item}</li>" in page] == examples
    report = json.loads(p.to_report_json())
    jsonschema.validate(report, SCHEMA)
    dataset = report["dataset"]
    assert (dataset["duplicate_rows"], dataset["duplicate_rows_exact"], dataset["duplicate_rows_bound"]) == (
        p.duplicate_rows, True, None)
    assert dataset["duplicate_row_examples"] == [list(e) for e in p.duplicate_row_examples]


def test_an_estimate_is_labelled_with_its_bound(write_file):
    text = "v\n" + "".join(f"{i}\n" for i in range(70000)) + "5\n"
    p = quarn.profile(write_file("est.csv", text))
    assert not p.duplicate_rows_exact
    assert f"(± {round(p.duplicate_rows_bound):,}, estimated)" in terminal.report_text(p).splitlines()[0]
    assert json.loads(p.to_report_json())["dataset"]["duplicate_rows_bound"] == p.duplicate_rows_bound
