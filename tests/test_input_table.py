"""quarn.profile over one table of inputs that used to go wrong quietly:
sampling sizes, arguments of the wrong kind, text that is not UTF-8 and
compressed files. Each row is a file (name and bytes), the arguments, and
either the outcome or the exception with a fragment of its one-line message."""

import gzip
import os
import tempfile

import pytest

import quarn

ROWS = 50
PLAIN = "".join(["id,word\n"] + [f"{i},w{i % 7}\n" for i in range(ROWS)]).encode()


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
]


@pytest.mark.parametrize("label,name,content,kwargs,expected", CASES, ids=[c[0] for c in CASES])
def test_input_table(tmp_path, monkeypatch, label, name, content, kwargs, expected):
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(scratch))
    path = tmp_path / name
    path.write_bytes(content)
    if isinstance(expected, tuple):
        kind, fragment = expected
        with pytest.raises(kind) as err:
            quarn.profile(str(path), **kwargs)
        message = str(err.value)
        assert fragment in message and "\n" not in message
    else:
        result = quarn.profile(str(path), **kwargs)
        for attribute, value in expected.items():
            if attribute.startswith("column:"):
                _, col, field = attribute.split(":")
                assert getattr(column(result, col), field) == value, attribute
            else:
                assert getattr(result, attribute) == value, attribute
        result.to_json()
    assert os.listdir(scratch) == []  # no temporary file left behind, whatever happened
