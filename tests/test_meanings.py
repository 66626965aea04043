"""What the values of a column mean beside its type: dates, date-times and
times in their common spellings (checked against Python's datetime), e-mail
addresses, URLs, UUIDs and IP addresses (against uuid and ipaddress), numbers
written as text, codes with leading zeros, epoch integers of time-named
columns, and Arrow dates, times and timestamps (against pyarrow.compute);
the 95 % rule, merges of any split, bytes, the readable JSON and the reports."""
import datetime as dt
import ipaddress
import json
import pickle
from pathlib import Path
import random
import uuid

import jsonschema
import pyarrow as pa
import pyarrow.compute as pc
import pytest

import quarn
from conftest import split_states
from quarn import html_report, terminal

MEANING_FIELDS = ("semantic_type", "semantic_format", "datetime_min", "datetime_max",
                  "datetime_span_seconds", "time_histogram", "datetime_distinct_count",
                  "semantic_mismatch_count", "leading_trailing_space_count", "empty_count",
                  "zero_count", "negative_count")


def csv_of(columns):
    """CSV text of equally long columns {name: [text]}; every field quoted."""
    names = list(columns)
    rows = zip(*(columns[n] for n in names))
    lines = [",".join(names)] + [",".join('"' + v.replace('"', '""') + '"' for v in row) for row in rows]
    return "\n".join(lines) + "\n"


def column(profile, name):
    return next(c for c in profile.columns if c.name == name)


def profile_texts(write_file, values, name="c"):
    return column(quarn.profile(write_file("t.csv", csv_of({name: values, "pad": ["x"] * len(values)}))), name)


# --- Dates and times against Python's datetime ---------------------------------------

# (strptime format, our format, kind, what the instant prints as)
DATE_FORMATS = [
    ("%Y-%m-%d", "YYYY-MM-DD", "date"),
    ("%Y/%m/%d", "YYYY/MM/DD", "date"),
    ("%Y.%m.%d", "YYYY.MM.DD", "date"),
    ("%d/%m/%Y", "DD/MM/YYYY", "date"),
    ("%m/%d/%Y", "MM/DD/YYYY", "date"),
    ("%d.%m.%Y", "DD.MM.YYYY", "date"),
    ("%m-%d-%Y", "MM-DD-YYYY", "date"),
    ("%Y-%m-%dT%H:%M:%S", "YYYY-MM-DDTHH:MM:SS", "datetime"),
    ("%Y-%m-%d %H:%M", "YYYY-MM-DDTHH:MM", "datetime"),
    ("%d/%m/%Y %H:%M", "DD/MM/YYYY HH:MM", "datetime"),
    ("%m/%d/%Y %H:%M:%S", "MM/DD/YYYY HH:MM:SS", "datetime"),
]


def random_instants(seed, count):
    rng = random.Random(seed)
    start = dt.datetime(1890, 1, 1)
    out = [start + dt.timedelta(seconds=rng.randrange(0, 200 * 365 * 86400)) for _ in range(count)]
    # The values that settle day-first against month-first and the leap day come last.
    out += [dt.datetime(2024, 2, 29, 12, 0), dt.datetime(1999, 12, 31, 23, 59), dt.datetime(1960, 1, 25, 1, 2)]
    return out


@pytest.mark.parametrize("fmt,ours,kind", DATE_FORMATS, ids=[f[1] for f in DATE_FORMATS])
def test_date_formats_against_datetime(write_file, fmt, ours, kind):
    instants = random_instants(len(fmt), 300)
    texts = [t.strftime(fmt) for t in instants]
    parsed = [dt.datetime.strptime(t, fmt) for t in texts]  # the oracle reads what we read
    if kind == "date":
        parsed = [p.date() for p in parsed]
    c = profile_texts(write_file, texts)
    assert c.type_str == "str"
    assert (c.semantic_type, c.semantic_format) == (kind, ours)
    assert c.semantic_mismatch_count == 0
    assert c.datetime_min == min(parsed).isoformat()
    assert c.datetime_max == max(parsed).isoformat()
    lo, hi = min(parsed), max(parsed)
    span = (hi - lo).total_seconds() if kind == "datetime" else (hi - lo).days * 86400
    assert c.datetime_span_seconds == span
    assert sum(c.time_histogram) == len(texts)


