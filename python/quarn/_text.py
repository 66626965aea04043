"""Delimited text files: options for the native reader and the files it cannot read directly.

The native reader takes a UTF-8 (or ASCII) file on disk and byte codes for
the delimiter, quote and escape. This module turns user options into those
byte codes, picks the delimiter from the file extension, and hands text the
reader cannot take as it is (UTF-16 or another named encoding, a compressed
file) over as a temporary UTF-8 copy, written by streaming and removed on
every exit.
"""

import bz2
import codecs
import contextlib
import gzip
import lzma
import os
import shutil
import tempfile
import zlib
from typing import Callable, Iterator, Optional, Union

import tolvane_core

from .errors import SourceReadError

# Extension -> delimiter; None means "look at the header line".
TEXT_DELIMITERS = {".csv": ",", ".tsv": "\t", ".tab": "\t", ".psv": "|", ".txt": None}

COMPRESSIONS = {".gz": gzip.open, ".bz2": bz2.open, ".xz": lzma.open}

# Spellings of the tab that survive a shell: `--delimiter '\t'` arrives as two characters.
_BYTE_ALIASES = {"\\t": 9, "tab": 9}

# Delimiters considered for a .txt file, in order of preference on a tie.
_SNIFF_CANDIDATES = (b",", b"\t", b"|", b";")

# Codecs whose bytes the native reader takes as they are.
_NATIVE_CODECS = {"utf-8", "utf-8-sig", "ascii"}

# Byte-order marks, the 4-byte UTF-32 ones first: FF FE also starts FF FE 00 00.
_BOMS = (
    (codecs.BOM_UTF32_LE, "utf-32"),
    (codecs.BOM_UTF32_BE, "utf-32"),
    (codecs.BOM_UTF16_LE, "utf-16"),
    (codecs.BOM_UTF16_BE, "utf-16"),
)

_BLOCK = 1 << 20


def byte_option(name: str, value: Union[str, int, None], default: int) -> int:
    """The byte code for a delimiter, quote or escape option.

    Accepts None (the default), an int 0-255, a one-character string whose
    code point is below 256, or the tab spellings "\\t" and "tab".
    """
    if value is None:
        return default
    if isinstance(value, bool):
        raise ValueError(f"{name} must be a single character or a byte code 0-255, got {value!r}")
    if isinstance(value, int):
        if 0 <= value <= 255:
            return value
        raise ValueError(f"{name} must be a byte code 0-255, got {value}")
    if isinstance(value, str):
        if value in _BYTE_ALIASES:
            return _BYTE_ALIASES[value]
        if len(value) == 1 and ord(value) < 256:
            return ord(value)
        raise ValueError(f"{name} must be a single one-byte character, got {value!r}")
    raise TypeError(f"{name} must be a str or an int, not {type(value).__name__}")


def _decoding_for(head: bytes, encoding: str) -> Optional[str]:
    """The codec that must decode the file, or None when its bytes go to the reader as they are."""
    if encoding in ("", "auto"):
        for bom, codec in _BOMS:
            if head.startswith(bom):
                return codec
        return None
    try:
        info = codecs.lookup(encoding)
    except LookupError:
        raise ValueError(f"unknown encoding {encoding!r}") from None
    # Codecs such as rot13 or base64 map text to text or bytes to bytes.
    if not getattr(info, "_is_text_encoding", True):
        raise ValueError(f"{encoding!r} is not a text encoding")
    return None if info.name in _NATIVE_CODECS else info.name


def _open_binary(path: str, compression: Optional[str]):
    opener: Callable = COMPRESSIONS[compression] if compression else open
    return opener(path, "rb")


def _copy_decoded(source, target, codec: str, path: str) -> None:
    decoder = codecs.getincrementaldecoder(codec)("strict")
    consumed = 0
    first = True
    try:
        while True:
            block = source.read(_BLOCK)
            text = decoder.decode(block, final=not block)
            if first and text:
                # A BOM decoded by an endian-specific codec ("utf-16-le") comes out as U+FEFF.
                text = text[1:] if text[0] == "\ufeff" else text
                first = False
            target.write(text.encode("utf-8"))
            if not block:
                return
            consumed += len(block)
    except UnicodeDecodeError as err:
        raise SourceReadError(
            f"cannot decode '{path}' as {codec}: {err.reason} near byte {consumed + err.start}"
        ) from None


_READ_ERRORS = (OSError, EOFError, lzma.LZMAError, zlib.error)


def _read_head(path: str, compression: Optional[str]) -> bytes:
    try:
        with _open_binary(path, compression) as source:
            return source.read(4)
    except _READ_ERRORS as err:
        raise SourceReadError(f"cannot read '{path}': {err}") from None


@contextlib.contextmanager
def native_text_path(path: str, encoding: str, compression: Optional[str]) -> Iterator[str]:
    """Yields a path the native reader can read: `path` itself, or a UTF-8
    temporary copy that is removed when the block exits, however it exits."""
    codec = _decoding_for(_read_head(path, compression), encoding)
    if codec is None and compression is None:
        yield path
        return
    handle = tempfile.NamedTemporaryFile("wb", prefix="quarn-", suffix=".csv", delete=False)
    try:
        try:
            with handle, _open_binary(path, compression) as source:
                if codec is None:
                    shutil.copyfileobj(source, handle, _BLOCK)
                else:
                    _copy_decoded(source, handle, codec, path)
        except _READ_ERRORS as err:
            raise SourceReadError(f"cannot read '{path}': {err}") from None
        yield handle.name
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(handle.name)


def sniff_delimiter(path: str) -> int:
    """The most frequent candidate delimiter in the first line (a comma when none occurs)."""
    with open(path, "rb") as f:
        line = f.readline(_BLOCK)
    counts = [line.count(c) for c in _SNIFF_CANDIDATES]
    best = max(range(len(counts)), key=lambda i: (counts[i], -i))
    return _SNIFF_CANDIDATES[best][0] if counts[best] else ord(",")


def profile_text(path: str, suffix: str, compression: Optional[str], *, delimiter, quote_char,
                 escape_char, encoding: str, show_progress: bool, is_sampled: bool,
                 sample_size: int, correlate: bool):
    """Profiles a delimited text file with the native reader."""
    quote = byte_option("quote_char", quote_char, 34)
    escape = byte_option("escape_char", escape_char, 0)
    extension_delimiter = TEXT_DELIMITERS.get(suffix, ",")
    with native_text_path(path, encoding, compression) as native_path:
        if delimiter is not None:
            sep = byte_option("delimiter", delimiter, 44)
        elif extension_delimiter is None:
            sep = sniff_delimiter(native_path)
        else:
            sep = ord(extension_delimiter)
        result = tolvane_core.profile(
            native_path, show_progress=bool(show_progress), is_sampled=bool(is_sampled),
            sample_size=int(sample_size), correlate=bool(correlate), delimiter=sep,
            quote_char=quote, escape_char=escape, encoding="auto")
    if native_path != path:
        result.file_path = path
        result.file_name = file_name_of(path)
    return result


def file_name_of(path: str) -> str:
    """The part after the last slash or backslash, as the native reader names files."""
    cut = max(path.rfind("/"), path.rfind("\\"))
    return path[cut + 1:]
