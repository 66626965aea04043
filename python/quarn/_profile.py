"""`quarn.profile`: one entry for files of every supported kind and for in-memory tables."""

import contextlib
import errno
import inspect
import os
from typing import Any, Optional, Sequence, Tuple, Union

from . import _files, _text
from .errors import MissingDependencyError, UnsupportedSourceError

DEFAULT_BATCH_SIZE = 65536

# File format -> extensions that select it.
FORMATS = {
    "csv": (".csv",),
    "tsv": (".tsv", ".tab"),
    "psv": (".psv",),
    "txt": (".txt",),
    "parquet": (".parquet", ".pq", ".parq"),
    "ipc": (".arrow", ".feather", ".ipc", ".arrows"),
    "json": (".json", ".jsonl", ".ndjson"),
    "excel": (".xlsx", ".xlsm"),
}
_FORMAT_OF_SUFFIX = {suffix: fmt for fmt, suffixes in FORMATS.items() for suffix in suffixes}
_FORMAT_ALIASES = {"feather": "ipc", "arrow": "ipc", "ndjson": "json", "jsonl": "json", "xlsx": "excel"}
_TEXT_FORMATS = ("csv", "tsv", "psv", "txt")
# Formats whose compressed files (.gz, .bz2, .xz) are read through a decompressing stream.
_COMPRESSIBLE = _TEXT_FORMATS + ("json",)


def _resolve_format(path: str, format: Optional[str]) -> Tuple[str, str, Optional[str]]:
    """(format, text-file suffix, compression suffix) for `path`."""
    name = os.path.basename(path).lower()
    stem, last = os.path.splitext(name)
    compression = last if last in _text.COMPRESSIONS else None
    suffix = os.path.splitext(stem)[1] if compression else last
    if format is not None:
        fmt = _FORMAT_ALIASES.get(format.lower(), format.lower())
        if fmt not in FORMATS:
            raise UnsupportedSourceError(
                f"unknown format {format!r}; choose one of: {', '.join(sorted(FORMATS))}")
        suffix = FORMATS[fmt][0] if fmt in _TEXT_FORMATS else suffix
    elif suffix in _FORMAT_OF_SUFFIX:
        fmt = _FORMAT_OF_SUFFIX[suffix]
    else:
        known = ", ".join(sorted(_FORMAT_OF_SUFFIX))
        shown = suffix + (compression or "") if suffix else "(none)"
        raise UnsupportedSourceError(
            f"cannot tell the format of '{path}' from its extension {shown}; known extensions: "
            f"{known} (text and JSON also compressed as .gz, .bz2, .xz); or name the format "
            "(format= in Python, --format on the command line)")
    if compression and fmt not in _COMPRESSIBLE:
        raise UnsupportedSourceError(f"'{path}': compressed {fmt} files are not supported")
    return fmt, suffix, compression


def _arrow_modules(purpose: str):
    """The Arrow readers, which need pyarrow; delimited text does not."""
    try:
        from . import _arrow, _readers
    except ImportError as err:
        if err.name != "pyarrow" and not (err.name or "").startswith("pyarrow."):
            raise
        raise MissingDependencyError("pyarrow", purpose) from None
    return _arrow, _readers


def _check_file(path: str) -> None:
    if not os.path.exists(path):
        raise FileNotFoundError(errno.ENOENT, "No such file", path)
    if os.path.isdir(path):
        raise IsADirectoryError(errno.EISDIR, "Is a directory, not a file", path)


_INT64_MAX = 2**63 - 1


def _check_arguments(format, encoding, is_sampled, sample_size) -> None:
    """One clear line for arguments of the wrong kind, before any file is touched."""
    if format is not None and not isinstance(format, str):
        raise TypeError(f"format must be a str such as 'csv', not {type(format).__name__}")
    if not isinstance(encoding, str):
        raise TypeError(f"encoding must be a str such as 'utf-8', not {type(encoding).__name__}")
    if isinstance(sample_size, bool) or not isinstance(sample_size, int):
        raise TypeError(f"sample_size must be an int, not {type(sample_size).__name__}")
    if is_sampled and not 1 <= sample_size <= _INT64_MAX:
        raise ValueError(f"sample_size must be from 1 to {_INT64_MAX} when is_sampled is True, "
                         f"got {sample_size}")


