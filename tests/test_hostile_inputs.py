"""Hostile and odd files through `profile`: each gives a clear error or a
correct profile, never a crash or a hang.

Every case runs on a helper thread with a deadline, so that a regression to
blocking (a FIFO opened for reading waits for a writer) fails the test
instead of stalling the suite.
"""

import json
import os
import random
import tempfile
import threading

import pytest

import tolvane_core as core
from conftest import under_address_sanitizer

DEADLINE_S = 120


def open_message(path):
    return f"Cannot open file: '{path}'\nCheck: file exists, readable permissions, valid path"


def header_message(path):
    return f"[quarn] Failed to read header from: {path} at line 1"


def profile_with_deadline(path, **kwargs):
    """profile(path) on a helper thread; returns the profile or raises its error."""
    outcome = {}

    def run():
        try:
            outcome["profile"] = core.profile(path, **kwargs)
        except BaseException as error:  # handed to the test thread
            outcome["error"] = error

    worker = threading.Thread(target=run, daemon=True)
    worker.start()
    worker.join(DEADLINE_S)
    if worker.is_alive():
        if os.path.exists(path) and not os.path.isfile(path):
            # Release a reader blocked on a FIFO, so the thread can end.
            try:
                os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
            except OSError:
                pass
        pytest.fail(f"profile({path!r}) did not return within {DEADLINE_S} s")
    if "error" in outcome:
        raise outcome["error"]
    return outcome["profile"]


def check_counts(p):
    """The counting invariants every profile keeps."""
    assert p.num_cols == len(p.columns)
    assert p.num_numeric + p.num_string == p.num_cols
    assert p.total_null_cells == sum(c.null_count for c in p.columns)
    for c in p.columns:
        assert c.total_count == c.null_count + c.type_mismatch_count + c.valid_count + c.parse_error_count
        assert c.total_count == p.num_rows + c.parse_error_count


# --- the table of files -------------------------------------------------------
# Each case makes its file (or other path) under a directory and names the
# expected outcome: refused(message of the path) or profiled(check).


def refused(message):
    return ("error", message)


def profiled(check):
    return ("profile", check)


def make_fifo(d):
    path = os.path.join(d, "pipe.csv")
    os.mkfifo(path)
    return path


def write(name, content):
    def make(d):
        path = os.path.join(d, name)
        with open(path, "wb") as f:
            f.write(content)
        return path
    return make


def expect_only_quotes_header(p):
    # One quoted name made of quotes only (closed or not), trimmed of them:
    # the empty name. No record follows the header.
    assert [c.name for c in p.columns] == [""]
    assert p.num_rows == 0
    json.loads(p.to_json())


def expect_quoted_line_breaks(p):
    # Each data record is a quote, LF, quote: one field holding a line break.
    assert p.num_rows == 500
    (a,) = p.columns
    assert (a.name, a.type_str, a.valid_count, a.top_values) == ("a", "str", 500, ["\n"])
    assert (a.min_str_len, a.max_str_len) == (1, 1)


def expect_only_delimiters(p):
    assert [c.name for c in p.columns] == [""] * 4
    assert p.num_rows == 2999
    for c in p.columns:
        assert (c.type_str, c.null_count, c.valid_count) == ("unknown", 2999, 0)


def expect_one_line_of_delimiters(p):
    assert p.num_cols == 1000 and p.num_rows == 0
    assert {c.name for c in p.columns} == {""}


def expect_header_of_16385_empty_names(p):
    # The profile fuzzer's finding: pair records for this header needed 7.5 GB per chunk.
    assert p.num_cols == 16385 and p.num_rows == 1
    assert p.correlation_skipped is True
    assert p.columns[-1].parse_error_count == 0 and p.columns[0].null_count == 1


def expect_nul_bytes_after_the_window(p):
    assert p.num_rows == 152
    a, b = p.columns
    assert a.type_str == "int" and a.exact_int_sum == 150 + 2 + 3
    assert "y\x00z" in b.top_values
    assert a.parse_error_count == b.parse_error_count == 1  # the line of zero bytes
    report = json.loads(p.to_json())
    assert "y\x00z" in report["columns"][1]["top_values"]


def expect_random_bytes_profile(p):
    # Texts that are not UTF-8 stay bytes until Python reads them (see the
    # invalid UTF-8 test); the counts are plain numbers.
    assert p.num_cols >= 1 and p.num_rows > 0
    assert repr(p).startswith("<DatasetProfile 'rnd.csv'")


