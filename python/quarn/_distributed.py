"""What the Spark and Dask profiles share: the options a partition is read
with, the state of one partition as bytes, and the merge of the partitions'
states in input order.

A partition is profiled where it lives, on one thread (the cluster already
runs a task per core), and only its serialized `ProfileState` travels. The
states merge as a tree of adjacent pairs: partition 0 with 1, 2 with 3, then
the results pairwise again. Every merge puts the rows of the left side first,
so the merged state is that of the partitions in input order, whichever
worker finished first, and the same partitions always give the same tree.
"""

import inspect
from typing import Any, Callable, Dict, Iterable, List, NamedTuple, TypeVar

import pyarrow as pa

from tolvane_core import ProfileState

from . import _arrow, _readers, _text
from ._profile import DEFAULT_BATCH_SIZE, profile
from .errors import MissingDependencyError

# The options of `quarn.profile` that mean something for a distributed table.
ACCEPTED = ("name", "null_values", "default_nulls", "batch_size")

T = TypeVar("T")


class PartitionOptions(NamedTuple):
    """How every partition is read; travels to the workers with the task."""
    label: str            # the profile's file name
    nulls: _text.NullWords
    batch_size: int


def partition_options(kind: str, default_label: str, options: Dict[str, Any]) -> PartitionOptions:
    """The checked options for profiling a `kind` DataFrame: those of
    `quarn.profile` in ACCEPTED; another one of its options is refused unless
    it keeps its default value, an unknown one as `profile` refuses it."""
    parameters = inspect.signature(profile).parameters
    unknown = [key for key in options if key not in parameters or key == "source"]
    if unknown:
        raise TypeError(f"unexpected keyword argument {unknown[0]!r}")
    refused = [key for key, value in options.items()
               if key not in ACCEPTED and value != parameters[key].default]
    if refused:
        raise ValueError(f"{', '.join(refused)} do{'es' if len(refused) == 1 else ''} not apply to a {kind} "
                         f"DataFrame; it takes {', '.join(ACCEPTED)}")
    name = options.get("name")
    if name is not None and not isinstance(name, str):
        raise TypeError(f"name must be a str, not {type(name).__name__}")
    batch_size = options.get("batch_size", DEFAULT_BATCH_SIZE)
    if isinstance(batch_size, bool) or not isinstance(batch_size, int):
        raise TypeError(f"batch_size must be an int, not {type(batch_size).__name__}")
    if batch_size < 1:
        raise ValueError(f"batch_size must be at least 1, got {batch_size}")
    nulls = _text.NullWords(bool(options.get("default_nulls", True)), _text.null_words(options.get("null_values")))
    return PartitionOptions(default_label if name is None else name, nulls, batch_size)


def partition_state(batches: Iterable[pa.RecordBatch], schema: pa.Schema, options: PartitionOptions) -> bytes:
    """The serialized state of one partition's batches (`schema` sets up the
    columns of a partition without rows)."""
    state = _arrow.profile_batches(_readers.sliced(batches, options.batch_size), schema, options.label,
                                   nulls=options.nulls, threads=1, state=True)
    return state.to_bytes()


def merged_bytes(first: bytes, second: bytes) -> bytes:
    """The serialized merge of two serialized states, `second`'s rows after `first`'s."""
    return ProfileState.from_bytes(first).merge(ProfileState.from_bytes(second)).to_bytes()


def merge_pairwise(items: List[T], merge: Callable[[T, T], T]) -> T:
    """`items` (at least one) merged as a tree of adjacent pairs, in order."""
    if not items:
        raise ValueError("nothing to merge")
    while len(items) > 1:
        merged = [merge(items[k], items[k + 1]) for k in range(0, len(items) - 1, 2)]
        items = merged + items[len(merged) * 2:]
    return items[0]


def finished(state: ProfileState, options: PartitionOptions) -> ProfileState:
    """The merged state as the profile publishes it: named, not sampled."""
    state.file_name = options.label
    state.is_sampled = False
    return state


def require(module: str, package: str, purpose: str) -> Any:
    """Imports `module`, or raises MissingDependencyError naming `package`."""
    import importlib

    try:
        return importlib.import_module(module)
    except ImportError as err:
        if err.name is not None and err.name.split(".")[0] != module.split(".")[0]:
            raise
        raise MissingDependencyError(package, purpose) from None
