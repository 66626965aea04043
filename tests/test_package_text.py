"""quarn.profile on delimited text: options, delimiters by extension, and the
files the native reader gets as a temporary UTF-8 copy (UTF-16, other named
encodings, compressed files)."""

import bz2
import codecs
import gzip
import lzma
import os
import tempfile

import pytest

import quarn
from quarn import _text

TEXT = "id,name,score\n1,Ann,3.5\n2,Bob,\n3,Çelik,4.25\n4,Dünya,1.0\n"


@pytest.fixture
def scratch_dir(tmp_path, monkeypatch):
    """A private temporary directory for the converted copies, checked for leftovers."""
    directory = tmp_path / "scratch"
    directory.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(directory))
    yield directory


@pytest.fixture
def native_calls(monkeypatch):
    """Replaces the native reader by a recorder that keeps what it was given and read."""
    calls = []

    def fake_profile(path, **options):
        with open(path, "rb") as f:
            calls.append({"path": path, "content": f.read(), "names": os.listdir(tempfile.gettempdir()),
                          **options})
        raise RuntimeError("recorded")

    monkeypatch.setattr(_text.tolvane_core, "profile", fake_profile)
    return calls


def _profile_recorded(calls, path, **options):
    with pytest.raises(RuntimeError, match="recorded"):
        quarn.profile(path, **options)
    return calls[-1]


# --- options handed to the native reader (recorded, no native reading) --------------------


@pytest.mark.parametrize("name, content, expected", [
    ("t.csv", "a,b\n", ord(",")),
    ("t.tsv", "a\tb\n", ord("\t")),
    ("t.tab", "a\tb\n", ord("\t")),
    ("t.psv", "a|b\n", ord("|")),
    ("t.txt", "a|b|c\n1|2|3\n", ord("|")),
    ("t.txt", "a;b\n", ord(";")),
    ("t.txt", "a\tb,c\tx\n", ord("\t")),
    ("t.txt", "single\n", ord(",")),
    ("T.CSV", "a,b\n", ord(",")),
])
def test_delimiter_follows_the_extension(native_calls, write_file, name, content, expected):
    call = _profile_recorded(native_calls, write_file(name, content))
    assert call["delimiter"] == expected


@pytest.mark.parametrize("options, expected", [
    ({"delimiter": ";"}, (ord(";"), 34, 0)),
    ({"delimiter": "\\t"}, (9, 34, 0)),
    ({"delimiter": "tab"}, (9, 34, 0)),
    ({"delimiter": 124, "quote_char": "'", "escape_char": "\\"}, (124, 39, 92)),
    ({"quote_char": 0}, (44, 0, 0)),
    ({"delimiter": 0xA7}, (0xA7, 34, 0)),  # a byte code is taken as the byte
])
def test_byte_options_accept_characters_and_codes(native_calls, write_file, options, expected):
    call = _profile_recorded(native_calls, write_file("t.csv", "a,b\n"), **options)
    assert (call["delimiter"], call["quote_char"], call["escape_char"]) == expected


@pytest.mark.parametrize("options, message", [
    ({"delimiter": ";;"}, "delimiter"),
    ({"delimiter": ""}, "delimiter"),
    ({"delimiter": "€"}, "delimiter"),
    ({"delimiter": "\xa7"}, "delimiter"),  # two bytes in UTF-8: it would split characters
    ({"quote_char": "\xab"}, "quote_char"),
    ({"escape_char": "\u2028"}, "escape_char"),
    ({"delimiter": 256}, "delimiter"),
    ({"quote_char": -1}, "quote_char"),
    ({"escape_char": True}, "escape_char"),
])
def test_bad_byte_options_are_value_errors(native_calls, write_file, options, message):
    with pytest.raises(ValueError, match=message):
        quarn.profile(write_file("t.csv", "a,b\n"), **options)
    assert native_calls == []


def test_plain_text_reaches_the_native_reader_untouched(native_calls, write_file, scratch_dir):
    path = write_file("t.csv", TEXT)
    call = _profile_recorded(native_calls, path, is_sampled=True, sample_size=7, correlate=True,
                             show_progress=False)
    assert call["path"] == path
    assert (call["is_sampled"], call["sample_size"], call["correlate"], call["show_progress"]) == \
        (True, 7, True, False)
    assert list(scratch_dir.iterdir()) == []