def _refuse_text_options(kind: str, **options: Any) -> None:
    given = [name for name, value in options.items() if value is not None]
    if given:
        raise ValueError(f"{', '.join(given)} only appl{'ies' if len(given) == 1 else 'y'} "
                         f"to delimited text files, not to {kind}")


def profile(source: Union[str, "os.PathLike[str]", Any], *, format: Optional[str] = None,
            delimiter: Union[str, int, None] = None, quote_char: Union[str, int, None] = None,
            escape_char: Union[str, int, None] = None, encoding: str = "auto",
            sheet: Union[str, int, None] = None, is_sampled: bool = False,
            sample_size: int = 1000000, correlate: bool = False, show_progress: bool = True,
            batch_size: int = DEFAULT_BATCH_SIZE, name: Optional[str] = None,
            null_values: Optional[Sequence[str]] = None, default_nulls: bool = True,
            union: bool = False, keep_state: bool = False):
    """Profile a table: what is in each of its columns.

    `source` is a file path (str or os.PathLike), many files, or an in-memory table:

    - delimited text (.csv, .tsv/.tab, .psv, .txt; also compressed as .gz,
      .bz2 or .xz) is read by the native parallel reader. The delimiter
      follows the extension (a .txt file's is taken from its header line)
      unless `delimiter` is given; when the extension's delimiter leaves the
      header as one column, the first of ";", tab, "|" and "," that splits
      the header and the first records into the same number of fields is
      taken, and the profile says so (`delimiter_sniffed`). `delimiter`,
      `quote_char` and `escape_char` are one-byte (ASCII) characters or byte
      codes ("\\t" and "tab" also name the tab). UTF-16 or UTF-32 text (found
      by its byte-order mark, or named by `encoding`), any other `encoding`
      that is not UTF-8, and a file whose first MiB is not UTF-8 (its encoding
      detected with charset-normalizer and named in a
      DetectedEncodingWarning) is converted to UTF-8 in an unnamed
      temporary file first. Names and values that are still not UTF-8
      read with U+FFFD in place of the bytes.
    - Parquet (.parquet), Arrow IPC / Feather (.arrow, .feather), JSON
      (.json: an array of objects, or one object per line; .jsonl,
      .ndjson) and Excel (.xlsx, .xlsm; the first sheet unless `sheet`
      names or numbers one; needs openpyxl) are read with pyarrow and
      streamed into the native Arrow profiler in batches of `batch_size`
      rows.
    - a pyarrow Table, RecordBatch or RecordBatchReader, a pandas or polars
      DataFrame, or any object with `__arrow_c_stream__`. A pandas index is
      not profiled.

    - many files of one format, profiled as one table whose rows follow
      each other in file order: a list of paths (in its order), a folder
      (its files of known extensions, by sorted name; names starting with
      "." or "_" are passed over) or a glob pattern such as
      "data/2026-*.csv" (its matches by sorted name; "**" descends into
      folders). The files must have the same columns (names and order),
      unless `union` is True: then the table has the columns of all
      files, and a file's rows are null in the columns it lacks. Text
      files of no bytes are passed over. The profile's file_path is the
      folder or the pattern (for a list, the folder the files share) and
      its file_name says how many files it holds.

    `name` sets the profile's file name (by default the file's name, or the
    object's type such as "pandas.DataFrame"). `format` overrides the
    extension ("csv", "tsv", "psv", "txt", "parquet", "ipc", "json",
    "excel"). With `is_sampled`, only part of the rows is profiled: about
    `sample_size` rows spread over a text file, the first `sample_size` rows
    of other sources. `correlate` forces correlations of text files with
    more than 50 numeric columns (other sources always get them).

    Null words: with `default_nulls` (the default) the texts NA, N/A, #N/A,
    null, None, NaN and ? (in any letter case) and the empty text are null,
    in text files and in the text columns of other sources alike;
    `null_values` adds further words, matched exactly. With
    `default_nulls=False` only `null_values` (and, in text files, an empty
    field) are null. `show_progress` draws a progress bar on standard error
    for text files of a few megabytes or more, when it is a terminal. Struct columns are profiled as one column per field, named
    "parent.field"; dictionary columns by their values; decimals as floats.

    With `keep_state`, the profile keeps the `ProfileState` it was finalized
    from as its `state` (else `state` is None), and the memory of its exact
    counts with it: `quarn.compare` takes such a profile, and the state may be
    stored (`state.to_bytes()`) or merged.

    `source` may also be a path as bytes, or a str holding the surrogates
    of a file name that is not UTF-8. A sampled profile needs a
    `sample_size` of at least 1.

    Returns a `DatasetProfile`. Raises FileNotFoundError for a missing
    file, UnsupportedSourceError (a ValueError) for an unknown extension or
    object, MissingDependencyError (an ImportError) when a reader's package
    is not installed, and RuntimeError (SourceReadError from the readers)
    for a source that cannot be read.

    Example::

        import quarn as qn
        p = qn.profile('data.csv')
        print(p.num_rows)
    """
    # The parameters, and only they, are the local names here.
    arguments = dict(locals())
    if not arguments.pop("keep_state"):
        return _build(False, **arguments)
    state = _build(True, **arguments)
    result = state.finalize()
    result.__dict__["_state"] = state
    return result


