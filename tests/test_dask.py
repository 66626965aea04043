"""quarn.dask: a Dask DataFrame profiled by its partitions on a local
cluster of two worker processes, checked against quarn.profile of the same
rows as one Arrow table and against the states of its partitions merged by
hand in order."""

import sys

import pandas as pd
import pyarrow as pa
import pyarrow.compute as pc
import pytest

import quarn
import quarn.dask
from profile_checks import merged_in_pairs, mixed_table, same_profile


@pytest.fixture(scope="session")
def client():
    from distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
    with cluster, Client(cluster) as session:
        yield session


def frame(table: pa.Table, partitions: int):
    """The rows of `table`, in order, in `partitions` partitions of Arrow-backed columns."""
    import dask.dataframe as dd

    return dd.from_pandas(table.to_pandas(types_mapper=pd.ArrowDtype), npartitions=partitions, sort=False)


@pytest.mark.parametrize("partitions", [1, 2, 7])
def test_partitions_profile_as_the_one_table(client, partitions):
    table = mixed_table(3000)
    ddf = frame(table, partitions)
    assert ddf.npartitions == partitions
    got = quarn.dask.profile(ddf)
    assert (got.file_name, got.num_rows, got.is_sampled) == ("dask.DataFrame", 3000, False)
    # The histogram's sample depends on the split; everything else is the one pass.
    same_profile(got, quarn.profile(table), histograms=False)


def test_empty_partitions(client):
    # Filtered rows leave most partitions empty; every number is in the sample.
    table = mixed_table(3000)
    ddf = frame(table, 7)
    kept = [0, 1, 1500, 2999]
    got = quarn.dask.profile(ddf[ddf["id"].isin(kept)])
    expected = quarn.profile(table.filter(pc.is_in(table["id"], pa.array(kept))))
    assert got.num_rows == 4
    same_profile(got, expected)


def test_the_states_merge_in_partition_order(client):
    table = mixed_table(3000)
    ddf = frame(table, 7)
    expected = merged_in_pairs(table, ddf.map_partitions(len).compute().tolist(), "dask.DataFrame")
    same_profile(quarn.dask.profile_state(ddf).finalize(), expected.finalize())


@pytest.mark.parametrize("options", [{"null_values": ["-"]}, {"default_nulls": False, "name": "orders"},
                                     {"batch_size": 7, "is_sampled": False, "union": False}])
def test_options_of_profile(client, options):
    table = mixed_table(400)
    got = quarn.dask.profile(frame(table, 3), **options)
    expected = quarn.profile(table, **options)
    same_profile(got, expected, histograms="batch_size" not in options)
    assert got.file_name == options.get("name", "dask.DataFrame")


def test_what_does_not_apply_is_refused(client, monkeypatch):
    ddf = frame(mixed_table(3), 1)
    with pytest.raises(ValueError, match="sheet does not apply to a Dask DataFrame; it takes name"):
        quarn.dask.profile(ddf, sheet=1)
    with pytest.raises(TypeError, match="nonsense"):
        quarn.dask.profile(ddf, nonsense=1)
    with pytest.raises(TypeError, match="null_values must be a list of str"):
        quarn.dask.profile(ddf, null_values="-")
    with pytest.raises(quarn.UnsupportedSourceError, match="not a pandas.DataFrame"):
        quarn.dask.profile(mixed_table(3).to_pandas())
    monkeypatch.setitem(sys.modules, "dask", None)
    with pytest.raises(quarn.MissingDependencyError, match="profiling Dask DataFrames needs the package 'dask"):
        quarn.dask.profile(ddf)
