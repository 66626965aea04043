"""quarn.profile over one table of inputs that used to go wrong quietly:
sampling sizes, arguments of the wrong kind, text that is not UTF-8 and
compressed files. Each row is a file (name and bytes), the arguments, and
either the outcome or the exception with a fragment of its one-line message."""

import codecs
import gzip
import os
import signal
import subprocess
import sys
import tempfile
import textwrap
import warnings

import pytest

import quarn

ROWS = 50
PLAIN = "".join(["id,word\n"] + [f"{i},w{i % 7}\n" for i in range(ROWS)]).encode()


FRENCH = ("ville,prénom,quantité\n" + "".join(
    f"Orléans,Hélène,{i}\nMâcon,Benoît,{i + 1}\nCôte-d'Or,Françoise,{i + 2}\n" for i in range(40)))


class _FullDisk:
    """os.fstatvfs of a file system with 100 bytes free."""
    f_bavail = 100
    f_frsize = 1


def full_disk(monkeypatch):
    monkeypatch.setattr(os, "fstatvfs", lambda fd: _FullDisk())


def column(result, name):
    return next(c for c in result.columns if c.name == name)


# label, file name, content, arguments, expected: a dict of checks or (exception, message fragment)
CASES = [
    # sampling
    ("sample of one reads one record", "s.csv", PLAIN, {"is_sampled": True, "sample_size": 1},
     {"num_rows": 1, "is_sampled": True}),
    ("sample of seven", "s.csv", PLAIN, {"is_sampled": True, "sample_size": 7}, {"num_rows": 7}),
    ("sample larger than the file", "s.csv", PLAIN, {"is_sampled": True, "sample_size": 10**9},
     {"num_rows": ROWS, "is_sampled": True}),
    ("sample of zero", "s.csv", PLAIN, {"is_sampled": True, "sample_size": 0}, (ValueError, "sample_size must be from 1")),
    ("negative sample", "s.csv", PLAIN, {"is_sampled": True, "sample_size": -4}, (ValueError, "sample_size must be from 1")),
    ("sample beyond 64 bits", "s.csv", PLAIN, {"is_sampled": True, "sample_size": 2**63},
     (ValueError, "sample_size must be from 1")),
    ("unsampled ignores a huge size", "s.csv", PLAIN, {"sample_size": 2**63}, {"num_rows": ROWS, "is_sampled": False}),
    ("sample size of a float", "s.csv", PLAIN, {"is_sampled": True, "sample_size": 2.5}, (TypeError, "sample_size must be an int")),
    # arguments of the wrong kind
    ("format that is a number", "s.csv", PLAIN, {"format": 5}, (TypeError, "format must be a str")),
    ("encoding that is not a text codec", "s.csv", PLAIN, {"encoding": "rot13"}, (ValueError, "'rot13' is not a text encoding")),
    ("encoding that does not exist", "s.csv", PLAIN, {"encoding": "no-such-codec"}, (ValueError, "unknown encoding")),
    ("delimiter of two UTF-8 bytes", "s.csv", PLAIN, {"delimiter": "\u00a7"}, (ValueError, "delimiter must be a single one-byte")),
    ("quote of three UTF-8 bytes", "s.csv", PLAIN, {"quote_char": "\u201c"}, (ValueError, "quote_char must be a single one-byte")),
    # text that is not UTF-8
    ("Latin-1 detected and converted", "fr.csv", FRENCH.encode("latin-1"), {},
     {"column:ville:top_values": ["Côte-d'Or", "Mâcon", "Orléans"], "num_rows": 120, "warned": "read as"}),
    ("Latin-1 named", "fr.csv", FRENCH.encode("latin-1"), {"encoding": "latin-1"},
     {"column:prénom:unique_exact": 3, "warned": None}),
    ("UTF-8 is not converted", "fr.csv", FRENCH.encode(), {}, {"column:prénom:unique_exact": 3, "warned": None}),
    ("UTF-16 with a mark is converted", "fr.csv", FRENCH.encode("utf-16"), {}, {"column:quantité:exact_int_sum": 3 * sum(range(40)) + 120, "warned": None}),
    ("UTF-32 with a mark is converted", "fr.csv", FRENCH.encode("utf-32"), {}, {"num_rows": 120}),
    ("Latin-1 past the sample reads with replacements", "late.csv",
     PLAIN + b"x" * (1 << 20) + b",w\n9,caf\xe9\n", {}, {"column:word:valid_count": ROWS + 2, "warned": None}),
    ("a file name that is not UTF-8", b"caf\xe9.csv", PLAIN, {}, {"num_rows": ROWS, "file_name": "caf\ufffd.csv"}),
    # compressed input
    ("gzip", "s.csv.gz", gzip.compress(PLAIN), {}, {"num_rows": ROWS}),
    ("gzip of Latin-1", "fr.csv.gz", gzip.compress(FRENCH.encode("latin-1")), {}, {"num_rows": 120, "warned": "read as"}),
    ("empty gzip names the user's file", "e.csv.gz", gzip.compress(b""), {},
     (RuntimeError, "e.csv.gz at line 1")),
    ("double gzip names the user's file", "d.csv.gz", gzip.compress(gzip.compress(PLAIN)), {},
     (RuntimeError, "d.csv.gz")),
    ("gzip larger than the free space", "s.csv.gz", gzip.compress(PLAIN), {"setup": full_disk},
     (quarn.SourceReadError, "needs more than the 100 bytes free")),
]