def test_zones_are_brought_to_utc(write_file):
    texts = ["2024-03-01T10:00:00+02:00", "2024-03-01T07:30:00Z", "2024-03-01T23:15:00.250-05:00",
             "1969-07-20T20:17:40+0000"]
    c = profile_texts(write_file, texts)
    utc = [dt.datetime.fromisoformat(t.replace("+0000", "+00:00")).astimezone(dt.timezone.utc) for t in texts]
    assert c.semantic_type == "datetime"
    assert c.semantic_format == "YYYY-MM-DDTHH:MM:SS+HH:MM"
    assert dt.datetime.fromisoformat(c.datetime_min) == min(utc)
    assert dt.datetime.fromisoformat(c.datetime_max) == max(utc)


@pytest.mark.parametrize("texts,fmt", [
    (["01/02/2020", "03/04/2021", "11/12/1950", "31/01/2000"], "DD/MM/YYYY"),
    (["01/02/2020", "03/04/2021", "11/12/1950", "01/31/2000"], "MM/DD/YYYY"),
    (["29/02/2024", "01/02/2020"], "DD/MM/YYYY"),
    (["02/29/2024", "01/02/2020"], "MM/DD/YYYY"),
])
def test_day_first_against_month_first_by_every_value(write_file, texts, fmt):
    c = profile_texts(write_file, texts * 3)
    assert c.semantic_format == fmt
    parsed = [dt.datetime.strptime(t, fmt.replace("DD", "%d").replace("MM", "%m").replace("YYYY", "%Y")).date()
              for t in texts]
    assert (c.datetime_min, c.datetime_max) == (min(parsed).isoformat(), max(parsed).isoformat())


@pytest.mark.parametrize("text", ["2023-02-29", "1900-02-29", "2024-13-01", "2024-04-31", "24:00",
                                  "2024-01-01T10:61", "31/31/2020", "2024-1-1x"])
def test_dates_that_are_not_dates(write_file, text):
    c = profile_texts(write_file, [text] * 5)
    assert c.semantic_type is None


def test_times_of_day(write_file):
    texts = ["00:00:00", "23:59:59.5", "12:30:00", "07:05:09"]
    c = profile_texts(write_file, texts)
    assert (c.semantic_type, c.semantic_format) == ("time", "HH:MM:SS")
    times = [dt.time.fromisoformat(t) for t in texts]
    assert (dt.time.fromisoformat(c.datetime_min), dt.time.fromisoformat(c.datetime_max)) == (min(times), max(times))


# --- The other meanings against their oracles --------------------------------------------

def oracle_ip(text):
    try:
        ipaddress.ip_address(text)
        return True
    except ValueError:
        return False


def oracle_uuid(text):
    try:
        return len(text) == 36 and str(uuid.UUID(text)) == text.lower()
    except ValueError:
        return False


@pytest.mark.parametrize("text", ["10.0.0.1", "255.255.255.255", "256.1.1.1", "1.2.3", "01.2.3.4", "::1", "::",
                                  "2001:db8::1", "2001:db8:0:0:0:0:2:1", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8:9",
                                  "1::2::3", "::ffff:10.0.0.1", "fe80::1", "12345::", "abcd", "1.2.3.4.5"])
def test_ip_addresses_as_ipaddress_reads_them(write_file, text):
    assert (profile_texts(write_file, [text] * 4).semantic_type == "ip") == oracle_ip(text)


