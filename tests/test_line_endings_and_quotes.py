"""Records as users' files hold them: line endings, quotes inside and around
fields, byte-order marks and escapes. Each file's rows and counts are checked
against what it holds, with Python's csv module as the oracle where its rules
agree with quarn's."""

import csv
import io

import pytest
import tolvane_core as core


def csv_rows(text, **dialect):
    """Header and data rows by Python's csv module (blank lines dropped)."""
    rows = [r for r in csv.reader(io.StringIO(text, newline=""), **dialect) if r]
    return rows[0], rows[1:]


def many(ending, count=3000):
    """A body big enough to be cut into several chunks."""
    return "".join(f"{i},w{i % 7}{ending}" for i in range(count))


# name, file text, profile options, csv dialect (None: the expected header
# and rows are given instead), expected (header, rows) when not from csv.
CASES = [
    ("lf", "a,b\n" + many("\n"), {}, {}),
    ("crlf", "a,b\r\n" + many("\r\n"), {}, {}),
    ("cr only", "a,b\r" + many("\r"), {}, {}),
    ("header at a lone CR, body in LF", "a,b\r1,x\n3,y\n", {}, {}),
    ("mixed LF and CRLF", "a,b\r\n1,x\n2,y\r\n3,z\n", {}, {}),
    ("byte-order mark", "\ufeffa,b\n1,x\n2,y\n", {}, {}),
    ("inch marks", "id,desc,n\n" + "".join(f'{i},{i}" pipe,{i * 2}\n' for i in range(10)), {}, {}),
    ("coordinates", "id,loc\n1,37°36'37.8\"N 121°2'17.9\"W\n2,x\n", {}, {}),
    ("quoted line breaks", "a,b\n" + "".join(f'{i},"l{i}\nm{i}"\n' for i in range(3000)), {}, {}),
    ("header with a quoted line break", '"a\nb",c\n1,2\n3,4\n', {}, {}),
    ("escape byte", 'a,b\n1,"x\\"y"\n2,"p\\\\q"\n', {"escape_char": 92},
     {"escapechar": "\\", "doublequote": False}),
    ("doubled quotes", 'a,b\n1,"say ""hi"""\n2,""\n', {}, {}),
    ("lone CR inside LF data", "a,b\n5,6\r7,8\n9,10\n", {}, None),
]
# csv ends records at a lone CR; quarn keeps it in the field in LF data.
GIVEN = {"lone CR inside LF data": (["a", "b"], [["9", "10"]])}


@pytest.mark.parametrize("name,text,options,dialect", CASES, ids=[c[0] for c in CASES])
def test_rows_and_counts_match_the_file(write_file, name, text, options, dialect):
    header, rows = GIVEN[name] if dialect is None else csv_rows(text.lstrip("\ufeff"), **dialect)
    p = core.profile(write_file("t.csv", text), **options)
    assert [c.name for c in p.columns] == header
    assert p.num_rows == len(rows)
    width_errors = 1 if dialect is None else 0  # the record "5,6\r7,8" has three fields
    for i, col in enumerate(p.columns):
        values = [r[i] for r in rows]
        assert col.total_count == len(values) + width_errors
        assert col.parse_error_count == width_errors
        assert col.null_count == sum(v == "" for v in values)
        if col.type_str == "str":
            assert col.top_values == sorted({v for v in values if v})
        elif col.type_str == "int":
            assert col.exact_int_sum == sum(int(v) for v in values)


def test_cr_only_file_is_cut_into_chunks_with_every_row(write_file):
    p = core.profile(write_file("cr.csv", "a,b\r" + many("\r", 50000)))
    assert p.num_rows == 50000
    assert p.columns[0].exact_int_sum == sum(range(50000))


def test_unclosed_quote_in_the_header_fails_at_the_record_limit(write_file):
    body = "1,a\n2,b\n" * (70 * 2**20 // 8)
    with pytest.raises(RuntimeError, match="exceeded 64 MB"):
        core.profile(write_file("open.csv", 'id,"t\n' + body))


def test_unescaped_rows_around_long_runs_of_bad_rows_keep_their_text(write_file):
    # Thousands of records of the wrong width, themselves unescaped, between
    # two good rows whose text was unescaped too: the first good row waits
    # to be counted while they are read.
    bad = '7,"z""z""z",8\n' * 3000
    text = 'a,b\n1,"x""y"\n' + bad + '2,"p""q"\n' + bad + '3,"r""s"\n'
    p = core.profile(write_file("runs.csv", text))
    assert p.num_rows == 3
    a, b = p.columns
    assert a.parse_error_count == b.parse_error_count == 6000
    assert a.exact_int_sum == 6
    assert b.top_values == ['p"q', 'r"s', 'x"y']