def profile_state(source: Union[str, "os.PathLike[str]", Any], **options):
    """The mergeable state of a profile: `profile`'s sources and arguments,
    and a `ProfileState` instead of the profile.

    A state holds everything the profile is computed from. `state.merge(other)`
    folds in the state of the rows that follow (merge in the order of the
    input: file order, partition index, batch index); `state.to_bytes()` and
    `ProfileState.from_bytes(data)` (or pickle) carry it between processes and
    machines; `state.finalize()` gives the `DatasetProfile`, the one `profile`
    gives for the same rows. docs/state-format.md describes the bytes and which
    figures depend on how the rows were split.

    Example::

        import quarn as qn
        state = qn.profile_state("2026-01.csv")
        state.merge(qn.profile_state("2026-02.csv"))
        p = state.finalize()
    """
    if "keep_state" in options:
        raise TypeError("profile_state() got an unexpected keyword argument 'keep_state'")
    arguments = inspect.signature(profile).bind(source, **options)
    arguments.apply_defaults()
    del arguments.arguments["keep_state"]
    return _build(True, **arguments.arguments)


def _build(state: bool, source, format, delimiter, quote_char, escape_char, encoding, sheet, is_sampled,
           sample_size, correlate, show_progress, batch_size, name, null_values, default_nulls, union):
    """`profile` (or with `state`, `profile_state`) of checked arguments."""
    _check_arguments(format, encoding, is_sampled, sample_size)
    row_limit = sample_size if is_sampled else None
    nulls = _text.NullWords(bool(default_nulls), _text.null_words(null_values))
    default_encoding = encoding in ("auto", "")
    if _files.is_many(source):
        files = _files.expand(source, lambda path: _known_format(path, format))
        result = _profile_files(files.paths, format, sheet, batch_size, row_limit, nulls,
                                name if name is not None else files.name, union, state,
                                delimiter=delimiter, quote_char=quote_char, escape_char=escape_char,
                                encoding=encoding, show_progress=show_progress, is_sampled=is_sampled,
                                sample_size=sample_size if is_sampled else 1000000, correlate=correlate)
        result.file_path = files.path
        result.file_name = name if name is not None else files.name
        result.is_sampled = bool(is_sampled)
        return result
    if not isinstance(source, (str, bytes, os.PathLike)):
        if format is not None or sheet is not None:
            raise ValueError("format and sheet only apply to files")
        _refuse_text_options("in-memory tables", delimiter=delimiter, quote_char=quote_char,
                             escape_char=escape_char, encoding=None if default_encoding else encoding)
        arrow, readers = _arrow_modules("profiling in-memory tables")
        label = name if name is not None else readers.object_label(source)
        with readers.object_stream(source, batch_size) as stream:
            result = arrow.profile_batches(stream.batches, stream.schema, label, row_limit, nulls, state=state)
        result.is_sampled = bool(is_sampled)
        return result

    path = os.fsdecode(os.fspath(source))
    _check_file(path)
    fmt, suffix, compression = _resolve_format(path, format)
    if sheet is not None and fmt != "excel":
        raise ValueError("sheet only applies to Excel files")
    if fmt in _TEXT_FORMATS:
        result = _text.profile_text(
            path, suffix, compression, delimiter=delimiter, quote_char=quote_char,
            escape_char=escape_char, encoding=encoding, show_progress=show_progress,
            is_sampled=is_sampled, sample_size=sample_size if is_sampled else 1000000,
            correlate=correlate, null_values=nulls.words, default_nulls=nulls.defaults, state=state)
        if name is not None:
            result.file_name = name
        return result
    _refuse_text_options(f"{fmt} files", delimiter=delimiter, quote_char=quote_char,
                         escape_char=escape_char, encoding=None if default_encoding else encoding)
    arrow, readers = _arrow_modules(f"reading {fmt} files")
    with _open_stream(readers, fmt, path, compression, sheet, batch_size) as stream:
        result = arrow.profile_batches(stream.batches, stream.schema,
                                       name if name is not None else _text.file_name_of(path),
                                       row_limit, nulls, state=state)
    result.file_path = path
    result.is_sampled = bool(is_sampled)
    return result