@pytest.mark.parametrize("label,name,content,kwargs,expected", CASES, ids=[c[0] for c in CASES])
def test_input_table(tmp_path, monkeypatch, label, name, content, kwargs, expected):
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(scratch))
    kwargs = dict(kwargs)
    setup = kwargs.pop("setup", None)
    if setup is not None:
        setup(monkeypatch)
    path = os.path.join(os.fsencode(tmp_path), name) if isinstance(name, bytes) else str(tmp_path / name)
    with open(path, "wb") as f:
        f.write(content)
    if isinstance(expected, tuple):
        kind, fragment = expected
        with pytest.raises(kind) as err:
            quarn.profile(path, **kwargs)
        message = str(err.value)
        assert fragment in message and "\n" not in message
        assert "/proc/self/fd" not in message  # the user's file is named, not the copy
    else:
        expected = dict(expected)
        warned = expected.pop("warned", None)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = quarn.profile(path, **kwargs)
        detected = [str(w.message) for w in caught if issubclass(w.category, quarn.DetectedEncodingWarning)]
        assert all(warned in text for text in detected) and bool(detected) == bool(warned), detected
        for attribute, value in expected.items():
            if attribute.startswith("column:"):
                _, col, field = attribute.split(":")
                assert getattr(column(result, col), field) == value, attribute
            else:
                assert getattr(result, attribute) == value, attribute
        result.to_json().encode("utf-8")
    assert os.listdir(scratch) == []  # no temporary file left behind, whatever happened


@pytest.mark.parametrize("signal_number", [signal.SIGTERM, signal.SIGHUP], ids=["SIGTERM", "SIGHUP"])
def test_decompression_killed_by_a_signal_leaves_no_temporary_file(tmp_path, signal_number):
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    source = tmp_path / "big.csv.gz"
    with gzip.open(source, "wb", compresslevel=1) as f:
        f.write(b"id,word\n")
        for _ in range(60):
            f.write(b"".join(b"%d,w%d\n" % (i, i % 13) for i in range(50000)))
    # The signal arrives from outside once the copy has written its first
    # block, so it always falls in the middle of the decompression.
    # The child takes the signal's default action even when the test runs
    # under nohup, whose ignored SIGHUP it would inherit.
    code = textwrap.dedent("""
        import signal, sys, time, quarn._text as text
        signal.signal(int(sys.argv[2]), signal.SIG_DFL)
        original = text._SpaceCheckedWriter.write
        def write(self, data):
            original(self, data)
            print("copying", flush=True)
            time.sleep(60)
        text._SpaceCheckedWriter.write = write
        import quarn
        quarn.profile(sys.argv[1])
    """)
    child = subprocess.Popen([sys.executable, "-c", code, str(source), str(int(signal_number))], stdout=subprocess.PIPE,
                             env={**os.environ, "TMPDIR": str(scratch)}, text=True)
    assert child.stdout.readline() == "copying\n"
    child.send_signal(signal_number)
    child.wait(timeout=120)
    assert child.returncode == -signal_number  # killed in the middle, not finished
    assert os.listdir(scratch) == []