@pytest.mark.parametrize("text", [str(uuid.UUID(int=12345678901234567890)), str(uuid.uuid5(uuid.NAMESPACE_DNS, "x")).upper(),
                                  "123e4567-e89b-12d3-a456-42661417400", "123e4567e89b12d3a456426614174000",
                                  "123e4567-e89b-12d3-a456-42661417400g", "123e4567-e89b-12d3-a456_426614174000"])
def test_uuids_as_uuid_reads_them(write_file, text):
    assert (profile_texts(write_file, [text] * 4).semantic_type == "uuid") == oracle_uuid(text)


@pytest.mark.parametrize("values,meaning", [
    (["a@b.io", "first.last@example.co.uk", "x+y@mail.example.org", "_x@y.org"], "email"),
    (["a@b", "@example.com", "a..b@example.com", "a b@example.com"], None),
    (["https://example.com/a?b=c", "http://x.org", "ftp://files.example.net/f"], "url"),
    (["example.com", "https://", "http://a b.com"], None),
    (["1,234", "$5.00", "-12.5%", "€1,000,000", "£3"], "numeric_text"),
    (["1,23", "12,3456", "$$5", "5 USD"], None),
    (["00123", "00501", "12345"], "code"),
])
def test_other_meanings_with_near_misses(write_file, values, meaning):
    assert profile_texts(write_file, values * 4).semantic_type == meaning


def test_the_95_percent_rule(write_file):
    good = [f"user{i}@example.com" for i in range(95)]
    assert profile_texts(write_file, good + ["nobody"] * 5).semantic_type == "email"
    assert profile_texts(write_file, good + ["nobody"] * 5).semantic_mismatch_count == 5
    assert profile_texts(write_file, good[:94] + ["nobody"] * 6).semantic_type is None


def test_integer_columns_epochs_codes_zeros_and_negatives(write_file):
    n = 50
    stamps = [1_600_000_000 + 3600 * i for i in range(n)]
    text = csv_of({
        "created_at": [str(s) for s in stamps],
        "created_ms": [str(s * 1000 + 7) for s in stamps],
        "amount": [str(s) for s in stamps],
        "zip": [f"{(i * 7919) % 100000:05d}" for i in range(n)],
        "delta": [str(i % 5 - 2) for i in range(n)],
    })
    p = quarn.profile(write_file("ints.csv", text))
    created = column(p, "created_at")
    assert (created.type_str, created.semantic_type, created.semantic_format) == ("int", "datetime", "epoch seconds")
    utc = [dt.datetime.fromtimestamp(s, dt.timezone.utc) for s in stamps]
    assert dt.datetime.fromisoformat(created.datetime_min) == min(utc)
    assert dt.datetime.fromisoformat(created.datetime_max) == max(utc)
    assert column(p, "created_ms").semantic_type is None, "a name not about time"
    assert column(p, "amount").semantic_type is None
    assert column(p, "zip").semantic_type == "code"
    delta = column(p, "delta")
    values = [i % 5 - 2 for i in range(n)]
    assert (delta.zero_count, delta.negative_count) == (values.count(0), sum(v < 0 for v in values))


def test_texts_with_spaces_and_empty_texts():
    t = pa.table({"s": pa.array([" a", "b ", "c", "", "\td", None], pa.string())})
    c = quarn.profile(t, default_nulls=False).columns[0]
    assert (c.leading_trailing_space_count, c.empty_count) == (3, 1)


# --- Arrow dates, times and timestamps against pyarrow.compute --------------------------

ARROW_TYPES = [pa.date32(), pa.date64(), pa.time32("s"), pa.time32("ms"), pa.time64("us"), pa.time64("ns"),
               pa.timestamp("s"), pa.timestamp("ms"), pa.timestamp("us", tz="UTC"), pa.timestamp("ns"),
               pa.timestamp("us", tz="Europe/Paris")]


