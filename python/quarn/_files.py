"""Many files profiled as one table: a list of paths, a folder or a glob pattern.

The rows of the files follow each other in file order: the list's order, or
the sorted names of a folder or of a pattern's matches. All files are of one
format. What the profile calls the table: `file_path` is the folder or the
pattern as given (for a list, the folder the files share), `file_name` says
how many files it holds.
"""

import errno
import glob
import os
from typing import Any, List, NamedTuple, Optional

import tolvane_core

from ._text import file_name_of

_GLOB_CHARS = "*?["


class FileSet(NamedTuple):
    paths: List[str]   # the files, in the order of their rows
    path: str          # the profile's file_path
    name: str          # the profile's file_name


def is_many(source: Any) -> bool:
    """Whether `source` names many files: a list or tuple holding paths, a
    folder, or a pattern with *, ? or [ that names no existing file."""
    if isinstance(source, (list, tuple)):
        return any(isinstance(item, (str, bytes, os.PathLike)) for item in source)
    if not isinstance(source, (str, bytes, os.PathLike)):
        return False
    path = os.fsdecode(os.fspath(source))
    if os.path.isdir(path):
        return True
    return not os.path.exists(path) and any(c in path for c in _GLOB_CHARS)


def _count(n: int) -> str:
    return f"{n} file" if n == 1 else f"{n} files"


def _is_metadata(name: str) -> bool:
    """Hidden files and the marker files data tools leave beside their parts (_SUCCESS)."""
    return name.startswith((".", "_"))


def expand(source: Any, is_known: Any) -> FileSet:
    """The files `source` names; `is_known(path)` tells whether a folder's file
    is of a format to read. Raises FileNotFoundError when there is none."""
    if isinstance(source, (list, tuple)):
        return _listed(source)
    path = os.fsdecode(os.fspath(source))
    if os.path.isdir(path):
        names = sorted(n for n in os.listdir(path) if not _is_metadata(n))
        paths = [os.path.join(path, n) for n in names]
        paths = [p for p in paths if os.path.isfile(p) and is_known(p)]
        if not paths:
            raise FileNotFoundError(errno.ENOENT, "No files of a known format in the folder", path)
        label = file_name_of(path.rstrip("/\\")) or path
        return FileSet(paths, path, f"{label} ({_count(len(paths))})")
    paths = sorted(p for p in glob.glob(path, recursive=True)
                   if os.path.isfile(p) and not _is_metadata(os.path.basename(p)))
    if not paths:
        raise FileNotFoundError(errno.ENOENT, "No files match", path)
    return FileSet(paths, path, f"{file_name_of(path)} ({_count(len(paths))})")


def _listed(source) -> FileSet:
    paths = []
    for item in source:
        if not isinstance(item, (str, bytes, os.PathLike)):
            raise TypeError(f"a list of files holds paths (str or os.PathLike), not {type(item).__name__}")
        paths.append(os.fsdecode(os.fspath(item)))
    try:
        folder = os.path.commonpath([os.path.dirname(p) for p in paths])
    except ValueError:  # absolute and relative paths together
        folder = ""
    first, last = file_name_of(paths[0]), file_name_of(paths[-1])
    shown = first if len(paths) == 1 else f"{first} \u2026 {last}"
    return FileSet(paths, folder or ".", f"{shown} ({_count(len(paths))})")


def profile_arrow_files(arrow, open_stream, paths: List[str], union: bool, name: str,
                        row_limit: Optional[int], nulls, state: bool = False):
    """One profile (with `state`, its `ProfileState`) of the Arrow-readable
    files `paths` (read by `open_stream(path)`), their batches streamed in
    file order. Their columns must agree by name and order unless `union`;
    their types are unified (int32 and int64 read as int64, int and float as
    float, a column a file lacks as nulls)."""
    import pyarrow as pa

    from .errors import SourceReadError

    schemas = []
    for path in paths:
        with open_stream(path) as stream:
            schemas.append(arrow.normalize(arrow.empty_batch(stream.schema)).schema)
    if not union:
        for path, schema in zip(paths[1:], schemas[1:]):
            problem = tolvane_core.columns_differ(path, paths[0], schemas[0].names, schema.names)
            if problem is not None:
                raise SourceReadError(problem)
    try:
        target = pa.unify_schemas(schemas, promote_options="permissive")
    except (pa.ArrowInvalid, pa.ArrowTypeError) as err:
        raise SourceReadError(f"the files' columns cannot be read as one table: {err}") from None

    def batches():
        for path in paths:
            with open_stream(path) as stream:
                for batch in stream.batches:
                    yield _aligned(pa, arrow.normalize(batch), target)

    stream = batches()
    try:
        return arrow.profile_batches(stream, target, name, row_limit, nulls, state=state)
    finally:
        stream.close()


def _aligned(pa, batch, target):
    """`batch` with the columns of `target`, in its order and types; nulls where it has none."""
    if batch.schema.equals(target):
        return batch
    columns = []
    for field in target:
        at = batch.schema.get_field_index(field.name)
        if at < 0:
            columns.append(pa.nulls(batch.num_rows, field.type))
            continue
        column = batch.column(at)
        columns.append(column if column.type == field.type else column.cast(field.type, safe=False))
    return pa.RecordBatch.from_arrays(columns, schema=target)
