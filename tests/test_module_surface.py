"""What Python sees of tolvane_core: names, signature, conversions and option checks."""

import pathlib

import pytest

import quarn
import tolvane_core as core

COLUMN_ATTRIBUTES = [
    ("name", True), ("type_str", False), ("total_count", False), ("null_count", True),
    ("non_null_count", True), ("null_pct", True), ("valid_count", False),
    ("missing_count", False), ("invalid_count", False), ("parse_error_count", False),
    ("unsupported_types", False), ("type_mismatch_count", False),
    ("type_mismatch_pct", False), ("unique_approx", False), ("unique_pct", False),
    ("mean", False), ("stddev", False), ("variance", False), ("skewness", False),
    ("kurtosis", True), ("val_min", True), ("val_max", True), ("is_pure_int64", True),
    ("exact_int_min", True), ("exact_int_max", True), ("exact_int_sum", True),
    ("range", True), ("min_str_len", False), ("max_str_len", False),
    ("mean_str_len", False), ("has_high_nulls", True), ("is_constant", False),
    ("is_high_cardinality", False), ("histogram_bins", False), ("top_values", False),
    ("unique_exact", False), ("exact_unique_valid", False), ("distinct_values", False),
    ("distinct_overflowed", False), ("is_numeric", False),
    ("frequent_values", False), ("frequent_values_exact", False), ("frequent_values_error", False),
    ("singleton_count", False), ("mode", False), ("quantiles", False), ("quantiles_exact", False),
    ("quantile_rank_error", False), ("median", False), ("iqr", False), ("value_histogram", False),
    ("value_histogram_source", False),
    ("semantic_type", False), ("semantic_format", False), ("datetime_min", False),
    ("datetime_max", False), ("datetime_span_seconds", False), ("time_histogram", False),
    ("datetime_distinct_count", False), ("semantic_mismatch_count", False),
    ("leading_trailing_space_count", False), ("empty_count", False), ("zero_count", False),
    ("negative_count", False),
]
CORRELATION_ATTRIBUTES = [(n, False) for n in ("col_a", "col_b", "r", "direction", "strength")]
DATASET_ATTRIBUTES = [
    ("file_name", True), ("file_path", True), ("num_rows", True), ("num_cols", True),
    ("num_numeric", True), ("num_string", True), ("overall_null_pct", True),
    ("total_null_cells", True), ("total_cells", True), ("scan_time_ms", True),
    ("is_sampled", True), ("columns", True), ("correlations", False),
    ("correlation_skipped", False), ("delimiter", True), ("delimiter_sniffed", True),
    ("duplicate_rows", False), ("duplicate_rows_exact", False), ("duplicate_rows_bound", False),
    ("duplicate_row_examples", False),
    ("state", False),  # added by quarn: the ProfileState of quarn.profile(..., keep_state=True)
]


def test_module_docstring_names_the_package_and_the_engine():
    doc = core.__doc__
    assert "\n" not in doc
    assert doc.startswith("quarn ")
    assert " \u2014 blazing fast EDA engine" in doc


def test_profile_signature_and_docstring():
    (signature, doc, defaults), = core.profile.__nb_signature__
    assert signature.startswith(
        "def profile(path: str, show_progress: bool = \\0, is_sampled: bool = \\1, "
        "sample_size: int = \\2, correlate: bool = \\3, delimiter: int = \\4, "
        "quote_char: int = \\5, escape_char: int = \\6, encoding: str = \\7, *, "
        "default_nulls: bool = \\8, null_values: collections.abc.Sequence[str] = \\9, "
        "progress_counter: tolvane_core.ProgressCounter | None = \\10)")
    # The specified parameters keep their order and defaults; the new ones are
    # keyword-only, at the end, with defaults that keep the reading as it was.
    assert defaults == (True, False, 1000000, False, 44, 34, 0, "auto", True, [], None)
    assert doc == ("Profile a CSV/Excel/JSON/Parquet file.\n\nExample::\n\n"
                   "    import quarn as qn\n    p = qn.profile('data.csv')\n"
                   "    print(p.num_rows)\n")


