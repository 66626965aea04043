"""Profiles of PySpark DataFrames, made where the partitions live.

    import quarn.spark
    p = quarn.spark.profile(df)                 # a DatasetProfile
    s = quarn.spark.profile_state(df)           # its mergeable ProfileState

Each task profiles its partition's Arrow record batches (`mapInArrow`) into a
`ProfileState` and sends back one row: the partition index and the state's
bytes. The driver collects those rows only and merges the states in partition
order, so the profile is that of the rows in the DataFrame's order, whatever
the number of executors. Which figures depend on how the rows are
partitioned: docs/state-format.md, "What depends on the split".

Spark starts its Python workers with the interpreter named by PYSPARK_PYTHON;
importing this module sets it to this interpreter when it is not set, so a
session created afterwards runs its workers where quarn is installed.
"""

import os
import sys
from typing import Any

from tolvane_core import DatasetProfile, ProfileState

from . import _distributed
from .errors import UnsupportedSourceError

os.environ.setdefault("PYSPARK_PYTHON", sys.executable)

_LABEL = "pyspark.DataFrame"
_OUTPUT = "partition int, state binary"


def profile(df: Any, **options: Any) -> DatasetProfile:
    """The profile of a PySpark DataFrame, made by the executors:
    `profile_state(df, **options).finalize()`."""
    return profile_state(df, **options).finalize()


def profile_state(df: Any, **options: Any) -> ProfileState:
    """The merged `ProfileState` of a PySpark DataFrame's partitions, in partition order.

    Options: `name`, `null_values`, `default_nulls` and `batch_size`, as in
    `quarn.profile`; its other options do not apply and are refused. The
    profile equals `quarn.profile` of the rows as one Arrow table, apart from
    the histogram's sample and the last digits of the moments."""
    _distributed.require("pyspark", "pyspark", "profiling Spark DataFrames")
    from pyspark.sql import DataFrame

    if not isinstance(df, DataFrame):
        raise UnsupportedSourceError(f"quarn.spark profiles a pyspark.sql.DataFrame, not a "
                                     f"{type(df).__module__}.{type(df).__name__}")
    settings = _distributed.partition_options("Spark", _LABEL, options)
    schema = _arrow_schema(df)

    def task(batches):
        import pyarrow as pa
        from pyspark import TaskContext

        data = _distributed.partition_state(batches, schema, settings)
        yield pa.RecordBatch.from_arrays(
            [pa.array([TaskContext.get().partitionId()], pa.int32()), pa.array([data], pa.binary())],
            names=["partition", "state"])

    rows = sorted(df.mapInArrow(task, _OUTPUT).collect(), key=lambda row: row.partition)
    if not rows:  # a DataFrame of no partitions: its columns and no rows
        return _distributed.finished(ProfileState.from_bytes(_distributed.partition_state([], schema, settings)),
                                     settings)
    states = [ProfileState.from_bytes(bytes(row.state)) for row in rows]
    return _distributed.finished(_distributed.merge_pairwise(states, ProfileState.merge), settings)


def _arrow_schema(df: Any):
    """The Arrow schema of the batches the tasks receive (it sets up the
    columns of an empty partition)."""
    from pyspark.sql.pandas.types import to_arrow_schema

    timezone = df.sparkSession.conf.get("spark.sql.session.timeZone")
    try:
        return to_arrow_schema(df.schema, timezone=timezone)
    except (TypeError, ValueError, NotImplementedError) as err:
        raise UnsupportedSourceError(f"cannot read the Spark DataFrame's columns as Arrow: {err}") from None
