"""Memory of the exact distinct sets: the small variant of the wide-distinct
benchmark (bench/wide_distinct.py), profiled in a child process whose peak
RSS is read with resource. The byte budgets themselves are tested with small
budgets in tests/cpp/test_stats_distinct_values.cpp; the benchmark-sized file
(1 GB, 2000 columns) is the lead's to run."""

import os
import sys

import pytest

from conftest import under_address_sanitizer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))
import wide_distinct  # noqa: E402

COLUMNS = 2000
ROWS = 1500
# Per column and chunk a set of 1500 texts takes 4096 slots of 24 bytes and
# its texts: about 100 KiB, so 2000 columns on at most 8 chunks stay below
# 1.6 GB, the interpreter and the mapping included.
PEAK_LIMIT = 1600 * 2**20


@pytest.mark.skipif(under_address_sanitizer(), reason="the sanitizer's quarantine inflates resident memory")
def test_wide_distinct_table_keeps_every_listing_within_memory(tmp_path):
    path = tmp_path / "wide.csv"
    size = wide_distinct.write_table(path, COLUMNS, ROWS)
    outcome = wide_distinct.profile_in_child(path)
    assert outcome["rows"] == ROWS
    assert outcome["exact_columns"] == COLUMNS  # far within the table's budget: every listing kept
    assert outcome["peak_rss_bytes"] < PEAK_LIMIT, (outcome, size)