def test_package_reexports_the_core_classes():
    for name in ("ColumnProfile", "CorrelationResult", "DatasetProfile", "ArrowProfiler"):
        assert getattr(quarn, name) is getattr(core, name)


@pytest.mark.parametrize("cls, expected", [
    (core.ColumnProfile, COLUMN_ATTRIBUTES),
    (core.CorrelationResult, CORRELATION_ATTRIBUTES),
    (core.DatasetProfile, DATASET_ATTRIBUTES),
])
def test_record_attributes_in_order_with_their_access(cls, expected):
    props = [(n, v) for n, v in vars(cls).items() if isinstance(v, property)]
    assert [n for n, _ in props] == [n for n, _ in expected]
    assert [p.fset is not None for _, p in props] == [w for _, w in expected]


@pytest.mark.parametrize("cls", [core.ColumnProfile, core.CorrelationResult, core.DatasetProfile])
def test_records_have_no_python_constructor(cls):
    with pytest.raises(TypeError):
        cls()


@pytest.mark.parametrize("kwargs, message", [
    ({"delimiter": 256}, "delimiter must be a byte"),
    ({"delimiter": -1}, "delimiter must be a byte"),
    ({"delimiter": 1000}, "delimiter must be a byte"),
    ({"delimiter": 300}, "delimiter must be a byte"),
    ({"delimiter": 300, "quote_char": 300}, "delimiter must be a byte"),
    ({"quote_char": 300, "encoding": "utf-16-le"}, "quote_char must be a byte"),
    ({"escape_char": -5}, "escape_char must be a byte"),
    ({"escape_char": 256, "delimiter": 9}, "escape_char must be a byte"),
    ({"encoding": "utf-16"}, "UTF-16 input must be normalized by CSVAdapter before native profiling"),
    ({"encoding": "utf-16-le"}, "UTF-16 input must be normalized by CSVAdapter before native profiling"),
    ({"encoding": "utf-16-be"}, "UTF-16 input must be normalized by CSVAdapter before native profiling"),
])
def test_option_errors_come_first_in_order(tmp_path, kwargs, message):
    # The file does not exist: option errors are reported before any file access.
    with pytest.raises(ValueError) as err:
        core.profile(str(tmp_path / "missing.csv"), **kwargs)
    assert str(err.value) == message


@pytest.mark.parametrize("encoding", ["UTF-16", "utf16", "auto", "latin-1", ""])
def test_other_encoding_names_pass_the_entry(tmp_path, encoding):
    with pytest.raises(RuntimeError):  # the missing file, not the encoding
        core.profile(str(tmp_path / "missing.csv"), encoding=encoding)


@pytest.mark.parametrize("byte", [0, 9, 255])
def test_byte_options_in_range_pass_the_entry(tmp_path, byte):
    with pytest.raises(RuntimeError):
        core.profile(str(tmp_path / "missing.csv"), delimiter=byte)


@pytest.mark.parametrize("kwargs", [
    {"correlate": 1}, {"show_progress": 1}, {"is_sampled": 0}, {"show_progress": None},
    {"delimiter": 2**31}, {"quote_char": -(2**31) - 1}, {"sample_size": 2**63},
    {"sample_size": 1.5}, {"delimiter": ","}, {"encoding": None}, {"encoding": b"auto"},
])
def test_arguments_that_do_not_convert_raise_type_error(tmp_path, kwargs):
    with pytest.raises(TypeError):
        core.profile(str(tmp_path / "missing.csv"), **kwargs)


@pytest.mark.parametrize("path", [b"data.csv", None, 42, pathlib.Path("data.csv")])
def test_path_must_be_a_str(path):
    with pytest.raises(TypeError):
        core.profile(path)