def _known_format(path: str, format: Optional[str]) -> bool:
    try:
        _resolve_format(path, format)
    except UnsupportedSourceError:
        return False
    return True


def _profile_files(paths, format, sheet, batch_size, row_limit, nulls, name, union, state, **text_options):
    """One profile (with `state`, its `ProfileState`) of the files `paths`, all of one format."""
    for path in paths:
        _check_file(path)
    resolved = [_resolve_format(path, format) for path in paths]
    fmt, suffix, _ = resolved[0]
    for path, (other, _, _) in zip(paths, resolved):
        if other != fmt:
            raise UnsupportedSourceError(
                f"files profiled together must be of one format: '{paths[0]}' is {fmt}, '{path}' is {other}")
    if sheet is not None and fmt != "excel":
        raise ValueError("sheet only applies to Excel files")
    if fmt in _TEXT_FORMATS:
        return _text.profile_text_files(
            paths, suffix, [compression for _, _, compression in resolved], label=name,
            null_values=nulls.words, default_nulls=nulls.defaults, union=union, state=state, **text_options)
    _refuse_text_options(f"{fmt} files", delimiter=text_options["delimiter"],
                         quote_char=text_options["quote_char"], escape_char=text_options["escape_char"],
                         encoding=None if text_options["encoding"] in ("auto", "") else text_options["encoding"])
    arrow, readers = _arrow_modules(f"reading {fmt} files")
    compressions = dict(zip(paths, (compression for _, _, compression in resolved)))
    return _files.profile_arrow_files(
        arrow, lambda path: _open_stream(readers, fmt, path, compressions[path], sheet, batch_size),
        paths, union, name, row_limit, nulls, state)


def _open_stream(readers, fmt: str, path: str, compression: Optional[str], sheet, batch_size: int):
    if fmt == "parquet":
        return readers.open_parquet(path, batch_size)
    if fmt == "ipc":
        return readers.open_ipc(path, batch_size)
    table = readers.read_json(path, compression) if fmt == "json" else readers.read_excel(path, sheet)
    return contextlib.nullcontext(readers.table_stream(table, batch_size))
