"""Delimited text files: options for the native reader and the files it cannot read directly.

The native reader takes a UTF-8 (or ASCII) file on disk and byte codes for
the delimiter, quote and escape. This module turns user options into those
byte codes, picks the delimiter from the file extension, and hands text the
reader cannot take as it is (UTF-16 or another encoding, named or detected; a
compressed file) over as a UTF-8 copy, written by streaming into an unnamed
temporary file that no exit can leave behind.
"""

import bz2
import codecs
import contextlib
import csv
import errno
import gzip
import lzma
import os
import tempfile
import warnings
import zlib
from typing import Callable, Iterator, List, NamedTuple, Optional, Sequence, Tuple, Union

import tolvane_core

from . import _progress
from .errors import DetectedEncodingWarning, SourceReadError

# Extension -> delimiter; None means "look at the header line".
TEXT_DELIMITERS = {".csv": ",", ".tsv": "\t", ".tab": "\t", ".psv": "|", ".txt": None}

COMPRESSIONS = {".gz": gzip.open, ".bz2": bz2.open, ".xz": lzma.open}

# Spellings of the tab that survive a shell: `--delimiter '\t'` arrives as two characters.
_BYTE_ALIASES = {"\\t": 9, "tab": 9}

# Delimiters considered for a .txt file, in order of preference on a tie.
_SNIFF_CANDIDATES = (b",", b"\t", b"|", b";")

# Delimiters tried, in this order, when a file's own delimiter leaves its header one column.
_FALLBACK_DELIMITERS = (";", "\t", "|", ",")
# The first lines that decide a fallback delimiter: the header and up to this many records.
_SNIFF_RECORDS = 20
_SNIFF_BYTES = 1 << 16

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

# Bytes looked at to tell whether a file is UTF-8 and, if not, what it is.
_SAMPLE = 1 << 20