def arrow_values(arrow_type, count, seed):
    rng = random.Random(seed)
    if pa.types.is_date32(arrow_type):
        raw = [rng.randrange(-30000, 30000) for _ in range(count)]
    elif pa.types.is_date64(arrow_type):
        raw = [rng.randrange(-30000, 30000) * 86400000 for _ in range(count)]
    elif pa.types.is_time(arrow_type):
        per = {"s": 1, "ms": 10**3, "us": 10**6, "ns": 10**9}[arrow_type.unit]
        raw = [rng.randrange(0, 86400 * per) for _ in range(count)]
    else:
        per = {"s": 1, "ms": 10**3, "us": 10**6, "ns": 10**9}[arrow_type.unit]
        raw = [rng.randrange(-2 * 10**9, 4 * 10**9) * per + rng.randrange(per) for _ in range(count)]
    raw = [None if i % 17 == 3 else v for i, v in enumerate(raw)]
    storage = pa.int32() if arrow_type.bit_width == 32 else pa.int64()
    return pa.array(raw, storage).cast(arrow_type)


NANOS_PER_UNIT = {"s": 10**9, "ms": 10**6, "us": 10**3, "ns": 1}


def raw_nanos(raw, arrow_type):
    """A raw Arrow value as nanoseconds since 1970 (or since midnight, for times)."""
    if pa.types.is_date32(arrow_type):
        return raw * 86400 * 10**9
    if pa.types.is_date64(arrow_type):
        return raw * 10**6
    return raw * NANOS_PER_UNIT[arrow_type.unit]


def text_nanos(text, kind):
    """Our ISO text back as nanoseconds, read by Python's own ISO parsers."""
    main, _, fraction = text.removesuffix("+00:00").partition(".")
    nanos = int(fraction.ljust(9, "0")) if fraction else 0
    if kind == "date":
        seconds = (dt.date.fromisoformat(main) - dt.date(1970, 1, 1)).days * 86400
    elif kind == "time":
        t = dt.time.fromisoformat(main)
        seconds = t.hour * 3600 + t.minute * 60 + t.second
    else:
        seconds = (dt.datetime.fromisoformat(main) - dt.datetime(1970, 1, 1)) // dt.timedelta(seconds=1)
    return seconds * 10**9 + nanos


@pytest.mark.parametrize("arrow_type", ARROW_TYPES, ids=str)
def test_arrow_dates_times_and_timestamps(arrow_type):
    values = arrow_values(arrow_type, 3000, len(str(arrow_type)))
    batches = pa.table({"t": values}).to_batches(max_chunksize=700)
    c = quarn.profile(pa.Table.from_batches(batches)).columns[0]
    kind = "date" if pa.types.is_date(arrow_type) else "time" if pa.types.is_time(arrow_type) else "datetime"
    assert (c.type_str, c.semantic_type) == ("datetime", kind)
    assert c.datetime_distinct_count == pc.count_distinct(values).as_py()
    assert sum(c.time_histogram) == len(values) - values.null_count
    storage = values.cast(pa.int32() if arrow_type.bit_width == 32 else pa.int64())
    lo, hi = pc.min_max(storage).values()
    assert text_nanos(c.datetime_min, kind) == raw_nanos(lo.as_py(), arrow_type)
    assert text_nanos(c.datetime_max, kind) == raw_nanos(hi.as_py(), arrow_type)
    assert c.datetime_span_seconds == pytest.approx((raw_nanos(hi.as_py(), arrow_type)
                                                     - raw_nanos(lo.as_py(), arrow_type)) / 1e9)
    assert c.datetime_min.endswith("+00:00") == (kind == "datetime" and arrow_type.tz is not None)
    if kind == "date" or (kind == "time" and arrow_type.unit != "ns"):
        assert c.datetime_min.startswith(pc.min(values).as_py().isoformat()[:8])


def test_more_distinct_arrow_values_than_kept():
    values = pa.array(range(100_001), pa.int64()).cast(pa.timestamp("s"))
    c = quarn.profile(pa.table({"t": values})).columns[0]
    assert c.datetime_distinct_count == -1
    small = quarn.profile(pa.table({"t": values.slice(0, 100_000)})).columns[0]
    assert small.datetime_distinct_count == 100_000


