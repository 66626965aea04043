"""Profiles of Dask DataFrames, made where the partitions live.

    import quarn.dask
    p = quarn.dask.profile(ddf)                 # a DatasetProfile
    s = quarn.dask.profile_state(ddf)           # its mergeable ProfileState

Each partition is profiled by the worker that holds it into a `ProfileState`,
and the states' bytes merge as a tree reduction of adjacent pairs on the
workers, in partition order; the caller receives the bytes of one state. The
computation runs on the current scheduler (a `distributed.Client`'s cluster
when one is active). Which figures depend on how the rows are partitioned:
docs/state-format.md, "What depends on the split".
"""

from typing import Any

from tolvane_core import DatasetProfile, ProfileState

from . import _distributed
from .errors import UnsupportedSourceError

_LABEL = "dask.DataFrame"


def profile(ddf: Any, **options: Any) -> DatasetProfile:
    """The profile of a Dask DataFrame (not its index), made by the workers:
    `profile_state(ddf, **options).finalize()`."""
    return profile_state(ddf, **options).finalize()


def profile_state(ddf: Any, **options: Any) -> ProfileState:
    """The merged `ProfileState` of the partitions of a Dask DataFrame,
    reduced on the workers in partition order. It takes `name`,
    `null_values`, `default_nulls` and `batch_size` as `quarn.profile` does
    and refuses its other options; only the histogram's sample and the last
    digits of the moments differ from `quarn.profile` of the rows as one
    Arrow table."""
    dask = _distributed.require("dask", "dask[dataframe,distributed]", "profiling Dask DataFrames")
    _distributed.require("dask.dataframe", "dask[dataframe,distributed]", "profiling Dask DataFrames")
    import dask.dataframe as dd

    if not isinstance(ddf, dd.DataFrame):
        raise UnsupportedSourceError(f"quarn.dask profiles a dask.dataframe.DataFrame, not a "
                                     f"{type(ddf).__module__}.{type(ddf).__name__}")
    settings = _distributed.partition_options("Dask", _LABEL, options)
    partition = dask.delayed(_partition_bytes, pure=True)
    merge = dask.delayed(_distributed.merged_bytes, pure=True)
    parts = [partition(frame, settings) for frame in ddf.to_delayed()]
    total = _distributed.merge_pairwise(parts, merge)
    (data,) = dask.compute(total)
    return _distributed.finished(ProfileState.from_bytes(data), settings)


def _partition_bytes(frame: Any, settings: _distributed.PartitionOptions) -> bytes:
    """The serialized state of one partition, a pandas DataFrame."""
    from . import _readers

    with _readers.object_stream(frame, settings.batch_size) as stream:
        return _distributed.partition_state(stream.batches, stream.schema, settings)