def byte_option(name: str, value: Union[str, int, None], default: int) -> int:
    """The byte code for a delimiter, quote or escape option.

    Accepts None (the default), an int 0-255, a one-character string whose
    code point is below 128 (one byte in UTF-8), or the tab spellings "\\t" and "tab".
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
        # The file is read as UTF-8 bytes: a character of two or more bytes
        # ('§' is C2 A7) cannot split it, and its last byte alone would split
        # characters apart.
        if len(value) == 1 and ord(value) < 128:
            return ord(value)
        raise ValueError(f"{name} must be a single one-byte (ASCII) character or a byte code 0-255, "
                         f"got {value!r}")
    raise TypeError(f"{name} must be a str or an int, not {type(value).__name__}")


def _is_utf8(sample: bytes, whole: bool) -> bool:
    """True when `sample` is UTF-8; a character cut at the end of a partial sample counts."""
    try:
        codecs.getincrementaldecoder("utf-8")().decode(sample, final=whole)
    except UnicodeDecodeError:
        return False
    return True


def _detected_codec(sample: bytes) -> str:
    """The encoding charset-normalizer finds most likely; Latin-1, which decodes any byte, when none."""
    from charset_normalizer import from_bytes

    best = from_bytes(sample).best()
    return codecs.lookup(best.encoding).name if best is not None else "latin-1"


def _decoding_for(sample: bytes, whole: bool, encoding: str) -> Tuple[Optional[str], bool]:
    """(the codec that must decode the file, or None when its bytes go to the
    reader as they are; whether that codec was detected rather than given)."""
    if encoding in ("", "auto"):
        for bom, codec in _BOMS:
            if sample.startswith(bom):
                return codec, False
        # A zero byte near the start: binary, which the native reader refuses as such.
        if _is_utf8(sample, whole) or b"\x00" in sample[:512]:
            return None, False
        return _detected_codec(sample), True
    try:
        info = codecs.lookup(encoding)
    except LookupError:
        raise ValueError(f"unknown encoding {encoding!r}") from None
    # Codecs such as rot13 or base64 map text to text or bytes to bytes.
    if not getattr(info, "_is_text_encoding", True):
        raise ValueError(f"{encoding!r} is not a text encoding")
    return (None if info.name in _NATIVE_CODECS else info.name), False


def _open_binary(path: str, compression: Optional[str]):
    opener: Callable = COMPRESSIONS[compression] if compression else open
    return opener(path, "rb")


class _SpaceCheckedWriter:
    """Writes to `fd`, refusing to go past the space that was free at the start."""

    def __init__(self, fd: int, path: str):
        self._fd = fd
        self._path = path
        status = os.fstatvfs(fd)
        self._free = status.f_bavail * status.f_frsize
        self.written = 0

    def write(self, data: bytes) -> None:
        if self.written + len(data) > self._free:
            raise SourceReadError(
                f"cannot convert '{self._path}': its UTF-8 copy needs more than the "
                f"{self._free} bytes free in {tempfile.gettempdir()}")
        view = memoryview(data)
        while view:
            view = view[os.write(self._fd, view):]
        self.written += len(data)


def _copy_decoded(source, target, codec: Optional[str], path: str, errors: str) -> None:
    if codec is None:
        while True:
            block = source.read(_BLOCK)
            if not block:
                return
            target.write(block)
    decoder = codecs.getincrementaldecoder(codec)(errors)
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


def _read_sample(path: str, compression: Optional[str]) -> Tuple[bytes, bool]:
    """The first bytes of the (decompressed) file, and whether they are all of it."""
    try:
        with _open_binary(path, compression) as source:
            sample = source.read(_SAMPLE + 1)
    except _READ_ERRORS as err:
        raise SourceReadError(f"cannot read '{path}': {err}") from None
    return sample[:_SAMPLE], len(sample) <= _SAMPLE


def _unnamed_temporary() -> int:
    """A read-write descriptor of a file without a name in the temporary
    directory: a kill of any kind leaves nothing behind. Where the file system
    cannot make one, a named file is unlinked at once."""
    directory = tempfile.gettempdir()
    try:
        return os.open(directory, os.O_TMPFILE | os.O_RDWR | os.O_CLOEXEC, 0o600)
    except OSError as err:
        if err.errno not in (errno.EOPNOTSUPP, errno.EISDIR, errno.EINVAL):
            raise
    fd, name = tempfile.mkstemp(prefix="quarn-", suffix=".csv", dir=directory)
    os.unlink(name)
    return fd


@contextlib.contextmanager
def native_text_path(path: str, encoding: str, compression: Optional[str]) -> Iterator[str]:
    """Yields a path the native reader can read: `path` itself, or the
    descriptor path of an unnamed UTF-8 copy, gone when the block exits."""
    sample, whole = _read_sample(path, compression)
    codec, detected = _decoding_for(sample, whole, encoding)
    if codec is None and compression is None:
        yield path
        return
    if detected:
        warnings.warn(f"'{path}' is not UTF-8: read as {codec} (detected)", DetectedEncodingWarning,
                      stacklevel=5)
    fd = _unnamed_temporary()
    try:
        try:
            with _open_binary(path, compression) as source:
                # A guess may be wrong about a rare byte: that byte becomes U+FFFD.
                _copy_decoded(source, _SpaceCheckedWriter(fd, path), codec, path,
                              "replace" if detected else "strict")
        except _READ_ERRORS as err:
            raise SourceReadError(f"cannot read '{path}': {err}") from None
        yield f"/proc/self/fd/{fd}"
    finally:
        os.close(fd)


def sniff_delimiter(path: str) -> int:
    """The most frequent candidate delimiter in the first line (a comma when none occurs)."""
    with open(path, "rb") as f:
        line = f.readline(_BLOCK)
    counts = [line.count(c) for c in _SNIFF_CANDIDATES]
    best = max(range(len(counts)), key=lambda i: (counts[i], -i))
    return _SNIFF_CANDIDATES[best][0] if counts[best] else ord(",")


def _first_lines(path: str) -> List[str]:
    """The header line and the next few complete lines of a UTF-8 file, as text."""
    with open(path, "rb") as f:
        head = f.read(_SNIFF_BYTES)
    text = head.decode("utf-8", errors="replace").lstrip("\ufeff")
    lines = text.splitlines()
    if len(head) == _SNIFF_BYTES and lines:
        lines.pop()  # the last line may be cut short
    return [line for line in lines[:_SNIFF_RECORDS + 1] if line]


def _field_counts(lines: Sequence[str], delimiter: str, quote: int) -> List[int]:
    quoting = csv.QUOTE_MINIMAL if quote else csv.QUOTE_NONE
    reader = csv.reader(lines, delimiter=delimiter, quotechar=chr(quote) if quote else None,
                        quoting=quoting, strict=False)
    try:
        return [len(row) for row in reader]
    except csv.Error:
        return []


def fallback_delimiter(path: str, delimiter: int, quote: int) -> Optional[int]:
    """Another delimiter for a file whose header `delimiter` leaves as one column:
    the first of ;, tab, | and , that splits the header and the first records
    into the same number (more than one) of fields. None when there is none."""
    lines = _first_lines(path)
    if not lines or _field_counts(lines[:1], chr(delimiter), quote) != [1]:
        return None
    for candidate in _FALLBACK_DELIMITERS:
        if ord(candidate) == delimiter:
            continue
        counts = _field_counts(lines, candidate, quote)
        if counts and counts[0] > 1 and all(c == counts[0] for c in counts):
            return ord(candidate)
    return None


class NullWords(NamedTuple):
    """The texts read as null: the built-in words when `defaults`, plus `words`."""
    defaults: bool
    words: List[str]


def null_words(null_values: Optional[Sequence[str]]) -> List[str]:
    """The further null words as a list of str, refusing anything else."""
    if null_values is None:
        return []
    if isinstance(null_values, (str, bytes)):
        raise TypeError("null_values must be a list of str, not a single string")
    words = list(null_values)
    for word in words:
        if not isinstance(word, str):
            raise TypeError(f"null_values must hold str, not {type(word).__name__}")
    return words


def _choose_delimiter(native_path: str, suffix: str, delimiter, quote: int) -> Tuple[int, bool]:
    """(delimiter byte, whether it was sniffed) for a text file."""
    if delimiter is not None:
        return byte_option("delimiter", delimiter, 44), False
    extension_delimiter = TEXT_DELIMITERS.get(suffix, ",")
    if extension_delimiter is None:
        return sniff_delimiter(native_path), True
    fallback = fallback_delimiter(native_path, ord(extension_delimiter), quote)
    if fallback is not None:
        return fallback, True
    return ord(extension_delimiter), False


def _progress_bar(label: str, size: int, show_progress: bool):
    """A progress bar over `size` bytes when one is wanted, else a context yielding None."""
    if _progress.wanted(show_progress, size):
        return _progress.bar(f"Profiling {label}", size)
    return contextlib.nullcontext()


def _named_for_user(err: RuntimeError, native_paths: Sequence[str], paths: Sequence[str]) -> RuntimeError:
    """`err` with the unnamed copies' paths in its message replaced by the user's files."""
    message = str(err)
    # Longest first: /proc/self/fd/1 is the start of /proc/self/fd/12.
    for native, path in sorted(zip(native_paths, paths), key=lambda pair: -len(pair[0])):
        if native != path:
            message = message.replace(native, path)
    return type(err)(message)


def profile_text(path: str, suffix: str, compression: Optional[str], *, delimiter, quote_char,
                 escape_char, encoding: str, show_progress: bool, is_sampled: bool,
                 sample_size: int, correlate: bool, null_values: Sequence[str] = (),
                 default_nulls: bool = True, state: bool = False):
    """Profiles a delimited text file with the native reader; with `state`,
    gives the `ProfileState` of the file instead of its profile."""
    quote = byte_option("quote_char", quote_char, 34)
    escape = byte_option("escape_char", escape_char, 0)
    words = null_words(null_values)
    with native_text_path(path, encoding, compression) as native_path:
        sep, sniffed = _choose_delimiter(native_path, suffix, delimiter, quote)
        size = os.path.getsize(native_path)
        try:
            with _progress_bar(file_name_of(path), size, show_progress) as counter:
                build = tolvane_core.profile_state if state else tolvane_core.profile
                result = build(
                    native_path, show_progress=bool(show_progress), is_sampled=bool(is_sampled),
                    sample_size=int(sample_size), correlate=bool(correlate), delimiter=sep,
                    quote_char=quote, escape_char=escape, encoding="auto",
                    default_nulls=bool(default_nulls), null_values=words, progress_counter=counter)
        except RuntimeError as err:
            if native_path == path:
                raise
            # The copy has no name of its own: messages name the user's file.
            raise _named_for_user(err, [native_path], [path]) from None
    result.delimiter_sniffed = sniffed
    if native_path != path:
        result.file_path = path
        result.file_name = file_name_of(path)
    return result


def profile_text_files(paths: Sequence[str], suffix: str, compressions: Sequence[Optional[str]], *,
                       label: str, delimiter, quote_char, escape_char, encoding: str,
                       show_progress: bool, is_sampled: bool, sample_size: int, correlate: bool,
                       null_values: Sequence[str] = (), default_nulls: bool = True,
                       union: bool = False, state: bool = False):
    """Profiles delimited text files as one table with the native reader, their
    rows in the order of `paths` (with `state`, gives the `ProfileState` of
    the table instead). The delimiter is chosen from the first file that is
    not empty and reads every file; a file that needs a UTF-8 copy gets one,
    all of them alive until the profile is done."""
    quote = byte_option("quote_char", quote_char, 34)
    escape = byte_option("escape_char", escape_char, 0)
    words = null_words(null_values)
    with contextlib.ExitStack() as copies:
        native = [copies.enter_context(native_text_path(p, encoding, c)) for p, c in zip(paths, compressions)]
        sizes = [os.path.getsize(n) for n in native]
        first = next((n for n, size in zip(native, sizes) if size > 0), native[0])
        sep, sniffed = _choose_delimiter(first, suffix, delimiter, quote)
        try:
            with _progress_bar(label, sum(sizes), show_progress) as counter:
                build = tolvane_core.profile_files_state if state else tolvane_core.profile_files
                result = build(
                    native, is_sampled=bool(is_sampled), sample_size=int(sample_size),
                    correlate=bool(correlate), delimiter=sep, quote_char=quote, escape_char=escape,
                    encoding="auto", default_nulls=bool(default_nulls), null_values=words,
                    union_by_name=bool(union), progress_counter=counter)
        except RuntimeError as err:
            raise _named_for_user(err, native, paths) from None
    result.delimiter_sniffed = sniffed
    return result


def file_name_of(path: str) -> str:
    """The part after the last slash or backslash, as the native reader names files."""
    cut = max(path.rfind("/"), path.rfind("\\"))
    return path[cut + 1:]