@pytest.mark.parametrize("name, encode, options", [
    ("bom-le.csv", lambda t: codecs.BOM_UTF16_LE + t.encode("utf-16-le"), {}),
    ("bom-be.csv", lambda t: codecs.BOM_UTF16_BE + t.encode("utf-16-be"), {}),
    ("bom32.csv", lambda t: t.encode("utf-32"), {}),
    ("named-le.csv", lambda t: t.encode("utf-16-le"), {"encoding": "utf-16-le"}),
    ("named-be.csv", lambda t: t.encode("utf-16-be"), {"encoding": "UTF-16BE"}),
    ("named-bom.csv", lambda t: codecs.BOM_UTF16_LE + t.encode("utf-16-le"), {"encoding": "utf-16-le"}),
    ("latin.csv", lambda t: t.encode("latin-1"), {"encoding": "latin-1"}),
    ("t.csv.gz", lambda t: gzip.compress(t.encode()), {}),
    ("t.csv.bz2", lambda t: bz2.compress(t.encode()), {}),
    ("t.csv.xz", lambda t: lzma.compress(t.encode()), {}),
    ("bom-le.csv.gz", lambda t: gzip.compress(codecs.BOM_UTF16_LE + t.encode("utf-16-le")), {}),
])
def test_converted_copy_is_utf8_and_removed(native_calls, write_file, scratch_dir, name, encode, options):
    call = _profile_recorded(native_calls, write_file(name, encode(TEXT)), **options)
    assert call["content"] == TEXT.encode("utf-8")
    assert call["path"].startswith("/proc/self/fd/")  # read through its descriptor
    assert call["names"] == []  # without a name even while it is read: nothing can be left behind
    assert list(scratch_dir.iterdir()) == []


def test_conversion_streams_in_blocks(native_calls, write_file, scratch_dir, monkeypatch):
    # Blocks of 3 bytes cut UTF-16 code units and surrogate pairs apart.
    monkeypatch.setattr(_text, "_BLOCK", 3)
    text = "name\n😀 smile\nÇ\n" * 5
    call = _profile_recorded(native_calls, write_file("t.csv", text.encode("utf-16")))
    assert call["content"] == text.encode("utf-8")


@pytest.mark.parametrize("content", [
    codecs.BOM_UTF16_LE + "a,b\n".encode("utf-16-le") + b"x",  # odd length
    codecs.BOM_UTF16_LE + b"\x00\xd8a\x00",  # lone high surrogate
])
def test_undecodable_utf16_fails_cleanly_and_leaves_nothing(native_calls, write_file, scratch_dir, content):
    path = write_file("bad.csv", content)
    with pytest.raises(quarn.SourceReadError, match="bad.csv"):
        quarn.profile(path)
    assert native_calls == []
    assert list(scratch_dir.iterdir()) == []


def test_unknown_encoding_name_is_a_value_error(write_file):
    with pytest.raises(ValueError, match="unknown encoding 'klingon'"):
        quarn.profile(write_file("t.csv", TEXT), encoding="klingon")


def test_paths_may_be_pathlike_or_bytes(native_calls, tmp_path):
    path = tmp_path / "t.csv"
    path.write_text(TEXT)
    assert _profile_recorded(native_calls, path)["path"] == str(path)
    assert _profile_recorded(native_calls, os.fsencode(path))["path"] == str(path)


# --- through the native reader ------------------------------------------------------------


def _columns(p):
    return [(c.name, c.type_str, c.null_count, c.non_null_count, c.unique_exact, c.top_values,
             c.mean, c.val_min, c.val_max) for c in p.columns]


@pytest.mark.parametrize("name, encode, options", [
    ("le.csv", lambda t: t.encode("utf-16"), {}),
    ("be.csv", lambda t: codecs.BOM_UTF16_BE + t.encode("utf-16-be"), {}),
    ("named.csv", lambda t: t.encode("utf-16-le"), {"encoding": "utf-16-le"}),
    ("latin.csv", lambda t: t.encode("latin-1"), {"encoding": "latin-1"}),
    ("t.csv.gz", lambda t: gzip.compress(t.encode()), {}),
])
def test_converted_files_profile_like_their_utf8_original(write_file, scratch_dir, name, encode, options):
    original = quarn.profile(write_file("original.csv", TEXT))
    path = write_file(name, encode(TEXT))
    result = quarn.profile(path, **options)
    assert _columns(result) == _columns(original)
    assert result.num_rows == original.num_rows == 4
    assert result.file_path == path
    assert result.file_name == name
    assert list(scratch_dir.iterdir()) == []


def test_temporary_copy_is_removed_when_native_profiling_fails(write_file, scratch_dir):
    # A NUL character survives the conversion as a zero byte: the native probe refuses the copy.
    path = write_file("nul.csv", "a,b\n\x00,1\n".encode("utf-16"))
    with pytest.raises(RuntimeError, match="binary"):
        quarn.profile(path)
    assert list(scratch_dir.iterdir()) == []


def test_tsv_and_sniffed_txt_are_split_on_their_delimiter(write_file):
    for name, text in (("t.tsv", "a\tb\n1\tx\n"), ("t.txt", "a|b\n1|x\n")):
        result = quarn.profile(write_file(name, text))
        assert [c.name for c in result.columns] == ["a", "b"], name
        assert [c.type_str for c in result.columns] == ["int", "str"], name