# --- Merges, bytes and the reports -------------------------------------------------------

def mixed_table(rows):
    rng = random.Random(7)
    base = dt.date(1955, 1, 1)
    days = [base + dt.timedelta(days=rng.randrange(0, 30000)) for _ in range(rows)]
    return pa.table({
        "day_first": [d.strftime("%d/%m/%Y") for d in days],
        "iso": [d.isoformat() + ("T10:00:00Z" if i % 2 else "T23:00:00+05:00") for i, d in enumerate(days)],
        "mail": [f"u{i}@x.org" if i % 30 else "not mail" for i in range(rows)],
        "when": pa.array([rng.randrange(-10**15, 10**15) for _ in range(rows)], pa.int64()).cast(pa.timestamp("us")),
        "n": pa.array([rng.randrange(-3, 4) for _ in range(rows)], pa.int64()),
        "s": [" x" if i % 9 == 0 else ("" if i % 11 == 0 else "y") for i in range(rows)],
    })


def same_meanings(a, b):
    for x, y in zip(a.columns, b.columns, strict=True):
        for key in MEANING_FIELDS:
            assert getattr(x, key) == getattr(y, key), (x.name, key)


@pytest.mark.parametrize("pieces", [2, 3, 7])
def test_any_split_merges_to_the_one_pass_meanings(pieces):
    whole = mixed_table(6000)
    one_pass = quarn.profile(whole, name="t")
    states = split_states(whole, pieces, "t")
    merged = quarn.ProfileState.from_bytes(states[0].to_bytes())
    for state in states[1:]:
        merged.merge(pickle.loads(pickle.dumps(state)))
    same_meanings(merged.finalize(), one_pass)
    assert column(one_pass, "day_first").semantic_format == "DD/MM/YYYY"
    assert column(one_pass, "mail").semantic_type == "email"


def test_text_files_in_two_parts_merge_like_one(write_file):
    t = mixed_table(3000)
    columns = {name: [str(v) for v in t.column(name).to_pylist()] for name in ("day_first", "iso", "mail")}
    whole = csv_of(columns)
    lines = whole.splitlines(keepends=True)
    first = write_file("a.csv", "".join(lines[:1700]))
    second = write_file("b.csv", lines[0] + "".join(lines[1700:]))
    merged = quarn.profile_state(first).merge(quarn.profile_state(second)).finalize()
    same_meanings(merged, quarn.profile(write_file("all.csv", whole)))


def test_readable_json_terminal_and_html_show_the_dates(write_file):
    texts = ["2021-03-04", "2020-01-31", "2022-12-25", "1966-06-06"]
    path = write_file("d.csv", csv_of({"day": texts, "mail": ["a@b.io", "c@d.io", "e@f.io", "g@h.io"],
                                       "n": ["0", "-1", "3", "0"]}))
    p = quarn.profile(path)
    entry = quarn.report_dict(p)["columns"][0]
    assert entry["semantic_type"] == "date"
    assert entry["datetime"]["min"] == min(texts) and entry["datetime"]["max"] == max(texts)
    assert sum(entry["datetime"]["histogram"]["counts"]) == 4
    assert quarn.report_dict(p)["columns"][2]["zeros"] == 2
    assert quarn.report_dict(p)["columns"][2]["negatives"] == 1
    json.loads(p.to_report_json())
    text = terminal.report_text(p)
    assert "1966-06-06" in text and "2022-12-25" in text
    assert "date" in text and "email" in text
    page = html_report.to_html(p)
    assert "Time histogram of day" in page and "1966-06-06" in page


def test_the_readable_json_matches_its_schema(write_file):
    schema = json.loads((Path(__file__).parent.parent / "docs" / "report-schema.json").read_text())
    p = quarn.profile(mixed_table(200))
    jsonschema.validate(quarn.report_dict(p), schema)
