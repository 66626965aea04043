"""quarn.spark: a PySpark DataFrame profiled by its partitions on a local
two-core Spark, checked against quarn.profile of the same rows as one Arrow
table and against the states of its partitions merged by hand in order."""

import sys

import pyarrow as pa
import pytest

import quarn
import quarn.spark
from profile_checks import merged_in_pairs, mixed_table, same_profile

pytestmark = pytest.mark.filterwarnings("ignore:PySpark does not yet fully support pandas:FutureWarning")

SCHEMA = ("id long, count long, price double, city string, flag boolean, seen timestamp, code string, "
          "none string")


@pytest.fixture(scope="session")
def spark():
    from pyspark.sql import SparkSession

    session = (SparkSession.builder.master("local[2]").appName("quarn-tests")
               .config("spark.sql.session.timeZone", "UTC")
               .config("spark.ui.enabled", "false")
               .config("spark.ui.showConsoleProgress", "false")
               .config("spark.sql.shuffle.partitions", "4")
               .getOrCreate())
    session.sparkContext.setLogLevel("ERROR")
    yield session
    session.stop()


def frame(spark, table: pa.Table, partitions: int):
    """The rows of `table`, in order, in `partitions` partitions."""
    rows = list(zip(*table.to_pydict().values()))
    return spark.createDataFrame(spark.sparkContext.parallelize(rows, partitions), SCHEMA)


@pytest.mark.parametrize("partitions", [1, 2, 7])
def test_partitions_profile_as_the_one_table(spark, partitions):
    table = mixed_table(3000)
    got = quarn.spark.profile(frame(spark, table, partitions))
    assert (got.file_name, got.num_rows, got.is_sampled) == ("pyspark.DataFrame", 3000, False)
    # The histogram's sample depends on the split; everything else is the one pass.
    same_profile(got, quarn.profile(table), histograms=False)


def test_more_partitions_than_rows(spark):
    # Empty partitions hold the columns and no rows; every number is in the sample.
    table = mixed_table(5)
    same_profile(quarn.spark.profile(frame(spark, table, 7)), quarn.profile(table))


def test_the_states_merge_in_partition_order(spark):
    table = mixed_table(3000)
    df = frame(spark, table, 7)
    expected = merged_in_pairs(table, df.rdd.glom().map(len).collect(), "pyspark.DataFrame")
    same_profile(quarn.spark.profile_state(df).finalize(), expected.finalize())


def test_a_dataframe_of_no_partitions(spark):
    df = spark.createDataFrame(spark.sparkContext.emptyRDD(), SCHEMA)
    assert df.rdd.getNumPartitions() == 0
    got = quarn.spark.profile(df)
    assert got.num_rows == 0 and [c.name for c in got.columns] == mixed_table(0).column_names


@pytest.mark.parametrize("options", [{"null_values": ["-"]}, {"default_nulls": False, "name": "orders"},
                                     {"batch_size": 7, "is_sampled": False, "union": False}])
def test_options_of_profile(spark, options):
    table = mixed_table(400)
    got = quarn.spark.profile(frame(spark, table, 3), **options)
    expected = quarn.profile(table, **options)
    same_profile(got, expected, histograms="batch_size" not in options)
    assert got.file_name == options.get("name", "pyspark.DataFrame")


def test_what_does_not_apply_is_refused(spark, monkeypatch):
    df = frame(spark, mixed_table(3), 1)
    with pytest.raises(ValueError, match="delimiter, is_sampled do not apply to a Spark DataFrame; it takes name"):
        quarn.spark.profile(df, delimiter=";", is_sampled=True)
    with pytest.raises(TypeError, match="nonsense"):
        quarn.spark.profile(df, nonsense=1)
    with pytest.raises(ValueError, match="batch_size must be at least 1"):
        quarn.spark.profile(df, batch_size=0)
    with pytest.raises(quarn.UnsupportedSourceError, match="not a pyarrow.lib.Table"):
        quarn.spark.profile(mixed_table(3))
    monkeypatch.setitem(sys.modules, "pyspark", None)
    with pytest.raises(quarn.MissingDependencyError, match="profiling Spark DataFrames needs the package 'pyspark'"):
        quarn.spark.profile(df)