def utf16_le(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


def wide_text(kind):
    return lambda path: (f"[quarn] {path} is {kind} text (by its byte-order mark); this reader takes UTF-8 only. "
                         "Profile it with quarn.profile, which converts it.")


def random_text_bytes(size, seed=11):
    """Bytes 1-255 only (a zero byte would refuse the file), with some line ends."""
    rng = random.Random(seed)
    return bytes(rng.choice(b"\n,\"") if rng.random() < 0.05 else rng.randint(1, 255) for _ in range(size))


HOSTILE_FILES = [
    ("directory", lambda d: d, refused(open_message)),
    ("fifo", make_fifo, refused(open_message)),
    ("character device", lambda d: "/dev/null", refused(open_message)),
    # An exception's text is a C string: the message ends at the zero byte.
    ("path with a zero byte", lambda d: write("real.csv", b"a\n1\n")(d) + "\x00.csv",
     refused(lambda path: open_message(path).split("\x00")[0])),
    ("empty file", write("empty.csv", b""), refused(header_message)),
    ("only newlines", write("nl.csv", b"\n" * 1000), refused(header_message)),
    ("only CR LF", write("crlf.csv", b"\r\n" * 1000), refused(header_message)),
    ("only CR", write("cr.csv", b"\r" * 1000), refused(header_message)),
    ("one quote", write("q1.csv", b'"'), profiled(expect_only_quotes_header)),
    ("only quotes", write("qs.csv", b'"' * 100000), profiled(expect_only_quotes_header)),
    ("lines of lone quotes", write("ql.csv", b"a\n" + b'"\n' * 1000), profiled(expect_quoted_line_breaks)),
    ("only delimiters", write("dl.csv", b",,,\n" * 3000), profiled(expect_only_delimiters)),
    ("one line of delimiters", write("d1.csv", b"," * 999), profiled(expect_one_line_of_delimiters)),
    ("header of 16385 columns", write("d16k.csv", b"," * 16384 + b"\n" + b"," * 16384 + b"\n"),
     profiled(expect_header_of_16385_empty_names)),
    ("zero bytes after offset 512",
     write("nul.csv", b"a,b\n" + b"1,x\n" * 150 + b"2,y\x00z\n" + b"\x00" * 700 + b"\n3,w\n"),
     profiled(expect_nul_bytes_after_the_window)),
    ("random bytes without zeros", write("rnd.csv", random_text_bytes(200000)),
     profiled(expect_random_bytes_profile)),
    # UTF-16 and UTF-32 are refused, not read as raw bytes: quarn.profile converts them.
    ("UTF-16 header", write("u16.csv", utf16_le("\u00e9t\u00e9,b\n1,2\n")), refused(wide_text("UTF-16"))),
    ("UTF-16 big-endian", write("u16be.csv", b"\xfe\xff" + "a,b\n1,2\n".encode("utf-16-be")),
     refused(wide_text("UTF-16"))),
    ("UTF-16 of odd length", write("odd.csv", utf16_le("a,b\n") + b"x"), refused(wide_text("UTF-16"))),
    ("UTF-16 lone surrogate", write("sur.csv", b"\xff\xfe\x00\xdca\x00"), refused(wide_text("UTF-16"))),
    ("UTF-32", write("u32.csv", "a,b\n1,2\n".encode("utf-32")), refused(wide_text("UTF-32"))),
    ("UTF-32 big-endian", write("u32be.csv", b"\x00\x00\xfe\xff" + "a,b\n".encode("utf-32-be")),
     refused(wide_text("UTF-32"))),
]


@pytest.mark.parametrize("make, expected", [c[1:] for c in HOSTILE_FILES], ids=[c[0] for c in HOSTILE_FILES])
def test_hostile_file(tmp_path, make, expected):
    path = make(str(tmp_path))
    kind, what = expected
    if kind == "error":
        with pytest.raises(RuntimeError) as err:
            profile_with_deadline(path)
        assert str(err.value) == what(path)
    else:
        p = profile_with_deadline(path)
        check_counts(p)
        what(p)


# --- cases that need more than a file -----------------------------------------

def test_file_without_read_permission_is_refused():
    """Root reads any file, so as root the profile runs in a forked child that
    has given up root for the unprivileged user 'nobody'."""
    base = tempfile.mkdtemp(prefix="quarn_perm_")
    try:
        os.chmod(base, 0o711)  # the other user may pass through, not list
        path = os.path.join(base, "secret.csv")
        with open(path, "w") as f:
            f.write("a,b\n1,2\n")
        os.chmod(path, 0)
        if os.geteuid() != 0:
            with pytest.raises(RuntimeError) as err:
                profile_with_deadline(path)
            assert str(err.value) == open_message(path)
            return
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:  # the child reports through the pipe and never returns
            try:
                os.close(read_end)
                os.setgid(65534)
                os.setuid(65534)
                try:
                    core.profile(path)
                    outcome = "no error"
                except RuntimeError as error:
                    outcome = str(error)
                os.write(write_end, outcome.encode())
            finally:
                os._exit(0)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as reader:
            outcome = reader.read().decode()
        os.waitpid(pid, 0)
        assert outcome == open_message(path)
    finally:
        for name in os.listdir(base):
            os.unlink(os.path.join(base, name))
        os.rmdir(base)


def test_invalid_utf8_reads_with_replacement_characters_and_leaves_the_profile_intact(tmp_path):
    path = tmp_path / "latin.csv"
    path.write_bytes(b"ok,caf\xe9,\xc3(\n1,x\xff,3\n4,5,6\n")
    p = profile_with_deadline(str(path))
    good, bad, worse = p.columns
    assert good.name == "ok"
    for _ in range(2):  # reading changes nothing behind
        assert (bad.name, worse.name) == ("caf\ufffd", "\ufffd(")
    assert bad.top_values == bad.distinct_values == ["5", "x\ufffd"]
    assert (bad.type_str, worse.type_str, worse.valid_count) == ("str", "int", 2)
    report = p.to_json()
    assert report.encode("utf-8").decode("utf-8") == report  # valid UTF-8 throughout
    assert json.loads(report)["columns"][1]["name"] == "caf\ufffd"
    assert "caf\ufffd" in repr(bad)
    assert (p.num_rows, p.num_cols) == (2, 3)
    bad.name = "cafe"  # a name can be replaced by valid text
    assert p.columns[1].name == "cafe"


WIDE_COLUMNS = 100000


def test_header_of_100000_numeric_columns(tmp_path, capfd):
    path = tmp_path / "wide.csv"
    names = ",".join(f"c{i}" for i in range(WIDE_COLUMNS))
    values = ",".join(str(i) for i in range(WIDE_COLUMNS))
    path.write_text(f"{names}\n{values}\n")
    p = profile_with_deadline(str(path))
    assert (p.num_cols, p.num_rows, p.num_numeric) == (WIDE_COLUMNS, 1, WIDE_COLUMNS)
    last = p.columns[-1]
    assert (last.name, last.type_str, last.exact_int_sum) == (f"c{WIDE_COLUMNS - 1}", "int", WIDE_COLUMNS - 1)
    assert p.correlation_skipped is True
    assert "100000 numeric columns exceeds threshold (50)" in capfd.readouterr().err


@pytest.mark.skipif(under_address_sanitizer(), reason="several GB of sketches are slow under the sanitizer")
def test_header_of_100000_text_columns(tmp_path):
    # No pair records are kept beyond 1000 columns: 5e9 of them could not be
    # allocated, and the profile is made without them.
    path = tmp_path / "wide_text.csv"
    names = ",".join(f"c{i}" for i in range(WIDE_COLUMNS))
    path.write_text(f"{names}\n" + ",".join("x" for _ in range(WIDE_COLUMNS)) + "\n")
    p = profile_with_deadline(str(path))
    assert (p.num_cols, p.num_rows, p.num_string) == (WIDE_COLUMNS, 1, WIDE_COLUMNS)
    assert p.columns[-1].top_values == ["x"]
    assert p.correlation_skipped is True and p.correlations == []


def test_file_that_grows_while_it_is_profiled(tmp_path):
    path = tmp_path / "growing.csv"
    initial_rows = 3000
    with open(path, "w") as f:
        f.write("id,twice\n" + "".join(f"{i},{2 * i}\n" for i in range(initial_rows)))
    stop = threading.Event()
    written = [initial_rows]

    def append():
        # A few whole lines per write, with pauses, as a logger adds them.
        fd = os.open(path, os.O_WRONLY | os.O_APPEND)
        try:
            while not stop.is_set():
                i = written[0]
                os.write(fd, "".join(f"{k},{2 * k}\n" for k in range(i, i + 20)).encode())
                written[0] = i + 20
                stop.wait(0.001)
        finally:
            os.close(fd)

    writer = threading.Thread(target=append)
    writer.start()
    seen = []
    try:
        for _ in range(20):
            p = profile_with_deadline(str(path))
            check_counts(p)
            ident, twice = p.columns
            assert (ident.type_str, twice.type_str) == ("int", "int")
            seen.append(p.num_rows)
            # Every row is a whole line as it was written, except at most the
            # last one, which may have been caught in the middle of a write.
            assert initial_rows <= p.num_rows <= written[0]
            assert twice.parse_error_count + twice.type_mismatch_count <= 1
    finally:
        stop.set()
        writer.join()
    assert seen == sorted(seen) and seen[0] < seen[-1]  # it grew while it was read
